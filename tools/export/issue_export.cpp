/*
 * Turns a built issue folder into files that common programs open: ANSI, text and PNG pages,
 * palette pictures, WAV and MOD songs, a web page and a manifest. ExportIssue drives the work: it
 * chooses the issue description, checks the folder, then runs the steps for sections, backdrops,
 * pictures, songs and the sample. These steps run the magazine's own code on emulated PCs
 * (IssuePc) and take the result from screen memory, the audio output or loaded modules. They fill
 * lists that IndexHtml and ExportManifest read at the end. The first step that fails sets `error`
 * and ends the export.
 */
#include "issue_export.h"

#include <png.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "ansi_export.h"
#include "common/cp437.h"
#include "files/safe_write.h"
#include "host/audio_wav.h"
#include "host/headless_host.h"
#include "host/png_writer.h"
#include "issue/issue_description.h"
#include "kit/kit.h"
#include "kit/player.h"
#include "mod_writer.h"
#include "picture/picture_stream.h"
#include "platform/pc.h"
#include "platform/vga_raster.h"
#include "shell/backdrops.h"
#include "shell/menus.h"
#include "shell/screen_furniture.h"
#include "sound/module_loader.h"
#include "sound/sound_system.h"
#include "text/ansi_writer.h"
#include "text/article_renderer.h"
#include "text/text_screen.h"

