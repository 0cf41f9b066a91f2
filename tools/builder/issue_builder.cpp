#include "issue_builder.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "ansi_art.h"
#include "article_source.h"
#include "common/cp437.h"
#include "file_io.h"
#include "issue/issue_description.h"
#include "picture_build.h"
#include "song_import.h"
#include "synth.h"

namespace qv::build {
namespace fs = std::filesystem;

namespace {

// Where the two pictures lie: the viewer's offsets in the first two songs' files.
constexpr int64_t kIntroOffset = 269304, kHiddenOffset = 121601;
constexpr const char* kArticleFile = "qv-02.001";
constexpr const char* kFontFile = "QV-02.002";
constexpr const char* kSampleFile = "qv-02.006";
constexpr const char* kRunCounterFile = "qv-02.cfg";
constexpr size_t kItemWidth = 32;  // the light-bar menu's width
constexpr int kSongColumns = 16;   // a song item's title, padded

// The default screen steps of a menu on the main backdrop (issue 2's main menu) and on
// any other (issue 2's articles menu).
const std::vector<ScreenStep> kMainSteps = {
    ScreenStep::kClear,      ScreenStep::kBackdrop, ScreenStep::kStatusPanel, ScreenStep::kMarqueeSetUp,
    ScreenStep::kHideCursor, ScreenStep::kSlide,    ScreenStep::kColourBlue};
const std::vector<ScreenStep> kAreaSteps = {
    ScreenStep::kClear,        ScreenStep::kBackdrop,   ScreenStep::kDecorations, ScreenStep::kStatusPanel,
    ScreenStep::kMarqueeSetUp, ScreenStep::kHideCursor, ScreenStep::kSlide,       ScreenStep::kColourBlue};

bool ReadBytes(const fs::path& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *out = s.str();
  return static_cast<bool>(in) || in.eof();
}

class Builder {
 public:
  Builder(const Manifest& m, const BuildOptions& o, BuiltIssue* out, Problems& p)
      : m_(m), o_(o), b_(*out), problems_(p) {}

  void Run() {
    Magazine();
    Backdrops();
    Sections();
    Menus();
    Songs();
    SoundScreen();
    if (!problems_.empty()) return;
    Finish();
    if (!o_.describe_only && problems_.empty()) DataFiles();
  }

 private:
  // --- helpers ---------------------------------------------------------------------
  void Fail(int line, const std::string& message) { problems_.Add(m_.path, line, message); }
  void FailIn(const std::string& file, int line, const std::string& message) { problems_.Add(file, line, message); }
  void Progress(const std::string& s) {
    if (o_.progress) o_.progress(s);
  }
  std::string_view Keep(std::string s) { return b_.texts.emplace_back(std::move(s)); }
  // The maker's path as messages name it, and as the builder opens it.
  std::string Shown(const std::string& rel) const { return (m_.dir / rel).string(); }
  fs::path Path(const std::string& rel) const { return m_.dir / rel; }

  // A manifest text on the screen: code page 437, at most `max` characters.
  std::string Screen(const std::string& utf8, int line, const std::string& what, size_t max) {
    char32_t bad = 0;
    auto cp = Utf8ToCp437(utf8, &bad);
    if (!cp) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(bad));
      Fail(line, what + ": the character " + buf + " has no code page 437 glyph (or the UTF-8 is bad)");
      return {};
    }
    for (char c : *cp)
      if (static_cast<unsigned char>(c) < 0x20) {
        Fail(line, what + ": a control character");
        return {};
      }
    if (cp->size() > max) {
      Fail(line, what + " is " + std::to_string(cp->size()) + " characters; at most " + std::to_string(max) +
                     (max == 79 || max == 80 ? " fit on a row" : " fit"));
      return {};
    }
    return *cp;
  }
  std::vector<std::string_view> Lines(const std::optional<std::vector<Text>>& list, std::vector<std::string> dflt,
                                      const std::string& what, size_t max_lines, size_t width) {
    std::vector<std::string_view> out;
    if (list && list->size() > max_lines) {
      Fail(list->front().line,
           what + " has " + std::to_string(list->size()) + " lines; at most " + std::to_string(max_lines));
      return out;
    }
    if (list)
      for (const Text& t : *list) out.push_back(Keep(Screen(t.value, t.line, what, width)));
    else
      for (std::string& d : dflt) out.push_back(Keep(std::move(d)));
    return out;
  }
  std::string Name() const { return b_.issue.name.empty() ? "" : std::string(b_.issue.name); }
  std::string NameNumber() const { return Name() + " issue #" + std::to_string(m_.number); }

