// The 24-row view of the 25-row text screen: which rows a terminal of 24 rows shows, on
// still screens (the cursor, a blank edge row, a change at one edge) and while the reader
// glides, bounces and jumps.
#include "host/terminal/terminal_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/headless_host.h"
#include "platform/machine.h"

namespace qv {
namespace {

struct StillCase {
  const char* name;
  int before;  // the view's first row so far
  ViewFacts facts;
  int first_row;
};

class StillScreens : public testing::TestWithParam<StillCase> {};

TEST_P(StillScreens, ShowTheRowsThatMatter) {
  const StillCase& c = GetParam();
  TerminalView view;
  if (c.before == 1) {
    ViewFacts bottom;
    bottom.cursor_row = 24;
    ASSERT_EQ(view.Follow(bottom), 1);
  }
  EXPECT_EQ(view.Follow(c.facts), c.first_row);
}

ViewFacts Facts(int cursor, bool top_blank, bool bottom_blank, bool top_changed, bool bottom_changed) {
  ViewFacts f;
  f.cursor_row = cursor;
  f.top_blank = top_blank;
  f.bottom_blank = bottom_blank;
  f.top_changed = top_changed;
  f.bottom_changed = bottom_changed;
  return f;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StillScreens,
    testing::Values(
        // A menu screen: artwork on row 1, nothing on row 25.
        StillCase{"menu_with_a_blank_last_row", 1, Facts(-1, false, true, true, false), 0},
        // The console writing at the bottom of the screen, the rows above scrolling up.
        StillCase{"cursor_on_the_last_row", 0, Facts(24, false, false, true, true), 1},
        StillCase{"cursor_on_the_first_row", 1, Facts(0, false, true, false, false), 0},
        StillCase{"cursor_on_the_last_row_even_if_it_is_blank", 0, Facts(24, false, true, false, false), 1},
        StillCase{"cursor_between_follows_the_blank_row", 0, Facts(12, true, false, false, false), 1},
        // Both edges drawn (the set-up screen): a new screen starts at the top.
        StillCase{"new_full_screen", 1, Facts(-1, false, false, true, true), 0},
        // A light bar or a line changing on one edge only.
        StillCase{"change_on_the_last_row", 0, Facts(-1, false, false, false, true), 1},
        StillCase{"change_on_the_first_row", 1, Facts(-1, false, false, true, false), 0},
        // Nothing at the edges changes (the light bar moves in the middle): the view stays.
        StillCase{"change_in_the_middle_keeps_the_bottom", 1, Facts(-1, false, false, false, false), 1},
        StillCase{"change_in_the_middle_keeps_the_top", 0, Facts(-1, false, false, false, false), 0},
        StillCase{"both_edges_blank_keep_the_view", 1, Facts(-1, true, true, false, false), 1}),
    [](const testing::TestParamInfo<StillCase>& i) { return std::string(i.param.name); });

// The reader's scroll position frame by frame (in scan lines), and the first row the view
// shows after each.
struct Glide {
  std::vector<int> positions;
  std::vector<int> first_rows;
};

std::vector<int> Follow(TerminalView& view, const std::vector<int>& positions) {
  std::vector<int> out;
  for (int p : positions) {
    ViewFacts f;
    f.scroll_lines = p;
    f.top_changed = f.bottom_changed = true;  // the rows move: both edges change, the cursor is off
    out.push_back(view.Follow(f));
  }
  return out;
}

TEST(ReaderView, GoingDownShowsTheLowerRowsGoingUpTheUpperAndBouncesDoNotTurnIt) {
  TerminalView view;
  // Down once from the top: the page moves 4, 8, ... and settles at 30; the view turns
  // down once the page has moved a row.
  EXPECT_EQ(Follow(view, {4, 8, 12, 15, 18, 21, 23, 25, 27, 28, 29, 30, 30}),
            (std::vector<int>{0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1}));
  // End: the bottom (rows 46 to 70 of a 70-row page), then PgDn there: clamped, bounced
  // back up and settled at 708. The page's last row stays in view.
  EXPECT_EQ(Follow(view, {720, 720, 717, 715, 713, 711, 710, 709, 708, 708}),
            (std::vector<int>{1, 1, 1, 1, 1, 1, 1, 1, 1, 1}));
  // Up from there: the view turns up once the page stands a row above the furthest it
  // went down (the bounce counts).
  EXPECT_EQ(Follow(view, {706, 705, 704, 700}), (std::vector<int>{1, 1, 0, 0}));
  // End again, a jump down: the lower rows at once.
  EXPECT_EQ(Follow(view, {720}), (std::vector<int>{1}));
  // Home: the top of the page, its first row in view; PgUp at the top bounces the page
  // down to rest at 15, less than a row: still the top.
  EXPECT_EQ(Follow(view, {0, 0, 3, 6, 9, 11, 13, 14, 15, 15}), (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(ReaderView, LeavingThePageGivesTheNextScreenItsTopRow) {
  TerminalView view;
  Follow(view, {16, 32, 48});  // down: the lower rows
  ViewFacts menu;              // back on a menu: display start 0, both edges drawn and changed
  menu.top_changed = menu.bottom_changed = true;
  EXPECT_EQ(view.Follow(menu), 0);
}

struct LookFixture : testing::Test {
  LookFixture() : host(settings), m(host, settings.machine) {
    for (int i = 0; i < kTextRows * kTextColumns; ++i) Put(i / kTextColumns, i % kTextColumns, ' ', 0x07);
  }
  void Put(int row, int col, uint8_t ch, uint8_t attr) {
    m.text[(row * 80 + col) * 2] = ch;
    m.text[(row * 80 + col) * 2 + 1] = attr;
  }
  void Scroll(int lines) {
    int start = lines / 16 * 80;
    m.crtc[0x0C] = static_cast<uint8_t>(start >> 8);
    m.crtc[0x0D] = static_cast<uint8_t>(start & 0xFF);
    m.crtc[0x08] = static_cast<uint8_t>(lines % 16);
  }
  Settings settings;
  HeadlessHost host;
  Machine m;
  TerminalView view;
};

TEST_F(LookFixture, SeesTheScrollTheCursorBlankRowsAndChangesAtTheEdges) {
  m.crtc[0x0A] |= 0x20;  // no cursor
  for (int c = 0; c < 80; ++c) Put(0, c, 0xDB, 0x0B);
  for (int c = 0; c < 80; ++c) Put(24, c, c < 40 ? ' ' : 0x00, 0x07);  // blank in two ways
  ViewFacts f = view.Look(m);
  EXPECT_EQ(f.scroll_lines, 0);
  EXPECT_EQ(f.cursor_row, -1);
  EXPECT_FALSE(f.top_blank);
  EXPECT_TRUE(f.bottom_blank);
  EXPECT_FALSE(f.top_changed);  // nothing to compare with yet
  EXPECT_EQ(view.Follow(f), 0);

  // Blanks on two backgrounds are a drawn row: a bar half blue, half black.
  for (int c = 0; c < 40; ++c) Put(24, c, ' ', 0x17);
  f = view.Look(m);
  EXPECT_FALSE(f.bottom_blank);
  EXPECT_TRUE(f.bottom_changed);
  EXPECT_FALSE(f.top_changed);
  EXPECT_EQ(view.Follow(f), 1);

  // The cursor, switched on, two rows below the first visible one.
  m.crtc[0x0A] = 6;
  m.crtc[0x0B] = 7;
  m.BiosSetCursorPosition(5, 3);
  Scroll(3 * 16);
  f = view.Look(m);
  EXPECT_EQ(f.scroll_lines, 48);
  EXPECT_EQ(f.cursor_row, 2);
  // Half a row further the display shows from the next row on, as the terminal draws it.
  Scroll(3 * 16 + 8);
  EXPECT_EQ(view.Look(m).cursor_row, 1);
}

}  // namespace
}  // namespace qv
