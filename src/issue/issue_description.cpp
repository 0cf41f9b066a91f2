/*
 * Reads an issue's text description into an Issue and writes an Issue back out as text. Reading
 * cuts the bytes into unescaped records, fills growing lists while checking each record, then
 * resolves menu names to indexes, looks for missing parts and points the Issue's spans at the
 * finished lists. A broken rule throws a Failure, which Parse turns into a null result and a
 * message. Writing walks the Issue and emits its records in an order the reader accepts, using the
 * same tables of step and action names.
 */
#include "issue/issue_description.h"

#include <algorithm>
#include <charconv>
#include <map>

namespace qv {
namespace {

constexpr std::string_view kMagic = "QVISSUE";
constexpr std::string_view kVersion = "1";
constexpr size_t kSoundItems = 5;

constexpr std::pair<ScreenStep, std::string_view> kStepNames[] = {
    {ScreenStep::kClear, "clear"},
    {ScreenStep::kBackdrop, "backdrop"},
    {ScreenStep::kDecorations, "decorations"},
    {ScreenStep::kStatusPanel, "panel"},
    {ScreenStep::kMarqueeSetUp, "marquee"},
    {ScreenStep::kHideCursor, "hide"},
    {ScreenStep::kSlide, "slide"},
    {ScreenStep::kColourBlue, "blue"},
    {ScreenStep::kColourGrey, "grey"},
};

// Needs an entry for every ItemAction: the writer dereferences its lookup in this table without
// testing for the end.
constexpr std::pair<ItemAction, std::string_view> kActionNames[] = {
    {ItemAction::kBack, "back"}, {ItemAction::kSection, "section"}, {ItemAction::kMenu, "menu"},
    {ItemAction::kQuiz, "quiz"}, {ItemAction::kSound, "sound"},
};

bool Escaped(unsigned char c) { return c < 0x20 || c == 0x7F || c == '\\'; }

std::string Escape(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : s) {
    // Unsigned, so that a byte from 80h up gives table indexes from 0 to 15 in the shifts below
    // even where char is signed. A TAB becomes \x09.
    const auto c = static_cast<unsigned char>(ch);
    if (Escaped(c)) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reverses Escape, but accepts more than Escape writes: lower-case hex digits, and escapes for
// bytes that need none. A raw control byte is refused. On false, out holds whatever was decoded up
// to the bad byte.
bool Unescape(std::string_view s, std::string* out) {
  out->clear();
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c != '\\') {
      if (c < 0x20 || c == 0x7F) return false;
      out->push_back(s[i]);
      continue;
    }
    // The length test comes first, so the three bytes after the backslash exist when they are
    // read. An escape that ends the field just fits, since i + 4 then equals the size.
    if (i + 4 > s.size() || s[i + 1] != 'x') return false;
    const int hi = HexDigit(s[i + 2]), lo = HexDigit(s[i + 3]);
    if (hi < 0 || lo < 0) return false;
    out->push_back(static_cast<char>(hi * 16 + lo));
    // Skips three of the four bytes; the loop's own step takes the fourth.
    i += 3;
  }
  return true;
}

// Thrown when the description breaks a rule and caught in Parse, which lets the helpers return
// plain values.
struct Failure {
  std::string message;
};

// The fields of one line, unescaped.
struct Record {
  int line = 0;
  std::string keyword;
  std::vector<std::string> fields;

  [[noreturn]] void Fail(const std::string& what) const {
    throw Failure{"line " + std::to_string(line) + ": " + keyword + ": " + what};
  }
  // Has to run before Text, Name or Number, because they index the fields without checking that
  // the field is there.
  void Want(size_t n) const {
    if (fields.size() != n) Fail("wants " + std::to_string(n) + " fields, has " + std::to_string(fields.size()));
  }
  const std::string& Text(size_t i, size_t max = kMaxText) const {
    if (fields[i].size() > max)
      Fail("a text of " + std::to_string(fields[i].size()) + " bytes; at most " + std::to_string(max));
    return fields[i];
  }
  const std::string& Name(size_t i) const {
    const std::string& s = Text(i, 64);
    if (s.empty()) Fail("an empty name");
    return s;
  }
  // The whole field must be the number: from_chars takes no leading blank or plus sign, the end
  // test refuses trailing text such as "12x", and ec catches a value too large for 64 bits.
  // Callers narrow the result to int or int16_t, so lo and hi must fit the type they store it in.
  int64_t Number(size_t i, int64_t lo, int64_t hi) const {
    const std::string& s = fields[i];
    int64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size() || v < lo || v > hi)
      Fail("\"" + s.substr(0, 20) + "\" is not a number from " + std::to_string(lo) + " to " + std::to_string(hi));
    return v;
  }
};