  // --- the magazine's texts --------------------------------------------------------
  void Magazine() {
    Issue& is = b_.issue;
    is.name = Keep(Screen(m_.name.value, m_.name.line, "the name", 40));
    is.number = m_.number;
    auto one = [&](const std::optional<Text>& t, std::string dflt, const std::string& what, size_t max) {
      return Keep(t ? Screen(t->value, t->line, what, max) : std::move(dflt));
    };
    is.window_title = one(m_.window_title, NameNumber(), "the window title", 80);
    is.panel_line = one(m_.panel_line, NameNumber(), "the panel line", 41);
    is.credit = one(m_.credit, "Made with qv-build", "the credit line", 41);
    if (m_.magic_word) {
      is.magic_word = Keep(Screen(m_.magic_word->value, m_.magic_word->line, "the magic word", 126));
      if (is.magic_word.empty()) Fail(m_.magic_word->line, "the magic word is empty; leave the key out for no quiz");
    }
    b_.title_lines = Lines(m_.title_lines, {NameNumber()}, "title_lines", 20, 80);
    b_.closing_lines = Lines(m_.closing_lines, {"Thanks for reading " + NameNumber()}, "closing_lines", 24, 80);
    b_.riddle = Lines(m_.riddle, {}, "the riddle", 4, 80);
  }

  // --- backdrops -------------------------------------------------------------------
  struct Art {
    std::string name;
    size_t image = 0;  // index into b_.images
  };
  std::vector<Art> arts_;

  void Backdrops() {
    for (const BackdropSource& src : m_.backdrops) {
      std::string bytes;
      if (!ReadBytes(Path(src.file), &bytes)) {
        Fail(src.line, "backdrop \"" + src.name + "\": " + Shown(src.file) + ": no such file, or it cannot be read");
        continue;
      }
      std::vector<ArtProblem> found;
      const ArtGrid grid = IsAnsFile(src.file) ? ReadAns(bytes, found) : ReadAnsiText(bytes, found);
      for (const ArtProblem& p : found)
        FailIn(Shown(src.file), p.line,
               (p.column > 0 ? "column " + std::to_string(p.column) + ": " : std::string()) + p.message);
      if (grid.rows.size() > 25) FailIn(Shown(src.file), 26, "a backdrop has at most the screen's 25 rows");
      if (grid.rows.empty()) FailIn(Shown(src.file), 0, "the backdrop is empty");
      std::vector<uint8_t> image = BackdropImage(grid, src.cells);
      if (image.size() > kMaxBackdropBytes) image.resize(kMaxBackdropBytes);
      if (image.empty()) continue;
      arts_.push_back({src.name, b_.images.size()});
      b_.images.push_back(std::move(image));
    }
  }

  // The backdrop a menu paints: one of [backdrops], or issue 2's main or area art when the
  // manifest has none of that name.
  bool BackdropFor(const std::string& name, int line, std::span<const uint8_t>* image) {
    for (const Art& a : arts_)
      if (a.name == name) return *image = b_.images[a.image], true;
    if (name == "main" || name == "area") {
      // Issue 2's art, as the programs keep it.
      std::vector<ArtProblem> found;
      const ArtGrid grid = ReadAnsiText(name == "main" ? MainArtSource() : AreaArtSource(), found);
      arts_.push_back({name, b_.images.size()});
      b_.images.push_back(BackdropImage(grid, name == "main" ? 0 : 852));
      *image = b_.images.back();
      return true;
    }
    std::string known;
    for (const Art& a : arts_) known += (known.empty() ? "" : ", ") + a.name;
    Fail(line, "no backdrop \"" + name + "\" (there are main, area" + (known.empty() ? "" : ", " + known) + ")");
    return false;
  }

