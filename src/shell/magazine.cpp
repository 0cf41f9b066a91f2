#include "shell/magazine.h"

#include <memory>

#include "kit/kit.h"
#include "picture/graphics_mode.h"
#include "picture/picture_stream.h"
#include "platform/pc.h"
#include "shell/menus.h"
#include "shell/shell_state.h"
#include "shell/song_titles.h"
#include "sound/sound_system.h"

namespace qv {
namespace {

constexpr const char* kStartModule = "qv-02.004";
constexpr const char* kStartupSampleFile = "qv-02.006";
constexpr const char* kMagicWord = "walrus";
constexpr uint16_t kStartupSampleVoice = 3;

void Fail(MagazineState& state, uint16_t code, const char* place) { state.pc.dos.RuntimeError(code, place); }

void StartUp(MagazineState& s) {
  Pc& pc = s.pc;
  Console& con = pc.console;
  s.sound.ModuleFileName = kStartModule;
  s.sound.SampleFileName = kStartupSampleFile;
  s.screen.ResetTextScreen();
  con.SetForeground(15);
  con.WriteLn("QUORVALEN ISSUE #2");
  con.WriteLn();
  con.SetForeground(8);
  // Nothing answers this option: the program reads no command line.
  con.WriteLn("for command line help : qv-02 -h");
  StartSound(pc, s.sound);  // a failure leaves its one line on row 4, in dark grey
  if (s.sound.StartupSample) pc.kit->KitPlaySample(kStartupSampleVoice, s.sound.StartupSample);
  s.MagicWord = kMagicWord;
  s.FreeMemory = static_cast<int32_t>(pc.heap.FreeTotal());
  UpdateRunCounter(s);
  s.MusicTitle = LenString(kSmashTitle);
  s.PictureNumber = 0;
  ShowPicture(pc, s.PictureNumber);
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
  con.WriteLn("Quorvalen Issue Numero 2");
  con.WriteLn(kContactLine);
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

void RunMagazine(Pc& pc) {
  RequireProcessor386(pc);
  // The state lives as long as the exit hook that may still need it: every end of the
  // program (error stop, Ctrl-Break, a failed open elsewhere) releases sound and timer.
  auto state = std::make_shared<MagazineState>(pc);
  pc.machine.AddExitHook([state] {
    if (!state->sound_stopped) StopSound(state->pc, state->sound);
  });
  StartUp(*state);
  MainMenu(*state);
  ShutDown(*state);
  state->sound_stopped = true;
}

}  // namespace qv
