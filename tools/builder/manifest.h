// The manifest, issue.toml: what a source folder holds and how the magazine shows
// it. docs/making-an-issue.md describes every key; each key but [magazine]'s name, the
// songs, the menus and the sections has a default.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qv::build {

// One problem a maker can act on: "file:line: message" (line 0: the file as a whole).
struct Problem {
  std::string file;
  int line = 0;
  std::string message;
  std::string Text() const;
};

struct Problems {
  std::vector<Problem> list;
  void Add(std::string file, int line, std::string message) {
    list.push_back({std::move(file), line, std::move(message)});
  }
  bool empty() const { return list.empty(); }
};

// A text with the manifest line it came from (UTF-8, as written).
struct Text {
  std::string value;
  int line = 0;
};

struct ItemSource {
  std::string text;
  std::string section, menu, action;  // one of them
  int line = 0;
};

struct MenuSource {
  std::string name;
  int line = 0;
  std::optional<Text> backdrop;
  std::optional<Text> marquee;
  std::optional<int> marquee_column, marquee_stop;
  std::optional<std::vector<Text>> steps;
  std::vector<ItemSource> items;
  int items_line = 0;
};

struct SectionSource {
  std::string name, file;
  int line = 0, file_line = 0;
};

struct SongSource {
  std::string file, title, author;
  bool start = false;
  int line = 0, file_line = 0;
};

struct BackdropSource {
  std::string name, file;
  size_t cells = 0;  // 0: every row whole
  int line = 0;
};

struct Manifest {
  std::filesystem::path dir;  // the folder the manifest's paths start from
  std::string path;           // the manifest as the maker named it, for messages

  Text name;
  int number = 1;
  std::optional<std::vector<Text>> title_lines, closing_lines, marquee, riddle;
  std::optional<Text> credit, magic_word, panel_line, window_title;
  int magazine_line = 0;

  std::optional<Text> intro, hidden;
  std::vector<BackdropSource> backdrops;
  std::vector<SongSource> songs;
  int songs_line = 0;

  std::optional<Text> sound_marquee, sample, silence_item, silence_title, volume_low, volume_medium, volume_high,
      back_item;
  std::optional<int> sound_marquee_column, sound_marquee_stop;
  std::optional<Text> after_song;

  std::vector<MenuSource> menus;
  std::vector<SectionSource> sections;
};

// Reads SRC/issue.toml (SRC a folder, or the manifest itself). Every problem is added;
// the manifest is returned only when there are none.
std::optional<Manifest> ReadManifest(const std::filesystem::path& src, Problems& problems);

// The known key nearest to `key` (for "did you mean"), or empty when none is near.
std::string NearestKey(const std::string& key, const std::vector<std::string>& known);

}  // namespace qv::build