  // --- sections --------------------------------------------------------------------
  std::map<std::string, int, std::less<>> section_lines_;
  std::vector<articles::Section> sections_;

  void Sections() {
    std::set<std::string> seen;
    for (const SectionSource& s : m_.sections) {
      if (s.name.size() > 64 || s.name.find_first_of(" \t\xFE") != std::string::npos) {
        Fail(s.line, "a section's name is a word without blanks, at most 64 letters: \"" + s.name + "\"");
        continue;
      }
      if (!seen.insert(s.name).second) {
        Fail(s.line, "a second section \"" + s.name + "\"; the reader would show only the first");
        continue;
      }
      std::string bytes;
      if (!ReadBytes(Path(s.file), &bytes)) {
        Fail(s.file_line ? s.file_line : s.line, Shown(s.file) + ": no such file, or it cannot be read");
        continue;
      }
      const std::string shown = Shown(s.file);
      std::optional<articles::Section> section;
      if (IsAnsFile(s.file)) {
        std::vector<ArtProblem> found;
        const ArtGrid grid = ReadAns(bytes, found);
        std::vector<std::string> lines = ArticleLines(grid, found);
        for (const ArtProblem& p : found)
          FailIn(shown, p.line,
                 (p.column > 0 ? "column " + std::to_string(p.column) + ": " : std::string()) + p.message);
        if (found.empty()) section = articles::Section{s.name, std::move(lines)};
      } else {
        std::vector<articles::Problem> found;
        section = articles::ParseCountedSource(bytes, s.name, found);
        for (const articles::Problem& p : found) FailIn(shown, p.line, p.message);
      }
      if (!section) continue;
      const int rows = articles::FitLastRow(*section);
      if (rows == 0) {
        FailIn(shown, 0, "the article shows nothing");
        continue;
      }
      if (std::string why = articles::RowsProblem(*section, rows); !why.empty()) {
        FailIn(shown, 0, why);
        continue;
      }
      section_lines_[s.name] = rows;
      sections_.push_back(std::move(*section));
    }
  }

