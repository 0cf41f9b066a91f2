#include "shell/menus.h"

#include <algorithm>
#include <string>
#include <vector>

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

// The box: items from column 43 of row 14; the width 140 is cut to 32 by Init. A menu of
// more than 8 items (the sound options of an issue with many songs) starts higher, so
// that its box still ends on row 22.
constexpr int16_t kMenuX = 43, kMenuY = 14, kMenuWidth = 140, kBoxBottom = 22;

// Every screen has its own order of steps. It matters: the decorations take whatever
// colour is current at their step (cyan after the panel, grey after colour 7, and on
// issue 2's articles menu the colour the previous screen left), and issue 2's reviews and
// release-lists menus draw their box in the marquee's light blue because no colour step
// follows the slide.
void DoStep(MagazineState& state, const MenuScreen& screen, ScreenStep step) {
  Pc& pc = state.pc;
  switch (step) {
    case S::kClear:
      // In the colour that is current: dark grey on the first main menu (left by the
      // title screen), light grey after any menu. Both clear to black.
      pc.console.ClearScreen();
      break;
    case S::kBackdrop:
      // Issue 2's area backdrop stops at column 52 of row 11; the rest of that row keeps
      // what the clear left.
      if (!screen.image.empty())
        PaintBackdrop(pc, screen.image.data(), screen.image.size());
      else if (screen.backdrop == Backdrop::kMain)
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

}  // namespace

int16_t ShowMenuScreen(MagazineState& state, const MenuScreen& screen) {
  for (ScreenStep step : screen.steps) DoStep(state, screen, step);
  LightBarMenu& menu = state.ShellMenu;
  const auto count = static_cast<int16_t>(screen.items.size());
  menu.Init(kMenuX, std::min<int16_t>(kMenuY, static_cast<int16_t>(kBoxBottom - count)), kMenuWidth);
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
  const Issue& issue = *state.issue;
  // The menus from the main menu down to the one on screen.
  std::vector<int16_t> path = {0};
  while (!path.empty()) {
    const MenuScreen& screen = issue.menus[static_cast<size_t>(path.back())];
    const int16_t choice = ShowMenuScreen(state, screen);
    if (choice < 1 || static_cast<size_t>(choice) > screen.items.size()) {
      path.pop_back();  // Escape: back to the menu above; on the main menu, the end
      continue;
    }
    const MenuEntry& item = screen.items[static_cast<size_t>(choice - 1)];
    switch (item.action) {
      case ItemAction::kBack:
        path.pop_back();
        break;
      case ItemAction::kSection:
        ShowMenuSection(state, item);
        break;
      case ItemAction::kQuiz:
        RunQuiz(state);
        break;
      case ItemAction::kSound:
        MusicMenu(state);
        break;
      case ItemAction::kMenu: {
        // A menu already on the way here is gone back to (issue 2's first review item
        // shows its own menu again); any other opens below this one.
        auto open = std::find(path.begin(), path.end(), item.menu);
        if (open != path.end())
          path.erase(open + 1, path.end());
        else if (item.menu >= 0 && static_cast<size_t>(item.menu) < issue.menus.size())
          path.push_back(item.menu);
        break;
      }
    }
  }
}

std::vector<int16_t> MenuPathToSection(const Issue& issue, std::string_view section) {
  if (section.empty() || issue.menus.empty()) return {};
  // Menu by menu from the main menu, nearest first: each menu's path of items, and each
  // menu looked at once.
  struct Way {
    int16_t menu;
    std::vector<int16_t> items;
  };
  std::vector<Way> ways = {{0, {}}};
  std::vector<bool> seen(issue.menus.size(), false);
  seen[0] = true;
  for (size_t w = 0; w < ways.size(); ++w) {
    const Way way = ways[w];
    const auto& items = issue.menus[static_cast<size_t>(way.menu)].items;
    for (size_t i = 0; i < items.size(); ++i) {
      std::vector<int16_t> path = way.items;
      path.push_back(static_cast<int16_t>(i + 1));
      if (items[i].action == ItemAction::kSection && items[i].section == section) return path;
      const int16_t next = items[i].menu;
      if (items[i].action == ItemAction::kMenu && next >= 0 && static_cast<size_t>(next) < issue.menus.size() &&
          !seen[static_cast<size_t>(next)]) {
        seen[static_cast<size_t>(next)] = true;
        ways.push_back({next, std::move(path)});
      }
    }
  }
  return {};
}

}  // namespace qv
