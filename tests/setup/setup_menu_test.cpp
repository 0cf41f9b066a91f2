/*
 * Draws the set-up menus and the set-up screen on a machine of the test's own, then reads
 * characters and attributes back from its 80 by 25 text screen. One parameterized suite compares
 * six menus with a table of hand-written positions and texts; the other feeds keystrokes to
 * RunMenu and checks its result and the position left in Selected. Keys have to be queued before
 * RunMenu is called, because it returns on Enter or Esc and a wait on an empty queue ends the
 * program.
 */
#include "setup/setup_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "setup/setup_primitives.h"
#include "setup_fixture.h"

namespace qv::setup_test {
namespace {

// Coordinates are zero-based screen cells, and the four edges are the border cells themselves. The
// items fill the rows between, so bottom is top + item count + 1: the DMA menu has 10 + 3 + 1 =
// 14.
struct Geometry {
  const char* name;
  // A pointer to member lets the static table name a menu while each test applies it to a fresh
  // SetupMenus.
  SetupMenu SetupMenus::*menu;
  int left, right, top, bottom;
  int title_column;
  // Each item is centred by its own length, so only the main menu needs two columns: 15 characters
  // start at 32, 13 at 33. The other menus' items are padded to equal length.
  int first_item_column, other_item_column;
  // The texts as the screen shows them, written out.
  std::string title;
  std::vector<std::string> items;
  // GoogleTest finds this by argument-dependent lookup and prints the name instead of the object's
  // raw bytes.
  friend void PrintTo(const Geometry& g, std::ostream* os) { *os << g.name; }
};

const Geometry kGeometry[] = {
    {"main", &SetupMenus::main, 29, 49, 10, 13, 34, 32, 33, " Main Menu ", {"Select Hardware", "Save and Exit"}},
    {"card",
     &SetupMenus::card,
     27,
     51,
     8,
     15,
     30,
     30,
     30,
     " Select Soundcard ",
     {"None               ", "Sound Blaster      ", "Sound Blaster 2.01 ", "Sound Blaster Pro  ", "Sound Blaster 16   ",
      "Gravis Ultrasound  "}},
    {"port",
     &SetupMenus::port,
     28,
     50,
     7,
     16,
     31,
     38,
     38,
     " Select I/O Port ",
     {"210", "220", "230", "240", "250", "260", "270", "280"}},
    {"irq",
     &SetupMenus::irq,
     28,
     50,
     7,
     16,
     31,
     36,
     36,
     " Select IRQ Line ",
     {"IRQ 2 ", "IRQ 3 ", "IRQ 5 ", "IRQ 7 ", "IRQ 10", "IRQ 11", "IRQ 12", "IRQ 15"}},
    {"dma", &SetupMenus::dma, 27, 52, 10, 14, 30, 37, 37, " Select DMA Channel ", {"DMA 0", "DMA 1", "DMA 3"}},
    // "20000 hz" with a small h is the stored text.
    {"rate",
     &SetupMenus::rate,
     27,
     52,
     7,
     16,
     30,
     36,
     36,
     " Select Mixing Rate ",
     {" 8000 Hz", "12000 Hz", "16000 Hz", "20000 hz", "22000 Hz", "28000 Hz", "36000 Hz", "44100 Hz"}},
};

class MenuGeometry : public ::testing::TestWithParam<Geometry> {};

TEST_P(MenuGeometry, ReadBackFromTheTextBuffer) {
  const Geometry& g = GetParam();
  SetupPc t;
  SetupMenus menus;
  const SetupMenu& menu = menus.*g.menu;
  DrawMenu(t.pc, menu);

  // The frame: corners, borders, and nothing written around it.
  EXPECT_EQ(t.Char(g.left, g.top), 0xDA);
  EXPECT_EQ(t.Char(g.right, g.top), 0xBF);
  EXPECT_EQ(t.Char(g.left, g.bottom), 0xC0);
  EXPECT_EQ(t.Char(g.right, g.bottom), 0xD9);
  for (int y = g.top + 1; y < g.bottom; ++y) {
    EXPECT_EQ(t.Char(g.left, y), 0xB3) << y;
    EXPECT_EQ(t.Char(g.right, y), 0xB3) << y;
  }
  EXPECT_EQ(t.Char(g.left + 1, g.bottom), 0xC4);
  // Cells outside the frame must keep 07h, the attribute they had before DrawMenu. ASSERT ends the
  // test at the first stray cell instead of reporting up to 2000.
  for (int y = 0; y < 25; ++y)
    for (int x = 0; x < 80; ++x) {
      bool inside = x >= g.left && x <= g.right && y >= g.top && y <= g.bottom;
      if (!inside) {
        ASSERT_EQ(t.Attr(x, y), 0x07) << x << "," << y;
      }
    }

  // The title over the top border, in 1Fh, with the border on both sides of it.
  EXPECT_EQ(t.Chars(g.title_column, g.top, int(g.title.size())), g.title);
  EXPECT_EQ(t.Char(g.title_column - 1, g.top), 0xC4);
  EXPECT_EQ(t.Attr(g.title_column, g.top), 0x1F);

  // The items centred, the selected one on a 71h bar from border to border.
  ASSERT_EQ(menu.ItemCount(), int(g.items.size()));
  // The count is asserted first because i also indexes g.items.
  for (int i = 0; i < menu.ItemCount(); ++i) {
    int row = g.top + 1 + i;
    int column = i == 0 ? g.first_item_column : g.other_item_column;
    const std::string& item = g.items[size_t(i)];
    EXPECT_EQ(t.Chars(column, row, int(item.size())), item) << g.name << " item " << i;
    uint8_t want = i == menu.Selected ? 0x71 : 0x1F;
    // The border columns are left out: on the main menu the bar runs from 30 to 48.
    for (int x = g.left + 1; x < g.right; ++x) EXPECT_EQ(t.Attr(x, row), want) << g.name << " " << x << "," << row;
  }
}

INSTANTIATE_TEST_SUITE_P(SixMenus, MenuGeometry, ::testing::ValuesIn(kGeometry),
                         [](const auto& info) { return std::string(info.param.name); });

// Positions count from zero; these stand for Sound Blaster, 220, IRQ 7, DMA 1 and 16000 Hz.
TEST(SetupMenus, InitialChoices) {
  SetupMenus m;
  EXPECT_EQ(m.main.Selected, 0);
  EXPECT_EQ(m.card.Selected, 1);
  EXPECT_EQ(m.port.Selected, 1);
  EXPECT_EQ(m.irq.Selected, 3);
  EXPECT_EQ(m.dma.Selected, 1);
  EXPECT_EQ(m.rate.Selected, 2);
}

TEST(DrawSetupScreen, Layout) {
  SetupPc t;
  DrawSetupScreen(t.pc);
  EXPECT_EQ(t.Chars(0, 0, 2), "\xC9\xCD");
  EXPECT_EQ(t.Char(79, 2), 0xBC);
  EXPECT_EQ(t.Chars(27, 1, 24), "Quorvalen #2 Sound Setup");
  EXPECT_EQ(t.Attr(27, 1), 0x4F);
  EXPECT_EQ(t.Attr(1, 1), 0x4F);
  // Rows 3 to 23 lie between the title box and the bottom line.
  for (int y = 3; y < 24; ++y)
    for (int x = 0; x < 80; ++x) {
      ASSERT_EQ(t.Char(x, y), 0xB2);
      ASSERT_EQ(t.Attr(x, y), 0x07);
    }
  EXPECT_EQ(t.Chars(21, 24, 33), "  Set-up by the Quorvalen #2 crew");
  for (int x = 0; x < 80; ++x) EXPECT_EQ(t.Attr(x, 24), 0x1F);
  // The 33 characters from column 21 end at 53, leaving 26 blanks up to column 79.
  EXPECT_EQ(t.Chars(54, 24, 26), std::string(26, ' '));
}

// For a run ended by Esc, selected has to equal start, since RunMenu puts the entry value back.
struct MenuRun {
  const char* name;
  uint16_t start;
  std::vector<KeyStroke> keys;
  bool confirmed;
  uint16_t selected;
  friend void PrintTo(const MenuRun& r, std::ostream* os) { *os << r.name; }
};

class RunMenuKeys : public ::testing::TestWithParam<MenuRun> {};

TEST_P(RunMenuKeys, OnTheDmaMenu) {
  const MenuRun& r = GetParam();
  SetupPc t;
  SetupMenus menus;
  menus.dma.Selected = r.start;
  for (KeyStroke k : r.keys) t.pc.machine.PushKey(k);
  EXPECT_EQ(RunMenu(t.pc, menus.dma), r.confirmed);
  EXPECT_EQ(menus.dma.Selected, r.selected);
  // An empty queue shows that ignored keys were consumed too, and that RunMenu did not return
  // early.
  EXPECT_TRUE(t.pc.machine.keyboard.empty());
}

// DownDownUp goes 0, 1, 2, stays at 2 on the third Down, then Up gives 1.
INSTANTIATE_TEST_SUITE_P(
    DmaKeys, RunMenuKeys,
    ::testing::Values(MenuRun{"DownOnLastStays", 2, {kDown, kEnter}, true, 2},
                      MenuRun{"UpOnFirstStays", 0, {kUp, kEnter}, true, 0},
                      MenuRun{"DownDownUp", 0, {kDown, kDown, kDown, kUp, kEnter}, true, 1},
                      MenuRun{"EscRestoresEntryValue", 1, {kDown, kEsc}, false, 1},
                      MenuRun{"OtherKeysIgnored", 1, {{'x', 0x2D}, {0, 0x3B}, {0, 0x4B}, kEnter}, true, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RunMenu, RedrawsTheBarAfterEachKey) {
  SetupPc t;
  SetupMenus menus;
  menus.dma.Selected = 0;
  // After the Down the menu is drawn again with DMA 1 on the bar before Enter is read.
  t.Keys({kDown, kEnter});
  ASSERT_TRUE(RunMenu(t.pc, menus.dma));
  // The DMA frame's top is row 10, so item 1 is on row 12. Column 30 is inside the border but left
  // of the text, so it shows the bar itself.
  EXPECT_EQ(t.Attr(30, 12), 0x71);  // row of DMA 1
  EXPECT_EQ(t.Attr(30, 11), 0x1F);  // DMA 0 no longer highlighted
  EXPECT_EQ(t.Chars(37, 12, 5), "DMA 1");
}

TEST(RunMenu, StopsBelowTheLastOfFewerThanEightItems) {
  SetupPc t;
  SetupMenu menu{" T ", 0, {"a", "b"}};
  t.Keys({kDown, kDown, kDown, kEnter});
  ASSERT_TRUE(RunMenu(t.pc, menu));
  EXPECT_EQ(menu.Selected, 1);
  SetupMenus menus;  // eight items: position 7 is the end
  menus.rate.Selected = 6;
  // The machine is reused, which works because the first run consumed its four keys. Here 6 goes
  // to 7 and the second Down changes nothing.
  t.Keys({kDown, kDown, kEnter});
  ASSERT_TRUE(RunMenu(t.pc, menus.rate));
  EXPECT_EQ(menus.rate.Selected, 7);
}

}  // namespace
}  // namespace qv::setup_test
