/*
 * Turns text into a Settings value and writes parts of it back. One table, kEntries, ties each
 * setting's file name and variable to a function that parses it and one that shows it, and both
 * ApplyFile and ApplyEnvironment go through that table. Load starts from the defaults, applies the
 * file, then the environment, so that a later source overrides an earlier one. Problems are
 * gathered as notes and printed at the end; a refused value leaves the setting as it was.
 * SaveWindowState edits lines of the file that Load recorded in file_path, so it has nothing to
 * write for settings built another way.
 */
#include "host/settings.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "files/safe_write.h"

namespace qv {
namespace {

// Reads a whole string as an unsigned number, or gives nothing. The first character is checked
// because strtoull would skip a blank and would take "-1" as a huge positive value.
std::optional<uint64_t> Number(const std::string& s, int base = 10) {
  if (s.empty() || s[0] == '-' || s[0] == '+' || s[0] == ' ') return std::nullopt;
  char* end = nullptr;
  // strtoull sets errno only on failure, so an old ERANGE has to be cleared before the call.
  errno = 0;
  unsigned long long v = std::strtoull(s.c_str(), &end, base);
  // The end pointer must have reached the terminator, so "12k" is refused rather than read as 12.
  if (!end || *end != 0 || errno == ERANGE) return std::nullopt;
  return v;
}

// The pieces of text between the separators, as std::getline reads them: no last piece when
// the text ends with a separator (or is empty).
std::vector<std::string> Pieces(std::string_view text, char sep) {
  std::vector<std::string> out;
  // An empty piece between two separators is kept: "a,,b" gives "a", "" and "b". ApplyFile needs
  // this to count blank lines, and SaveWindowState to keep them.
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find(sep, at);
    if (end == std::string_view::npos) end = text.size();
    out.emplace_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

// Strips blanks at both ends; the carriage return is among them so that a file with CR/LF line
// ends reads the same after a split at the line feed.
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// Words are taken in any case ("Yes", "NEAREST").
std::string Lower(std::string v) {
  // Only A to Z change, whatever the locale, and the length stays the same, so a position found in
  // the result also fits the original text.
  for (char& c : v)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return v;
}

// Three outcomes: yes, no, or not a flag word at all, which the callers report as a bad value.
std::optional<bool> Flag(const std::string& value) {
  std::string v = Lower(value);
  if (v == "yes" || v == "on" || v == "true" || v == "1") return true;
  if (v == "no" || v == "off" || v == "false" || v == "0") return false;
  return std::nullopt;
}

const char* FamilyName(SoundCardSpec::Family f) {
  switch (f) {
    case SoundCardSpec::Family::SoundBlaster:
      return "sb";
    case SoundCardSpec::Family::SoundBlasterPro:
      return "sbpro";
    case SoundCardSpec::Family::SoundBlaster16:
      return "sb16";
    case SoundCardSpec::Family::Ultrasound:
      return "gus";
  }
  return "sb";
}

// Writes the form that ParseCards reads, with the port in hex. An empty list becomes "none", since
// an empty text would not parse.
std::string CardsText(const std::vector<SoundCardSpec>& cards) {
  if (cards.empty()) return "none";
  std::string out;
  for (const auto& c : cards) {
    char buf[48];
    // The longest text for a card that ParseCards accepts is 15 characters, such as
    // sbpro:FFFF:15:7, so the buffer has room to spare.
    std::snprintf(buf, sizeof buf, "%s:%X:%d:%d", FamilyName(c.family), unsigned(c.port), int(c.irq), int(c.dma));
    if (!out.empty()) out += ',';
    out += buf;
  }
  return out;
}

// One setting: its name in the file, its variable, what it means, how it is read and shown.
struct Entry {
  const char* key;   // in the settings file; null for a setting only the environment gives
  const char* env;   // the variable
  const char* help;  // the comment above it in the default file
  // Completes the note "... is not ...", so it is worded as a noun phrase.
  const char* expected;
  // Returns false for a bad value and must then leave the Settings unchanged: Used shows the value
  // still in force right after a refusal.
  bool (*apply)(Settings&, const std::string&);
  // A text that starts with "(" describes a state that has no word of its own in the file;
  // DefaultFileText leaves such a value blank and Used words it differently.
  std::string (*show)(const Settings&);
};

// True when v is one of the words (in any case); v becomes that word.
bool OneOf(std::string& v, std::initializer_list<const char*> allowed) {
  // Only v is lowered, so the allowed words must themselves be given in lower case.
  for (const char* a : allowed)
    if (Lower(v) == a) {
      v = a;
      return true;
    }
  return false;
}

// The order here is the order of the settings in the default file and of the variables in
// ApplyEnvironment. The functions capture nothing, which lets them convert to the plain pointers
// in Entry.
const Entry kEntries[] = {
    {"host", "QV_HOST",
     "Where the programs show themselves: window, terminal or headless. Empty: a window when a\n"
     "display is there, else the terminal when standard input and output are terminals, else\n"
     "headless.",
     "window, terminal or headless",
     [](Settings& s, const std::string& value) {
       std::string v = value;
       if (!v.empty() && !OneOf(v, {"window", "terminal", "headless"})) return false;
       s.host = v;
       return true;
     },
     [](const Settings& s) { return s.host.empty() ? std::string("(choose)") : s.host; }},
    {"audio", "QV_AUDIO",
     "Where the sound goes: device (the computer's audio device), none, or wav:PATH (a WAV\n"
     "file). Empty: the device in the window and terminal hosts, none when headless.",
     "device, none or wav:PATH",
     [](Settings& s, const std::string& value) {
       std::string v = value;
       // The "wav:" prefix must be in lower case and be followed by at least one character: "wav:"
       // alone has size 4 and is refused. The path keeps its case, because OneOf changes the text
       // only on a match.
       if (!v.empty() && !OneOf(v, {"device", "none"}) && !(v.rfind("wav:", 0) == 0 && v.size() > 4)) return false;
       s.audio = v;
       return true;
     },
     [](const Settings& s) { return s.audio.empty() ? std::string("(host default)") : s.audio; }},
    {"audio_latency", "QV_AUDIO_LATENCY",
     "How far ahead of the speaker the sound is made: low (about 20 ms; the program and the\n"
     "sound device each wake about 60 times a second), normal (about 38 ms, a key's sound\n"
     "within 40 ms; about 34 times a second each) or high (about 85 ms, for a computer busy\n"
     "with other work, when the end of a run reports gaps in the sound).",
     "low, normal or high",
     [](Settings& s, const std::string& v) {
       auto l = ParseLatency(v);
       if (!l) return false;
       s.audio_latency = *l;
       return true;
     },
     [](const Settings& s) { return std::string(LatencyName(s.audio_latency)); }},
    {"sound_cards", "QV_SOUND_CARDS",
     "The emulated PC's sound cards. setup: the card that SOUND.CFG (written by setup) names, at\n"
     "its port, IRQ and DMA, so that every answer in setup gives sound. Or a fixed PC: cards as\n"
     "family:port:irq:dma (port in hex) separated by commas, families sb, sbpro, sb16 and gus\n"
     "(SOUND.CFG then has to name one of them), or none for a PC without a card.",
     "setup, none, or cards such as sb16:220:7:1,gus:240:5:3",
     [](Settings& s, const std::string& value) {
       std::string v = value;
       if (OneOf(v, {"setup"})) {
         // No list at all means "setup", while "none" stores a list that is present but empty. The
         // show function below depends on that difference.
         s.machine.sound_cards.reset();
         return true;
       }
       // ParseCards compares family names exactly, so the text is lowered first; hex digits read
       // the same in either case.
       auto c = Settings::ParseCards(Lower(v));
       if (!c) return false;
       s.machine.sound_cards = *c;
       return true;
     },
     [](const Settings& s) {
       return s.machine.sound_cards ? CardsText(*s.machine.sound_cards) : std::string("setup");
     }},
    {"card_memory", "QV_CARD_MEMORY", "The Ultrasound's on-board memory in bytes (1048576 is 1 MiB).",
     "a number of bytes up to 67108864",
     [](Settings& s, const std::string& v) {
       auto n = Number(v);
       // The limit is 67108864 and is itself allowed. It is checked before the conversion to 32
       // bits, which would otherwise cut a larger number down silently.
       if (!n || *n > (64u << 20)) return false;
       s.machine.card_memory_bytes = uint32_t(*n);
       return true;
     },
     [](const Settings& s) { return std::to_string(s.machine.card_memory_bytes); }},
    {"heap_bytes", "QV_HEAP_BYTES",
     "The program's heap in bytes: 573440 (560 KiB) is what a lean DOS 6 configuration left.",
     "a number of bytes up to 4294967296",
     [](Settings& s, const std::string& v) {
       auto n = Number(v);
       // The shift is done in 64 bits because 2 to the power 32 does not fit in an int; that value
       // itself is accepted.
       if (!n || *n > (1ull << 32)) return false;
       s.machine.heap_bytes = size_t(*n);
       return true;
     },
     [](const Settings& s) { return std::to_string(s.machine.heap_bytes); }},
    {"cpu", "QV_CPU", "The processor class the run-time reports: 86, 186, 286, 386 or 486.", "86, 186, 286, 386 or 486",
     [](Settings& s, const std::string& v) {
       auto n = Number(v);
       if (!n || !(*n == 86 || *n == 186 || *n == 286 || *n == 386 || *n == 486)) return false;
       s.machine.cpu = int(*n);
       return true;
     },
     [](const Settings& s) { return std::to_string(s.machine.cpu); }},
    {"capture_dir", "QV_CAPTURE_DIR", "Where screenshots and captures go. Empty: the current directory.", "a folder",
     [](Settings& s, const std::string& v) {
       s.capture_dir = v;
       // Expands only a leading "~" that stands alone or before a slash: with HOME=/home/u,
       // "~/shots" becomes "/home/u/shots". A form like "~name" is kept as typed, and so is the
       // tilde when HOME is unset or empty.
       if (v == "~" || v.rfind("~/", 0) == 0) {
         const char* home = std::getenv("HOME");
         if (home && *home) s.capture_dir = home + v.substr(1);
       }
       return true;
     },
     [](const Settings& s) { return s.capture_dir.empty() ? std::string("(current directory)") : s.capture_dir; }},
    {"renderer", "QV_RENDERER",
     "How the window draws: gpu, software, or auto (software when the only OpenGL is emulated).",
     "auto, gpu or software",
     [](Settings& s, const std::string& value) {
       std::string v = value;
       if (!OneOf(v, {"auto", "gpu", "software"})) return false;
       s.renderer = v;
       return true;
     },
     [](const Settings& s) { return s.renderer; }},
    {"scaling", "QV_SCALING",
     "How the picture fills the window: sharp (the largest 4:3 area, no line or column lost),\n"
     "nearest (the same area, plain nearest-neighbour) or integer (whole multiples only).",
     "sharp, nearest or integer",
     [](Settings& s, const std::string& value) {
       std::string v = value;
       if (!OneOf(v, {"sharp", "nearest", "integer"})) return false;
       s.scaling = v;
       return true;
     },
     [](const Settings& s) { return s.scaling; }},
    {"fullscreen", "QV_FULLSCREEN",
     "Start in full screen: yes or no. The window remembers it when Alt+Enter changed it.", "yes or no",
     [](Settings& s, const std::string& v) {
       auto f = Flag(v);
       if (!f) return false;
       s.fullscreen = *f;
       return true;
     },
     [](const Settings& s) { return std::string(s.fullscreen ? "yes" : "no"); }},
    {"window", "QV_WINDOW",
     "The window's size as WIDTHxHEIGHT, e.g. 1066x800; auto: 4:3 in nine tenths of the\n"
     "desktop. The window remembers a size the user gave it, when the program ends from its\n"
     "own menus or the window is closed (a larger size than the desktop is not used).",
     "WIDTHxHEIGHT (each 64 to 16384) or auto",
     [](Settings& s, const std::string& v) {
       if (Lower(v) == "auto") {
         // Zero stands for auto. An explicit size is at least 64 each way, so the two cannot be
         // confused and show can test the width alone.
         s.window_width = s.window_height = 0;
         return true;
       }
       // The separator is searched in lower case so that "1066X800" works too. With nothing after
       // it, substr gives an empty string, which Number refuses.
       size_t x = Lower(v).find('x');
       if (x == std::string::npos) return false;
       auto w = Number(v.substr(0, x)), h = Number(v.substr(x + 1));
       // Both limits are checked on the 64-bit values, before the conversion to int.
       if (!w || !h || *w < 64 || *h < 64 || *w > 16384 || *h > 16384) return false;
       s.window_width = int(*w);
       s.window_height = int(*h);
       return true;
     },
     [](const Settings& s) {
       return s.window_width ? std::to_string(s.window_width) + "x" + std::to_string(s.window_height)
                             : std::string("auto");
     }},
    // Only from the environment: the test and scripting aids.
    {nullptr, "QV_WINDOW_STATS", "", "yes or no",
     [](Settings& s, const std::string& v) {
       auto f = Flag(v);
       if (!f) return false;
       s.window_stats = *f;
       return true;
     },
     [](const Settings& s) { return std::string(s.window_stats ? "yes" : "no"); }},
    {nullptr, "QV_AUDIO_STATS", "", "yes or no",
     [](Settings& s, const std::string& v) {
       auto f = Flag(v);
       if (!f) return false;
       s.audio_stats = *f;
       return true;
     },
     [](const Settings& s) { return std::string(s.audio_stats ? "yes" : "no"); }},
    {nullptr, "QV_KEYS", "", "a key script",
     [](Settings& s, const std::string& v) {
       s.keys = v;
       return true;
     },
     [](const Settings& s) { return s.keys; }},
    {nullptr, "QV_RTC", "", "YYYY-MM-DDTHH:MM:SS",
     [](Settings& s, const std::string& v) {
       auto t = Settings::ParseTime(v);
       if (!t) return false;
       s.machine.rtc = t;
       return true;
     },
     [](const Settings& s) { return std::string(s.machine.rtc ? "the fixed time" : "the host's local time"); }},
    {nullptr, "QV_DISK_FREE", "", "a number of bytes",
     [](Settings& s, const std::string& v) {
       auto n = Number(v);
       if (!n) return false;
       // Kept as an optional: a given 0 means a disk with no free space and is shown as "0", while
       // an absent value is shown as "unlimited".
       s.machine.disk_free_bytes = n;
       return true;
     },
     [](const Settings& s) {
       return s.machine.disk_free_bytes ? std::to_string(*s.machine.disk_free_bytes) : std::string("unlimited");
     }},
};

// Declared ahead because Used compares against the defaults and stands before the definition.
Settings Defaults();

// The value a setting keeps after a bad one, and whether that is the default.
std::string Used(const Entry& e, const Settings& s) {
  // Call it after a refused apply, when s still holds the earlier value. If the file set renderer
  // to gpu and the variable is bad, this gives "gpu"; with nothing set it gives "auto, the
  // default", and for host "the default (choose)".
  std::string shown = e.show(s);
  if (shown != e.show(Defaults())) return shown;
  return !shown.empty() && shown[0] == '(' ? "the default " + shown : shown + ", the default";
}

Settings Defaults() { return Settings{}; }

// Replaces the file with the text as a whole. A failure is printed here with its reason, so
// callers only need the result.
bool WriteWhole(const std::string& path, const std::string& text) {
  // What earlier versions left beside the file when a write was cut short.
  files::RemoveStaleFiles(std::filesystem::path(path).parent_path().string(),
                          [](std::string_view name) { return name == "settings.ini.new"; });
  files::WriteResult written = files::WriteFile(path, text, {.replace = true, .make_folders = true});
  if (!written) std::fprintf(stderr, "qv: %s: not written: %s\n", path.c_str(), written.reason.c_str());
  return written.ok();
}

// Gives nothing both when the file cannot be opened and when reading breaks off, so that half a
// file is never applied or saved back. An empty file gives an empty text, which is a success.
std::optional<std::string> ReadWhole(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return std::nullopt;
  std::string text;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
  // fread returns 0 at the end and on an error alike; only ferror tells them apart, and it has to
  // be asked before the stream is closed.
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return std::nullopt;
  return text;
}

}  // namespace

std::vector<SoundCardSpec> Settings::DefaultCards() {
  return {{SoundCardSpec::Family::SoundBlaster16, 0x220, 7, 1}, {SoundCardSpec::Family::Ultrasound, 0x240, 5, 3}};
}

// One bad card refuses the whole list. For "sb16:220:7:1" the fields give family sb16, port 0x220
// (544), IRQ 7 and DMA 1.
std::optional<std::vector<SoundCardSpec>> Settings::ParseCards(const std::string& text) {
  std::vector<SoundCardSpec> cards;
  // An engaged but empty result: a valid request for no cards, unlike the nullopt for malformed
  // text.
  if (text == "none") return cards;
  for (const std::string& item : Pieces(text, ',')) {
    std::vector<std::string> fields = Pieces(item, ':');
    if (fields.size() != 4) return std::nullopt;
    const std::string &fam = fields[0], &port = fields[1], &irq = fields[2], &dma = fields[3];
    SoundCardSpec c;
    if (fam == "sb")
      c.family = SoundCardSpec::Family::SoundBlaster;
    else if (fam == "sbpro")
      c.family = SoundCardSpec::Family::SoundBlasterPro;
    else if (fam == "sb16")
      c.family = SoundCardSpec::Family::SoundBlaster16;
    else if (fam == "gus")
      c.family = SoundCardSpec::Family::Ultrasound;
    else
      return std::nullopt;
    auto p = Number(port, 16), i = Number(irq), d = Number(dma);
    // The ranges are checked on the wide numbers, so that the narrowing casts below cannot change
    // a value.
    if (!p || !i || !d || *p > 0xFFFF || *i > 15 || *d > 7) return std::nullopt;
    c.port = static_cast<uint16_t>(*p);
    c.irq = static_cast<uint8_t>(*i);
    c.dma = static_cast<uint8_t>(*d);
    cards.push_back(c);
  }
  // Reached with no cards only when the text was empty, since a blank item has already failed the
  // field count.
  if (cards.empty()) return std::nullopt;
  return cards;
}

std::optional<CivilTime> Settings::ParseTime(const std::string& text) {
  // YYYY-MM-DDTHH:MM:SS (or a blank for the T): seven numbers in digits and their separators.
  CivilTime t;
  // In the order of the text, so that the loop can store each number straight into t.
  int* fields[] = {&t.year, &t.month, &t.day, &t.hour, &t.minute, &t.second};
  const char* p = text.data();
  const char* end = p + text.size();
  for (int i = 0; i < 6; ++i) {
    if (i > 0) {
      // Before numbers 1 and 2 comes a dash, before 3 the T, before 4 and 5 a colon; the first
      // number has none.
      const char want = i < 3 ? '-' : i == 3 ? 'T' : ':';
      if (p == end || !(*p == want || (i == 3 && *p == ' '))) return std::nullopt;
      ++p;
    }
    // from_chars would accept a minus sign, so a digit is required first. The end is tested before
    // the character is read, as the text may stop anywhere.
    if (p == end || *p < '0' || *p > '9') return std::nullopt;
    auto [next, ec] = std::from_chars(p, end, *fields[i]);
    if (ec != std::errc()) return std::nullopt;
    p = next;
  }
  // Text left over after the seconds, such as a zone letter, makes the whole time invalid.
  if (p != end) return std::nullopt;
  if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || t.hour > 23 || t.minute > 59 || t.second > 59 ||
      t.year < 1900 || t.year > 2999)
    return std::nullopt;
  return t;
}

std::string Settings::FilePath() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  std::filesystem::path base;
  // A relative XDG_CONFIG_HOME is to be ignored, as the base directory rules say.
  if (xdg && *xdg == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    // An empty path tells Load that there is no place for a file, and it then neither reads nor
    // writes one.
    if (!home || !*home) return "";
    base = std::filesystem::path(home) / ".config";
  }
  return (base / "quorvalen2" / "settings.ini").string();
}

