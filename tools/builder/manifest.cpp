/*
 * Turns a maker's issue.toml into a Manifest, or into a list of problems with their lines.
 * ReadManifest finds and parses the file, then walks it table by table through one Reader, whose
 * getters hand back a value or nothing and report a wrong type themselves. Reading goes on after
 * such a problem, so that one run tells as many as it can; the count of problems at the end
 * decides whether the caller gets the manifest. Only the form is checked here: the files, menus
 * and sections it names are not looked up.
 */
#include "manifest.h"

#include <toml++/toml.h>

#include <algorithm>
#include <map>

namespace qv::build {
namespace fs = std::filesystem;

std::string Problem::Text() const {
  std::string s = file;
  if (line > 0) s += ":" + std::to_string(line);
  return s + ": " + message;
}

// Takes the known key that is the fewest changes away from `key`, if that is within a limit that
// grows with the key's length. On a tie the one earlier in `known` wins.
std::string NearestKey(const std::string& key, const std::vector<std::string>& known) {
  auto distance = [](const std::string& a, const std::string& b) {
    // Two rows of the edit-distance table are enough: `prev` for the first i - 1 letters of a,
    // `cur` for the first i. The first row is the cost of adding j letters to nothing.
    std::vector<size_t> prev(b.size() + 1), cur(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) prev[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
      cur[0] = i;
      // For "titel" against "title", at i = j = 5 the swap rule takes prev[4], the 1 already
      // counted for "tite" against "titl", so the total is 1 and not 2.
      for (size_t j = 1; j <= b.size(); ++j) {
        cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
        // A swap of two neighbours counts as one change.
        if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) cur[j] = std::min(cur[j], prev[j - 1]);
      }
      std::swap(prev, cur);
    }
    // The last swap left the finished row in `prev`; with an empty a the loop never ran and this
    // is b's length.
    return prev[b.size()];
  };
  std::string best;
  // One above the largest distance accepted: a key of 4 letters gives 3, so up to 2 changes pass;
  // one of 12 gives 5, so up to 4 pass.
  size_t best_d = std::max<size_t>(2, key.size() / 3) + 1;
  for (const std::string& k : known) {
    const size_t d = distance(key, k);
    if (d < best_d) best_d = d, best = k;
  }
  return best;
}

namespace {

int LineOf(const toml::node& n) { return static_cast<int>(n.source().begin.line); }

// Typed getters over toml++ tables that report to one Problems list under one file name. An absent
// key gives nothing silently, a key of the wrong type gives nothing and a problem; callers treat
// both alike, since the problem alone makes ReadManifest fail. The list is held by reference and
// must outlive the Reader.
class Reader {
 public:
  Reader(std::string file, Problems& problems) : file_(std::move(file)), problems_(problems) {}

  void Fail(int line, const std::string& message) { problems_.Add(file_, line, message); }

  // Every key of the table must be one of `known`.
  void Keys(const toml::table& t, const std::string& where, const std::vector<std::string>& known) {
    for (auto&& [k, v] : t) {
      const std::string key(k.str());
      if (std::find(known.begin(), known.end(), key) != known.end()) continue;
      std::string msg = "unknown key \"" + key + "\" in " + where;
      const std::string near = NearestKey(key, known);
      if (!near.empty()) msg += "; did you mean \"" + near + "\"?";
      Fail(k.source().begin.line ? static_cast<int>(k.source().begin.line) : LineOf(v), msg);
    }
  }

  std::optional<Text> String(const toml::table& t, const char* key, const std::string& where) {
    const toml::node* n = t.get(key);
    if (!n) return std::nullopt;
    if (!n->is_string()) {
      Fail(LineOf(*n), std::string(key) + " in " + where + " is a text in quotes");
      return std::nullopt;
    }
    return Text{std::string(*n->value<std::string_view>()), LineOf(*n)};
  }