// Checks the frame of the file (size, line ends, first line, "end") and returns just the records
// between the first line and "end". Keywords are not judged here, so a blank line becomes a record
// with an empty keyword, which Parse refuses as unknown.
std::vector<Record> SplitRecords(std::string_view bytes) {
  if (bytes.size() > kMaxDescriptionBytes)
    throw Failure{"the file has " + std::to_string(bytes.size()) + " bytes; at most " +
                  std::to_string(kMaxDescriptionBytes)};
  std::vector<Record> records;
  int number = 0;
  bool ended = false;
  while (!bytes.empty()) {
    ++number;
    const size_t nl = bytes.find('\n');
    // The last line needs its LF too, so a file cut off in the middle of a line is refused.
    if (nl == std::string_view::npos) throw Failure{"line " + std::to_string(number) + ": no line end"};
    std::string_view line = bytes.substr(0, nl);
    bytes.remove_prefix(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() > kMaxDescriptionLine) throw Failure{"line " + std::to_string(number) + ": too long"};
    // Reached by whatever line follows "end", even a blank one.
    if (ended) throw Failure{"line " + std::to_string(number) + ": text after \"end\""};
    Record r;
    r.line = number;
    size_t tab = line.find('\t');
    r.keyword = std::string(line.substr(0, tab));
    // Each TAB starts a field, so "window" followed by a TAB and nothing else has one empty field,
    // while "window" alone has none and fails Want(1).
    while (tab != std::string_view::npos) {
      line.remove_prefix(tab + 1);
      tab = line.find('\t');
      std::string field;
      if (!Unescape(line.substr(0, tab), &field)) r.Fail("a control byte or a bad \\x escape in a field");
      r.fields.push_back(std::move(field));
    }
    if (r.keyword == "end") ended = true;
    records.push_back(std::move(r));
  }
  if (records.empty() || records.front().keyword != kMagic) throw Failure{"line 1: not an issue description"};
  if (records.front().fields.size() != 1 || records.front().fields[0] != kVersion)
    throw Failure{"line 1: a description of another version (this program reads version 1)"};
  if (!ended) throw Failure{"line " + std::to_string(number) + ": the file ends before \"end\""};
  // At least two records exist here, since the first line and "end" have both been seen and
  // differ, so removing one from each end is valid.
  records.erase(records.begin());
  records.pop_back();
  return records;
}

}  // namespace

std::string_view ScreenStepName(ScreenStep step) {
  for (const auto& [s, name] : kStepNames)
    if (s == step) return name;
  return {};
}

bool ScreenStepFromName(std::string_view name, ScreenStep* step) {
  for (const auto& [s, n] : kStepNames)
    if (n == name) return *step = s, true;
  return false;
}

// The text slides from column down to one past stop. For length 20, first is 5 + 26 = 31, stop is
// 30 and column is min(51, 57) = 51. For length 60, first is 11, stop is 10 and column is min(31,
// 17) = 17, which keeps the last character at column 76, just before the right mark. Column comes
// out greater than stop for every accepted length, as Parse demands. On false the outputs are left
// untouched.
bool PlaceMarquee(size_t length, int16_t* column, int16_t* stop) {
  if (length == 0 || length > 72) return false;
  const int first = 5 + static_cast<int>(72 - length) / 2;  // the final position's first column
  *stop = static_cast<int16_t>(first - 1);
  *column = static_cast<int16_t>(std::min<int>(*stop + 21, 77 - static_cast<int>(length)));
  return true;
}