std::string Settings::DefaultFileText() {
  const Settings d = Defaults();
  std::string out =
      "# Quorvalen issue 2: the host's settings for qv-02 and setup.\n"
      "#\n"
      "# One setting a line, as  name = value . Every setting below is commented out and shows\n"
      "# its default; remove the # and change the value to use it. The environment variable\n"
      "# named beside each setting overrides this file for one run.\n";
  for (const Entry& e : kEntries) {
    // Settings without a key come only from the environment and stay out of the file.
    if (!e.key) continue;
    out += "\n";
    for (const std::string& line : Pieces(e.help, '\n')) out += "# " + line + "\n";
    out += std::string("# Variable: ") + e.env + "\n";
    std::string shown = e.show(d);
    if (!shown.empty() && shown[0] == '(') shown.clear();
    // The renderer's line comes out as "#renderer = auto" and the host's as "#host =".
    // SaveWindowState later finds these commented lines by the name before the equals sign.
    out += std::string("#") + e.key + " =" + (shown.empty() ? "" : " " + shown) + "\n";
  }
  return out;
}

// Lines are applied from top to bottom, so a later line for the same setting wins. A bad line adds
// a note and the rest are still applied.
void Settings::ApplyFile(const std::string& text, const std::string& file_name, std::vector<std::string>& notes) {
  int line_no = 0;
  for (const std::string& raw : Pieces(text, '\n')) {
    // Counted before blank and comment lines are skipped, so that the number in a note matches
    // what an editor shows.
    ++line_no;
    std::string line = Trim(raw);
    // The marks count only at the start of a line; "[" lets section headings pass without a note.
    if (line.empty() || line[0] == '#' || line[0] == ';' || line[0] == '[') continue;
    std::string where = file_name + " line " + std::to_string(line_no) + ": ";
    // The first equals sign divides the line, so a value may contain others: "capture_dir = a=b"
    // gives "a=b".
    size_t eq = line.find('=');
    if (eq == std::string::npos) {
      notes.push_back(where + "expected name = value, not \"" + line + "\"; line ignored");
      continue;
    }
    std::string key = Trim(line.substr(0, eq)), value = Trim(line.substr(eq + 1));
    const Entry* entry = nullptr;
    for (const Entry& e : kEntries)
      if (e.key && key == e.key) entry = &e;
    if (!entry) {
      notes.push_back(where + "no setting is called \"" + key + "\"; line ignored");
      continue;
    }
    // Comes after the name check, so a misspelt name is reported even when it has no value.
    if (value.empty()) continue;
    if (!entry->apply(*this, value))
      notes.push_back(where + key + " = " + value + " is not " + entry->expected + "; using " + Used(*entry, *this));
  }
}

