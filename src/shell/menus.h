// The menu tree of the issue: the main menu of eight items and the four area menus
// below it. Each screen is a loop that builds itself from nothing, runs the light-bar
// menu and acts on the choice; none of them calls itself.
#pragma once
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace qv {

struct MagazineState;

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

// An item of a menu: its text and, for a section item, the section's name (framed by
// FEh in the article file) and its line count.
struct MenuEntry {
  std::string_view text;
  std::string_view section = {};
  int16_t lines = 0;
};

enum class Backdrop { kMain, kArea };

struct MenuScreen {
  std::string_view name;
  Backdrop backdrop;
  std::string_view marquee_text;
  int16_t marquee_column;
  int16_t marquee_stop;
  std::span<const ScreenStep> steps;  // before the menu itself
  std::span<const MenuEntry> items;
};

extern const MenuScreen kMainMenuScreen;
extern const MenuScreen kArticlesMenuScreen;
extern const MenuScreen kLibraryMenuScreen;
extern const MenuScreen kReviewsMenuScreen;
extern const MenuScreen kReleasesMenuScreen;

// The release-lists marquee names the channel's network: 42 characters. Its first
// position (column 37) reaches column 78, so the slide wipes the "]-" of the "]---"
// mark that the screen draws before it; that is how the screen looks.
inline constexpr std::string_view kReleasesMarquee = "#pirates - the only place to be on q.test ";
static_assert(kReleasesMarquee.size() == 42);

// Builds the screen, runs ShellMenu on it and clears row 24; returns the chosen item's
// number, 0 for Escape.
int16_t ShowMenuScreen(MagazineState& state, const MenuScreen& screen);
// Clears the screen and shows the section in the reader.
void ShowMenuSection(MagazineState& state, const MenuEntry& entry);

// The items a reader chooses, menu by menu from the main menu, to open the section of that
// name (its marker's name in the article file): {2, 2} is the articles menu's second item.
// The first menu that holds it; empty when none does.
std::vector<int16_t> MenuPathToSection(std::string_view section);

void MainMenu(MagazineState& state);
void ArticlesMenu(MagazineState& state);
void LibraryMenu(MagazineState& state);
void ReviewsMenu(MagazineState& state);
void ReleasesMenu(MagazineState& state);

}  // namespace qv
