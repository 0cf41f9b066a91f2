/*
 * Draws the set-up screen and runs one box menu at a time over it. RunMenu loops: it waits for the
 * retrace, has DrawMenu paint the whole box, then takes a key and adjusts Selected, the only state
 * that changes from one pass to the next. DrawSetupScreen is not called from RunMenu, so the
 * caller paints the background first.
 */
#include "setup/setup_menu.h"

#include <algorithm>

#include "setup/setup_primitives.h"

namespace qv {
namespace {

constexpr uint8_t kBackground = 0x07;  // light grey on black
constexpr uint8_t kTitleBar = 0x4F;    // white on red
constexpr uint8_t kBlueBar = 0x1F;     // white on blue: bottom line and menu boxes
constexpr uint8_t kHighlight = 0x71;   // blue on light grey
constexpr uint8_t kShade = 0xB2;

}  // namespace

int SetupMenu::ItemCount() const {
  int n = 0;
  while (n < kMaxMenuItems && items[n]) ++n;
  return n;
}

void DrawSetupScreen(Pc& pc) {
  FillRect(pc, 0, 0, 79, 24, kShade, kBackground);
  DrawBox(pc, 0, 0, 79, 2, DoubleFrame, kTitleBar);
  FillRect(pc, 0, 24, 79, 24, ' ', kBlueBar);
  WriteText(pc, 27, 1, kSetupTitle, kTitleBar);
  WriteText(pc, 21, 24, kSetupCreditLine, kBlueBar);
}

void DrawMenu(Pc& pc, const SetupMenu& menu) {
  int n = menu.ItemCount();
  int w = TextLength(menu.title);
  for (int i = 0; i < n; ++i) w = std::max<int>(w, TextLength(menu.items[i]));
  // Six more than the longest text: the two frame columns and two blanks on each side. The card
  // menu, 19 wide with 6 items, gives a box of 25 by 8 at column 27, row 8.
  int width = w + 6, height = n + 2;
  int left = (80 - width) / 2, top = (25 - height) / 2;
  auto s16 = [](int v) { return static_cast<int16_t>(v); };

  DrawBox(pc, s16(left), s16(top), s16(left + width - 1), s16(top + height - 1), SingleFrame, kBlueBar);
  WriteText(pc, s16(left + (width - TextLength(menu.title)) / 2), s16(top), menu.title, kBlueBar);
  for (int i = 0; i < n; ++i) {
    int row = top + 1 + i;
    int column = left + (width - TextLength(menu.items[i])) / 2;
    uint8_t attr = kBlueBar;
    if (i == menu.Selected) {
      attr = kHighlight;
      // The bar spans the inner width and must go down before the text, which it would otherwise
      // blank out.
      FillRect(pc, s16(left + 1), s16(row), s16(left + width - 2), s16(row), ' ', attr);
    }
    WriteText(pc, s16(column), s16(row), menu.items[i], attr);
  }
}

bool RunMenu(Pc& pc, SetupMenu& menu) {
  const uint16_t on_entry = menu.Selected;
  for (;;) {
    WaitRetrace(pc);
    DrawMenu(pc, menu);
    switch (ReadKeyCode(pc)) {
      case kKeyUp:
        if (menu.Selected > 0) --menu.Selected;
        break;
      case kKeyDown:
        // The index is tested first, so items is not read past its last slot when all 8 are used.
        if (menu.Selected < kMaxMenuItems - 1 && menu.items[menu.Selected + 1]) ++menu.Selected;
        break;
      case kKeyEnter:
        return true;
      case kKeyEsc:
        menu.Selected = on_entry;
        return false;
      default:
        break;  // drawn again
    }
  }
}

}  // namespace qv