  // --- menus -----------------------------------------------------------------------
  void Menus() {
    std::map<std::string, size_t, std::less<>> index;
    for (size_t i = 0; i < m_.menus.size(); ++i)
      if (!index.emplace(m_.menus[i].name, i).second)
        Fail(m_.menus[i].line, "a second menu \"" + m_.menus[i].name + "\"");
    if (m_.menus.size() > kMaxMenus)
      Fail(m_.menus[kMaxMenus].line, "more than " + std::to_string(kMaxMenus) + " menus");
    const std::vector<Text> no_marquees;
    const std::vector<Text>& marquees = m_.marquee ? *m_.marquee : no_marquees;
    for (size_t i = 0; i < m_.menus.size() && i < kMaxMenus; ++i) {
      const MenuSource& src = m_.menus[i];
      MenuScreen screen{};
      screen.name = Keep(src.name);
      const std::string backdrop = src.backdrop ? src.backdrop->value : i == 0 ? "main" : "area";
      screen.backdrop = backdrop == "main" ? Backdrop::kMain : Backdrop::kArea;
      BackdropFor(backdrop, src.backdrop ? src.backdrop->line : src.line, &screen.image);
      b_.backdrop_names.push_back(backdrop);
      // The marquee: the menu's own, else the magazine's in turn, else a welcome.
      std::string text;
      int line = src.line;
      if (src.marquee) {
        text = src.marquee->value, line = src.marquee->line;
      } else if (!marquees.empty()) {
        text = marquees[i % marquees.size()].value, line = marquees[i % marquees.size()].line;
      } else {
        text = "Welcome to " + NameNumber() + "!";
      }
      std::string cp = Screen(text, line, "the marquee", 72);
      if (cp.empty() || cp.back() != ' ') cp += ' ';  // the closing blank wipes the slide's trail
      screen.marquee_text = Keep(cp);
      Place(cp.size(), src.marquee_column, src.marquee_stop, line, &screen.marquee_column, &screen.marquee_stop);
      // The steps.
      std::vector<ScreenStep>& steps = b_.steps.emplace_back();
      if (src.steps) {
        for (const Text& t : *src.steps) {
          ScreenStep step;
          if (!ScreenStepFromName(t.value, &step))
            Fail(t.line, "no screen step \"" + t.value +
                             "\" (clear, backdrop, decorations, panel, marquee, hide, slide, blue, grey)");
          else
            steps.push_back(step);
        }
      } else {
        steps = screen.backdrop == Backdrop::kMain ? kMainSteps : kAreaSteps;
      }
      // The items.
      std::vector<MenuEntry>& items = b_.items.emplace_back();
      if (src.items.empty()) Fail(src.line, "menu \"" + src.name + "\" has no items");
      if (src.items.size() > kMaxItemsPerMenu)
        Fail(src.items[kMaxItemsPerMenu].line, "menu \"" + src.name + "\" has " + std::to_string(src.items.size()) +
                                                   " items; a menu holds " + std::to_string(kMaxItemsPerMenu) +
                                                   ": put some in a menu of their own");
      for (const ItemSource& it : src.items) {
        MenuEntry e;
        e.text = Keep(Screen(it.text, it.line, "the item text", kItemWidth));
        if (!it.section.empty()) {
          auto s = section_lines_.find(it.section);
          const bool declared = std::any_of(m_.sections.begin(), m_.sections.end(),
                                            [&](const SectionSource& x) { return x.name == it.section; });
          if (s == section_lines_.end()) {
            if (!declared) {
              std::string near;
              std::vector<std::string> names;
              for (const SectionSource& x : m_.sections) names.push_back(x.name);
              near = NearestKey(it.section, names);
              Fail(it.line, "no section \"" + it.section + "\"" +
                                (near.empty() ? "" : "; did you mean \"" + near + "\"?") +
                                " (each is a [[section]] with a name and a file)");
            }
            continue;
          }
          e.action = ItemAction::kSection;
          e.section = Keep(it.section);
          e.lines = static_cast<int16_t>(s->second);
        } else if (!it.menu.empty()) {
          auto t = index.find(it.menu);
          if (t == index.end()) {
            std::vector<std::string> names;
            for (const MenuSource& x : m_.menus) names.push_back(x.name);
            const std::string near = NearestKey(it.menu, names);
            Fail(it.line, "no menu \"" + it.menu + "\"" + (near.empty() ? "" : "; did you mean \"" + near + "\"?"));
            continue;
          }
          e.action = ItemAction::kMenu;
          e.menu = static_cast<int16_t>(t->second);
        } else if (it.action == "back") {
          e.action = ItemAction::kBack;
        } else if (it.action == "quiz") {
          e.action = ItemAction::kQuiz;
          if (!m_.magic_word) Fail(it.line, "a quiz item, and [magazine] has no magic_word (the quiz's answer)");
        } else if (it.action == "sound") {
          e.action = ItemAction::kSound;
        } else {
          Fail(it.line, "no action \"" + it.action + "\" (back, quiz or sound)");
          continue;
        }
        items.push_back(e);
      }
      b_.menus.push_back(screen);
    }
  }

  // A marquee's start column and stop: both given, or placed by PlaceMarquee.
  void Place(size_t length, std::optional<int> column, std::optional<int> stop, int line, int16_t* c, int16_t* s) {
    if (column && stop) {
      *c = static_cast<int16_t>(*column);
      *s = static_cast<int16_t>(*stop);
      if (*c <= *s) Fail(line, "the marquee's column must be right of its stop: it slides leftwards");
      if (*c + static_cast<int>(length) - 1 > 80)
        Fail(line, "the marquee (" + std::to_string(length) +
                       " characters with its closing blank) starting at column " + std::to_string(*c) +
                       " would pass column 80");
      return;
    }
    if (column || stop) Fail(line, "give both marquee_column and marquee_stop, or neither");
    if (!PlaceMarquee(length, c, s)) Fail(line, "the marquee is " + std::to_string(length) + " characters; 72 fit");
  }

