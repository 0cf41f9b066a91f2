/*
 * Parses the text form of a song line by line into a local Song, which is moved to the caller only
 * when everything has succeeded. A directive such as "inst" or "pattern" opens a context, and the
 * lines after it are read as parameters or rows until another directive closes it. Rows are cut
 * into cells and filled in at once, while instruments are only collected and are synthesised after
 * the last line. Errors travel as strings, empty meaning success, and the first one ends the
 * parse.
 */
#include "song_text.h"

#include <cctype>
#include <map>
#include <sstream>
#include <vector>

#include "synth.h"

namespace qv::music {
namespace {

// Splits a line into words; a double-quoted text is one word (without its quotes).
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> w;
  // A quote opens a quoted word only where a word begins. In name="a b" it is an ordinary
  // character, and the text splits at the blank. An unclosed quote runs to the end of the line.
  size_t i = 0;
  while (i < line.size()) {
    if (std::isspace(static_cast<unsigned char>(line[i]))) {
      ++i;
      continue;
    }
    if (line[i] == '"') {
      size_t e = line.find('"', i + 1);
      if (e == std::string::npos) e = line.size();
      w.push_back(line.substr(i + 1, e - i - 1));
      i = e + 1;
      continue;
    }
    size_t e = i;
    while (e < line.size() && !std::isspace(static_cast<unsigned char>(line[e]))) ++e;
    w.push_back(line.substr(i, e - i));
    i = e;
  }
  return w;
}

// Drops a comment: '#' at the start of a line or after a blank (so "C#4" stays).
std::string StripComment(const std::string& line) {
  // Inside quotes '#' is ordinary text, so a title may contain " #1".
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') quoted = !quoted;
    if (!quoted && line[i] == '#' && (i == 0 || std::isspace(static_cast<unsigned char>(line[i - 1]))))
      return line.substr(0, i);
  }
  return line;
}

// An empty string counts as blank too, as does any run of dots and dashes, whatever its length.
bool IsBlankField(const std::string& s) {
  for (char c : s)
    if (c != '.' && c != '-') return false;
  return true;
}

// The whole string must be a number, so "12x" fails. On failure *v keeps its old value.
bool ParseInt(const std::string& s, int base, int* v) {
  if (s.empty()) return false;
  char* end = nullptr;
  long x = std::strtol(s.c_str(), &end, base);
  if (*end) return false;
  *v = static_cast<int>(x);
  return true;
}

std::string ParseCell(const std::string& text, Cell* c) {
  std::vector<std::string> f = Words(text);
  if (f.empty()) return {};
  if (f.size() > 4) return "a cell has at most four fields (note, sample, volume, effect): \"" + text + "\"";
  f.resize(4, "..");  // fields left off at the end are empty
  int note = ParseNoteName(f[0]);
  // Blank fields come back as note 0, so only malformed or out-of-range names are negative.
  if (note < 0) return "bad note \"" + f[0] + "\"";
  c->note = static_cast<uint8_t>(note);
  if (!IsBlankField(f[1])) {
    int s;
    if (!ParseInt(f[1], 10, &s) || s < 1 || s > kMaxSamples) return "bad sample number \"" + f[1] + "\"";
    c->sample = static_cast<uint8_t>(s);
  }
  if (!IsBlankField(f[2])) {
    int v;
    // Volume 0 is a real setting. A blank field is therefore not stored as 0 but leaves the cell's
    // default in place.
    if (!ParseInt(f[2], 10, &v) || v < 0 || v > 64) return "bad volume \"" + f[2] + "\"";
    c->volume = static_cast<int16_t>(v);
  }
  if (!IsBlankField(f[3])) {
    int e;
    // Exactly three hex digits: "A0F" parses to 0xA0F, giving effect 10 and parameter 0x0F.
    if (f[3].size() != 3 || !ParseInt(f[3], 16, &e)) return "bad effect \"" + f[3] + "\"";
    c->effect = static_cast<int16_t>(e >> 8);
    c->param = static_cast<uint8_t>(e & 0xFF);
  }
  return {};
}

}  // namespace