void Settings::ApplyEnvironment(const std::function<const char*(const char*)>& lookup,
                                std::vector<std::string>& notes) {
  for (const Entry& e : kEntries) {
    // The result is copied into a string before the next lookup, so the pointer need not stay
    // valid for longer.
    const char* v = lookup(e.env);
    if (!v) continue;
    std::string value = v;
    // An empty variable counts as unset, except for the key script, where it is a script.
    if (value.empty() && std::string(e.env) != "QV_KEYS") continue;
    if (!e.apply(*this, value))
      notes.push_back(std::string(e.env) + "=" + value + " is not " + e.expected + "; using " + Used(e, *this));
  }
  // Turns an unset variable into an empty string; the fields of environment do not tell unset from
  // empty.
  auto take = [&lookup](const char* name) {
    const char* v = lookup(name);
    return std::string(v ? v : "");
  };
  environment.display = take("DISPLAY");
  environment.wayland_display = take("WAYLAND_DISPLAY");
  environment.sdl_videodriver = take("SDL_VIDEODRIVER");
  environment.term = take("TERM");
  environment.colorterm = take("COLORTERM");
  environment.home = take("HOME");
  environment.xdg_data_home = take("XDG_DATA_HOME");
}

// Works on fresh defaults and leaves file_path empty, so SaveWindowState on the result returns
// false without writing.
Settings Settings::FromLookup(const std::function<const char*(const char*)>& lookup) {
  Settings s = Defaults();
  std::vector<std::string> notes;
  s.ApplyEnvironment(lookup, notes);
  for (const auto& n : notes) std::fprintf(stderr, "qv: %s\n", n.c_str());
  return s;
}

