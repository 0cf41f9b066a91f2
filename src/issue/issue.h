// What one issue of the magazine is made of, apart from its data files: the menus and
// their items, the sections and their line counts, the screen texts, the songs and their
// titles, the quiz's word, where the pictures lie, and the backdrops. The magazine plays
// whichever issue it is given: the built-in one (issue 2, made from issue/issue.toml when
// the program is built) or one read from an issue folder's description file.
//
// Every text is code page 437, as the screen shows it. The views point into storage
// that lives as long as the issue (constant tables, or an IssueDescription).
#pragma once
#include <cstdint>
#include <span>
#include <string_view>

namespace qv {

// One step in the building of a menu screen.
enum class ScreenStep {
  kClear,         // clear the whole screen in the current colour
  kBackdrop,      // the screen's backdrop
  kDecorations,   // "---[" at column 1 and "]---" at column 77 of row 23, current colour
  kStatusPanel,   // DrawStatusPanel
  kMarqueeSetUp,  // the screen's marquee text, start column and stop
  kHideCursor,    // HideCursor
  kSlide,         // SlideMarquee
  kColourBlue,    // colour 1
  kColourGrey,    // colour 7
};

// What choosing an item does.
enum class ItemAction : uint8_t {
  kBack,     // back to the menu that opened this one (on the main menu: the end)
  kSection,  // the section in the reader, then this menu again
  kMenu,     // another menu; one already open on the way here is gone back to
  kQuiz,     // the quiz, then this menu again
  kSound,    // the sound-options screen, then this menu again
};

// An item of a menu: its text and, for a section item, the section's name (framed by
// FEh in the article file) and its line count; for a menu item the menu's index.
struct MenuEntry {
  std::string_view text;
  std::string_view section = {};
  int16_t lines = 0;
  ItemAction action = ItemAction::kBack;
  int16_t menu = -1;
};

// The two kinds of backdrop: the main menu's (with its own marquee marks on row 23) and
// the area menus'.
enum class Backdrop { kMain, kArea };

struct MenuScreen {
  std::string_view name;
  Backdrop backdrop;
  std::string_view marquee_text;
  int16_t marquee_column;
  int16_t marquee_stop;
  std::span<const ScreenStep> steps;  // before the menu itself
  std::span<const MenuEntry> items;
  std::span<const uint8_t> image = {};  // the backdrop's byte image (character, attribute)
};

// A song of the sound-options screen.
struct SongEntry {
  std::string_view file;         // the module file, as the programs spell it
  std::string_view music_title;  // the status panel's "Music:" text
  std::string_view item;         // the sound-options item
  std::string_view title;        // the song's name and its author, as the maker gave them
  std::string_view author;
};

// Where a picture's GIF stream starts: a fixed offset in a data file.
struct PicturePlace {
  std::string_view file;
  int64_t offset = 0;
};

// The most the magazine shows of each kind; the description file and the builder keep
// within them.
inline constexpr size_t kMaxMenus = 64;
inline constexpr size_t kMaxItemsPerMenu = 8;
inline constexpr size_t kMaxSongs = 9;
inline constexpr size_t kMaxTextLines = 24;  // title, closing and riddle lines each
inline constexpr size_t kMaxText = 255;      // one text: a LenString
inline constexpr size_t kMaxBackdropBytes = 25 * 160;
inline constexpr int kMaxSectionRows = 204;  // the text buffer's whole rows

struct Issue {
  std::string_view name;                            // "You have run <name> N times"
  int number = 0;                                   // the issue's number
  std::string_view window_title;                    // the window's and the page's title
  std::span<const std::string_view> title_lines;    // the first in white, the others dark grey
  std::span<const std::string_view> closing_lines;  // dark grey, in the standard font
  std::string_view panel_line;                      // the status panel's fourth line
  std::string_view credit;                          // the status panel's last line
  std::string_view magic_word;                      // the quiz's answer
  std::span<const std::string_view> riddle;         // the quiz's lines under " Quiz time!"
  std::span<const SongEntry> songs;                 // 1 to kMaxSongs
  int start_song = 0;                               // index of the song that plays at start
  std::string_view sample_file;                     // the start-up sample
  PicturePlace intro, hidden;
  std::span<const MenuScreen> menus;  // the first is the main menu
  // The sound-options screen: its marquee and placement; its items are the songs' items
  // and then these five (silence, the three volumes, back).
  std::string_view sound_marquee;
  int16_t sound_marquee_column = 0, sound_marquee_stop = 0;
  std::span<const std::string_view> sound_items;
  std::string_view silence_title;
  // After a song is chosen: the screen again (true), or back to the menu that opened it
  // (false, issue 2).
  bool sound_stays = false;
};

}  // namespace qv