  std::optional<int> Integer(const toml::table& t, const char* key, const std::string& where, int lo, int hi) {
    const toml::node* n = t.get(key);
    if (!n) return std::nullopt;
    auto v = n->value<int64_t>();
    // value() also converts, so a 3.0 would come out as 3; is_integer() refuses it. The range test
    // runs on 64 bits before the cast, so a huge number cannot wrap into range.
    if (!n->is_integer() || !v || *v < lo || *v > hi) {
      Fail(LineOf(*n), std::string(key) + " in " + where + " is a whole number from " + std::to_string(lo) + " to " +
                           std::to_string(hi));
      return std::nullopt;
    }
    return static_cast<int>(*v);
  }

  std::optional<bool> Bool(const toml::table& t, const char* key, const std::string& where) {
    const toml::node* n = t.get(key);
    if (!n) return std::nullopt;
    if (!n->is_boolean()) {
      Fail(LineOf(*n), std::string(key) + " in " + where + " is true or false");
      return std::nullopt;
    }
    return *n->value<bool>();
  }

  std::optional<std::vector<Text>> Strings(const toml::table& t, const char* key, const std::string& where) {
    const toml::node* n = t.get(key);
    if (!n) return std::nullopt;
    const toml::array* a = n->as_array();
    std::vector<Text> out;
    if (a) {
      for (const toml::node& e : *a) {
        if (!e.is_string()) {
          // One wrong element spoils the whole list: clearing `a` sends it down the same path as a
          // value that is no list at all.
          a = nullptr;
          break;
        }
        out.push_back({std::string(*e.value<std::string_view>()), LineOf(e) ? LineOf(e) : LineOf(*n)});
      }
    }
    if (!a) {
      Fail(LineOf(*n), std::string(key) + " in " + where + " is a list of texts: [\"...\", \"...\"]");
      return std::nullopt;
    }
    // An empty list in the manifest comes back as an empty vector, not as nothing, so callers can
    // tell it from an absent key.
    return out;
  }

  const toml::table* Table(const toml::table& t, const char* key) {
    const toml::node* n = t.get(key);
    if (!n) return nullptr;
    if (!n->is_table()) {
      Fail(LineOf(*n), std::string("[") + key + "] is a table");
      return nullptr;
    }
    return n->as_table();
  }

  // An array of tables, [[key]].
  std::vector<const toml::table*> Tables(const toml::table& t, const char* key, int* line) {
    std::vector<const toml::table*> out;
    const toml::node* n = t.get(key);
    if (!n) return out;
    *line = LineOf(*n);
    const toml::array* a = n->as_array();
    if (a && a->is_array_of_tables()) {
      // The pointers lead into the parsed tree, so they hold only as long as the root table does.
      for (const toml::node& e : *a) out.push_back(e.as_table());
    } else {
      Fail(LineOf(*n), std::string("each ") + key + " is a table of its own: [[" + key + "]]");
    }
    return out;
  }

 private:
  std::string file_;
  Problems& problems_;
};

}  // namespace