namespace qv::exporter {
namespace fs = std::filesystem;

namespace {

// The card's mixing rate, the rate at which OnePass counts frames and the divisor from frames to
// seconds are all this one number. If they differed, the frame count check in RenderSongWav would
// fail. It also has to fit in the 16 bits that SoundConfig::Of is given.
constexpr uint32_t kMixRateHz = 44100;                            // the Ultrasound mixes at this rate
// That is 1800 seconds * 44100 = 79,380,000 frames, which also keeps frame positions within the
// 32-bit fields of LoopChunk.
constexpr uint64_t kLongestSongFrames = 30ull * 60 * kMixRateHz;  // a song that never loops
// 64 MiB, for the PC on which ExportSongs loads a module for the MOD writer. The other PCs pass 0
// and keep the heap size of the settings.
constexpr size_t kWriterHeapBytes = size_t{64} << 20;

const char* const kSongFiles[] = {"qv-02.003", "QV-02.004", "qv-02.005"};

// Cards of the emulated PC: the standard pair (a Sound Blaster 16 and an Ultrasound).
Settings ExportSettings() {
  Settings s;
  s.machine.sound_cards = Settings::DefaultCards();
  return s;
}

// The Ultrasound of the standard pair, at the export's mixing rate.
SoundConfig UltrasoundConfig() { return SoundConfig::Of(5, 0x240, 5, 3, static_cast<uint16_t>(kMixRateHz)); }

// A card that plays from system memory (the Sound Blaster 16 of the standard pair), so that
// loaded samples stay readable.
SoundConfig SystemMemoryConfig() { return SoundConfig::Of(4, 0x220, 7, 1, 22050); }

// A PC on the headless host with the issue folder as its current directory.
struct IssuePc {
  IssuePc(const std::string& dir, const std::string& audio = "", size_t heap_bytes = 0)
      : settings(ExportSettings()), host(settings) {
    // The audio choice and the heap size must be in `settings` before the next steps, because
    // SetUpAudio and the Pc constructor read them from there.
    settings.audio = audio;
    if (heap_bytes) settings.machine.heap_bytes = heap_bytes;
    std::string ignored;
    // The message of a failed set-up is dropped here. RenderSongWav notices the failure later,
    // when the host's audio is not a WavAudioOut or is not ok.
    if (!audio.empty()) host.SetUpAudio(settings, false, nullptr, ignored);
    pc = std::make_unique<Pc>(host, settings.machine);
    pc->dos.set_directory(dir);
  }
  // The order of these members matters: the host is built from the settings and the Pc from the
  // host, and they are destroyed in reverse, so the Pc goes first.
  Settings settings;
  HeadlessHost host;
  std::unique_ptr<Pc> pc;
};

// Each file whole or not there: a kill or a full disk leaves no part of one under its name.
bool WriteBytes(const fs::path& path, const std::string& bytes, std::string* error) {
  // `error` is set only on failure, so callers can pass the same string through many writes.
  files::WriteResult written = files::WriteFile(path.string(), bytes);
  if (!written) *error = written.message();
  return written.ok();
}

std::string Trimmed(std::string_view s) {
  // Only spaces are cut, not tabs or line ends: " Our story" becomes "Our story". A text with
  // nothing but spaces finds no first character and gives an empty string, which is tested before
  // the positions are used.
  size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
  return a == std::string_view::npos ? std::string() : std::string(s.substr(a, b - a + 1));
}

std::string Html(std::string_view s) {
  std::string o;
  // Working byte by byte is fine for UTF-8, since the bytes of a multi-byte character are all 80h
  // or above and cannot match these four. The double quote is replaced because titles also go into
  // quoted attributes such as alt.
  for (char c : s) {
    switch (c) {
      case '&':
        o += "&amp;";
        break;
      case '<':
        o += "&lt;";
        break;
      case '>':
        o += "&gt;";
        break;
      case '"':
        o += "&quot;";
        break;
      default:
        o.push_back(c);
    }
  }
  return o;
}

struct BackdropOut {
  std::string name, title;
  // A view of the issue's own data, not a copy; the issue has to outlive the list.
  std::span<const uint8_t> image;
  size_t cells = 0;  // of a last row the image does not fill; 0 when it ends with a row
};

// Each backdrop the menus paint, once: the main menu's "main", the first of the others
// "area", any further ones "backdrop3" and on.
std::vector<BackdropOut> Backdrops(const Issue& issue) {
  std::vector<BackdropOut> out;
  for (const MenuScreen& m : issue.menus) {
    // Menus that share a backdrop are recognised by the address of the image data, not by
    // comparing contents. ExportManifest uses the same test to find a menu's backdrop again.
    if (m.image.empty() ||
        std::any_of(out.begin(), out.end(), [&](const BackdropOut& b) { return b.image.data() == m.image.data(); }))
      continue;
    BackdropOut b;
    b.image = m.image;
    // The name depends on how many were found before: none gives "main", one gives "area", two
    // gives "backdrop3". It becomes the file name and the manifest key, so the order of the menus
    // decides it.
    b.name = out.empty() ? "main" : out.size() == 1 ? "area" : "backdrop" + std::to_string(out.size() + 1);
    b.title = out.empty() ? "Main menu backdrop" : out.size() == 1 ? "Area menu backdrop" : "Menu backdrop";
    // A row is 80 cells of two bytes, 160 bytes. An image of 3900 bytes ends within its 25th row,
    // so `cells` becomes 1950; one of 3840 bytes is exactly 24 rows and leaves it 0.
    if (m.image.size() % 160) b.cells = m.image.size() / 2;
    out.push_back(b);
  }
  return out;
}

struct SectionOut {
  std::string name, title;
  int rows = 0;         // the page's rows, as the ANSI and text files hold them
  int screen_rows = 0;  // the rows the reader shows: the page, and at least one screen
};

// One exported song. `slot` counts from 1 and names the files (song1.wav, song1.mod); `mod` tells
// the web page and the manifest whether the MOD was written.
struct SongOut {
  int slot;
  std::string file;
  std::string_view music_title;
  std::string module_title;
  double seconds = 0;
  bool loops = false;
  double loop_seconds = 0;
  bool mod = false;
};

// The sections of the menus, each once (the first item that shows it names it).
std::vector<std::pair<const MenuEntry*, const MenuScreen*>> MenuSections(const Issue& issue) {
  // The pointers lead into issue.menus, so the list is usable only as long as the issue is.
  // Sections come out in menu order, which is also their order on the web page and in the
  // manifest.
  std::vector<std::pair<const MenuEntry*, const MenuScreen*>> out;
  std::set<std::string_view> seen;
  for (const MenuScreen& screen : issue.menus)
    for (const MenuEntry& item : screen.items)
      if (item.action == ItemAction::kSection && seen.insert(item.section).second) out.emplace_back(&item, &screen);
  return out;
}

// The section as the reader shows it: the issue's text screen, the cursor hidden, the
// page rendered from row 1. Returns the lowest row the page reached.
int RenderForReader(Pc& pc, const MenuEntry& item) {
  // ExportSections uses one Pc for all sections, so each begins with a screen reset to keep the
  // page before it out of this one.
  TextScreen screen(pc);
  screen.ResetTextScreen();
  screen.HideCursor();
  AnsiWriter writer(pc);
  RenderSection(pc, writer, LenString("\xFE" + std::string(item.section) + "\xFE"), item.lines);
  return writer.MaxRow;
}

// Rows 1..rows of the text screen as NAME.ans (with its SAUCE record), NAME.txt and
// NAME.png (the screen's rows, at least 25, as the VGA shows them).
bool WriteTextPage(const ExportOptions& o, Pc& pc, const fs::path& name, const std::string& title, int rows,
                   std::string* error) {
  // This points straight into the machine's text memory, so the page has to be written before
  // anything else is drawn on that Pc.
  const uint8_t* cells = pc.machine.text.data();
  std::string ansi = TextToAnsi(cells, rows);
  SauceInfo sauce{title, "", o.group, o.date, o.font};
  // The size is taken before the record is appended, so it counts only the ANSI text, as the
  // record's data size requires.
  ansi += SauceRecord(sauce, static_cast<uint32_t>(ansi.size()), rows);
  // The endings are added to the string instead of replacing an extension, so a dot within a
  // section's name is kept.
  const std::string base = name.string();
  if (!WriteBytes(base + ".ans", ansi, error)) return false;
  if (!WriteBytes(base + ".txt", TextToUtf8(cells, rows), error)) return false;
  RgbFrame f;
  // 80 columns of 9 dots give 720, and a row is 16 lines high. A page of 10 rows still gets 25 *
  // 16 = 400 lines; one of 40 rows gets 640.
  f.width = 720;
  f.height = std::max(rows, kTextRows) * 16;
  f.rgb.resize(static_cast<size_t>(f.width) * f.height * 3);
  RasterizeTextLines(pc.machine, 0, 0, 0, f.height, f.rgb.data());
  return WritePng(f, base + ".png", error);
}

bool ExportSections(const ExportOptions& o, const Issue& issue, const fs::path& dir, std::vector<SectionOut>* out,
                    std::string* error) {
  IssuePc t(o.issue_dir);
  Pc& pc = *t.pc;
  for (auto [item, screen] : MenuSections(issue)) {
    SectionOut s;
    s.name = std::string(item->section);
    s.title = Trimmed(item->text);
    // The magazine's code leaves by throwing ProgramExit when it cannot go on. Catching it here
    // turns that into an error message instead of ending the export program.
    try {
      s.rows = RenderForReader(pc, *item);
    } catch (const ProgramExit&) {
      *error = (fs::path(o.issue_dir) / kArticleFile).string() + ": cannot be read";
      return false;
    }
    // IndexHtml multiplies this by 16 for the image height, so it has to follow the same minimum
    // of one screen that WriteTextPage uses for the PNG.
    s.screen_rows = std::max<int>(s.rows, kTextRows);
    if (!WriteTextPage(o, pc, dir / s.name, s.title, s.rows, error)) return false;
    if (o.progress) o.progress("section " + s.name + ": " + std::to_string(s.rows) + " rows (.ans, .txt, .png)");
    out->push_back(std::move(s));
  }
  return true;
}

// The two stored backdrops of the menus, as ANSI art of their own: painted onto the
// issue's text screen as the menus paint them, nothing drawn over them.
bool ExportBackdrops(const ExportOptions& o, const std::vector<BackdropOut>& backdrops, const fs::path& dir,
                     std::string* error) {
  for (const BackdropOut& b : backdrops) {
    // A PC for each backdrop, so that none is painted over the screen state of another.
    IssuePc t(o.issue_dir);
    Pc& pc = *t.pc;
    TextScreen screen(pc);
    try {
      screen.ResetTextScreen();
    } catch (const ProgramExit&) {
      *error = (fs::path(o.issue_dir) / "QV-02.002").string() + ": cannot be read";
      return false;
    }
    screen.HideCursor();
    PaintBackdrop(pc, b.image.data(), b.image.size());
    // Rounded up, so that a last row that is only partly filled is exported too: 3900 bytes give
    // (3900 + 159) / 160 = 25 rows. BackdropOut::cells keeps the exact length for the manifest.
    const int rows = static_cast<int>((b.image.size() + 159) / 160);
    if (!WriteTextPage(o, pc, dir / b.name, b.title, rows, error)) return false;
    if (o.progress)
      o.progress(std::string("backdrop ") + b.name + ": " + std::to_string(rows) + " rows (.ans, .txt, .png)");
  }
  return true;
}

// The picture on the screen as a palette PNG: its own 256 colours (the DAC's, widened to
// 8 bits as the screen shows them) and its pixels, so that it builds back exactly.
bool WritePicturePng(const Machine& m, const fs::path& path, std::string* error) {
  // 256 colours of three components each. All of them are written, even those the picture does not
  // use, so that pixel values and palette places stay as they are.
  std::vector<uint8_t> colormap(768);
  for (int i = 0; i < 768; ++i) colormap[static_cast<size_t>(i)] = Dac6To8(m.dac[static_cast<size_t>(i)]);
  // 320 * 200 = 64000 bytes, one palette index a pixel.
  std::vector<uint8_t> pixels(m.graphics.begin(), m.graphics.begin() + 64000);
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = 320;
  png.height = 200;
  png.format = PNG_FORMAT_RGB_COLORMAP;
  png.colormap_entries = 256;
  png_alloc_size_t size = 0;
  std::string bytes;
  // Without a buffer libpng only works out the size. The second call fills the string and sets
  // `size` to the bytes written, and the file is saved only after both have succeeded.
  bool ok = png_image_write_to_memory(&png, nullptr, &size, 0, pixels.data(), 0, colormap.data()) != 0;
  if (ok) {
    bytes.assign(size, '\0');
    ok = png_image_write_to_memory(&png, bytes.data(), &size, 0, pixels.data(), 0, colormap.data()) != 0;
    bytes.resize(size);
  }
  if (!ok) {
    *error = path.string() + ": " + png.message;
    return false;
  }
  return WriteBytes(path, bytes, error);
}

bool ExportPictures(const ExportOptions& o, const Issue& issue, const fs::path& dir, std::string* error) {
  // 0 is the intro and 1 the hidden picture. The names chosen here are the ones that IndexHtml and
  // ExportManifest write into their links.
  for (int32_t number : {0, 1}) {
    const char* name = number == 1 ? "hidden" : "intro";
    // A new PC for each picture, so the check of the video mode below cannot be met by the mode
    // that an earlier picture left behind.
    IssuePc t(o.issue_dir);
    const PicturePlace& source = number == 1 ? issue.hidden : issue.intro;
    const fs::path file = fs::path(o.issue_dir) / source.file;
    try {
      ShowPictureAt(*t.pc, source.file, source.offset);
    } catch (const ProgramExit&) {
      *error = file.string() + ": no picture at offset " + std::to_string(source.offset);
      return false;
    }
    const fs::path png = dir / (std::string(name) + ".png");
    // WritePicturePng takes 64000 bytes of graphics memory and the DAC as they are, which is a
    // picture only in mode 13h. A picture that returned without setting that mode is reported
    // instead of exported.
    if (t.pc->machine.video_mode != 0x13) {
      *error = png.string() + ": the picture did not show in the 256-colour mode";
      return false;
    }
    if (!WritePicturePng(t.pc->machine, png, error)) return false;
    if (o.progress)
      o.progress(std::string("picture ") + name + ": " + std::string(source.file) + " at " +
                 std::to_string(source.offset) + ", 320x200, its 256 colours");
  }
  return true;
}

// A "smpl" chunk after the audio: one forward loop from the song's loop point to its
// last frame, as samplers and game engines read loops from WAV files.
std::string LoopChunk(const SongPass& pass) {
  // The caller adds this only for a pass that loops, since `loop_frame` has a meaning only then.
  std::string c = "smpl";
  auto le = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) c.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  // The size of the chunk after its first eight bytes: nine fields of 4 bytes, then one loop of
  // six fields, 36 + 24 = 60. Another loop or field changes this number.
  le(60);
  le(0);                                               // manufacturer
  le(0);                                               // product
  // Integer division drops the fraction: 1000000000 / 44100 gives 22675.
  le(static_cast<uint32_t>(1000000000 / kMixRateHz));  // sample period, ns
  le(60);                                              // unity note: middle C
  le(0);                                               // pitch fraction
  le(0);                                               // SMPTE format
  le(0);                                               // SMPTE offset
  le(1);                                               // one loop
  le(0);                                               // no sampler data
  le(0);                                               // cue point id
  le(0);                                               // forward
  le(static_cast<uint32_t>(pass.loop_frame));          // first frame of the loop
  // The end is inclusive, hence the 1 taken off: a pass of 1000 frames that loops from frame 200
  // is written as 200 and 999.
  le(static_cast<uint32_t>(pass.frames - 1));          // last frame of the loop
  le(0);                                               // fraction
  le(0);                                               // endlessly
  return c;
}

// The song through the kit as the magazine starts it, on the Ultrasound, for one pass.
bool RenderSongWav(const ExportOptions& o, const std::string& file, const fs::path& wav, SongPass* pass,
                   std::string* error) {
  // The host is told to write its audio to `wav`, so playing the song on this PC is what produces
  // the file.
  IssuePc t(o.issue_dir, "wav:" + wav.string());
  Pc& pc = *t.pc;
  if (pc.kit->KitInit(UltrasoundConfig()) != 0) {
    *error = "the kit does not start on the Ultrasound";
    return false;
  }
  uint16_t load_error = 0;
  Module* module = LoadModule(pc, file, 0, load_error);
  if (module == nullptr) {
    *error = (fs::path(o.issue_dir) / file).string() + ": " + LoadErrorMessage(load_error);
    pc.kit->KitDone();
    return false;
  }
  *pass = OnePass(*module, kMixRateHz, kLongestSongFrames);
  // The length is worked out by OnePass before anything plays, because both the loop record and
  // the moment to stop depend on it.
  const uint64_t frames = pass->frames;
  // The loop record follows the audio, so the file takes its name whole, loop and all.
  auto* out = dynamic_cast<WavAudioOut*>(&t.host.audio());
  if (out != nullptr && pass->loops) out->set_trailer(LoopChunk(*pass));
  pc.kit->KitSetupVoices(module->header.channel_count(), module->header.master_volume());
  pc.kit->KitPlayMusic(module);
  TimerService timer;
  // A lambda without captures converts to a plain function pointer, and the kit reaches it through
  // the void pointer. The timer is handed the address of `poll`, so `poll` has to exist until
  // TimerRemove.
  TimerRoutine poll{[](void* kit) { static_cast<Kit*>(kit)->KitPoll(); }, pc.kit.get()};
  timer.TimerInstall(pc.machine);
  // At 70 calls a second, 44100 / 70 = 630 frames fall due between two polls.
  timer.TimerSetRate(pc.machine, 70);
  timer.TimerSetCallback(&poll);
  // Up to the first machine time at which exactly `frames` frames are due.
  const int64_t end_ns = static_cast<int64_t>((frames * kNsPerSecond + kMixRateHz - 1) / kMixRateHz);
  // The division above rounds up. One frame needs 22675.7 ns, so the wait is 22676 ns; rounding
  // down would stop just before the last frame is due.
  pc.machine.WaitUntil(end_ns);
  // The last timer call can come before the end of the wait, so one more poll takes care of the
  // time since then.
  pc.kit->KitPoll();
  // The timer goes first, so that no callback polls the kit while the music is stopped and the
  // module freed.
  timer.TimerRemove(pc.machine);
  pc.kit->KitStopMusic();
  FreeModule(pc, module);
  pc.kit->KitDone();
  if (out == nullptr || !out->ok()) {
    *error = out != nullptr && !out->error().empty() ? out->error() : wav.string() + ": cannot write";
    return false;
  }
  // OnePass counts with a player of its own while the kit does the real playing. This comparison
  // makes sure that both agree, because the loop frames are meaningful only for audio of exactly
  // that length.
  if (out->frames_written() != frames) {
    *error =
        wav.string() + ": " + std::to_string(out->frames_written()) + " frames mixed, not " + std::to_string(frames);
    return false;
  }
  return true;
}

bool ExportSongs(const ExportOptions& o, const Issue& issue, const fs::path& dir, std::vector<SongOut>* songs,
                 ExportSummary* summary, std::string* error) {
  std::vector<SongOut> table;
  // The slot is the place in the issue's list plus one, so the first song becomes song1.wav and
  // song1.mod.
  for (size_t i = 0; i < issue.songs.size(); ++i)
    table.push_back({static_cast<int>(i + 1), std::string(issue.songs[i].file), issue.songs[i].music_title, "", 0});
  // Taken by value, so that the finished entry can be moved into `songs` at the end of the round.
  for (SongOut s : table) {
    const std::string base = "song" + std::to_string(s.slot);
    SongPass pass;
    if (!RenderSongWav(o, s.file, dir / (base + ".wav"), &pass, error)) return false;
    // Frames become seconds here: 441000 frames are 10.0 s. The loop point is converted with the
    // same rate, and the web page uses it as a position in the WAV file.
    s.seconds = static_cast<double>(pass.frames) / kMixRateHz;
    s.loops = pass.loops;
    s.loop_seconds = static_cast<double>(pass.loop_frame) / kMixRateHz;
    // The MOD writer reads the samples where a Sound Blaster plays them, in system memory:
    // a heap of its own that holds any song the Ultrasound holds.
    IssuePc t(o.issue_dir, "", kWriterHeapBytes);
    Pc& pc = *t.pc;
    pc.kit->KitInit(SystemMemoryConfig());
    uint16_t load_error = 0;
    Module* module = LoadModule(pc, s.file, 0, load_error);
    if (module == nullptr) {
      *error = (fs::path(o.issue_dir) / s.file).string() + ": " + LoadErrorMessage(load_error);
      return false;
    }
    // The title is copied into a string now because the module is freed below. It takes up to 28
    // bytes and need not end in a zero, so strnlen sets the limit.
    const char* title = reinterpret_cast<const char*>(module->header.raw.data());
    s.module_title = std::string(title, strnlen(title, 28));
    music::ModWriteResult mod = music::WriteProTrackerMod(*module);
    FreeModule(pc, module);
    pc.kit->KitDone();
    // A song that does not fit the MOD format is no failure of the export: the WAV is already
    // there, the reason goes into the notes, and `mod` stays false so that the web page offers no
    // link.
    if (!mod.ok()) {
      summary->notes.push_back(s.file + ": no MOD: " + mod.error);
    } else {
      if (!WriteBytes(dir / (base + ".mod"), std::string(mod.bytes.begin(), mod.bytes.end()), error)) return false;
      s.mod = true;
      // The MOD was written, but not everything had a place in it. These notes tell the user what
      // differs from the song in the WAV.
      if (mod.lost_volumes)
        summary->notes.push_back(s.file + ": " + std::to_string(mod.lost_volumes) +
                                 " volume-column entries beside an effect have no place in the MOD");
      if (mod.clamped_notes)
        summary->notes.push_back(s.file + ": " + std::to_string(mod.clamped_notes) +
                                 " notes outside the MOD's range were moved into it");
      if (mod.speed_tempo_lost) summary->notes.push_back(s.file + ": no free effect for the initial speed or tempo");
      for (const std::string& note : mod.notes) summary->notes.push_back(s.file + ": " + note);
    }
    // snprintf cuts the line to the buffer, so a long file name shortens the progress message and
    // nothing else.
    char line[200];
    if (s.loops)
      std::snprintf(line, sizeof line, "song %d: %s, %.1f s, then again from %.1f s (.wav with its loop%s)", s.slot,
                    s.file.c_str(), s.seconds, s.loop_seconds, s.mod ? ", .mod" : "");
    else
      std::snprintf(line, sizeof line, "song %d: %s, %.1f s, no loop (.wav%s)", s.slot, s.file.c_str(), s.seconds,
                    s.mod ? ", .mod" : "");
    if (o.progress) o.progress(line);
    songs->push_back(std::move(s));
  }
  return true;
}

// The start-up sample as the sample loader reads it, written back as the plain WAVE file
// that the loader takes.
bool ExportSample(const ExportOptions& o, const Issue& issue, const fs::path& path, std::string* error) {
  IssuePc t(o.issue_dir);
  Pc& pc = *t.pc;
  pc.kit->KitInit(SystemMemoryConfig());
  uint16_t load_error = 0;
  SampleHeader* s = LoadSample(pc, issue.sample_file, 0, load_error);
  if (s == nullptr) {
    *error = (fs::path(o.issue_dir) / issue.sample_file).string() + ": " + LoadErrorMessage(load_error);
    return false;
  }
  // A sample without data counts as length 0 and gives a WAVE file with a header and an empty data
  // chunk.
  const uint32_t n = s->data ? s->length() : 0;
  std::string w = "RIFF";
  auto le = [&](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) w.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  // The RIFF size leaves out its own first eight bytes: 4 for "WAVE", 24 for the format chunk and
  // 8 for the data chunk's header make 36, plus the n data bytes.
  le(36 + n, 4);
  w += "WAVEfmt ";
  le(16, 4);
  le(1, 2);
  le(1, 2);
  // The format is PCM, one channel, 8 bits, so a frame is one byte and the rate in bytes per
  // second, written next, equals the sample rate.
  le(s->rate(), 4);
  le(s->rate(), 4);
  le(1, 2);
  le(8, 2);
  w += "data";
  le(n, 4);
  // The kit holds the data signed; the file holds it unsigned.
  for (uint32_t i = 0; i < n; ++i) w.push_back(static_cast<char>(s->data[i] ^ 0x80));
  // Freed only after the bytes have been copied into `w`, since s->data belongs to the loaded
  // sample.
  FreeSample(pc, s);
  pc.kit->KitDone();
  if (!WriteBytes(path, w, error)) return false;
  if (o.progress)
    o.progress("start-up sample: " + std::string(issue.sample_file) + ", " + std::to_string(n) + " bytes (.wav)");
  return true;
}

std::string MinutesSeconds(double seconds) {
  char t[32];
  const int minutes = static_cast<int>(seconds) / 60;
  // The seconds are padded to four characters: 65.5 becomes "1:05.5".
  std::snprintf(t, sizeof t, "%d:%04.1f", minutes, seconds - 60 * minutes);
  return t;
}

void MenuTree(std::ostringstream& h, const Issue& issue, size_t menu, const std::string& title,
              std::vector<size_t>& path) {
  h << "<li>" << Html(title) << "\n<ul>\n";
  // `path` holds the menus that are open from the main menu down to this one. It is not a list of
  // all menus seen, so a menu reached by two branches is printed in full in both.
  path.push_back(menu);
  for (const MenuEntry& item : issue.menus[menu].items) {
    const std::string text = Cp437ToUtf8(Trimmed(item.text));
    // A menu that is already on the path is not opened again but printed as plain text. Without
    // this test, two menus that lead to each other would recurse without end.
    const bool open = item.action == ItemAction::kMenu && item.menu >= 0 &&
                      std::find(path.begin(), path.end(), static_cast<size_t>(item.menu)) == path.end();
    if (item.action == ItemAction::kSection) {
      h << "<li><a href=\"#" << item.section << "\">" << Html(text) << "</a></li>\n";
    } else if (open) {
      MenuTree(h, issue, static_cast<size_t>(item.menu), text, path);
    } else if (item.action == ItemAction::kQuiz) {
      h << "<li><a href=\"#pictures\">" << Html(text) << "</a> (the quiz and the hidden picture)</li>\n";
    } else if (item.action == ItemAction::kSound) {
      h << "<li><a href=\"#music\">" << Html(text) << "</a></li>\n";
    } else {
      h << "<li>" << Html(text) << "</li>\n";
    }
  }
  // Taken off again so that a sibling branch may open this menu too.
  path.pop_back();
  h << "</ul></li>\n";
}

std::string IndexHtml(const ExportOptions& o, const Issue& issue, const std::vector<SectionOut>& sections,
                      const std::vector<SongOut>& songs, const std::vector<BackdropOut>& backdrops) {
  std::ostringstream h;
  const std::string title = Cp437ToUtf8(issue.name) + " issue " + std::to_string(issue.number);
  h << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
    << "<title>" << Html(title) << "</title>\n<style>\n"
    << "body{background:#000;color:#aaa;font-family:monospace;margin:2em}\n"
    << "a{color:#5ff}h1,h2{color:#fff}img{image-rendering:pixelated;display:block;margin:.5em 0}\n"
    << "pre{color:#ccc}section{margin-bottom:3em}\n</style>\n</head>\n<body>\n"
    << "<h1>" << Html(title) << "</h1>\n<p>Exported from the issue in " << Html(o.issue_dir)
    << ". Every page below is drawn as the reader draws it.</p>\n";
  h << "<nav>\n<h2>Main menu</h2>\n<p>The menus, each drawn over one of the <a href=\"#backdrops\">"
    << (backdrops.size() == 2 ? "two " : "") << "backdrops</a>:</p>\n<ul>\n";
  std::vector<size_t> path;
  MenuTree(h, issue, 0, Cp437ToUtf8(issue.name), path);
  h << "</ul>\n</nav>\n";
  for (const SectionOut& s : sections) {
    h << "<section id=\"" << s.name << "\">\n<h2>" << Html(s.title) << "</h2>\n"
      << "<img src=\"" << s.name << ".png\" width=\"720\" height=\"" << s.screen_rows * 16 << "\" alt=\""
      << Html(s.title) << "\">\n"
      << "<p><a href=\"" << s.name << ".ans\">ANSI</a> · <a href=\"" << s.name
      << ".txt\">text</a></p>\n<details><summary>Text</summary>\n<pre>";
    // The text is read back from the file that ExportSections wrote, so that step has to run
    // before the page is built. It is escaped here because the file holds plain text.
    std::ifstream in(fs::path(o.out_dir) / (s.name + ".txt"), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    h << Html(text.str()) << "</pre>\n</details>\n</section>\n";
  }
  h << "<section id=\"backdrops\">\n<h2>Menu backdrops</h2>\n";
  for (const BackdropOut& bo : backdrops) {
    const std::string b = bo.name;
    // The names given by Backdrops choose the headings: "main" and "area" get words of their own,
    // and any further one shows its name.
    h << "<h3>"
      << (b == "main"   ? "Main menu"
          : b == "area" ? "Area menus"
                        : Html(b))
      << "</h3>\n<img src=\"backdrops/" << b << ".png\" width=\"720\" height=\"400\" alt=\"" << b
      << " menu backdrop\">\n<p><a href=\"backdrops/" << b << ".ans\">ANSI</a> · <a href=\"backdrops/" << b
      << ".txt\">text</a></p>\n";
  }
  h << "</section>\n";
  h << "<section id=\"pictures\">\n<h2>Pictures</h2>\n"
    << "<h3>Intro</h3>\n<img src=\"pictures/intro.png\" width=\"640\" height=\"400\" alt=\"intro picture\">\n"
    << "<h3>Hidden (behind the quiz)</h3>\n"
    << "<img src=\"pictures/hidden.png\" width=\"640\" height=\"400\" alt=\"hidden picture\">\n</section>\n";
  h << "<section id=\"music\">\n<h2>Music</h2>\n";
  for (const SongOut& s : songs) {
    h << "<h3>" << Html(Cp437ToUtf8(s.music_title)) << "</h3>\n<p>" << s.file << ", \""
      << Html(Cp437ToUtf8(s.module_title)) << "\", " << MinutesSeconds(s.seconds);
    if (s.loops)
      h << ", then again from " << MinutesSeconds(s.loop_seconds);
    else
      h << ", to its end";
    h << "</p>\n<audio controls preload=\"none\" src=\"music/song" << s.slot << ".wav\"";
    if (s.loops) {
      // Six decimals are microseconds, finer than one frame of about 22.7 microseconds. The script
      // at the end of the page reads this attribute and starts the song again from there; songs
      // without it just stop.
      char at[32];
      std::snprintf(at, sizeof at, "%.6f", s.loop_seconds);
      h << " data-loop=\"" << at << "\"";
    }
    h << "></audio>\n";
    if (s.mod) h << "<p><a href=\"music/song" << s.slot << ".mod\">ProTracker module</a></p>\n";
  }
  h << "<h3>Start-up sample</h3>\n<audio controls preload=\"none\" src=\"music/startup.wav\"></audio>\n";
  h << "</section>\n"
    << "<script>\n// A song goes on from its loop point, as the magazine plays it.\n"
    << "for (const a of document.querySelectorAll('audio[data-loop]'))\n"
    << "  a.addEventListener('ended', () => { a.currentTime = Number(a.dataset.loop); a.play(); });\n"
    << "</script>\n</body>\n</html>\n";
  return h.str();
}

}  // namespace

// Runs the song through a player without making any sound and counts frames until it ends, comes
// back to a place where it was before, or reaches the limit. If the orders run 0, 1, 2 and then 1
// again from row 0, the pass ends at that return and `loop_frame` is the frame at which order 1
// first began. A module that the player does not start gives an untouched SongPass.
SongPass OnePass(const Module& module, uint32_t rate_hz, uint64_t limit_frames) {
  SongPass pass;
  kit::Player player;
  if (!player.Start(&module)) return pass;
  int playable = 0;
  for (int i = 0; i < std::min<int>(module.header.order_count(), 128); ++i) playable += module.header.order(i) < 128;
  std::set<std::pair<int, int>> entered;           // (order, row) at which an order was entered
  std::map<std::pair<int, int>, uint64_t> played;  // the frame at which each (order, row) first played
  uint64_t frames = 0;
  int last_order = -1, last_row = -1;
  while (frames < limit_frames) {
    player.Tick();
    if (!player.playing()) break;
    // Tick 0 is the start of a row, the only moment at which the position is compared; the row's
    // other ticks only add to the length.
    if (player.tick() == 0) {
      const std::pair<int, int> here{player.order(), player.row()};
      const bool new_order = player.order() != last_order;
      // With one order, the song starts again in the same order.
      const bool restarted = !new_order && playable == 1 && player.row() < last_row;
      if (new_order || restarted) {
        // Only places where an order is entered count as a return. A row that repeats within the
        // same order is therefore not taken for the end of the song, except in the case of a
        // single order.
        if (!entered.insert(here).second || restarted) {
          pass.loops = true;
          // The loop is found before this tick is added to `frames`, so `frames` is both the end
          // of the pass and the first frame that would repeat.
          pass.loop_frame = played.count(here) ? played[here] : 0;
          break;
        }
      }
      // insert keeps an entry that is already there, so a row that plays again keeps its first
      // frame.
      played.insert({here, frames});
      last_order = player.order();
      last_row = player.row();
    }
    // The length is asked for at each tick, at the same rate that the card mixes at.
    frames += player.NextTickSamples(rate_hz);
  }
  pass.frames = std::min(frames, limit_frames);
  // A pass cut off at the limit is reported as not looping, and so gets no loop record.
  if (pass.frames == limit_frames) pass.loops = false;
  return pass;
}

namespace {

// A TOML basic string of a code page 437 text.
std::string Toml(std::string_view cp437) {
  std::string o = "\"";
  for (char ch : Cp437ToUtf8(cp437)) {
    // Where char is signed, UTF-8 bytes from 80h up are negative and would pass the test for
    // control characters below. As unsigned values they are copied unchanged.
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      o += '\\';
      o += ch;
    } else if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04X", c);
      o += buf;
    } else {
      o += ch;
    }
  }
  return o + "\"";
}