Settings Settings::FromEnvironment() {
  return FromLookup([](const char* name) -> const char* { return std::getenv(name); });
}

Settings Settings::Load() {
  Settings s = Defaults();
  std::vector<std::string> notes;
  std::string path = FilePath();
  if (!path.empty()) {
    std::error_code ec;
    // The overloads with an error code are used so that a file system error does not throw during
    // start-up.
    bool exists = std::filesystem::exists(path, ec);
    auto text = exists && std::filesystem::is_regular_file(path, ec) ? ReadWhole(path) : std::nullopt;
    // A path that exists but is no regular file, or cannot be read, is reported and left alone:
    // only a missing file is written below.
    if (exists && !text)
      notes.push_back(path + ": cannot be read as a settings file; using the defaults and the environment");
    // The new file is read back instead of using the text in memory, so file_path is set only when
    // the file really could be written and read.
    if (!exists && WriteWhole(path, DefaultFileText())) text = ReadWhole(path);
    if (text) {
      s.file_path = path;
      s.ApplyFile(*text, path, notes);
    }
  }
  // Must follow ApplyFile, because whichever is applied last wins.
  s.ApplyEnvironment([](const char* name) -> const char* { return std::getenv(name); }, notes);
  for (const auto& n : notes) std::fprintf(stderr, "qv: %s\n", n.c_str());
  return s;
}

