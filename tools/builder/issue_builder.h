// The issue builder behind qv-build: from a manifest and the files it names to the data
// files of a playable issue folder and the description the magazine reads there.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "issue/issue.h"
#include "manifest.h"

namespace qv::build {

struct BuildOptions {
  // Only the description (and the built-in issue's C++ tables): no songs, pictures, font
  // or sample are made, so that it takes no time.
  bool describe_only = false;
  // Progress, one line a step.
  std::function<void(const std::string&)> progress;
};

// The issue as built: its model (owning what its views point into) and its files.
struct BuiltIssue {
  Issue issue;
  std::vector<std::string> backdrop_names;            // the backdrop each menu paints, by its name
  std::map<std::string, std::vector<uint8_t>> files;  // file name in the folder -> bytes

  // Storage of the views.
  std::deque<std::string> texts;
  std::deque<std::vector<uint8_t>> images;
  std::vector<std::string_view> title_lines, closing_lines, riddle, sound_items;
  std::vector<SongEntry> songs;
  std::deque<std::vector<ScreenStep>> steps;
  std::deque<std::vector<MenuEntry>> items;
  std::vector<MenuScreen> menus;
  std::vector<std::string> notes;  // what the maker may want to know (not problems)

  BuiltIssue() = default;
  BuiltIssue(const BuiltIssue&) = delete;
  BuiltIssue& operator=(const BuiltIssue&) = delete;
};

// Builds everything the manifest names; every problem found is added (then the result is
// not to be written).
void BuildIssue(const Manifest& manifest, const BuildOptions& options, BuiltIssue* out, Problems& problems);

// The C++ source of the built-in issue: the backdrops named "main" and "area" as the
// arrays MainBackdrop and AreaBackdrop, the menus (each also as k<Name>MenuScreen) and
// kBuiltInIssue, all constant tables.
std::string BuiltInIssueCpp(const BuiltIssue& built, const std::string& from);

// The sound-options item of a song: a blank and its title padded to 16 characters, then
// "(c) " and its author (the title alone when it has none); and its status panel text.
std::string SongItem(const std::string& title, const std::string& author);
std::string SongMusicTitle(const std::string& title, const std::string& author);

// The file names of the issue's data files.
std::string SongFileName(size_t index);  // qv-02.003, QV-02.004, qv-02.005, qv-02.007 ...

// The embedded data the builder makes every issue with: the 8x14 issue font and the 8x16
// lettering font of issue 2's drawn pictures (compiled in from the build's own).
const std::vector<uint8_t>& IssueFont();
const std::vector<uint8_t>& LetteringFont();
// Issue 2's two backdrops, as their sources (UTF-8 text with \e colour sequences): the
// art of a menu whose backdrop is "main" or "area" when the manifest gives none.
std::string_view MainArtSource();
std::string_view AreaArtSource();

}  // namespace qv::build