std::string TomlList(std::span<const std::string_view> lines) {
  std::string o = "[";
  // The separator goes before each entry but the first, so an empty list gives "[]".
  for (size_t i = 0; i < lines.size(); ++i) o += (i ? ", " : "") + Toml(lines[i]);
  return o + "]";
}

// The manifest of what was exported, so that qv-build builds the export back into the
// same issue: the sections' ANSI files, the backdrops', the pictures, the MOD songs.
std::string ExportManifest(const Issue& issue, const std::vector<SectionOut>& sections,
                           const std::vector<SongOut>& songs, const std::vector<BackdropOut>& backdrops) {
  std::ostringstream t;
  t << "# The manifest of this export: \"qv-build THIS-FOLDER -o OUT\" builds the issue again.\n\n"
    << "[magazine]\nname = " << Toml(issue.name) << "\nnumber = " << issue.number
    << "\nwindow_title = " << Toml(issue.window_title) << "\ntitle_lines = " << TomlList(issue.title_lines)
    << "\nclosing_lines = " << TomlList(issue.closing_lines) << "\npanel_line = " << Toml(issue.panel_line)
    << "\ncredit = " << Toml(issue.credit) << "\n";
  // The key is left out when the issue has no magic word, instead of being written as an empty
  // string.
  if (!issue.magic_word.empty()) t << "magic_word = " << Toml(issue.magic_word) << "\n";
  t << "riddle = " << TomlList(issue.riddle) << "\n\n";
  t << "[pictures]\nintro = \"pictures/intro.png\"\nhidden = \"pictures/hidden.png\"\n\n[backdrops]\n";
  for (const BackdropOut& b : backdrops) {
    // The ANSI file describes whole rows. For an image that ends within a row, `cells` states the
    // exact length, so that the rounding up in ExportBackdrops does not make it longer.
    if (b.cells)
      t << b.name << " = { file = \"backdrops/" << b.name << ".ans\", cells = " << b.cells << " }\n";
    else
      t << b.name << " = \"backdrops/" << b.name << ".ans\"\n";
  }
  // songs[i] and issue.songs[i] are the same song, because ExportSongs adds its entries in the
  // issue's order. `start_song` is an index from 0, unlike the slot in the file name.
  for (size_t i = 0; i < songs.size() && i < issue.songs.size(); ++i) {
    const SongEntry& e = issue.songs[i];
    t << "\n[[song]]\nfile = \"music/song" << songs[i].slot << (songs[i].mod ? ".mod" : ".wav")
      << "\"\ntitle = " << Toml(e.title) << "\n";
    if (!e.author.empty()) t << "author = " << Toml(e.author) << "\n";
    if (static_cast<int>(i) == issue.start_song) t << "start = true\n";
  }
  t << "\n[sound]\nmarquee = " << Toml(issue.sound_marquee) << "\nmarquee_column = " << issue.sound_marquee_column
    << "\nmarquee_stop = " << issue.sound_marquee_stop << "\nafter_song = \"" << (issue.sound_stays ? "stay" : "back")
    << "\"\nsample = \"music/startup.wav\"\n";
  // These keys match sound_items by position, so their order must follow the order of the items in
  // the issue.
  static const char* kSoundKeys[] = {"silence_item", "volume_low", "volume_medium", "volume_high", "back_item"};
  for (size_t i = 0; i < issue.sound_items.size() && i < 5; ++i)
    t << kSoundKeys[i] << " = " << Toml(issue.sound_items[i]) << "\n";
  t << "silence_title = " << Toml(issue.silence_title) << "\n";
  for (const MenuScreen& m : issue.menus) {
    // A menu whose image matches no exported backdrop, such as one without an image, is written
    // with "main".
    std::string backdrop = "main";
    for (const BackdropOut& b : backdrops)
      if (b.image.data() == m.image.data()) backdrop = b.name;
    t << "\n[[menu]]\nname = " << Toml(m.name) << "\nbackdrop = \"" << backdrop
      << "\"\nmarquee = " << Toml(m.marquee_text) << "\nmarquee_column = " << m.marquee_column
      << "\nmarquee_stop = " << m.marquee_stop << "\nsteps = [";
    for (size_t i = 0; i < m.steps.size(); ++i) t << (i ? ", " : "") << "\"" << ScreenStepName(m.steps[i]) << "\"";
    t << "]\nitems = [\n";
    for (const MenuEntry& e : m.items) {
      t << "  { text = " << Toml(e.text) << ", ";
      switch (e.action) {
        case ItemAction::kSection:
          t << "section = " << Toml(e.section);
          break;
        case ItemAction::kMenu:
          // The issue links menus by index and the manifest by name, so the target's name is
          // looked up here.
          t << "menu = " << Toml(issue.menus[static_cast<size_t>(e.menu)].name);
          break;
        case ItemAction::kQuiz:
          t << "action = \"quiz\"";
          break;
        case ItemAction::kSound:
          t << "action = \"sound\"";
          break;
        case ItemAction::kBack:
          t << "action = \"back\"";
          break;
      }
      t << " },\n";
    }
    t << "]\n";
  }
  for (const SectionOut& s : sections)
    t << "\n[[section]]\nname = " << Toml(s.name) << "\nfile = " << Toml(s.name + ".ans") << "\n";
  return t.str();
}

}  // namespace