  // --- songs -----------------------------------------------------------------------
  std::vector<music::Song> songs_;

  void Songs() {
    if (m_.songs.size() > kMaxSongs)
      Fail(m_.songs[kMaxSongs].line, "more than " + std::to_string(kMaxSongs) + " songs");
    int start = -1;
    for (size_t i = 0; i < m_.songs.size() && i < kMaxSongs; ++i) {
      const SongSource& src = m_.songs[i];
      if (src.start) {
        if (start >= 0) Fail(src.line, "a second song with start = true");
        start = static_cast<int>(i);
      }
      const std::string title = Screen(src.title, src.line, "the song's title", 60);
      const std::string author = Screen(src.author, src.line, "the song's author", 40);
      const std::string item = SongItem(title, author);
      if (item.size() > kItemWidth)
        Fail(src.line, "the sound-options item \"" + Cp437ToUtf8(item) + "\" is " + std::to_string(item.size()) +
                           " characters; " + std::to_string(kItemWidth) + " fit: shorten the title or the author");
      b_.songs.push_back(
          {Keep(SongFileName(i)), Keep(SongMusicTitle(title, author)), Keep(item), Keep(title), Keep(author)});
      music::Song song;
      std::error_code ec;
      if (!fs::is_regular_file(Path(src.file), ec)) {
        Fail(src.file_line ? src.file_line : src.line, Shown(src.file) + ": no such file");
      } else if (!o_.describe_only) {
        std::vector<std::string> said;
        if (std::string why = ImportSong(Path(src.file).string(), &song, &said); !why.empty())
          FailIn(Shown(src.file), 0, why);
        for (const std::string& n : said) b_.notes.push_back(Shown(src.file) + ": " + n);
      }
      songs_.push_back(std::move(song));
    }
    b_.issue.start_song = std::max(start, 0);
  }

  // --- the sound-options screen ----------------------------------------------------
  void SoundScreen() {
    Issue& is = b_.issue;
    auto one = [&](const std::optional<Text>& t, std::string dflt, const std::string& what, size_t max) {
      return Keep(t ? Screen(t->value, t->line, what, max) : std::move(dflt));
    };
    b_.sound_items = {one(m_.silence_item, " Silence        (z) sshhh", "the silence item", kItemWidth),
                      one(m_.volume_low, " Set volume to low", "the low volume item", kItemWidth),
                      one(m_.volume_medium, " Set volume to medium", "the medium volume item", kItemWidth),
                      one(m_.volume_high, " Set volume to high", "the high volume item", kItemWidth),
                      one(m_.back_item, " ..\\", "the back item", kItemWidth)};
    is.silence_title = one(m_.silence_title, "Silence (z) sshh", "the silence title", 60);
    is.sound_stays = !m_.after_song || m_.after_song->value == "stay";
    if (m_.after_song && m_.after_song->value != "stay" && m_.after_song->value != "back")
      Fail(m_.after_song->line, "after_song is \"stay\" (the screen again) or \"back\" (the menu that opened it)");
    const int line = m_.sound_marquee ? m_.sound_marquee->line : 0;
    std::string cp = m_.sound_marquee ? Screen(m_.sound_marquee->value, line, "the sound marquee", 72)
                                      : "Choose a song, silence or a volume";
    if (cp.empty() || cp.back() != ' ') cp += ' ';
    is.sound_marquee = Keep(cp);
    Place(cp.size(), m_.sound_marquee_column, m_.sound_marquee_stop, line, &is.sound_marquee_column,
          &is.sound_marquee_stop);
  }

