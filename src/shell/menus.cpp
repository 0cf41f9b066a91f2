#include "shell/menus.h"

#include <array>
#include <string>
#include <utility>

#include "platform/pc.h"
#include "shell/backdrops.h"
#include "shell/music_menu.h"
#include "shell/quiz.h"
#include "shell/screen_furniture.h"
#include "shell/shell_state.h"
#include "text/reader.h"

namespace qv {
namespace {

using S = ScreenStep;

// Every screen has its own order. It matters: the decorations take whatever colour is
// current at their step (cyan after the panel, grey after colour 7, and on the articles
// menu the colour the previous screen left), and the reviews and release-lists menus
// draw their box in the marquee's light blue because no colour step follows the slide.
constexpr std::array kMainSteps = {S::kClear,      S::kBackdrop, S::kStatusPanel, S::kMarqueeSetUp,
                                   S::kHideCursor, S::kSlide,    S::kColourBlue};
constexpr std::array kArticlesSteps = {S::kClear,        S::kBackdrop,   S::kDecorations, S::kStatusPanel,
                                       S::kMarqueeSetUp, S::kHideCursor, S::kSlide,       S::kColourBlue};
constexpr std::array kLibrarySteps = {S::kClear,       S::kBackdrop,     S::kColourGrey,
                                      S::kDecorations, S::kMarqueeSetUp, S::kHideCursor,
                                      S::kStatusPanel, S::kSlide,        S::kColourBlue};
constexpr std::array kReviewsSteps = {S::kClear,       S::kBackdrop,    S::kHideCursor, S::kMarqueeSetUp,
                                      S::kStatusPanel, S::kDecorations, S::kSlide};
constexpr std::array kReleasesSteps = {S::kClear,        S::kBackdrop,   S::kStatusPanel, S::kDecorations,
                                       S::kMarqueeSetUp, S::kHideCursor, S::kSlide};

constexpr std::array<MenuEntry, 8> kMainItems = {{
    {"       About Quorvalen", "nfo", 50},
    {"       Assorted Articles"},
    {"       The Quorvalen Library"},
    {"       The Review Crew"},
    {"       Local Scene News", "news", 37},
    {"       Release Lists!"},
    {"       Cracking time!!"},
    {"       Sound options"},
}};

// Items 6 and 7 are the same text on purpose; both lead back to the main menu.
constexpr std::array<MenuEntry, 8> kArticlesItems = {{
    {"   A foreword of this area", "foreword", 18},
    {"   The history of Quorvalen", "history", 69},
    {"   The Brisbane demoscene", "brisdemo", 57},
    {"   Assorted scene quotes", "quotes", 60},
    {"   Extortion leaves local scene", "etn", 41},
    {"   Write for Quorvalen #3"},
    {"   Write for Quorvalen #3"},
    {"   ..\\"},
}};

// The foreword is the same section as the articles menu's: the reader finds the first
// marker of that name.
constexpr std::array<MenuEntry, 8> kLibraryItems = {{
    {"  Foreword  for this  area", "foreword", 18},
    {"  Generic BBS Hacking part1", "bbshack", 31},
    {"  Clickers/Sparkers revised", "sparkers", 34},
    {"  Write  for  Quorvalen  #3"},
    {"  Write  for  Quorvalen  #3"},
    {"  Write  for  Quorvalen  #3"},
    {"  Write  for  Quorvalen  #3"},
    {"  ..\\"},
}};

// Seven identical items: the first shows this menu again, the other six go back.
constexpr std::array<MenuEntry, 8> kReviewsItems = {{
    {"   We need YOUR reviews"},
    {"   We need YOUR reviews"},
    {"   We need YOUR reviews"},
    {"   We need YOUR reviews"},
    {"   We need YOUR reviews"},
    {"   We need YOUR reviews"},
    {"   We need YOUR reviews"},
    {"   ..\\"},
}};

constexpr std::array<MenuEntry, 7> kReleasesItems = {{
    {"  30th March 1997", "0330", 36},
    {"  2nd April 1997", "0402", 60},
    {"  3rd April 1997", "0403", 69},
    {"  4th April 1997", "0404", 55},
    {"  5th April 1997", "0405", 49},
    {"  6th April 1997", "0406", 70},
    {"  ..\\"},
}};

// The box: items from column 43 of row 14; the width 140 is cut to 32 by Init.
constexpr int16_t kMenuX = 43, kMenuY = 14, kMenuWidth = 140;

void DoStep(MagazineState& state, const MenuScreen& screen, ScreenStep step) {
  Pc& pc = state.pc;
  switch (step) {
    case S::kClear:
      // In the colour that is current: dark grey on the first main menu (left by the
      // title screen), light grey after any menu. Both clear to black.
      pc.console.ClearScreen();
      break;
    case S::kBackdrop:
      // The area backdrop stops at column 52 of row 11; the rest of that row keeps
      // what the clear left.
      if (screen.backdrop == Backdrop::kMain)
        PaintBackdrop(pc, MainBackdrop.data(), MainBackdrop.size());
      else
        PaintBackdrop(pc, AreaBackdrop.data(), AreaBackdrop.size());
      break;
    case S::kDecorations:
      pc.console.GotoXY(1, kMarqueeRow);
      pc.console.Write("---[");
      pc.console.GotoXY(77, kMarqueeRow);
      pc.console.Write("]---");
      break;
    case S::kStatusPanel:
      DrawStatusPanel(state);
      break;
    case S::kMarqueeSetUp:
      state.MarqueeText = LenString(screen.marquee_text);
      state.MarqueeColumn = screen.marquee_column;
      state.MarqueeStop = screen.marquee_stop;
      break;
    case S::kHideCursor:
      state.screen.HideCursor();
      break;
    case S::kSlide:
      SlideMarquee(state);
      break;
    case S::kColourBlue:
      pc.console.SetForeground(1);
      break;
    case S::kColourGrey:
      pc.console.SetForeground(7);
      break;
  }
}

// What an area menu does after its section items: the reviews menu's first item shows
// it again, every other item and Escape go back to the main menu.
bool ShowsAgain(const MenuScreen& screen, int16_t choice) { return &screen == &kReviewsMenuScreen && choice == 1; }

void AreaMenu(MagazineState& state, const MenuScreen& screen) {
  for (;;) {
    int16_t choice = ShowMenuScreen(state, screen);
    if (choice >= 1 && static_cast<size_t>(choice) <= screen.items.size() &&
        !screen.items[choice - 1].section.empty()) {
      ShowMenuSection(state, screen.items[choice - 1]);
      continue;
    }
    if (ShowsAgain(screen, choice)) continue;
    return;
  }
}

}  // namespace

const MenuScreen kMainMenuScreen = {"MainMenu", Backdrop::kMain, "Welcome to Quorvalen issue two! ", 44, 23,
                                    kMainSteps, kMainItems};
const MenuScreen kArticlesMenuScreen = {
    "ArticlesMenu", Backdrop::kArea, "Turn over a new leaf, hit the \"q\" key! <g> ", 33, 20,
    kArticlesSteps, kArticlesItems};
const MenuScreen kLibraryMenuScreen = {
    "LibraryMenu", Backdrop::kArea, "Coming soon: The return of Quillfen BBS! ", 34, 19, kLibrarySteps, kLibraryItems};
const MenuScreen kReviewsMenuScreen = {"ReviewsMenu", Backdrop::kArea, "Hmm... What shall I play today? ", 41, 25,
                                       kReviewsSteps, kReviewsItems};
const MenuScreen kReleasesMenuScreen = {"ReleasesMenu", Backdrop::kArea, kReleasesMarquee, 37, 21,
                                        kReleasesSteps, kReleasesItems};

int16_t ShowMenuScreen(MagazineState& state, const MenuScreen& screen) {
  for (ScreenStep step : screen.steps) DoStep(state, screen, step);
  LightBarMenu& menu = state.ShellMenu;
  menu.Init(kMenuX, kMenuY, kMenuWidth);
  for (const MenuEntry& entry : screen.items) menu.AddItem(entry.text);
  int16_t choice = menu.Run();
  // Row 24 is cleared after every menu, whatever was written there before.
  state.pc.console.GotoXY(1, 24);
  state.pc.console.ClearToEol();
  return choice;
}

void ShowMenuSection(MagazineState& state, const MenuEntry& entry) {
  std::string marker = "\xFE";
  marker += entry.section;
  marker += '\xFE';
  state.pc.console.ClearScreen();
  ShowSection(state.pc, state.screen, state.writer, LenString(marker), entry.lines);
}

void MainMenu(MagazineState& state) {
  for (;;) {
    int16_t choice = ShowMenuScreen(state, kMainMenuScreen);
    switch (choice) {
      case 0:
        return;  // the program shuts down
      case 1:
      case 5:
        ShowMenuSection(state, kMainItems[choice - 1]);
        break;
      case 2:
        ArticlesMenu(state);
        break;
      case 3:
        LibraryMenu(state);
        break;
      case 4:
        ReviewsMenu(state);
        break;
      case 6:
        ReleasesMenu(state);
        break;
      case 7:
        RunQuiz(state);
        break;
      case 8:
        MusicMenu(state);
        break;
      default:
        break;
    }
  }
}

std::vector<int16_t> MenuPathToSection(std::string_view section) {
  auto find = [&](std::span<const MenuEntry> items) -> int16_t {
    for (size_t i = 0; i < items.size(); ++i)
      if (!section.empty() && items[i].section == section) return static_cast<int16_t>(i + 1);
    return 0;
  };
  if (int16_t i = find(kMainItems)) return {i};
  // The main menu's items that open an area menu, as MainMenu acts on them.
  static constexpr std::pair<int16_t, const MenuScreen*> kAreas[] = {
      {2, &kArticlesMenuScreen}, {3, &kLibraryMenuScreen}, {4, &kReviewsMenuScreen}, {6, &kReleasesMenuScreen}};
  for (const auto& [item, screen] : kAreas)
    if (int16_t i = find(screen->items)) return {item, i};
  return {};
}

void ArticlesMenu(MagazineState& state) { AreaMenu(state, kArticlesMenuScreen); }
void LibraryMenu(MagazineState& state) { AreaMenu(state, kLibraryMenuScreen); }
void ReviewsMenu(MagazineState& state) { AreaMenu(state, kReviewsMenuScreen); }
void ReleasesMenu(MagazineState& state) { AreaMenu(state, kReleasesMenuScreen); }

}  // namespace qv