std::unique_ptr<IssueDescription> ReadIssueDescription(const std::string& issue_dir, std::string* error) {
  // The result has three cases: a description; null with `error` set when the file does not parse;
  // and null with `error` untouched when there is no such file. A folder that cannot be listed
  // also ends in the last case, and ExportIssue reports it in its own scan.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(issue_dir, ec)) {
    const std::string name = e.path().filename().string();
    // Upper and lower case are treated alike. The sizes are compared first because this form of
    // std::equal reads as many characters from the second name as the first one has.
    if (name.size() != kDescriptionFile.size() ||
        !std::equal(name.begin(), name.end(), kDescriptionFile.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        }))
      continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    std::string why;
    auto d = IssueDescription::Parse(all.str(), &why);
    if (!d) *error = e.path().string() + ": " + why;
    return d;
  }
  return nullptr;
}

bool ExportIssue(const ExportOptions& o, ExportSummary* summary, std::string* error) {
  const fs::path out(o.out_dir);
  // The issue the folder's description gives, else the built-in one.
  error->clear();
  std::unique_ptr<IssueDescription> description = ReadIssueDescription(o.issue_dir, error);
  // A null description alone is not a failure, since the built-in issue then takes its place. Only
  // the error string, cleared above, tells the two cases apart.
  if (!error->empty()) return false;
  // `issue` may refer to data that `description` owns, and the lists below keep views into the
  // issue, so `description` has to live until the end of this function.
  const Issue& issue = description ? description->issue() : kBuiltInIssue;
  // The files are looked for before any folder is made, so an incomplete issue stops the export
  // with nothing written.
  std::vector<std::string> needed = {kArticleFile, "QV-02.002", std::string(issue.sample_file)};
  for (const SongEntry& s : issue.songs) needed.emplace_back(s.file);
  for (const std::string& name : needed) {
    bool found = false;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(o.issue_dir, ec)) {
      // Both names are lowered before they are compared, so "QV-02.002" is also found as
      // "qv-02.002" on a file system that tells the two apart.
      std::string a = e.path().filename().string(), b = name;
      std::transform(a.begin(), a.end(), a.begin(),
                     [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
      std::transform(b.begin(), b.end(), b.begin(),
                     [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
      found = found || a == b;
    }
    // Tested before `found`, so that a folder that cannot be listed gives the system's message and
    // not that of a missing file.
    if (ec) {
      *error = o.issue_dir + ": " + ec.message();
      return false;
    }
    if (!found) {
      *error = (fs::path(o.issue_dir) / name).string() + ": missing (is this a built issue folder?)";
      return false;
    }
  }
  // A song the Ultrasound cannot hold would stop the export halfway: every song is
  // measured first, and nothing is written when one does not fit.
  for (const char* file : kSongFiles) {
    IssuePc t(o.issue_dir);
    if (t.pc->kit->KitInit(UltrasoundConfig()) != 0) {
      *error = "the kit does not start on the Ultrasound";
      return false;
    }
    const std::string why = WhySongDoesNotFit(*t.pc, file, "qv-02.006", 0);
    t.pc->kit->KitDone();
    if (!why.empty()) {
      *error = (fs::path(o.issue_dir) / file).string() + ": " + why +
               ": the export plays the songs on the Ultrasound and wrote nothing";
      return false;
    }
  }
  std::error_code ec;
  for (const char* sub : {"backdrops", "pictures", "music"}) {
    // This makes the output folder too when it is not there, and folders that already exist are no
    // error.
    fs::create_directories(out / sub, ec);
    if (ec) {
      *error = (out / sub).string() + ": " + ec.message();
      return false;
    }
  }
  std::vector<SectionOut> sections;
  std::vector<SongOut> songs;
  const std::vector<BackdropOut> backdrops = Backdrops(issue);
  // The order of the steps matters: the sections have to be written before IndexHtml reads their
  // texts, and the songs before the page and the manifest learn which of them have a MOD.
  if (!ExportSections(o, issue, out, &sections, error)) return false;
  if (!ExportBackdrops(o, backdrops, out / "backdrops", error)) return false;
  if (!ExportPictures(o, issue, out / "pictures", error)) return false;
  if (!ExportSongs(o, issue, out / "music", &songs, summary, error)) return false;
  if (!ExportSample(o, issue, out / "music" / "startup.wav", error)) return false;
  if (!WriteBytes(out / "index.html", IndexHtml(o, issue, sections, songs, backdrops), error)) return false;
  // The manifest comes last, after the files that it names. In a new folder, an export that failed
  // on the way therefore leaves no issue.toml to build from.
  if (!WriteBytes(out / "issue.toml", ExportManifest(issue, sections, songs, backdrops), error)) return false;
  if (o.progress) o.progress("issue.toml: the manifest of the export (qv-build builds it back)");
  // The counts are set only when all has succeeded, while the notes may already hold entries from
  // an export that failed later.
  summary->sections = static_cast<int>(sections.size());
  summary->pictures = 2;
  summary->songs = static_cast<int>(songs.size());
  summary->samples = 1;
  return true;
}

}  // namespace qv::exporter