int ParseNoteName(const std::string& s) {
  if (IsBlankField(s)) return 0;
  if (s.size() != 3) return -1;
  static const std::string kNames = "C-C#D-D#E-F-F#G-G#A-A#B-";
  std::string name = s.substr(0, 2);
  // Only the letter is folded to upper case. Sharps are the one accidental in the table, so a flat
  // such as "Db4" is rejected.
  name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
  int semitone = -1;
  for (int i = 0; i < 12; ++i)
    if (kNames.compare(i * 2, 2, name) == 0) semitone = i;
  if (semitone < 0 || !std::isdigit(static_cast<unsigned char>(s[2]))) return -1;
  // Notes count from 1 at C-0, leaving 0 for "no note". C-4 is 4 * 12 + 0 + 1 = 49, B-7 is 96, and
  // C-8 would be 97 and is refused.
  int note = (s[2] - '0') * 12 + semitone + 1;
  return note >= 1 && note <= 96 ? note : -1;
}

std::string ParseSongText(const std::string& text, const std::string& base_dir, Song* out) {
  Song song;
  std::istringstream in(text);
  std::string raw;
  int line_no = 0;
  enum { kNone, kInst, kPattern } context = kNone;
  Pattern* pattern = nullptr;
  // Instruments are synthesised after the whole file is read, so that their
  // parameters may continue on the following lines.
  struct PendingInst {
    int line;
    int number;
    std::string name, type;
    std::map<std::string, std::string> kv;
  };
  std::vector<PendingInst> insts;
  bool channels_set = false;
  // Reads line_no by reference at the time of the call, so the message names whatever line that
  // variable holds then.
  auto fail = [&](const std::string& what) { return "line " + std::to_string(line_no) + ": " + what; };

  while (std::getline(in, raw)) {
    ++line_no;
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    std::string line = StripComment(raw);
    std::vector<std::string> w = Words(line);
    if (w.empty()) continue;
    const std::string& key = w[0];

    // Parameters go to the instrument opened last. A key given twice keeps its later value.
    // Without an open instrument, such a line falls through to the directives and fails as an
    // unknown word.
    if (context == kInst && key.find('=') != std::string::npos) {
      for (const std::string& kv : w) {
        size_t eq = kv.find('=');
        if (eq == std::string::npos) return fail("expected key=value, got \"" + kv + "\"");
        insts.back().kv[kv.substr(0, eq)] = kv.substr(eq + 1);
      }
      continue;
    }
    if (context == kPattern && std::isdigit(static_cast<unsigned char>(key[0]))) {
      size_t start = line.find_first_not_of(" \t");
      // The number ends at a blank or a bar, and a bar right after it leaves channel 0 empty: "00
      // | C-4 01" puts the note in channel 1. A row number alone gives one blank cell.
      size_t num_end = line.find_first_of(" \t|", start);
      int row;
      if (!ParseInt(line.substr(start, num_end - start), 10, &row) || row < 0 || row >= kRows)
        return fail("bad row number");
      std::string rest = num_end == std::string::npos ? std::string() : line.substr(num_end);
      // Cells are separated by '|'; the first follows the row number.
      int ch = 0;
      size_t pos = 0;
      while (pos <= rest.size()) {
        size_t bar = rest.find('|', pos);
        std::string cell = rest.substr(pos, bar == std::string::npos ? std::string::npos : bar - pos);
        // Blank cells beyond the last channel are ignored, so a row may end with a closing bar.
        if (ch >= song.channels && !Words(cell).empty()) return fail("more cells than channels");
        if (ch < song.channels) {
          Cell c;
          std::string err = ParseCell(cell, &c);
          if (!err.empty()) return fail(err);
          // A cell is replaced as a whole. When a row is given twice, the later line wins for the
          // cells it lists, and the channels it doesn't reach keep theirs.
          pattern->rows[row][ch] = c;
        }
        ++ch;
        if (bar == std::string::npos) break;
        pos = bar + 1;
      }
      continue;
    }

    // Any directive closes the open instrument or pattern. Blank and comment lines never get here,
    // so they may stand between rows or parameters.
    context = kNone;
    // A missing word fails just like a bad or out-of-range one, so callers need only one check.
    auto arg_int = [&](size_t i, int lo, int hi, int* v) {
      return i < w.size() && ParseInt(w[i], 10, v) && *v >= lo && *v <= hi;
    };
    int v = 0;
    if (key == "title") {
      if (w.size() < 2) return fail("title needs a text");
      song.title = w[1];
      if (song.title.size() > 28) return fail("title longer than 28 characters");
    } else if (key == "speed") {
      if (!arg_int(1, 1, 31, &v)) return fail("speed must be 1 to 31");
      song.speed = static_cast<uint8_t>(v);
    } else if (key == "tempo") {
      if (!arg_int(1, 32, 255, &v)) return fail("tempo must be 32 to 255");
      song.tempo = static_cast<uint8_t>(v);
    } else if (key == "master") {
      if (!arg_int(1, 0, 255, &v)) return fail("master volume must be 0 to 255");
      song.master_volume = static_cast<uint8_t>(v);
    } else if (key == "channels") {
      if (!arg_int(1, 1, kMaxChannels, &v)) return fail("channels must be 1 to 16");
      // Rows are checked against the channel count as they are read, so it must not change once a
      // pattern exists.
      if (!song.patterns.empty()) return fail("channels must come before the patterns");
      song.channels = v;
      channels_set = true;
    } else if (key == "pan") {
      if (w.size() - 1 > kMaxChannels) return fail("more than 16 panning values");
      for (size_t i = 1; i < w.size(); ++i) {
        if (!arg_int(i, 0, 255, &v)) return fail("bad panning value");
        song.panning[i - 1] = static_cast<uint8_t>(v);
      }
    } else if (key == "order") {
      // Several order lines add up to one list, and the limit applies to the total.
      for (size_t i = 1; i < w.size(); ++i) {
        if (!arg_int(i, 0, 255, &v)) return fail("bad order entry");
        song.orders.push_back(static_cast<uint8_t>(v));
      }
      if (song.orders.size() > kMaxOrders) return fail("more than 128 orders");
    } else if (key == "inst") {
      PendingInst p;
      p.line = line_no;
      if (!arg_int(1, 1, kMaxSamples, &p.number)) return fail("inst needs a number 1 to 100");
      // Instruments are stored by position, so the number must match the place the instrument will
      // take.
      if (p.number != static_cast<int>(insts.size()) + 1)
        return fail("instruments must be numbered 1, 2, 3, ... in order");
      if (w.size() < 4) return fail("inst needs a number, a name and a type");
      p.name = w[2];
      p.type = w[3];
      for (size_t i = 4; i < w.size(); ++i) {
        size_t eq = w[i].find('=');
        if (eq == std::string::npos) return fail("expected key=value, got \"" + w[i] + "\"");
        p.kv[w[i].substr(0, eq)] = w[i].substr(eq + 1);
      }
      insts.push_back(std::move(p));
      context = kInst;
    } else if (key == "pattern") {
      if (!channels_set) return fail("channels must come before the patterns");
      if (!arg_int(1, 0, kMaxPatterns - 1, &v)) return fail("pattern needs a number 0 to 127");
      if (v != static_cast<int>(song.patterns.size())) return fail("patterns must be numbered 0, 1, 2, ... in order");
      song.patterns.emplace_back();
      // Adding a pattern may move the earlier ones in memory. The pointer is therefore taken
      // afresh each time, and the vector grows nowhere else.
      pattern = &song.patterns.back();
      context = kPattern;
    } else {
      return fail("unknown word \"" + key + "\"");
    }
  }
  for (const PendingInst& p : insts) {
    Instrument inst;
    inst.name = p.name;
    std::string err = Synthesize(p.type, p.kv, base_dir, &inst);
    if (!err.empty()) {
      // Reading is over by now, so the counter is set back to the "inst" line for the message to
      // point there.
      line_no = p.line;
      return fail("instrument " + std::to_string(p.number) + ": " + err);
    }
    song.instruments.push_back(std::move(inst));
  }
  // Checked last because order lines may come before the patterns they name. Entries of 128 and
  // above are not pattern numbers and pass unchecked.
  if (song.orders.empty()) return "the song has no order list";
  for (uint8_t o : song.orders)
    if (o < 0x80 && o >= song.patterns.size())
      return "order list names pattern " + std::to_string(o) + ", which is missing";
  *out = std::move(song);
  return {};
}

}  // namespace qv::music
