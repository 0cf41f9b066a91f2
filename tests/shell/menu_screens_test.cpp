// The five menu screens as they stand when their menu waits for a key: item texts,
// box, decorations and their colours, the marquee and row 24.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/headless_host.h"
#include "platform/pc.h"
#include "shell/backdrops.h"
#include "shell/menus.h"
#include "shell/shell_state.h"

namespace qv {
namespace {

// What one menu screen must show once its slide is over. The item texts are stored without their
// trailing blanks, which the test adds. `decorations_attribute` is an int, so that -1 lies outside
// the range of real attribute bytes.
struct ScreenCase {
  const MenuScreen* screen;
  std::vector<std::string> items;
  uint8_t box_attribute;
  int decorations_attribute;  // -1: the backdrop's own marks
  std::string marquee;
  // The column, counted from 1, where the marquee's first character comes to rest.
  int marquee_first;
};

// Built on the first call and then shared by the tests. The entries point at the menu screens
// themselves, so a test can pick one out by comparing addresses.
const std::vector<ScreenCase>& Cases() {
  static const std::vector<ScreenCase> cases = {
      {&kMainMenuScreen,
       {"       About Quorvalen", "       Assorted Articles", "       The Quorvalen Library", "       The Review Crew",
        "       Local Scene News", "       Release Lists!", "       Cracking time!!", "       Sound options"},
       0x01,
       -1,
       "Welcome to Quorvalen issue two! ",
       24},
      {&kArticlesMenuScreen,
       {"   A foreword of this area", "   The history of Quorvalen", "   The Brisbane demoscene",
        "   Assorted scene quotes", "   Extortion leaves local scene", "   Write for Quorvalen #3",
        "   Write for Quorvalen #3", "   ..\\"},
       0x01,
       0x07,
       "Turn over a new leaf, hit the \"q\" key! <g> ",
       21},
      {&kLibraryMenuScreen,
       {"  Foreword  for this  area", "  Generic BBS Hacking part1", "  Clickers/Sparkers revised",
        "  Write  for  Quorvalen  #3", "  Write  for  Quorvalen  #3", "  Write  for  Quorvalen  #3",
        "  Write  for  Quorvalen  #3", "  ..\\"},
       0x01,
       0x07,
       "Coming soon: The return of Quillfen BBS! ",
       20},
      {&kReviewsMenuScreen,
       {"   We need YOUR reviews", "   We need YOUR reviews", "   We need YOUR reviews", "   We need YOUR reviews",
        "   We need YOUR reviews", "   We need YOUR reviews", "   We need YOUR reviews", "   ..\\"},
       0x09,
       0x03,
       "Hmm... What shall I play today? ",
       26},
      {&kReleasesMenuScreen,
       {"  30th March 1997", "  2nd April 1997", "  3rd April 1997", "  4th April 1997", "  5th April 1997",
        "  6th April 1997", "  ..\\"},
       0x09,
       0x03,
       "#pirates - the only place to be on q.test ",
       22},
  };
  return cases;
}

// Reads n characters from a position counted from 1. A cell is two bytes, character first: row 14,
// column 43 is at (13 * 80 + 42) * 2 = 2164. Nothing stops at column 80, so a longer n runs on
// into the next row.
std::string Cells(const Machine& m, int row, int col, int n) {
  std::string s;
  for (int c = col; c < col + n; ++c) s += static_cast<char>(m.text[((row - 1) * 80 + c - 1) * 2]);
  return s;
}
// The colour is the odd byte of the cell. The column comes first here, while Cells takes the row
// first.
uint8_t Attr(const Machine& m, int col, int row) { return m.text[((row - 1) * 80 + col - 1) * 2 + 1]; }

// Builds the screen after a menu left grey on black and junk on row 24, and stops
// it where its menu waits for a key.
void BuildAndWait(Pc& pc, MagazineState& state, const MenuScreen& screen) {
  // The panel's first line must show this count, which the tests look for on row 15.
  state.RunCount = 7;
  state.MusicTitle = "Smash! (c) Driftglass";
  // The screen is cleared in this colour, and the cells that no backdrop covers keep it.
  pc.console.attribute = 0x07;
  try {
    // No key is queued, so the menu's wait ends in ProgramExit. The catch swallows it, and the
    // finished screen is still in text memory for the caller to examine.
    ShowMenuScreen(state, screen);
    ADD_FAILURE() << "the menu returned without a key";
  } catch (const ProgramExit&) {
  }
}

TEST(MenuScreens, AsTheyWaitForAKey) {
  for (const ScreenCase& c : Cases()) {
    SCOPED_TRACE(std::string(c.screen->name));
    // A new machine for each screen, so nothing drawn by the previous menu can satisfy a check.
    Settings settings;
    HeadlessHost host(settings);
    Pc pc(host, settings.machine);
    MagazineState state(pc);
    BuildAndWait(pc, state, *c.screen);
    const Machine& m = pc.machine;
    const int count = static_cast<int>(c.items.size());

    for (int i = 0; i < count; ++i) {
      std::string want = c.items[i];
      // The bar fills the full width of the box, columns 43 to 74, so the short texts are padded
      // to 32 characters.
      want.resize(32, ' ');
      EXPECT_EQ(Cells(m, 14 + i, 43, 32), want) << "item " << i + 1;
      for (int col = 43; col <= 74; ++col) ASSERT_EQ(Attr(m, col, 14 + i), i == 0 ? 0x19 : 0x07) << i + 1;
    }
    // The box, in its colour, one row higher for seven items.
    EXPECT_EQ(static_cast<uint8_t>(Cells(m, 13, 42, 1)[0]), 0xDA);
    // The bottom edge follows the item count: row 22 for eight items, row 21 for seven. The cast
    // matters where char is signed, since the corner character would otherwise compare as a
    // negative number.
    EXPECT_EQ(static_cast<uint8_t>(Cells(m, 14 + count, 75, 1)[0]), 0xD9);
    EXPECT_EQ(Attr(m, 42, 13), c.box_attribute);
    EXPECT_EQ(Attr(m, 75, 14), c.box_attribute);
    EXPECT_EQ(Attr(m, 42, 14 + count), c.box_attribute);

    EXPECT_EQ(Cells(m, 23, 1, 4), "---[");
    if (c.screen == &kReleasesMenuScreen) {
      // The first position of its 42 characters reaches column 78: the slide wipes the
      // "]-" that the decorations drew before it.
      EXPECT_EQ(Cells(m, 23, 77, 4), "  --");
      // The slide starts at column 37, so its 42 characters end at 78. Columns 77 and 78 carry the
      // marquee's colour though they look blank, and 79 is the first cell it never reaches.
      EXPECT_EQ(Attr(m, 77, 23), 0x09);
      EXPECT_EQ(Attr(m, 78, 23), 0x09);
      EXPECT_EQ(Attr(m, 79, 23), c.decorations_attribute);
    } else {
      // The other slides end at column 75 or before, so the right-hand decoration survives whole.
      EXPECT_EQ(Cells(m, 23, 77, 4), "]---");
    }
    if (c.decorations_attribute >= 0) {
      for (int col : {1, 4, 80}) EXPECT_EQ(Attr(m, col, 23), c.decorations_attribute) << col;
    } else {
      // Row 23, column 1 of the backdrop's own bytes: the main menu draws no decorations in a
      // colour of its own.
      EXPECT_EQ(Attr(m, 1, 23), MainBackdrop[(22 * 80) * 2 + 1]);
    }
    // The compared text includes the marquee's closing blank.
    EXPECT_EQ(Cells(m, 23, c.marquee_first, static_cast<int>(c.marquee.size())), c.marquee);
    EXPECT_EQ(Attr(m, c.marquee_first, 23), 0x09);
    EXPECT_EQ(Cells(m, 15, 1, 25), "You have run Quorvalen 7 ");
    EXPECT_FALSE(m.cursor_visible());
  }
}

TEST(MenuScreens, AreaScreensKeepTheClearOnRow11) {
  for (const ScreenCase& c : Cases()) {
    // The main backdrop reaches beyond row 11 and would cover these cells.
    if (c.screen->backdrop != Backdrop::kArea) continue;
    SCOPED_TRACE(std::string(c.screen->name));
    Settings settings;
    HeadlessHost host(settings);
    Pc pc(host, settings.machine);
    MagazineState state(pc);
    BuildAndWait(pc, state, *c.screen);
    for (int col = 53; col <= 80; ++col) {
      EXPECT_EQ(Cells(pc.machine, 11, col, 1), " ");
      EXPECT_EQ(Attr(pc.machine, col, 11), 0x07) << col;  // the colour the screen was cleared in
    }
  }
}

TEST(MenuScreens, Row24IsClearedAfterTheMenu) {
  for (const ScreenCase& c : Cases()) {
    SCOPED_TRACE(std::string(c.screen->name));
    Settings settings;
    HeadlessHost host(settings);
    Pc pc(host, settings.machine);
    MagazineState state(pc);
    // Escape, queued before the call, makes the menu return 0 where an empty queue would end in
    // ProgramExit.
    pc.machine.PushKey({27, 0x01});
    pc.console.attribute = 0x07;
    EXPECT_EQ(ShowMenuScreen(state, *c.screen), 0);
    // Row 24 blank, in the grey the menu left, and the cursor at its start.
    for (int col = 1; col <= 80; ++col) {
      EXPECT_EQ(Cells(pc.machine, 24, col, 1), " ") << col;
      EXPECT_EQ(Attr(pc.machine, col, 24), 0x07) << col;
    }
    EXPECT_EQ(pc.console.WhereY(), 24);
    EXPECT_EQ(pc.console.WhereX(), 1);
  }
}

}  // namespace
}  // namespace qv
