#include "issue_export.h"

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
#include "host/audio_wav.h"
#include "host/headless_host.h"
#include "host/png_writer.h"
#include "mod_writer.h"
#include "picture/picture_stream.h"
#include "platform/kit.h"
#include "platform/kit/player.h"
#include "platform/pc.h"
#include "platform/vga_raster.h"
#include "shell/backdrops.h"
#include "shell/menus.h"
#include "shell/screen_furniture.h"
#include "shell/song_titles.h"
#include "sound/module_loader.h"
#include "sound/sound_system.h"
#include "text/ansi_writer.h"
#include "text/article_renderer.h"
#include "text/text_screen.h"

namespace qv::exporter {
namespace fs = std::filesystem;

namespace {

constexpr uint32_t kMixRateHz = 44100;                            // the Ultrasound mixes at this rate
constexpr uint64_t kLongestSongFrames = 30ull * 60 * kMixRateHz;  // a song that never loops
constexpr size_t kWriterHeapBytes = size_t{64} << 20;

const char* const kSongFiles[] = {"qv-02.003", "QV-02.004", "qv-02.005"};

// Cards of the emulated PC: the standard pair (a Sound Blaster 16 and an Ultrasound).
Settings ExportSettings() {
  Settings s;
  s.sound_cards = Settings::DefaultCards();
  return s;
}

SoundConfig CardConfig(uint8_t kind, uint16_t port, uint8_t irq, uint8_t dma, uint16_t rate) {
  SoundConfig c;
  c.CardKind = kind;
  c.Port = port;
  c.Irq = irq;
  c.Dma = dma;
  c.Rate = rate;
  return c;
}

// The Ultrasound of the standard pair, at the export's mixing rate.
SoundConfig UltrasoundConfig() { return CardConfig(5, 0x240, 5, 3, static_cast<uint16_t>(kMixRateHz)); }

// A card that plays from system memory (the Sound Blaster 16 of the standard pair), so that
// loaded samples stay readable.
SoundConfig SystemMemoryConfig() { return CardConfig(4, 0x220, 7, 1, 22050); }

// A PC on the headless host with the issue folder as its current directory.
struct IssuePc {
  IssuePc(const std::string& dir, const std::string& audio = "", size_t heap_bytes = 0)
      : settings(ExportSettings()), host(settings) {
    settings.audio = audio;
    if (heap_bytes) settings.heap_bytes = heap_bytes;
    std::string ignored;
    if (!audio.empty()) host.SetUpAudio(settings, false, ignored);
    pc = std::make_unique<Pc>(host, settings);
    pc->dos.set_directory(dir);
  }
  Settings settings;
  HeadlessHost host;
  std::unique_ptr<Pc> pc;
};

bool WriteBytes(const fs::path& path, const std::string& bytes, std::string* error) {
  std::ofstream o(path, std::ios::binary | std::ios::trunc);
  o.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!o.flush()) {
    *error = path.string() + ": cannot write";
    return false;
  }
  return true;
}

std::string Trimmed(std::string_view s) {
  size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
  return a == std::string_view::npos ? std::string() : std::string(s.substr(a, b - a + 1));
}

std::string Html(std::string_view s) {
  std::string o;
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

struct SectionOut {
  std::string name, title;
  int rows = 0;         // the page's rows, as the ANSI and text files hold them
  int screen_rows = 0;  // the rows the reader shows: the page, and at least one screen
};

struct SongOut {
  int slot;
  const char* file;
  std::string_view music_title;
  std::string module_title;
  double seconds = 0;
  bool loops = false;
  double loop_seconds = 0;
  bool mod = false;
};

// The sections of the menus, each once (the first item that shows it names it).
std::vector<std::pair<const MenuEntry*, const MenuScreen*>> MenuSections() {
  std::vector<std::pair<const MenuEntry*, const MenuScreen*>> out;
  std::set<std::string_view> seen;
  for (const MenuScreen* screen :
       {&kMainMenuScreen, &kArticlesMenuScreen, &kLibraryMenuScreen, &kReviewsMenuScreen, &kReleasesMenuScreen})
    for (const MenuEntry& item : screen->items)
      if (!item.section.empty() && seen.insert(item.section).second) out.push_back({&item, screen});
  return out;
}

// The section as the reader shows it: the issue's text screen, the cursor hidden, the
// page rendered from row 1. Returns the lowest row the page reached.
int RenderForReader(Pc& pc, const MenuEntry& item) {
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
  const uint8_t* cells = pc.machine.text.data();
  std::string ansi = TextToAnsi(cells, rows);
  SauceInfo sauce{title, "", o.group, o.date, o.font};
  ansi += SauceRecord(sauce, static_cast<uint32_t>(ansi.size()), rows);
  const std::string base = name.string();
  if (!WriteBytes(base + ".ans", ansi, error)) return false;
  if (!WriteBytes(base + ".txt", TextToUtf8(cells, rows), error)) return false;
  RgbFrame f;
  f.width = 720;
  f.height = std::max(rows, kTextRows) * 16;
  f.rgb.resize(static_cast<size_t>(f.width) * f.height * 3);
  RasterizeTextLines(pc.machine, 0, 0, 0, f.height, f.rgb.data());
  if (!WritePng(f, base + ".png")) {
    *error = base + ".png: cannot write";
    return false;
  }
  return true;
}

bool ExportSections(const ExportOptions& o, const fs::path& dir, std::vector<SectionOut>* out, std::string* error) {
  IssuePc t(o.issue_dir);
  Pc& pc = *t.pc;
  for (auto [item, screen] : MenuSections()) {
    SectionOut s;
    s.name = std::string(item->section);
    s.title = Trimmed(item->text);
    try {
      s.rows = RenderForReader(pc, *item);
    } catch (const ProgramExit&) {
      *error = (fs::path(o.issue_dir) / kArticleFile).string() + ": cannot be read";
      return false;
    }
    s.screen_rows = std::max<int>(s.rows, kTextRows);
    if (!WriteTextPage(o, pc, dir / s.name, s.title, s.rows, error)) return false;
    if (o.progress) o.progress("section " + s.name + ": " + std::to_string(s.rows) + " rows (.ans, .txt, .png)");
    out->push_back(std::move(s));
  }
  return true;
}

// The two stored backdrops of the menus, as ANSI art of their own: painted onto the
// issue's text screen as the menus paint them, nothing drawn over them.
bool ExportBackdrops(const ExportOptions& o, const fs::path& dir, std::string* error) {
  struct Backdrop {
    const char* name;
    const char* title;
    const uint8_t* image;
    size_t bytes;
  };
  const Backdrop backdrops[] = {{"main", "Main menu backdrop", MainBackdrop.data(), MainBackdrop.size()},
                                {"area", "Area menu backdrop", AreaBackdrop.data(), AreaBackdrop.size()}};
  for (const Backdrop& b : backdrops) {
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
    PaintBackdrop(pc, b.image, b.bytes);
    const int rows = static_cast<int>((b.bytes + 159) / 160);
    if (!WriteTextPage(o, pc, dir / b.name, b.title, rows, error)) return false;
    if (o.progress)
      o.progress(std::string("backdrop ") + b.name + ": " + std::to_string(rows) + " rows (.ans, .txt, .png)");
  }
  return true;
}

bool ExportPictures(const ExportOptions& o, const fs::path& dir, std::string* error) {
  for (int32_t number : {0, 1}) {
    const char* name = number == 1 ? "hidden" : "intro";
    IssuePc t(o.issue_dir);
    const PictureSource source = PictureSourceFor(number);
    const fs::path file = fs::path(o.issue_dir) / source.file_name;
    try {
      ShowPicture(*t.pc, number);
    } catch (const ProgramExit&) {
      *error = file.string() + ": no picture at offset " + std::to_string(source.offset);
      return false;
    }
    RgbFrame f;
    RasterizeDisplay(t.pc->machine, 0, f);
    const fs::path png = dir / (std::string(name) + ".png");
    if (f.width != 320 || !WritePng(f, png.string())) {
      *error = png.string() + ": cannot write";
      return false;
    }
    if (o.progress)
      o.progress(std::string("picture ") + name + ": " + source.file_name + " at " + std::to_string(source.offset) +
                 ", 320x200");
  }
  return true;
}

// The song through the kit as the magazine starts it, on the Ultrasound, for one pass.
bool RenderSongWav(const ExportOptions& o, const char* file, const fs::path& wav, SongPass* pass, std::string* error) {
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
    std::error_code ec;
    fs::remove(wav, ec);  // the header written when the audio opened
    return false;
  }
  *pass = OnePass(*module, kMixRateHz, kLongestSongFrames);
  const uint64_t frames = pass->frames;
  pc.kit->KitSetupVoices(module->header.channel_count(), module->header.master_volume());
  pc.kit->KitPlayMusic(module);
  TimerService timer;
  TimerRoutine poll{[](void* kit) { static_cast<Kit*>(kit)->KitPoll(); }, pc.kit.get()};
  timer.TimerInstall(pc.machine);
  timer.TimerSetRate(pc.machine, 70);
  timer.TimerSetCallback(&poll);
  // Up to the first machine time at which exactly `frames` frames are due.
  const int64_t end_ns = static_cast<int64_t>((frames * kNsPerSecond + kMixRateHz - 1) / kMixRateHz);
  pc.machine.WaitUntil(end_ns);
  pc.kit->KitPoll();
  timer.TimerRemove(pc.machine);
  pc.kit->KitStopMusic();
  FreeModule(pc, module);
  pc.kit->KitDone();
  auto* out = dynamic_cast<WavAudioOut*>(&t.host.audio());
  if (out == nullptr || !out->ok() || out->frames_written() != frames) {
    *error = wav.string() + ": cannot write";
    return false;
  }
  return true;
}

// A "smpl" chunk after the audio: one forward loop from the song's loop point to its
// last frame, as samplers and game engines read loops from WAV files.
bool AppendLoop(const fs::path& wav, const SongPass& pass, std::string* error) {
  std::string f;
  {
    std::ifstream in(wav, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    f = all.str();
  }
  if (f.size() < 12 || f.compare(0, 4, "RIFF") != 0 || (f.size() & 1)) {
    *error = wav.string() + ": not the WAV file just written";
    return false;
  }
  std::string c = "smpl";
  auto le = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) c.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  le(60);
  le(0);                                               // manufacturer
  le(0);                                               // product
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
  le(static_cast<uint32_t>(pass.frames - 1));          // last frame of the loop
  le(0);                                               // fraction
  le(0);                                               // endlessly
  f += c;
  const uint32_t riff = static_cast<uint32_t>(f.size() - 8);
  for (int i = 0; i < 4; ++i) f[4 + i] = static_cast<char>((riff >> (8 * i)) & 0xFF);
  return WriteBytes(wav, f, error);
}

bool ExportSongs(const ExportOptions& o, const fs::path& dir, std::vector<SongOut>* songs, ExportSummary* summary,
                 std::string* error) {
  const SongOut table[] = {{1, "qv-02.003", kSurpriseAttackTitle, "", 0, false},
                           {2, "QV-02.004", kSmashTitle, "", 0, false},
                           {3, "qv-02.005", kCovenTitle, "", 0, false}};
  for (SongOut s : table) {
    const std::string base = "song" + std::to_string(s.slot);
    SongPass pass;
    if (!RenderSongWav(o, s.file, dir / (base + ".wav"), &pass, error)) return false;
    if (pass.loops && !AppendLoop(dir / (base + ".wav"), pass, error)) return false;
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
    const char* title = reinterpret_cast<const char*>(module->header.raw.data());
    s.module_title = std::string(title, strnlen(title, 28));
    music::ModWriteResult mod = music::WriteProTrackerMod(*module);
    FreeModule(pc, module);
    pc.kit->KitDone();
    if (!mod.ok()) {
      summary->notes.push_back(std::string(s.file) + ": no MOD: " + mod.error);
    } else {
      if (!WriteBytes(dir / (base + ".mod"), std::string(mod.bytes.begin(), mod.bytes.end()), error)) return false;
      s.mod = true;
      if (mod.lost_volumes)
        summary->notes.push_back(std::string(s.file) + ": " + std::to_string(mod.lost_volumes) +
                                 " volume-column entries beside an effect have no place in the MOD");
      if (mod.clamped_notes)
        summary->notes.push_back(std::string(s.file) + ": " + std::to_string(mod.clamped_notes) +
                                 " notes outside the MOD's range were moved into it");
      if (mod.speed_tempo_lost)
        summary->notes.push_back(std::string(s.file) + ": no free effect for the initial speed or tempo");
      for (const std::string& note : mod.notes) summary->notes.push_back(std::string(s.file) + ": " + note);
    }
    char line[200];
    if (s.loops)
      std::snprintf(line, sizeof line, "song %d: %s, %.1f s, then again from %.1f s (.wav with its loop%s)", s.slot,
                    s.file, s.seconds, s.loop_seconds, s.mod ? ", .mod" : "");
    else
      std::snprintf(line, sizeof line, "song %d: %s, %.1f s, no loop (.wav%s)", s.slot, s.file, s.seconds,
                    s.mod ? ", .mod" : "");
    if (o.progress) o.progress(line);
    songs->push_back(std::move(s));
  }
  return true;
}

// The start-up sample as the sample loader reads it, written back as the plain WAVE file
// that the loader takes.
bool ExportSample(const ExportOptions& o, const fs::path& path, std::string* error) {
  IssuePc t(o.issue_dir);
  Pc& pc = *t.pc;
  pc.kit->KitInit(SystemMemoryConfig());
  uint16_t load_error = 0;
  SampleHeader* s = LoadSample(pc, "qv-02.006", 0, load_error);
  if (s == nullptr) {
    *error = (fs::path(o.issue_dir) / "qv-02.006").string() + ": " + LoadErrorMessage(load_error);
    return false;
  }
  const uint32_t n = s->data ? s->length() : 0;
  std::string w = "RIFF";
  auto le = [&](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) w.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  le(36 + n, 4);
  w += "WAVEfmt ";
  le(16, 4);
  le(1, 2);
  le(1, 2);
  le(s->rate(), 4);
  le(s->rate(), 4);
  le(1, 2);
  le(8, 2);
  w += "data";
  le(n, 4);
  // The kit holds the data signed; the file holds it unsigned.
  for (uint32_t i = 0; i < n; ++i) w.push_back(static_cast<char>(s->data[i] ^ 0x80));
  FreeSample(pc, s);
  pc.kit->KitDone();
  if (!WriteBytes(path, w, error)) return false;
  if (o.progress) o.progress("start-up sample: qv-02.006, " + std::to_string(n) + " bytes (.wav)");
  return true;
}

std::string MinutesSeconds(double seconds) {
  char t[32];
  const int minutes = static_cast<int>(seconds) / 60;
  std::snprintf(t, sizeof t, "%d:%04.1f", minutes, seconds - 60 * minutes);
  return t;
}

void MenuTree(std::ostringstream& h, const MenuScreen& screen, const std::string& title) {
  h << "<li>" << Html(title) << "\n<ul>\n";
  for (const MenuEntry& item : screen.items) {
    const std::string text = Trimmed(item.text);
    if (!item.section.empty()) {
      h << "<li><a href=\"#" << item.section << "\">" << Html(text) << "</a></li>\n";
    } else if (&screen == &kMainMenuScreen && text == "Assorted Articles") {
      MenuTree(h, kArticlesMenuScreen, text);
    } else if (&screen == &kMainMenuScreen && text == "The Quorvalen Library") {
      MenuTree(h, kLibraryMenuScreen, text);
    } else if (&screen == &kMainMenuScreen && text == "The Review Crew") {
      MenuTree(h, kReviewsMenuScreen, text);
    } else if (&screen == &kMainMenuScreen && text == "Release Lists!") {
      MenuTree(h, kReleasesMenuScreen, text);
    } else if (&screen == &kMainMenuScreen && text == "Cracking time!!") {
      h << "<li><a href=\"#pictures\">" << Html(text) << "</a> (the quiz and the hidden picture)</li>\n";
    } else if (&screen == &kMainMenuScreen && text == "Sound options") {
      h << "<li><a href=\"#music\">" << Html(text) << "</a></li>\n";
    } else {
      h << "<li>" << Html(text) << "</li>\n";
    }
  }
  h << "</ul></li>\n";
}

std::string IndexHtml(const ExportOptions& o, const std::vector<SectionOut>& sections,
                      const std::vector<SongOut>& songs) {
  std::ostringstream h;
  h << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
    << "<title>Quorvalen issue 2</title>\n<style>\n"
    << "body{background:#000;color:#aaa;font-family:monospace;margin:2em}\n"
    << "a{color:#5ff}h1,h2{color:#fff}img{image-rendering:pixelated;display:block;margin:.5em 0}\n"
    << "pre{color:#ccc}section{margin-bottom:3em}\n</style>\n</head>\n<body>\n"
    << "<h1>Quorvalen issue 2</h1>\n<p>Exported from the issue in " << Html(o.issue_dir)
    << ". Every page below is drawn as the reader draws it.</p>\n";
  h << "<nav>\n<h2>Main menu</h2>\n<p>The menus, each drawn over one of the <a href=\"#backdrops\">two "
       "backdrops</a>:</p>\n<ul>\n";
  MenuTree(h, kMainMenuScreen, "Quorvalen");
  h << "</ul>\n</nav>\n";
  for (const SectionOut& s : sections) {
    h << "<section id=\"" << s.name << "\">\n<h2>" << Html(s.title) << "</h2>\n"
      << "<img src=\"" << s.name << ".png\" width=\"720\" height=\"" << s.screen_rows * 16 << "\" alt=\""
      << Html(s.title) << "\">\n"
      << "<p><a href=\"" << s.name << ".ans\">ANSI</a> · <a href=\"" << s.name
      << ".txt\">text</a></p>\n<details><summary>Text</summary>\n<pre>";
    std::ifstream in(fs::path(o.out_dir) / (s.name + ".txt"), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    h << Html(text.str()) << "</pre>\n</details>\n</section>\n";
  }
  h << "<section id=\"backdrops\">\n<h2>Menu backdrops</h2>\n";
  for (const char* b : {"main", "area"})
    h << "<h3>" << (b[0] == 'm' ? "Main menu" : "Area menus") << "</h3>\n<img src=\"backdrops/" << b
      << ".png\" width=\"720\" height=\"400\" alt=\"" << b << " menu backdrop\">\n<p><a href=\"backdrops/" << b
      << ".ans\">ANSI</a> · <a href=\"backdrops/" << b << ".txt\">text</a></p>\n";
  h << "</section>\n";
  h << "<section id=\"pictures\">\n<h2>Pictures</h2>\n"
    << "<h3>Intro</h3>\n<img src=\"pictures/intro.png\" width=\"640\" height=\"400\" alt=\"intro picture\">\n"
    << "<h3>Hidden (behind the quiz)</h3>\n"
    << "<img src=\"pictures/hidden.png\" width=\"640\" height=\"400\" alt=\"hidden picture\">\n</section>\n";
  h << "<section id=\"music\">\n<h2>Music</h2>\n";
  for (const SongOut& s : songs) {
    h << "<h3>" << Html(s.music_title) << "</h3>\n<p>" << s.file << ", \"" << Html(Cp437ToUtf8(s.module_title))
      << "\", " << MinutesSeconds(s.seconds);
    if (s.loops)
      h << ", then again from " << MinutesSeconds(s.loop_seconds);
    else
      h << ", to its end";
    h << "</p>\n<audio controls preload=\"none\" src=\"music/song" << s.slot << ".wav\"";
    if (s.loops) {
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
    if (player.tick() == 0) {
      const std::pair<int, int> here{player.order(), player.row()};
      const bool new_order = player.order() != last_order;
      // With one order, the song starts again in the same order.
      const bool restarted = !new_order && playable == 1 && player.row() < last_row;
      if (new_order || restarted) {
        if (!entered.insert(here).second || restarted) {
          pass.loops = true;
          pass.loop_frame = played.count(here) ? played[here] : 0;
          break;
        }
      }
      played.insert({here, frames});
      last_order = player.order();
      last_row = player.row();
    }
    frames += player.NextTickSamples(rate_hz);
  }
  pass.frames = std::min(frames, limit_frames);
  if (pass.frames == limit_frames) pass.loops = false;
  return pass;
}

bool ExportIssue(const ExportOptions& o, ExportSummary* summary, std::string* error) {
  const fs::path out(o.out_dir);
  for (const char* name : {kArticleFile, "QV-02.002", "qv-02.003", "QV-02.004", "qv-02.005", "qv-02.006"}) {
    bool found = false;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(o.issue_dir, ec)) {
      std::string a = e.path().filename().string(), b = name;
      std::transform(a.begin(), a.end(), a.begin(),
                     [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
      std::transform(b.begin(), b.end(), b.begin(),
                     [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
      found = found || a == b;
    }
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
    fs::create_directories(out / sub, ec);
    if (ec) {
      *error = (out / sub).string() + ": " + ec.message();
      return false;
    }
  }
  std::vector<SectionOut> sections;
  std::vector<SongOut> songs;
  if (!ExportSections(o, out, &sections, error)) return false;
  if (!ExportBackdrops(o, out / "backdrops", error)) return false;
  if (!ExportPictures(o, out / "pictures", error)) return false;
  if (!ExportSongs(o, out / "music", &songs, summary, error)) return false;
  if (!ExportSample(o, out / "music" / "startup.wav", error)) return false;
  if (!WriteBytes(out / "index.html", IndexHtml(o, sections, songs), error)) return false;
  summary->sections = static_cast<int>(sections.size());
  summary->pictures = 2;
  summary->songs = static_cast<int>(songs.size());
  summary->samples = 1;
  return true;
}

}  // namespace qv::exporter