  // --- the issue as a whole ----------------------------------------------------------
  void Finish() {
    Issue& is = b_.issue;
    is.title_lines = b_.title_lines;
    is.closing_lines = b_.closing_lines;
    is.riddle = b_.riddle;
    is.songs = b_.songs;
    is.sound_items = b_.sound_items;
    is.sample_file = kSampleFile;
    is.intro = {"QV-02.003", kIntroOffset};
    is.hidden = {b_.songs.size() > 1 ? "QV-02.004" : "QV-02.003", kHiddenOffset};
    for (size_t i = 0; i < b_.menus.size(); ++i) {
      b_.menus[i].steps = b_.steps[i];
      b_.menus[i].items = b_.items[i];
    }
    is.menus = b_.menus;
  }

  // --- the data files ----------------------------------------------------------------
  std::vector<uint8_t> PictureGif(const std::optional<Text>& given, const char* name) {
    pictures::IndexedPicture pic;
    std::string why;
    std::string own = std::string("pictures/") + name + ".png";
    std::error_code ec;
    if (given || fs::exists(Path(own), ec)) {
      const std::string file = given ? given->value : own;
      pictures::SourcePicture source;
      if (!pictures::ReadPicture(Path(file).string(), &source, &why)) {
        Fail(given ? given->line : 0,
             std::string("the ") + name + " picture: " + Shown(file) + ": cannot be read: " + why);
        return {};
      }
      pic = pictures::PictureForScreen(source, -1);
      Progress(std::string("picture ") + name + ": " + Shown(file) + ", " + std::to_string(source.width) + "x" +
               std::to_string(source.height) +
               (source.indexed && source.width == 320 && source.height == 200
                    ? ", " + std::to_string(source.palette.size()) + " colours, kept as it is"
                    : ", fitted to 320x200 and 256 colours"));
    } else {
      if (!pictures::DrawScene(name, LetteringFont(), &pic)) {
        Fail(0, std::string("the ") + name + " picture cannot be drawn");
        return {};
      }
      Progress(std::string("picture ") + name + ": drawn (issue 2's)");
    }
    std::vector<uint8_t> gif;
    if (!pictures::EncodePictureGif(pic, &gif, &why)) Fail(0, std::string("the ") + name + " picture: " + why);
    return gif;
  }

  void DataFiles() {
    // The article file.
    auto& articles = b_.files[kArticleFile];
    const std::string a = articles::BuildArticleFile(sections_);
    articles.assign(a.begin(), a.end());
    Progress(std::string(kArticleFile) + ": " + std::to_string(sections_.size()) + " sections, " +
             std::to_string(a.size()) + " bytes");
    b_.files[kFontFile] = IssueFont();
    // The pictures, and the songs that carry them.
    const std::vector<uint8_t> intro = PictureGif(m_.intro, "intro");
    const std::vector<uint8_t> hidden = PictureGif(m_.hidden, "hidden");
    if (!problems_.empty()) return;
    for (size_t i = 0; i < songs_.size(); ++i) {
      std::vector<music::Embed> embeds;
      if (i == 0) embeds.push_back({intro, static_cast<uint32_t>(kIntroOffset)});
      if (i == 1 || (i == 0 && songs_.size() == 1)) embeds.push_back({hidden, static_cast<uint32_t>(kHiddenOffset)});
      std::sort(embeds.begin(), embeds.end(), [](const auto& x, const auto& y) { return x.offset < y.offset; });
      std::vector<uint8_t> file;
      if (std::string why = music::BuildDsmf(songs_[i], embeds, &file); !why.empty()) {
        FailIn(Shown(m_.songs[i].file), 0, why);
        continue;
      }
      size_t sample_bytes = 0;
      for (const auto& inst : songs_[i].instruments) sample_bytes += inst.data.size();
      Progress(std::string(b_.songs[i].file) + ": \"" + Cp437ToUtf8(b_.songs[i].music_title) + "\" from " +
               Shown(m_.songs[i].file) + ", " + std::to_string(songs_[i].channels) + " channels, " +
               std::to_string(songs_[i].instruments.size()) + " samples (" + std::to_string(sample_bytes) + " bytes)" +
               (embeds.empty() ? "" : ", with a picture") + ", " + std::to_string(file.size()) + " bytes");
      b_.files[std::string(b_.songs[i].file)] = std::move(file);
    }
    // The start-up sample.
    if (m_.sample) {
      std::vector<uint8_t> wav;
      std::string why;
      if (!music::ReadFile(Path(m_.sample->value).string(), &wav, &why))
        Fail(m_.sample->line, "the start-up sample: " + Shown(m_.sample->value) + ": " + why);
      b_.files[kSampleFile] = std::move(wav);
    } else {
      b_.files[kSampleFile] = music::MakeJingleWav();
    }
    b_.files[kRunCounterFile] = {0};
  }