bool Settings::SaveWindowState(int width, int height, bool full_screen) const {
  if (file_path.empty()) return false;
  // If the file can no longer be read, the default text takes its place, so the saved lines still
  // land in a complete, commented file.
  std::string text = ReadWhole(file_path).value_or(DefaultFileText());
  std::vector<std::string> lines = Pieces(text, '\n');
  auto set = [&](const std::string& key, const std::string& value) {
    // The active line if there is one, else the commented-out default, else a new line.
    auto key_of = [](std::string l, bool& commented) {
      // Gives the trimmed name before the equals sign, with one leading "#" removed. Comparing
      // that whole name keeps prose in the help comments from matching: a line without an equals
      // sign gives an empty name.
      l = Trim(l);
      commented = !l.empty() && l[0] == '#';
      if (commented) l = Trim(l.substr(1));
      size_t eq = l.find('=');
      return eq == std::string::npos ? std::string() : Trim(l.substr(0, eq));
    };
    int active = -1, commented_at = -1;
    for (size_t i = 0; i < lines.size(); ++i) {
      bool commented = false;
      if (key_of(lines[i], commented) != key) continue;
      if (!commented && active < 0) active = int(i);
      if (commented && commented_at < 0) commented_at = int(i);
    }
    std::string line = key + " = " + value;
    if (active >= 0)
      lines[size_t(active)] = line;
    else if (commented_at >= 0)
      lines.insert(lines.begin() + commented_at + 1, line);
    else
      lines.push_back(line);
  };
  // A width or height of zero or less means no size to remember, and the window line is then left
  // as it is.
  if (width > 0 && height > 0) set("window", std::to_string(width) + "x" + std::to_string(height));
  set("fullscreen", full_screen ? "yes" : "no");
  std::string out;
  // Each line gets its line feed back, so a file that lacked one at its end gains it.
  for (const auto& l : lines) out += l + "\n";
  return WriteWhole(file_path, out);
}

}  // namespace qv