// The returned view stays valid as more texts are added, because a deque does not move its
// elements when it grows at the end. A vector would move them, and a short string's characters may
// lie inside the string object itself.
std::string_view IssueDescription::Keep(std::string s) { return texts_.emplace_back(std::move(s)); }

// The order of records matters in two places: a backdrop must come before the menus that use it,
// and an item belongs to the latest menu. Failure is the one exception caught here; on success
// error is not written.
std::unique_ptr<IssueDescription> IssueDescription::Parse(std::string_view bytes, std::string* error) {
  std::unique_ptr<IssueDescription> d(new IssueDescription);
  Issue& is = d->issue_;
  try {
    const std::vector<Record> records = SplitRecords(bytes);
    std::map<std::string, size_t, std::less<>> backdrops;  // id -> images_ index
    std::map<std::string, size_t, std::less<>> menu_index;
    // A menu item may name a menu that comes later in the file, so its target is kept here and
    // looked up after the loop. The record pointer stays valid because records is const and
    // outlives the list.
    struct PendingTarget {
      const Record* record;
      size_t menu, item;
    };
    std::vector<PendingTarget> targets;
    std::map<std::string, int, std::less<>> seen;  // keywords that may appear once
    bool has_start = false, has_sound = false, has_silence = false;
    auto once = [&](const Record& r) {
      // A new keyword starts at zero, so the first call passes and the second one fails.
      if (seen[r.keyword]++) r.Fail("given twice");
    };
    for (const Record& r : records) {
      const std::string& k = r.keyword;
      if (k == "name" || k == "window" || k == "panel" || k == "credit" || k == "magic" || k == "sample") {
        once(r);
        r.Want(1);
        const std::string_view v = d->Keep(r.Text(0));
        // An empty name or sample file is refused here, so that an empty value after the loop can
        // only mean that the record is missing.
        if ((k == "name" || k == "sample") && v.empty()) r.Fail("empty");
        (k == "name"     ? is.name
         : k == "window" ? is.window_title
         : k == "panel"  ? is.panel_line
         : k == "credit" ? is.credit
         : k == "magic"  ? is.magic_word
                         : is.sample_file) = v;
      } else if (k == "number") {
        once(r);
        r.Want(1);
        is.number = static_cast<int>(r.Number(0, 0, 9999));
      } else if (k == "title" || k == "closing" || k == "riddle" || k == "sounditem") {
        r.Want(1);
        auto& list = k == "title"     ? d->title_lines_
                     : k == "closing" ? d->closing_lines_
                     : k == "riddle"  ? d->riddle_
                                      : d->sound_items_;
        // Tested before adding: the 25th title, closing or riddle line fails, and so does the
        // sixth sounditem. Too few sounditems are caught after the loop.
        if (list.size() == (k == "sounditem" ? kSoundItems : kMaxTextLines)) r.Fail("too many");
        list.push_back(d->Keep(r.Text(0)));
      } else if (k == "intro" || k == "hidden") {
        once(r);
        r.Want(2);
        PicturePlace p{d->Keep(r.Name(0)), r.Number(1, 0, 64 * 1024 * 1024)};
        (k == "intro" ? is.intro : is.hidden) = p;
      } else if (k == "song") {
        r.Want(5);
        if (d->songs_.size() == kMaxSongs) r.Fail("more than " + std::to_string(kMaxSongs) + " songs");
        d->songs_.push_back(
            {d->Keep(r.Name(0)), d->Keep(r.Text(1)), d->Keep(r.Text(2)), d->Keep(r.Text(3)), d->Keep(r.Text(4))});
      } else if (k == "start") {
        once(r);
        r.Want(1);
        // The file counts songs from 1 and the Issue from 0. Whether that song exists is tested
        // after the loop, when all the songs are known.
        is.start_song = static_cast<int>(r.Number(0, 1, kMaxSongs)) - 1;
        // Index 0 is a valid start song and an empty silence title is allowed, so flags, not
        // values, tell whether these records were given.
        has_start = true;
      } else if (k == "sound") {
        once(r);
        r.Want(4);
        is.sound_marquee_column = static_cast<int16_t>(r.Number(0, 1, 80));
        is.sound_marquee_stop = static_cast<int16_t>(r.Number(1, 0, 79));
        is.sound_marquee = d->Keep(r.Text(2));
        if (r.fields[3] != "stay" && r.fields[3] != "back") r.Fail("after a song: stay or back");
        is.sound_stays = r.fields[3] == "stay";
        has_sound = true;
      } else if (k == "silence") {
        once(r);
        r.Want(1);
        is.silence_title = d->Keep(r.Text(0));
        has_silence = true;
      } else if (k == "backdrop") {
        r.Want(2);
        const std::string& hex = r.fields[1];
        // The digit count must be a multiple of four, as a cell is two bytes of two digits each: 8
        // digits make two cells, while 6 digits would end in half a cell. The largest image, 4000
        // bytes, takes 8000 digits.
        if (hex.size() % 2 || hex.empty() || hex.size() / 2 > kMaxBackdropBytes || hex.size() / 2 % 2)
          r.Fail("an image is 1 to " + std::to_string(kMaxBackdropBytes / 2) + " cells of two bytes, in hex");
        std::vector<uint8_t> image;
        for (size_t i = 0; i < hex.size(); i += 2) {
          const int hi = HexDigit(hex[i]), lo = HexDigit(hex[i + 1]);
          if (hi < 0 || lo < 0) r.Fail("not hex");
          image.push_back(static_cast<uint8_t>(hi * 16 + lo));
        }
        // The index is taken before the image is added, so it is the place the image is about to
        // get.
        if (!backdrops.emplace(r.Name(0), d->images_.size()).second)
          r.Fail("a second backdrop \"" + r.fields[0] + "\"");
        d->images_.push_back(std::move(image));
      } else if (k == "menu") {
        r.Want(7);
        if (d->menus_.size() == kMaxMenus) r.Fail("more than " + std::to_string(kMaxMenus) + " menus");
        MenuScreen m{};
        m.name = d->Keep(r.Name(0));
        if (r.fields[1] != "main" && r.fields[1] != "area") r.Fail("the kind is main or area");
        m.backdrop = r.fields[1] == "main" ? Backdrop::kMain : Backdrop::kArea;
        auto b = backdrops.find(r.fields[2]);
        if (b == backdrops.end()) r.Fail("no backdrop \"" + r.fields[2].substr(0, 64) + "\" before it");
        // The view can be taken at once: the image is complete, and adding later ones to the deque
        // does not move it.
        m.image = d->images_[b->second];
        m.marquee_column = static_cast<int16_t>(r.Number(3, 1, 80));
        m.marquee_stop = static_cast<int16_t>(r.Number(4, 0, 79));
        m.marquee_text = d->Keep(r.Text(6));
        // menus_, steps_ and items_ share one index, so each menu record adds exactly one element
        // to all three.
        auto& steps = d->steps_.emplace_back();
        std::string_view list = r.fields[5];
        while (!list.empty()) {
          const size_t comma = list.find(',');
          ScreenStep step;
          // An unknown name and a 33rd step are both refused here.
          if (!ScreenStepFromName(list.substr(0, comma), &step) || steps.size() == 32)
            r.Fail("no screen step \"" + std::string(list.substr(0, std::min<size_t>(comma, 20))) + "\"");
          steps.push_back(step);
          // Without a comma the last name takes the rest of the list, and clearing the list ends
          // the loop. An empty field gives a menu with no steps.
          list.remove_prefix(comma == std::string_view::npos ? list.size() : comma + 1);
        }
        if (!menu_index.emplace(m.name, d->menus_.size()).second) r.Fail("a second menu \"" + r.fields[0] + "\"");
        // The text starts right of its stop and must fit the 80 columns at its start: from column
        // 51, 30 characters end at column 80 and pass, while 31 fail.
        if ((m.marquee_column <= m.marquee_stop) || m.marquee_column + static_cast<int>(m.marquee_text.size()) - 1 > 80)
          r.Fail("the marquee would not slide from its column to its stop within the row");
        d->menus_.push_back(m);
        d->items_.emplace_back();
      } else if (k == "item") {
        r.Want(4);
        if (d->menus_.empty()) r.Fail("an item before any menu");
        auto& items = d->items_.back();
        if (items.size() == kMaxItemsPerMenu) r.Fail("more than " + std::to_string(kMaxItemsPerMenu) + " items");
        MenuEntry e;
        e.text = d->Keep(r.Text(0));
        auto a = std::find_if(std::begin(kActionNames), std::end(kActionNames),
                              [&](const auto& p) { return p.second == r.fields[1]; });
        if (a == std::end(kActionNames)) r.Fail("no action \"" + r.fields[1].substr(0, 20) + "\"");
        e.action = a->first;
        // The target and line count are read as the action needs them: a section uses both, a menu
        // just the target. For the other actions both fields must be present but their contents
        // are ignored.
        if (e.action == ItemAction::kSection) {
          e.section = d->Keep(r.Name(2));
          e.lines = static_cast<int16_t>(r.Number(3, 1, kMaxSectionRows));
        } else if (e.action == ItemAction::kMenu) {
          // The item is added further down, so items.size() is already the index it will have.
          targets.push_back({&r, d->menus_.size() - 1, items.size()});
        }
        items.push_back(e);
      } else {
        r.Fail("an unknown record");
      }
    }
    // All menus are known now, so each pending name can become an index. The stored record lets
    // the error still give the item's own line.
    for (const PendingTarget& t : targets) {
      auto m = menu_index.find(t.record->fields[2]);
      if (m == menu_index.end()) t.record->Fail("no menu \"" + t.record->fields[2].substr(0, 64) + "\"");
      d->items_[t.menu][t.item].menu = static_cast<int16_t>(m->second);
    }
    // These tests concern the description as a whole, so their messages carry no line number.
    auto fail = [](const std::string& what) { throw Failure{what}; };
    if (is.name.empty()) fail("no name");
    if (is.sample_file.empty()) fail("no sample");
    if (is.intro.file.empty() || is.hidden.file.empty()) fail("no intro or no hidden picture");
    if (d->songs_.empty()) fail("no song");
    // With two songs, "start 3" gives index 2 and fails here, although it passed the range test
    // when it was read.
    if (!has_start || is.start_song >= static_cast<int>(d->songs_.size())) fail("no start song among the songs");
    if (!has_sound || !has_silence || d->sound_items_.size() != kSoundItems)
      fail("no sound-options screen (sound, five sounditem and silence records)");
    if (is.sound_marquee_column <= is.sound_marquee_stop ||
        is.sound_marquee_column + static_cast<int>(is.sound_marquee.size()) - 1 > 80)
      fail("the sound-options marquee would not slide from its column to its stop within the row");
    if (d->menus_.empty()) fail("no menu");
    for (size_t i = 0; i < d->menus_.size(); ++i) {
      if (d->items_[i].empty()) fail("menu \"" + std::string(d->menus_[i].name) + "\" has no item");
      for (const MenuEntry& e : d->items_[i])
        if (e.action == ItemAction::kQuiz && is.magic_word.empty())
          fail("menu \"" + std::string(d->menus_[i].name) + "\" has a quiz item and the issue has no magic word");
      // The spans are set only now because the vectors may have moved their contents while they
      // grew. Nothing may be added to these lists afterwards, or the views would dangle.
      d->menus_[i].items = d->items_[i];
      d->menus_[i].steps = d->steps_[i];
    }
    is.title_lines = d->title_lines_;
    is.closing_lines = d->closing_lines_;
    is.riddle = d->riddle_;
    is.songs = d->songs_;
    is.sound_items = d->sound_items_;
    is.menus = d->menus_;
  } catch (const Failure& f) {
    *error = f.message;
    return nullptr;
  }
  return d;
}