  const Manifest& m_;
  const BuildOptions& o_;
  BuiltIssue& b_;
  Problems& problems_;
};

std::string CppString(std::string_view s) {
  std::string out = "\"";
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20 || c >= 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X\"\"", c);
      out += buf;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

std::string CppArray(const std::string& type, const std::string& name, const std::vector<std::string>& values) {
  std::string s = "constexpr " + type + " " + name + "[] = {\n";
  for (const std::string& v : values) s += "    " + v + ",\n";
  return s + "};\n";
}

}  // namespace

std::string SongItem(const std::string& title, const std::string& author) {
  std::string item = " " + title;
  if (author.empty()) return item;
  if (item.size() < static_cast<size_t>(kSongColumns))
    item.resize(kSongColumns, ' ');
  else
    item += ' ';
  return item + "(c) " + author;
}

std::string SongMusicTitle(const std::string& title, const std::string& author) {
  return author.empty() ? title : title + " (c) " + author;
}

std::string SongFileName(size_t index) {
  static const char* kFirst[] = {"qv-02.003", "qv-02.004", "qv-02.005"};
  if (index < 3) return kFirst[index];
  char buf[16];
  std::snprintf(buf, sizeof buf, "qv-02.%03zu", index + 4);
  return buf;
}

void BuildIssue(const Manifest& manifest, const BuildOptions& options, BuiltIssue* out, Problems& problems) {
  Builder(manifest, options, out, problems).Run();
}