std::optional<Manifest> ReadManifest(const fs::path& src, Problems& problems) {
  Manifest m;
  fs::path file = src;
  // The error_code overloads turn a path that cannot be examined into a plain false, which ends in
  // a message below instead of an exception.
  std::error_code ec;
  if (fs::is_directory(src, ec)) file = src / "issue.toml";
  m.dir = file.parent_path().empty() ? fs::path(".") : file.parent_path();
  m.path = file.string();
  // The caller's list may already hold problems; just those added from here on count against this
  // manifest.
  const size_t before = problems.list.size();
  if (!fs::is_regular_file(file, ec)) {
    problems.Add(m.path, 0,
                 fs::exists(file, ec) ? "not a file" : "no such file: an issue's source folder holds its issue.toml");
    return std::nullopt;
  }
  toml::table root;
  try {
    root = toml::parse_file(file.string());
  } catch (const toml::parse_error& e) {
    problems.Add(m.path, static_cast<int>(e.source().begin.line), std::string(e.description()));
    return std::nullopt;
  }
  Reader r(m.path, problems);
  r.Keys(root, "the manifest", {"magazine", "pictures", "backdrops", "song", "sound", "menu", "section"});

  if (const toml::table* t = r.Table(root, "magazine")) {
    const std::string w = "[magazine]";
    r.Keys(*t, w,
           {"name", "number", "title_lines", "closing_lines", "marquee", "credit", "magic_word", "riddle", "panel_line",
            "window_title"});
    m.magazine_line = static_cast<int>(t->source().begin.line);
    if (auto v = r.String(*t, "name", w)) m.name = *v;
    if (auto v = r.Integer(*t, "number", w, 0, 9999)) m.number = *v;
    m.title_lines = r.Strings(*t, "title_lines", w);
    m.closing_lines = r.Strings(*t, "closing_lines", w);
    m.marquee = r.Strings(*t, "marquee", w);
    m.riddle = r.Strings(*t, "riddle", w);
    m.credit = r.String(*t, "credit", w);
    m.magic_word = r.String(*t, "magic_word", w);
    m.panel_line = r.String(*t, "panel_line", w);
    m.window_title = r.String(*t, "window_title", w);
  }
  // Catches an absent, an empty and a wrongly typed name alike; the last is told twice, once by
  // the Reader.
  if (m.name.value.empty()) problems.Add(m.path, m.magazine_line, "[magazine] needs a name: name = \"...\"");

  if (const toml::table* t = r.Table(root, "pictures")) {
    r.Keys(*t, "[pictures]", {"intro", "hidden"});
    m.intro = r.String(*t, "intro", "[pictures]");
    m.hidden = r.String(*t, "hidden", "[pictures]");
  }
  if (const toml::table* t = r.Table(root, "backdrops")) {
    // The keys here are names the maker chooses, so they are not checked against a list. toml++
    // keeps a table sorted by key, so the backdrops come in order of name, not in the order
    // written.
    for (auto&& [k, v] : *t) {
      BackdropSource b;
      b.name = std::string(k.str());
      b.line = LineOf(v);
      if (v.is_string()) {
        b.file = std::string(*v.value<std::string_view>());
      } else if (const toml::table* bt = v.as_table()) {
        const std::string w = "backdrop \"" + b.name + "\"";
        r.Keys(*bt, w, {"file", "cells"});
        if (auto f = r.String(*bt, "file", w)) b.file = f->value;
        // The lower limit of 1 keeps out an explicit 0, which in `cells` stands for whole rows.
        if (auto c = r.Integer(*bt, "cells", w, 1, 2000)) b.cells = static_cast<size_t>(*c);
        if (b.file.empty()) r.Fail(b.line, w + " needs its file: { file = \"...\" }");
      } else {
        r.Fail(b.line, "a backdrop is a file name, or { file = \"...\", cells = N }");
      }
      m.backdrops.push_back(b);
    }
  }
  for (const toml::table* t : r.Tables(root, "song", &m.songs_line)) {
    SongSource s;
    s.line = static_cast<int>(t->source().begin.line);
    r.Keys(*t, "[[song]]", {"file", "title", "author", "start"});
    if (auto v = r.String(*t, "file", "[[song]]")) s.file = v->value, s.file_line = v->line;
    if (auto v = r.String(*t, "title", "[[song]]")) s.title = v->value;
    if (auto v = r.String(*t, "author", "[[song]]")) s.author = v->value;
    if (auto v = r.Bool(*t, "start", "[[song]]")) s.start = *v;
    if (s.file.empty()) r.Fail(s.line, "[[song]] needs its file: file = \"music/....mod\"");
    if (s.title.empty()) r.Fail(s.line, "[[song]] needs its title: title = \"...\"");
    // Kept even when incomplete: the manifest is withheld in the end, but a non-empty list keeps
    // "no [[song]]" from being told on top of the real problem.
    m.songs.push_back(s);
  }
  if (const toml::table* t = r.Table(root, "sound")) {
    const std::string w = "[sound]";
    r.Keys(*t, w,
           {"marquee", "marquee_column", "marquee_stop", "sample", "silence_item", "silence_title", "volume_low",
            "volume_medium", "volume_high", "back_item", "after_song"});
    m.after_song = r.String(*t, "after_song", w);
    m.sound_marquee = r.String(*t, "marquee", w);
    m.sound_marquee_column = r.Integer(*t, "marquee_column", w, 1, 80);
    m.sound_marquee_stop = r.Integer(*t, "marquee_stop", w, 0, 79);
    m.sample = r.String(*t, "sample", w);
    m.silence_item = r.String(*t, "silence_item", w);
    m.silence_title = r.String(*t, "silence_title", w);
    m.volume_low = r.String(*t, "volume_low", w);
    m.volume_medium = r.String(*t, "volume_medium", w);
    m.volume_high = r.String(*t, "volume_high", w);
    m.back_item = r.String(*t, "back_item", w);
  }
  int menus_line = 0, sections_line = 0;
  for (const toml::table* t : r.Tables(root, "menu", &menus_line)) {
    MenuSource menu;
    menu.line = static_cast<int>(t->source().begin.line);
    r.Keys(*t, "[[menu]]", {"name", "items", "backdrop", "marquee", "marquee_column", "marquee_stop", "steps"});
    // Read first, because the messages for the menu's other keys name it.
    if (auto v = r.String(*t, "name", "[[menu]]")) menu.name = v->value;
    if (menu.name.empty()) r.Fail(menu.line, "[[menu]] needs a name: name = \"...\"");
    const std::string w = "menu \"" + menu.name + "\"";
    menu.backdrop = r.String(*t, "backdrop", w);
    menu.marquee = r.String(*t, "marquee", w);
    menu.marquee_column = r.Integer(*t, "marquee_column", w, 1, 80);
    menu.marquee_stop = r.Integer(*t, "marquee_stop", w, 0, 79);
    menu.steps = r.Strings(*t, "steps", w);
    // Fetched by hand and not through Tables(), whose message asks for [[key]] tables; items are
    // written inline, and one bad element does not stop the rest.
    const toml::node* items = t->get("items");
    if (!items) {
      r.Fail(menu.line, w + " needs its items: items = [ { text = \"...\", section = \"...\" }, ... ]");
    } else if (const toml::array* a = items->as_array()) {
      menu.items_line = LineOf(*items);
      for (const toml::node& e : *a) {
        const toml::table* it = e.as_table();
        const int line = LineOf(e) ? LineOf(e) : menu.items_line;
        if (!it) {
          r.Fail(line, "an item of " + w + " is { text = \"...\", section | menu | action = \"...\" }");
          continue;
        }
        ItemSource item;
        item.line = line;
        r.Keys(*it, "an item of " + w, {"text", "section", "menu", "action"});
        if (auto v = r.String(*it, "text", "an item")) item.text = v->value;
        if (auto v = r.String(*it, "section", "an item")) item.section = v->value;
        if (auto v = r.String(*it, "menu", "an item")) item.menu = v->value;
        if (auto v = r.String(*it, "action", "an item")) item.action = v->value;
        // Each non-empty text adds 1, so a section with a menu gives 2 and none gives 0; both are
        // refused. A key given as "" counts as absent.
        const int kinds = !item.section.empty() + !item.menu.empty() + !item.action.empty();
        if (kinds != 1)
          r.Fail(line,
                 "an item has one of section = \"...\", menu = \"...\" or action = \"back\" | \"quiz\" | "
                 "\"sound\"");
        menu.items.push_back(item);
      }
    } else {
      r.Fail(LineOf(*items), w + ": items is a list: [ { text = \"...\", section = \"...\" }, ... ]");
    }
    m.menus.push_back(menu);
  }
  for (const toml::table* t : r.Tables(root, "section", &sections_line)) {
    SectionSource s;
    s.line = static_cast<int>(t->source().begin.line);
    r.Keys(*t, "[[section]]", {"name", "file"});
    if (auto v = r.String(*t, "name", "[[section]]")) s.name = v->value;
    if (auto v = r.String(*t, "file", "[[section]]")) s.file = v->value, s.file_line = v->line;
    if (s.name.empty() || s.file.empty()) r.Fail(s.line, "[[section]] needs a name and a file");
    m.sections.push_back(s);
  }
  if (m.songs.empty()) problems.Add(m.path, 0, "no [[song]]: an issue has 1 to 9 songs");
  if (m.menus.empty()) problems.Add(m.path, 0, "no [[menu]]: the first menu is the main menu");
  // Most problems above did not stop the reading; here they withhold the manifest, since it may
  // have gaps where they arose.
  if (problems.list.size() != before) return std::nullopt;
  return m;
}

}  // namespace qv::build
