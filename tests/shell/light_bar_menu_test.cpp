// The light-bar menu: Init's clamping, the item ring, the key table, and what Run leaves
// behind on the screen and in the console.
#include "shell/light_bar_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/headless_host.h"
#include "platform/pc.h"

namespace qv {
namespace {

// These keys carry character 0 and differ only in the scan code, the second field, so the menu has
// to look at both fields to tell them apart.
constexpr KeyStroke kUp{0, 0x48}, kDown{0, 0x50}, kLeft{0, 0x4B}, kRight{0, 0x4D};
constexpr KeyStroke kHome{0, 0x47}, kEnd{0, 0x4F}, kPgUp{0, 0x49}, kPgDn{0, 0x51}, kF1{0, 0x3B};
constexpr KeyStroke kEnter{13, 0x1C}, kEsc{27, 0x01}, kTab{9, 0x0F};
// Whichever character is given, the scan code is 1Eh, so these keystrokes differ in the character
// alone.
KeyStroke Key(char c) { return {static_cast<uint8_t>(c), 0x1E}; }

class LightBarMenuTest : public ::testing::Test {
 protected:
  LightBarMenuTest() : host(settings), pc(host, settings.machine), menu(pc) {}

  // The program's menu: 43, 14, 140 and n items "Item 1" .. "Item n".
  void Build(int n) {
    // Init empties the menu first, so a test can call Build repeatedly with different item counts;
    // the width of 140 is cut to 32, giving columns 43 to 74.
    menu.Init(43, 14, 140);
    for (int i = 1; i <= n; ++i) menu.AddItem("Item " + std::to_string(i));
  }
  void Push(const std::vector<KeyStroke>& keys) {
    for (KeyStroke k : keys) pc.machine.PushKey(k);
  }
  // Columns and rows count from 1 here, and each cell is a character byte followed by its
  // attribute. Column 43 of row 14 is (13 * 80 + 42) * 2 = byte 2164, with its attribute at 2165.
  uint8_t Char(int col, int row) const { return pc.machine.text[((row - 1) * 80 + col - 1) * 2]; }
  uint8_t Attr(int col, int row) const { return pc.machine.text[((row - 1) * 80 + col - 1) * 2 + 1]; }
  std::string Row(int row, int col, int n) const {
    std::string s;
    for (int c = col; c < col + n; ++c) s += static_cast<char>(Char(c, row));
    return s;
  }
  // The highlighted row of the menu while Run waits for a key that never comes.
  int HighlightedItem() {
    // Item i lies on row 13 + i. It counts as lit only if all 32 of its columns have attribute
    // 19h; otherwise all of them must be 07h, so a bar drawn over part of a row fails the test.
    // The result is 0 when no item is lit.
    int found = 0;
    for (int i = 1; i <= menu.Count; ++i) {
      bool lit = true;
      for (int col = 43; col <= 74; ++col) lit = lit && Attr(col, 13 + i) == 0x19;
      if (lit) {
        EXPECT_EQ(found, 0) << "two light bars";
        found = i;
      } else {
        for (int col = 43; col <= 74; ++col) EXPECT_EQ(Attr(col, 13 + i), 0x07) << "item " << i << " col " << col;
      }
    }
    return found;
  }
  // Runs with the pushed keys and then none: the run ends where the script runs dry.
  int RunUntilKeysRunOut() {
    // Waiting for a key with none left throws ProgramExit out of Run. The bar is then still on the
    // screen, whereas a Run that returns has already redrawn the items as normal.
    try {
      menu.Run();
    } catch (const ProgramExit&) {
      return HighlightedItem();
    }
    ADD_FAILURE() << "Run returned";
    return -1;
  }

