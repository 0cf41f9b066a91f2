// Screen furniture: the backdrop copy, the status panel's rows and colours, and the
// marquee's positions step by step.
#include "shell/screen_furniture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/headless_host.h"
#include "platform/pc.h"
#include "shell/backdrops.h"
#include "shell/menus.h"
#include "shell/shell_state.h"
#include "support/fake_host.h"

namespace qv {
namespace {

// Gives the full 80 characters, blanks included, so comparisons are exact. Colours are left out
// and need Attr.
std::string RowText(const Machine& m, int row) {
  std::string s;
  for (int col = 1; col <= 80; ++col) s += static_cast<char>(m.text[((row - 1) * 80 + col - 1) * 2]);
  return s;
}
uint8_t Attr(const Machine& m, int col, int row) { return m.text[((row - 1) * 80 + col - 1) * 2 + 1]; }

// A host with a virtual clock that notes what row 23 shows each time the program
// waits: the marquee as the eye would see it between two steps.
struct MarqueeWatchHost : test::FakeHost {
  MarqueeWatchHost() {
    // The callback holds `this`, so a host must stay where it was constructed: a copy would go on
    // writing to the first one's list.
    on_sleep = [this](Machine& m) {
      std::string row = RowText(m, 23);
      // Waits that find the row unchanged add nothing, so the list counts positions and not waits.
      // The comparison is with the last entry alone, so a row that came back later would be noted
      // again.
      if (seen.empty() || seen.back() != row) seen.push_back(row);
    };
  }
  std::vector<std::string> seen;
};

// A text memory filled with a recognisable backdrop: 'x' on 08h everywhere.
void FillWithX(Machine& m) {
  // 08h is neither a panel colour (03h, 0Bh) nor the marquee's (09h), so a cell that was written
  // stands out by its colour even where its character is blank.
  for (size_t i = 0; i < kTextBufferBytes; i += 2) {
    m.text[i] = 'x';
    m.text[i + 1] = 0x08;
  }
}

class FurnitureTest : public ::testing::Test {
 protected:
  // Members are initialised in the order they are declared below, and each is built from earlier
  // ones. Moving a field would hand a constructor an object that does not exist yet.
  FurnitureTest() : host(settings), pc(host, settings.machine), state(pc) {}
  Settings settings;
  HeadlessHost host;
  Pc pc;
  MagazineState state;
};

TEST_F(FurnitureTest, PanelRowsAndColours) {
  struct Case {
    uint8_t runs;
    const char* first_line;
  };
  // Both ends of the one-byte counter, and 1, which gets no singular form. One digit and three
  // digits also show that " times" moves along with the number.
  const Case cases[] = {{0, "You have run Quorvalen 0 times"},
                        {1, "You have run Quorvalen 1 times"},
                        {255, "You have run Quorvalen 255 times"}};
  for (const Case& c : cases) {
    // Filled again for each case, so the text of the case before cannot pass for an untouched
    // backdrop.
    FillWithX(pc.machine);
    state.RunCount = c.runs;
    state.MusicTitle = "Smash! (c) Driftglass";
    state.FreeMemory = 412345;
    // Yellow on black, a foreground the panel must replace with its own two colours.
    pc.console.attribute = 0x0E;
    DrawStatusPanel(state);

    const Machine& m = pc.machine;
    const std::string lines[] = {c.first_line, "Music: Smash! (c) Driftglass", "Memory free: 412345 bytes",
                                 "Quorvalen Issue #2 01/01/1997"};
    for (int i = 0; i < 4; ++i) {
      const std::string row = RowText(m, 15 + i);
      EXPECT_EQ(row.substr(0, lines[i].size()), lines[i]);
      // Only the written characters change: the rest keeps the backdrop.
      EXPECT_EQ(row.substr(lines[i].size()), std::string(80 - lines[i].size(), 'x')) << "row " << 15 + i;
    }
    // Rows 19 and 21 are passed over without being blanked; between them, row 20 takes 30
    // characters.
    EXPECT_EQ(RowText(m, 19), std::string(80, 'x'));
    EXPECT_EQ(RowText(m, 20).substr(0, 30), "Coded by Pell Ashgrove in 1997");
    EXPECT_EQ(RowText(m, 20).substr(30), std::string(50, 'x'));
    EXPECT_EQ(RowText(m, 21), std::string(80, 'x'));

    // Labels in cyan, values in light cyan.
    const int value_end = 23 + static_cast<int>(std::to_string(c.runs).size());
    for (int col = 1; col <= 23; ++col) EXPECT_EQ(Attr(m, col, 15), 0x03) << col;
    for (int col = 24; col <= value_end; ++col) EXPECT_EQ(Attr(m, col, 15), 0x0B) << col;
    for (int col = value_end + 1; col <= value_end + 6; ++col) EXPECT_EQ(Attr(m, col, 15), 0x03) << col;
    for (int col = 1; col <= 7; ++col) EXPECT_EQ(Attr(m, col, 16), 0x03);
    for (int col = 8; col <= 28; ++col) EXPECT_EQ(Attr(m, col, 16), 0x0B);
    for (int col = 1; col <= 13; ++col) EXPECT_EQ(Attr(m, col, 17), 0x03);
    for (int col = 14; col <= 19; ++col) EXPECT_EQ(Attr(m, col, 17), 0x0B);
    for (int col = 20; col <= 25; ++col) EXPECT_EQ(Attr(m, col, 17), 0x03);
    for (int col = 1; col <= 29; ++col) EXPECT_EQ(Attr(m, col, 18), 0x03);
    for (int col = 1; col <= 30; ++col) EXPECT_EQ(Attr(m, col, 20), 0x03);

    // The panel hands back the console in the label colour, with the cursor at the start of the
    // row below its last line.
    EXPECT_EQ(pc.console.attribute, 0x03);
    EXPECT_EQ(pc.console.WhereX(), 1);
    EXPECT_EQ(pc.console.WhereY(), 21);
  }
}

// The high four bits of the attribute are the background and must survive: 1Fh becomes 13h for
// labels and 1Bh for values. Column 24 holds the first digit of the run count.
TEST_F(FurnitureTest, PanelKeepsTheBackground) {
  pc.console.attribute = 0x1F;  // white on blue
  DrawStatusPanel(state);
  EXPECT_EQ(Attr(pc.machine, 1, 15), 0x13);
  EXPECT_EQ(Attr(pc.machine, 24, 15), 0x1B);
  EXPECT_EQ(pc.console.attribute, 0x13);
}

TEST_F(FurnitureTest, AreaBackdropLeavesTheRestOfRow11Alone) {
  FillWithX(pc.machine);
  PaintBackdrop(pc, AreaBackdrop.data(), AreaBackdrop.size());
  const Machine& m = pc.machine;
  for (size_t i = 0; i < AreaBackdrop.size(); ++i) ASSERT_EQ(m.text[i], AreaBackdrop[i]) << i;
  // Index 52 is column 53, which starts at byte (10 * 80 + 52) * 2 = 1704. A copy rounded up to
  // whole rows would wipe the x's from there on.
  EXPECT_EQ(RowText(m, 11).substr(52), std::string(28, 'x'));
  for (int col = 53; col <= 80; ++col) EXPECT_EQ(Attr(m, col, 11), 0x08);
  for (int row = 12; row <= 25; ++row) EXPECT_EQ(RowText(m, row), std::string(80, 'x')) << row;
}

TEST_F(FurnitureTest, BackdropKeepsCursorAndColour) {
  // A colour and a position unlike those of a fresh console, so a copy that went through the
  // console's own output would show up here.
  pc.console.attribute = 0x4E;
  pc.console.GotoXY(7, 9);
  PaintBackdrop(pc, MainBackdrop);
  EXPECT_EQ(pc.console.attribute, 0x4E);
  EXPECT_EQ(pc.console.WhereX(), 7);
  EXPECT_EQ(pc.console.WhereY(), 9);
  for (size_t i = 0; i < MainBackdrop.size(); ++i) ASSERT_EQ(pc.machine.text[i], MainBackdrop[i]) << i;
}

// `steps` counts the positions the text is shown at, the first included. The final columns are
// both inclusive and count the text's closing blank.
struct SlideCase {
  const MenuScreen* screen;
  int steps;
  int final_first, final_last;
};

TEST(Marquee, SlidesOfTheMenus) {
  const SlideCase cases[] = {
      {&kMainMenuScreen, 21, 24, 55},    {&kArticlesMenuScreen, 13, 21, 63}, {&kLibraryMenuScreen, 15, 20, 60},
      {&kReviewsMenuScreen, 16, 26, 57}, {&kReleasesMenuScreen, 16, 22, 63},
  };
  for (const SlideCase& c : cases) {
    SCOPED_TRACE(std::string(c.screen->name));
    Settings settings;
    MarqueeWatchHost host;
    Pc pc(host, settings.machine);
    MagazineState state(pc);
    FillWithX(pc.machine);
    // Blanks the characters of row 23 but leaves their colour at 08h, so a later 09h proves that
    // the slide wrote the cell.
    for (int col = 1; col <= 80; ++col) pc.machine.text[(22 * 80 + col - 1) * 2] = ' ';
    // The slide takes its text, start and stop from the state, so they are filled in by hand from
    // the menu's table.
    state.MarqueeText = LenString(c.screen->marquee_text);
    state.MarqueeColumn = c.screen->marquee_column;
    state.MarqueeStop = c.screen->marquee_stop;
    const int length = static_cast<int>(c.screen->marquee_text.size());
    // Checks the table against the text before the slide runs; for the main menu 55 - 24 + 1 = 32.
    ASSERT_EQ(c.final_last - c.final_first + 1, length);

    SlideMarquee(state);
    // One more wait makes the host note the last position. If the slide has already waited there,
    // the row is unchanged and is not counted twice.
    host.sleep_until(pc.machine, 0);  // the final screen

    // Row 23 as seen between the steps: blank before the first write, then the text at
    // the start column, one column further left each step, and nothing trailing.
    ASSERT_EQ(static_cast<int>(host.seen.size()), 1 + c.steps);
    EXPECT_EQ(host.seen[0], std::string(80, ' '));
    const std::string text(c.screen->marquee_text);
    for (int step = 1; step <= c.steps; ++step) {
      // The main menu starts at column 44, so step 1 is at 44 and step 21 at 44 - 20 = 24, its
      // stop.
      const int first = c.screen->marquee_column - (step - 1);
      std::string want(80, ' ');
      // The replacement is as long as what it replaces, so the row stays 80 wide and a letter left
      // behind on the right would fail the comparison.
      want.replace(first - 1, text.size(), text);
      EXPECT_EQ(host.seen[step], want) << "step " << step;
    }
    EXPECT_EQ(host.seen.back().find_first_not_of(' '), static_cast<size_t>(c.final_first - 1));
    // The slide counts the column down in the state itself, so a second slide needs it set again.
    EXPECT_EQ(state.MarqueeColumn, state.MarqueeStop);
    for (int col = c.final_first; col <= c.final_last; ++col) EXPECT_EQ(Attr(pc.machine, col, 23), 0x09) << col;
    // Looks at the foreground bits alone.
    EXPECT_EQ(pc.console.attribute & 0x0F, 9);
    EXPECT_EQ(pc.console.WhereX(), c.final_last + 1);
    EXPECT_EQ(pc.console.WhereY(), 23);
    // Nothing written outside row 23.
    EXPECT_EQ(RowText(pc.machine, 22), std::string(80, 'x'));
    EXPECT_EQ(RowText(pc.machine, 24), std::string(80, 'x'));
  }
}

TEST(Marquee, TextLengthsOfTheMenus) {
  const std::pair<const MenuScreen*, size_t> lengths[] = {{&kMainMenuScreen, 32},
                                                          {&kArticlesMenuScreen, 43},
                                                          {&kLibraryMenuScreen, 41},
                                                          {&kReviewsMenuScreen, 32},
                                                          {&kReleasesMenuScreen, 42}};
  for (auto [screen, length] : lengths) {
    EXPECT_EQ(screen->marquee_text.size(), length) << screen->name;
    // Each position lies one column left of the one before, so the closing blank lands on the last
    // letter of the previous position and erases it. Without it the slide would leave a trail of
    // that letter.
    EXPECT_EQ(screen->marquee_text.back(), ' ') << screen->name;
  }
}

}  // namespace
}  // namespace qv