std::string BuiltInIssueCpp(const BuiltIssue& built, const std::string& from) {
  const Issue& is = built.issue;
  std::ostringstream s;
  s << "// Generated by qv-build from " << from << "; do not edit.\n"
    << "#include <array>\n#include <cstdint>\n#include <string_view>\n\n"
    << "#include \"shell/backdrops.h\"\n#include \"shell/menus.h\"\n\nnamespace qv {\n\n";
  // The two art arrays the programs keep.
  for (const char* name : {"main", "area"}) {
    const std::vector<uint8_t>* image = nullptr;
    for (size_t i = 0; i < is.menus.size(); ++i)
      if (built.backdrop_names[i] == name && !is.menus[i].image.empty())
        image = &built.images[static_cast<size_t>(
            std::find_if(built.images.begin(), built.images.end(),
                         [&](const auto& v) { return v.data() == is.menus[i].image.data(); }) -
            built.images.begin())];
    if (!image) continue;
    s << "const std::array<uint8_t, " << image->size() << "> " << (name[0] == 'm' ? "MainBackdrop" : "AreaBackdrop")
      << " = {\n";
    for (size_t i = 0; i < image->size(); i += 16) {
      s << "   ";
      for (size_t j = i; j < i + 16 && j < image->size(); ++j) {
        char buf[8];
        std::snprintf(buf, sizeof buf, " 0x%02X,", (*image)[j]);
        s << buf;
      }
      s << "\n";
    }
    s << "};\n\n";
  }
  s << "namespace {\n\n";
  auto texts = [&](const char* name, std::span<const std::string_view> lines) {
    std::vector<std::string> v;
    for (std::string_view l : lines) v.push_back(CppString(l));
    if (v.empty()) v.emplace_back("std::string_view()");
    s << CppArray("std::string_view", name, v);
  };
  texts("kTitleLines", is.title_lines);
  texts("kClosingLines", is.closing_lines);
  texts("kRiddle", is.riddle);
  texts("kSoundItems", is.sound_items);
  {
    std::vector<std::string> v;
    for (const SongEntry& e : is.songs)
      v.push_back("{" + CppString(e.file) + ", " + CppString(e.music_title) + ", " + CppString(e.item) + ", " +
                  CppString(e.title) + ", " + CppString(e.author) + "}");
    s << CppArray("SongEntry", "kSongs", v);
  }
  static const char* kActions[] = {"kBack", "kSection", "kMenu", "kQuiz", "kSound"};
  static const char* kSteps[] = {"kClear",      "kBackdrop", "kDecorations", "kStatusPanel", "kMarqueeSetUp",
                                 "kHideCursor", "kSlide",    "kColourBlue",  "kColourGrey"};
  for (size_t i = 0; i < is.menus.size(); ++i) {
    std::vector<std::string> steps, items;
    for (ScreenStep st : is.menus[i].steps) steps.push_back(std::string("ScreenStep::") + kSteps[static_cast<int>(st)]);
    for (const MenuEntry& e : is.menus[i].items)
      items.push_back("{" + CppString(e.text) + ", " + CppString(e.section) + ", " + std::to_string(e.lines) +
                      ", ItemAction::" + kActions[static_cast<int>(e.action)] + ", " + std::to_string(e.menu) + "}");
    s << CppArray("ScreenStep", "kSteps" + std::to_string(i), steps);
    s << CppArray("MenuEntry", "kItems" + std::to_string(i), items);
  }
  s << "\nconst MenuScreen kMenus[] = {\n";
  for (size_t i = 0; i < is.menus.size(); ++i) {
    const MenuScreen& m = is.menus[i];
    const std::string& b = built.backdrop_names[i];
    const std::string image = b == "main" ? "MainBackdrop" : b == "area" ? "AreaBackdrop" : "";
    if (image.empty()) continue;  // the built-in issue paints the programs' own two backdrops
    s << "    {" << CppString(m.name) << ", Backdrop::" << (m.backdrop == Backdrop::kMain ? "kMain" : "kArea") << ", "
      << CppString(m.marquee_text) << ", " << m.marquee_column << ", " << m.marquee_stop << ", kSteps" << i
      << ", kItems" << i << ", " << image << "},\n";
  }
  s << "};\n\n}  // namespace\n\n";
  for (size_t i = 0; i < is.menus.size(); ++i) {
    std::string n(is.menus[i].name);
    if (!n.empty()) n[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(n[0])));
    s << "const MenuScreen& k" << n << "MenuScreen = kMenus[" << i << "];\n";
  }
  s << "\nconst Issue kBuiltInIssue = {\n"
    << "    " << CppString(is.name) << ",\n    " << is.number << ",\n    " << CppString(is.window_title) << ",\n"
    << "    {kTitleLines, " << (is.title_lines.empty() ? "0" : "std::size(kTitleLines)") << "},\n"
    << "    {kClosingLines, " << (is.closing_lines.empty() ? "0" : "std::size(kClosingLines)") << "},\n"
    << "    " << CppString(is.panel_line) << ",\n    " << CppString(is.credit) << ",\n    " << CppString(is.magic_word)
    << ",\n"
    << "    {kRiddle, " << (is.riddle.empty() ? "0" : "std::size(kRiddle)") << "},\n"
    << "    kSongs,\n    " << is.start_song << ",\n    " << CppString(is.sample_file) << ",\n"
    << "    {" << CppString(is.intro.file) << ", " << is.intro.offset << "},\n"
    << "    {" << CppString(is.hidden.file) << ", " << is.hidden.offset << "},\n"
    << "    kMenus,\n    " << CppString(is.sound_marquee) << ",\n    " << is.sound_marquee_column << ",\n    "
    << is.sound_marquee_stop << ",\n    kSoundItems,\n    " << CppString(is.silence_title) << ",\n    "
    << (is.sound_stays ? "true" : "false") << ",\n};\n\n"
    << "}  // namespace qv\n";
  return s.str();
}

}  // namespace qv::build