  // Members are constructed in the order of declaration: host takes settings, pc takes host, and
  // menu takes pc, so this order must stay.
  Settings settings;
  HeadlessHost host;
  Pc pc;
  LightBarMenu menu;
};

struct InitCase {
  int16_t x, y, width;
  int16_t want_width;
};

TEST_F(LightBarMenuTest, InitClampsTheWidth) {
  // The expected width is the smallest of the width passed, 32, and 80 - X. For X = 49 and width
  // 32 that is 80 - 49 = 31; for X = 100 it is -20, which is kept as a negative number.
  const InitCase cases[] = {
      {43, 14, 140, 32},                                      // what every screen passes
      {60, 14, 32, 20},                                       // the box would pass column 80
      {10, 1, 5, 5},     {48, 1, 32, 32},                     // ends exactly at column 80
      {49, 1, 32, 31},   {2, 1, 33, 32},  {100, 1, 10, -20},  // signed: 80 - X
      {43, 14, -3, -3},                                       // nothing to cut
  };
  for (const InitCase& c : cases) {
    menu.Init(c.x, c.y, c.width);
    EXPECT_EQ(menu.X, c.x);
    EXPECT_EQ(menu.Y, c.y);
    EXPECT_EQ(menu.Width, c.want_width) << c.x << ", " << c.y << ", " << c.width;
    EXPECT_EQ(menu.Count, 0);
    EXPECT_EQ(menu.First, nullptr);
  }
}

TEST_F(LightBarMenuTest, ItemsFormARingInDisplayOrder) {
  menu.Init(43, 14, 140);
  menu.AddItem("only");
  ASSERT_NE(menu.First, nullptr);
  // A single item is its own neighbour in both directions, which is why Up and Down on a one-item
  // menu stay where they are.
  EXPECT_EQ(menu.First->Next, menu.First);
  EXPECT_EQ(menu.First->Prev, menu.First);

  menu.AddItem("second");
  menu.AddItem("third");
  MenuItem* item = menu.First;
  // The loop takes one more Next step after checking item 3, so item must then be back at First.
  for (int i = 1; i <= 3; ++i, item = item->Next) {
    EXPECT_EQ(item->Index, i);
    EXPECT_EQ(item->X, 43);
    EXPECT_EQ(item->Y, 13 + i);
    EXPECT_EQ(item->Next->Prev, item);
  }
  EXPECT_EQ(item, menu.First);
  EXPECT_EQ(menu.First->Prev->Index, 3);
  EXPECT_EQ(menu.Count, 3);
}

TEST_F(LightBarMenuTest, TextsArePaddedOrCutToTheWidth) {
  menu.Init(43, 14, 140);
  menu.AddItem("Seven!!");
  menu.AddItem(std::string(40, 'x'));
  EXPECT_EQ(menu.First->Text.str(), "Seven!!" + std::string(25, ' '));
  EXPECT_EQ(menu.First->Next->Text.str(), std::string(32, 'x'));
  // At X = 60 only 80 - 60 = 20 columns remain, so the text is cut after 20 characters.
  menu.Init(60, 14, 32);
  menu.AddItem("a text longer than twenty characters");
  EXPECT_EQ(menu.First->Text.str(), "a text longer than t");
}

TEST_F(LightBarMenuTest, InitEmptiesAnEarlierMenu) {
  Build(8);
  menu.Init(43, 14, 140);
  EXPECT_EQ(menu.First, nullptr);
  EXPECT_EQ(menu.Count, 0);
  menu.AddItem("again");
  EXPECT_EQ(menu.First->Index, 1);
  EXPECT_EQ(menu.First->Y, 14);
}

struct KeyCase {
  const char* name;
  int items;
  std::vector<KeyStroke> keys;
  // The index of the chosen item, counted from 1, or 0 for Escape.
  int16_t result;
};

TEST_F(LightBarMenuTest, KeyTable) {
  const std::vector<KeyCase> cases = {
      {"Enter on the first item", 8, {kEnter}, 1},
      {"Down twice, Enter", 8, {kDown, kDown, kEnter}, 3},
      {"Right twice, Enter", 8, {kRight, kRight, kEnter}, 3},
      {"Up from the first wraps to the last", 8, {kUp, kEnter}, 8},
      {"Left from the first wraps to the last", 8, {kLeft, kEnter}, 8},
      {"Down from the last wraps to the first", 8, {kEnd, kDown, kEnter}, 1},
      {"End", 8, {kEnd, kEnter}, 8},
      {"End on seven items", 7, {kEnd, kEnter}, 7},
      {"Home", 8, {kDown, kDown, kDown, kHome, kEnter}, 1},
      {"Escape on the first item", 8, {kEsc}, 0},
      {"Escape anywhere", 8, {kDown, kDown, kDown, kDown, kEsc}, 0},
      {"keys without meaning", 8, {Key('a'), Key('1'), Key('j'), kTab, kF1, kPgUp, kPgDn, kEnter}, 1},
      {"letters do not move after a move", 8, {kDown, Key('q'), Key(' '), kEnter}, 2},
      {"one item", 1, {kDown, kUp, kEnd, kEnter}, 1},
      {"a full turn", 8, {kDown, kDown, kDown, kDown, kDown, kDown, kDown, kDown, kEnter}, 1},
  };
  for (const KeyCase& c : cases) {
    Build(c.items);
    // Keys left over from a case that failed would otherwise be read by the next one.
    pc.machine.keyboard.clear();
    Push(c.keys);
    EXPECT_EQ(menu.Run(), c.result) << c.name;
    // Run must have taken every key, including those it ignores, and stopped at the Enter or
    // Escape that ends each list.
    EXPECT_TRUE(pc.machine.keyboard.empty()) << c.name;
  }
}

TEST_F(LightBarMenuTest, TheLightBarFollowsTheKeys) {
  struct Case {
    std::vector<KeyStroke> keys;
    int lit;
  };
  // No list holds Enter or Escape, so Run ends by ProgramExit with the bar still showing where the
  // keys left it.
  const Case cases[] = {{{}, 1},     {{kDown}, 2},       {{kUp}, 8},
                        {{kEnd}, 8}, {{kEnd, kHome}, 1}, {{kDown, kDown, kPgDn, Key('x')}, 3}};
  for (const Case& c : cases) {
    // Each case gets its own machine and menu, because the exception cuts Run off midway and would
    // leave its screen and state to the next case.
    Settings s;
    HeadlessHost h(s);
    Pc p(h, s.machine);
    LightBarMenu m(p);
    m.Init(43, 14, 140);
    for (int i = 1; i <= 8; ++i) m.AddItem("Item " + std::to_string(i));
    for (KeyStroke k : c.keys) p.machine.PushKey(k);
    try {
      m.Run();
      ADD_FAILURE() << "Run returned";
    } catch (const ProgramExit&) {
    }
    int lit = 0;
    for (int i = 1; i <= 8; ++i) {
      int row = 13 + i;
      bool all = true;
      for (int col = 43; col <= 74; ++col) all = all && p.machine.text[((row - 1) * 80 + col - 1) * 2 + 1] == 0x19;
      if (all) lit = i;
    }
    EXPECT_EQ(lit, c.lit);
  }
}

TEST_F(LightBarMenuTest, TheBarCoversThePaddedText) {
  menu.Init(43, 14, 140);
  menu.AddItem("Seven!!");
  menu.AddItem("Other");
  EXPECT_EQ(RunUntilKeysRunOut(), 1);
  EXPECT_EQ(Row(14, 43, 32), "Seven!!" + std::string(25, ' '));
  EXPECT_EQ(Row(15, 43, 32), "Other" + std::string(27, ' '));
}

TEST_F(LightBarMenuTest, BoxInTheCallersColour) {
  // Only the character bytes are filled, so a cell outside the box that still holds 'x' has not
  // been drawn over.
  for (size_t i = 0; i < pc.machine.text.size(); i += 2) pc.machine.text[i] = 'x';
  Build(8);
  // The colour is set after Build, so the frame can only show it if Run takes the console's
  // attribute when it draws.
  pc.console.attribute = 0x01;
  pc.machine.PushKey(kEnter);
  menu.Run();
  // The frame lies one cell outside the items: columns 43 - 1 = 42 and 43 + 32 = 75, rows 14 - 1 =
  // 13 and 14 + 8 = 22.
  EXPECT_EQ(Char(42, 13), 0xDA);
  EXPECT_EQ(Char(75, 13), 0xBF);
  EXPECT_EQ(Char(42, 22), 0xC0);
  EXPECT_EQ(Char(75, 22), 0xD9);
  for (int col = 43; col <= 74; ++col) {
    EXPECT_EQ(Char(col, 13), 0xC4);
    EXPECT_EQ(Char(col, 22), 0xC4);
  }
  for (int row = 14; row <= 21; ++row) {
    EXPECT_EQ(Char(42, row), 0xB3);
    EXPECT_EQ(Char(75, row), 0xB3);
    EXPECT_EQ(Attr(42, row), 0x01);
    EXPECT_EQ(Attr(75, row), 0x01);
  }
  EXPECT_EQ(Attr(42, 13), 0x01);
  EXPECT_EQ(Attr(75, 22), 0x01);
  // Nothing outside the box.
  EXPECT_EQ(Char(41, 14), 'x');
  EXPECT_EQ(Char(76, 14), 'x');
  EXPECT_EQ(Char(42, 23), 'x');
  EXPECT_EQ(Char(42, 12), 'x');
}

TEST_F(LightBarMenuTest, RunPutsTheCursorBackAndLeavesGrey) {
  Build(8);
  // A colour other than 07h, so that the check after Run proves the attribute was set to grey and
  // not put back to the caller's.
  pc.console.attribute = 0x4E;
  pc.console.GotoXY(5, 3);
  Push({kDown, kDown, kEnter});
  EXPECT_EQ(menu.Run(), 3);
  EXPECT_EQ(pc.console.WhereX(), 5);
  EXPECT_EQ(pc.console.WhereY(), 3);
  EXPECT_EQ(pc.console.attribute, 0x07);
  // Every item is drawn normal again, the chosen one included.
  for (int row = 14; row <= 21; ++row) EXPECT_EQ(Attr(43, row), 0x07) << row;
}

TEST_F(LightBarMenuTest, EveryRunStartsOnTheFirstItem) {
  Build(8);
  // There is no Init between the two runs: the items stay in the ring, but the position reached in
  // the first run is not carried over.
  Push({kDown, kDown, kDown, kEnter});
  EXPECT_EQ(menu.Run(), 4);
  Push({kEnter});
  EXPECT_EQ(menu.Run(), 1);
}

}  // namespace
}  // namespace qv