// Does not check the Issue against the limits that Parse enforces, so a result that must be
// readable has to come from an Issue within them.
std::string WriteIssueDescription(const Issue& is) {
  std::string out;
  // Writes the fields as they are, so free text has to go through text() first; a raw TAB or LF
  // would split the record. Numbers, hex, step lists and image ids contain nothing to escape.
  auto record = [&](std::string_view keyword, std::initializer_list<std::string> fields) {
    out += keyword;
    for (const std::string& f : fields) {
      out += '\t';
      out += f;
    }
    out += '\n';
  };
  auto text = [](std::string_view s) { return Escape(s); };
  auto num = [](int64_t v) { return std::to_string(v); };
  record(kMagic, {std::string(kVersion)});
  record("name", {text(is.name)});
  record("number", {num(is.number)});
  record("window", {text(is.window_title)});
  for (std::string_view l : is.title_lines) record("title", {text(l)});
  for (std::string_view l : is.closing_lines) record("closing", {text(l)});
  record("panel", {text(is.panel_line)});
  record("credit", {text(is.credit)});
  // Left out when empty, which Parse accepts as long as no menu has a quiz item.
  if (!is.magic_word.empty()) record("magic", {text(is.magic_word)});
  for (std::string_view l : is.riddle) record("riddle", {text(l)});
  record("sample", {text(is.sample_file)});
  record("intro", {text(is.intro.file), num(is.intro.offset)});
  record("hidden", {text(is.hidden.file), num(is.hidden.offset)});
  for (const SongEntry& s : is.songs)
    record("song", {text(s.file), text(s.music_title), text(s.item), text(s.title), text(s.author)});
  record("start", {num(is.start_song + 1)});
  record("sound", {num(is.sound_marquee_column), num(is.sound_marquee_stop), text(is.sound_marquee),
                   is.sound_stays ? "stay" : "back"});
  for (std::string_view l : is.sound_items) record("sounditem", {text(l)});
  record("silence", {text(is.silence_title)});
  // Each image once, named by its place among them.
  std::vector<const uint8_t*> images;
  // Images are told apart by address, not content: menus that share one array share an id, while
  // equal bytes in two arrays are written twice. The first distinct image is b0, the next b1.
  auto image_id = [&](const MenuScreen& m) {
    auto it = std::find(images.begin(), images.end(), m.image.data());
    return "b" + std::to_string(it - images.begin());
  };
  // All backdrops go out before the first menu, since Parse looks up a menu's image when it reads
  // the menu.
  for (const MenuScreen& m : is.menus) {
    if (std::find(images.begin(), images.end(), m.image.data()) != images.end()) continue;
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string hex;
    for (uint8_t b : m.image) {
      hex += kHex[b >> 4];
      hex += kHex[b & 15];
    }
    images.push_back(m.image.data());
    record("backdrop", {image_id(m), hex});
  }
  for (const MenuScreen& m : is.menus) {
    std::string steps;
    for (ScreenStep s : m.steps) {
      if (!steps.empty()) steps += ',';
      steps += ScreenStepName(s);
    }
    record("menu", {text(m.name), m.backdrop == Backdrop::kMain ? "main" : "area", image_id(m), num(m.marquee_column),
                    num(m.marquee_stop), steps, text(m.marquee_text)});
    for (const MenuEntry& e : m.items) {
      std::string action(std::find_if(std::begin(kActionNames), std::end(kActionNames), [&](const auto& p) {
                           return p.first == e.action;
                         })->second);
      // A menu index outside the list gives an empty target, which Parse refuses for a menu item
      // because menu names cannot be empty.
      std::string target =
          e.action == ItemAction::kSection ? text(e.section)
          : e.action == ItemAction::kMenu && e.menu >= 0 && static_cast<size_t>(e.menu) < is.menus.size()
              ? text(is.menus[e.menu].name)
              : "";
      // Items other than sections get a line count of 0 to keep the four fields Parse wants.
      record("item", {text(e.text), action, target, num(e.action == ItemAction::kSection ? e.lines : 0)});
    }
  }
  record("end", {});
  return out;
}

}  // namespace qv
