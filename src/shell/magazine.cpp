#include "shell/magazine.h"

#include <memory>
#include <string>
#include <vector>

#include "issue/issue_description.h"
#include "kit/kit.h"
#include "picture/graphics_mode.h"
#include "picture/picture_stream.h"
#include "platform/host_interface.h"
#include "platform/pc.h"
#include "shell/menus.h"
#include "shell/shell_state.h"
#include "sound/sound_system.h"

namespace qv {
namespace {

constexpr uint16_t kStartupSampleVoice = 3;

void Fail(MagazineState& state, uint16_t code, const char* place) { state.pc.dos.RuntimeError(code, place); }

void StartUp(MagazineState& s) {
  Pc& pc = s.pc;
  Console& con = pc.console;
  const Issue& issue = *s.issue;
  const SongEntry& start_song = issue.songs[static_cast<size_t>(issue.start_song)];
  s.sound.ModuleFileName = start_song.file;
  s.sound.SampleFileName = issue.sample_file;
  s.screen.ResetTextScreen();
  // The first title line in white, the others in dark grey (issue 2's third line is
  // "for command line help : qv-02 -h", which nothing answers: no command line is read).
  con.SetForeground(15);
  for (size_t i = 0; i < issue.title_lines.size(); ++i) {
    if (i == 1) con.SetForeground(8);
    con.WriteLn(issue.title_lines[i]);
  }
  con.SetForeground(8);
  StartSound(pc, s.sound);  // a failure leaves its one line under the title, in dark grey
  if (s.sound.StartupSample) pc.kit->KitPlaySample(kStartupSampleVoice, s.sound.StartupSample);
  s.MagicWord = issue.magic_word;
  s.FreeMemory = static_cast<int32_t>(pc.heap.FreeTotal());
  UpdateRunCounter(s);
  s.MusicTitle = LenString(start_song.music_title);
  s.PictureNumber = 0;
  ShowPictureAt(pc, issue.intro.file, issue.intro.offset);
  // One key code, not used. An extended key leaves its scan code behind; the main menu
  // reads it as an ordinary character and ignores it.
  con.ReadKey();
  WipePicture(pc);
  s.screen.ResetTextScreen();
}

void ShutDown(MagazineState& s) {
  Console& con = s.pc.console;
  s.screen.ShowCursor();
  con.ClearScreen();
  // No issue font: the closing text is in the adapter's own font.
  s.screen.SetVideoMode(3);
  con.SetForeground(8);
  for (std::string_view line : s.issue->closing_lines) con.WriteLn(line);
  // The music plays on under the closing lines until here.
  StopSound(s.pc, s.sound);
}

}  // namespace

void UpdateRunCounter(MagazineState& state) {
  std::unique_ptr<DosFile> file;
  // Opened for reading and writing, as files of one-byte records are.
  if (uint16_t e = state.pc.dos.Open(kRunCounterFile, OpenMode::kReadWrite, file)) Fail(state, e, "RunCounter open");
  uint8_t count = 0;
  size_t got = 0;
  if (uint16_t e = file->Read(&count, 1, got)) Fail(state, e, "RunCounter read");
  if (got != 1) Fail(state, kReadPastEnd, "RunCounter read");
  state.RunCount = static_cast<uint8_t>(count + 1);  // 255 wraps to 0
  if (uint16_t e = file->Seek(0, SeekFrom::kStart)) Fail(state, e, "RunCounter seek");
  size_t put = 0;
  if (uint16_t e = file->Write(&state.RunCount, 1, put)) Fail(state, e, "RunCounter write");
  if (put != 1) Fail(state, kWriteFailure, "RunCounter write");
  if (uint16_t e = file->Close()) Fail(state, e, "RunCounter close");
}

std::unique_ptr<IssueDescription> ReadIssueDescription(Pc& pc) {
  std::unique_ptr<DosFile> file;
  if (pc.dos.Open(kDescriptionFile, OpenMode::kRead, file) != kOk) return nullptr;  // issue 2
  std::string bytes;
  // One byte more than a description may hold, so that a longer file is told apart.
  std::vector<uint8_t> block(kMaxDescriptionBytes + 1);
  size_t got = 0;
  const uint16_t e = file->Read(block.data(), block.size(), got);
  file->Close();
  std::string why;
  std::unique_ptr<IssueDescription> d;
  if (e == kOk) d = IssueDescription::Parse(std::string_view(reinterpret_cast<const char*>(block.data()), got), &why);
  if (!d) {
    pc.console.WriteLn(std::string(kDescriptionFile) + ": " + (e == kOk ? why : "cannot be read"));
    pc.machine.Exit(1);
  }
  return d;
}

void RunMagazine(Pc& pc) {
  RequireProcessor386(pc);
  // The issue folder's own issue, when it has a description; else the built-in one.
  std::shared_ptr<const IssueDescription> description = ReadIssueDescription(pc);
  // The state lives as long as the exit hook that may still need it: every end of the
  // program (error stop, Ctrl-Break, a failed open elsewhere) releases sound and timer.
  auto state = std::make_shared<MagazineState>(pc);
  if (description) state->issue = &description->issue();
  pc.machine.host().set_title(state->issue->window_title);
  pc.machine.AddExitHook([state, description] {
    if (!state->sound_stopped) StopSound(state->pc, state->sound);
  });
  StartUp(*state);
  MainMenu(*state);
  ShutDown(*state);
  state->sound_stopped = true;
}

}  // namespace qv
