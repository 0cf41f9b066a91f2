// The menu tree of the issue: the main menu and the menus below it, as the issue's
// description gives them. Each screen builds itself from nothing, runs the light-bar
// menu and acts on the choice; the way down the tree is kept as a list, so no menu
// calls itself and the depth of the calls does not grow with the visits.
#pragma once
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "issue/issue.h"

namespace qv {

struct MagazineState;

// Issue 2, as the build made it from issue/issue.toml (qv-build --cpp), and its menus by
// name: the main menu and the four area menus below it.
extern const Issue kBuiltInIssue;
extern const MenuScreen& kMainMenuScreen;
extern const MenuScreen& kArticlesMenuScreen;
extern const MenuScreen& kLibraryMenuScreen;
extern const MenuScreen& kReviewsMenuScreen;
extern const MenuScreen& kReleasesMenuScreen;

// Builds the screen, runs ShellMenu on it and clears row 24; returns the chosen item's
// number, 0 for Escape.
int16_t ShowMenuScreen(MagazineState& state, const MenuScreen& screen);
// Clears the screen and shows the section in the reader.
void ShowMenuSection(MagazineState& state, const MenuEntry& entry);

// The items a reader chooses, menu by menu from the main menu, to open the section of that
// name (its marker's name in the article file): {2, 2} is the second menu's second item.
// The nearest menu that holds it; empty when none does.
std::vector<int16_t> MenuPathToSection(const Issue& issue, std::string_view section);

// The issue's menus from the main menu on; returns when the main menu is left.
void MainMenu(MagazineState& state);

}  // namespace qv
