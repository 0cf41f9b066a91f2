// The emulated display as terminal cells, and the bytes that redraw what changed.
#include "host/terminal/terminal_screen.h"

#include <gtest/gtest.h>

#include <string>

#include "host/headless_host.h"
#include "platform/machine.h"

namespace qv {
namespace {

struct ScreenFixture : ::testing::Test {
  ScreenFixture() : host(settings), m(host, settings.machine) {}
  void Put(int row, int col, uint8_t ch, uint8_t attr) {
    m.text[(row * 80 + col) * 2] = ch;
    m.text[(row * 80 + col) * 2 + 1] = attr;
  }
  const TerminalCell& At(int row, int col) const { return grid.cells[static_cast<size_t>(row) * grid.cols + col]; }
  std::string GridRow(int row) const {
    std::string s;
    for (int c = 0; c < grid.cols; ++c) s += static_cast<char>(At(row, c).ch < 0x80 ? At(row, c).ch : '?');
    return s;
  }
  Settings settings;
  HeadlessHost host;
  Machine m;
  TerminalGrid grid;
};

TEST_F(ScreenFixture, TextCellsCarryTheGlyphAndTheVgaColoursOfTheirAttribute) {
  Put(0, 0, 'A', 0x1E);   // yellow on blue
  Put(0, 1, 0x01, 0xCF);  // blinking white on red, the smiling face glyph
  ComposeGrid(m, 80, 25, grid);
  EXPECT_EQ(At(0, 0).ch, U'A');
  EXPECT_EQ(At(0, 0).fg, 0xFFFF55u);
  EXPECT_EQ(At(0, 0).bg, 0x0000AAu);
  EXPECT_FALSE(At(0, 0).blink);
  EXPECT_EQ(At(0, 1).ch, U'\u263A');
  EXPECT_EQ(At(0, 1).fg, 0xFFFFFFu);
  EXPECT_EQ(At(0, 1).bg, 0xAA0000u);  // bit 7 is blink, not a bright background
  EXPECT_TRUE(At(0, 1).blink);
  // Colour 6 is brown on the VGA, through its own DAC entry.
  Put(0, 2, 'x', 0x06);
  ComposeGrid(m, 80, 25, grid);
  EXPECT_EQ(At(0, 2).fg, 0xAA5500u);
}

TEST_F(ScreenFixture, TheDisplayStartAndPresetRowScanChooseTheRowsShown) {
  for (int r = 0; r < 30; ++r) Put(r, 0, static_cast<uint8_t>('a' + r % 26), 0x07);
  struct {
    uint16_t start;
    uint8_t preset;
    char top;
  } cases[] = {{0, 0, 'a'}, {80, 0, 'b'}, {80, 7, 'b'}, {80, 8, 'c'}, {160, 15, 'd'}};
  for (const auto& c : cases) {
    m.crtc[0x0C] = static_cast<uint8_t>(c.start >> 8);
    m.crtc[0x0D] = static_cast<uint8_t>(c.start & 0xFF);
    m.crtc[0x08] = c.preset;
    ComposeGrid(m, 80, 25, grid);
    EXPECT_EQ(static_cast<char>(At(0, 0).ch), c.top) << "start " << c.start << " preset " << int(c.preset);
  }
}

TEST_F(ScreenFixture, TheScreenIsCentredInALargerTerminalAndAtTheTopLeftInAnExactOne) {
  Put(0, 0, 'Q', 0x07);
  ComposeGrid(m, 80, 25, grid);
  EXPECT_EQ(At(0, 0).ch, U'Q');
  ComposeGrid(m, 100, 31, grid);
  EXPECT_EQ(At(3, 10).ch, U'Q');
  EXPECT_EQ(At(0, 0), TerminalCell{});
  EXPECT_EQ(At(0, 0).bg, 0u);
}

TEST_F(ScreenFixture, ASmallerTerminalShowsAMessageInstead) {
  Put(0, 0, 'Q', 0x07);
  m.BiosSetCursorPosition(0, 0);
  struct {
    int cols, rows;
    const char* size;  // as the message gives it; null: the screen shows
  } cases[] = {{79, 25, "79 x 25"}, {80, 23, "80 x 23"}, {40, 12, "40 x 12"}, {80, 24, nullptr}, {81, 24, nullptr}};
  for (const auto& c : cases) {
    ComposeGrid(m, c.cols, c.rows, grid);
    std::string all;  // the rows' words, one blank between them
    for (int r = 0; r < grid.rows; ++r)
      for (char ch : GridRow(r) + " ")
        if (ch != ' ' || (!all.empty() && all.back() != ' ')) all += ch;
    if (c.size) {
      EXPECT_NE(all.find("at least 80 x 24"), std::string::npos) << all;
      EXPECT_NE(all.find(c.size), std::string::npos) << all;
      EXPECT_NE(all.find("Keys wait until then"), std::string::npos) << all;
      EXPECT_EQ(grid.cursor_row, -1);
    } else {
      EXPECT_EQ(all.find("at least"), std::string::npos) << c.cols << "x" << c.rows;
      EXPECT_EQ(At(0, 0).ch, U'Q') << c.cols << "x" << c.rows;
    }
    EXPECT_EQ(TextFits(c.cols, c.rows), c.size == nullptr) << c.cols << "x" << c.rows;
  }
}

TEST_F(ScreenFixture, ATerminalOf24RowsShowsTheViewsRowsAndTheCursorOnlyAmongThem) {
  for (int r = 0; r < 26; ++r) Put(r, 0, static_cast<uint8_t>('a' + r), 0x07);
  m.BiosSetCursorPosition(24, 5);
  ComposeGrid(m, 80, 24, grid, 1);  // rows 2 to 25
  EXPECT_EQ(grid.rows, 24);
  EXPECT_EQ(At(0, 0).ch, U'b');
  EXPECT_EQ(At(23, 0).ch, U'y');
  EXPECT_EQ(grid.cursor_row, 23);
  EXPECT_EQ(grid.cursor_col, 5);
  ComposeGrid(m, 80, 24, grid, 0);  // rows 1 to 24: the cursor's row is not among them
  EXPECT_EQ(At(0, 0).ch, U'a');
  EXPECT_EQ(At(23, 0).ch, U'x');
  EXPECT_EQ(grid.cursor_row, -1);
  // Scrolled by the reader: the view's rows count from the first row the display shows.
  m.crtc[0x0D] = 80;
  ComposeGrid(m, 80, 24, grid, 1);
  EXPECT_EQ(At(0, 0).ch, U'c');
  EXPECT_EQ(At(23, 0).ch, U'z');
  // 25 rows or more: all 25, whatever the view says; a wider terminal centres them.
  m.crtc[0x0D] = 0;
  ComposeGrid(m, 80, 25, grid, 1);
  EXPECT_EQ(At(0, 0).ch, U'a');
  EXPECT_EQ(At(24, 0).ch, U'y');
  ComposeGrid(m, 100, 24, grid, 1);
  EXPECT_EQ(At(0, 10).ch, U'b');
}

TEST_F(ScreenFixture, TheCursorStandsWhereTheCrtcHasItUnlessItIsSwitchedOff) {
  m.BiosSetCursorPosition(3, 7);
  ComposeGrid(m, 80, 25, grid);
  EXPECT_EQ(grid.cursor_row, 3);
  EXPECT_EQ(grid.cursor_col, 7);
  m.crtc[0x0C] = 0;
  m.crtc[0x0D] = 80;  // scrolled down a row: the cursor moves up with the text
  ComposeGrid(m, 80, 25, grid);
  EXPECT_EQ(grid.cursor_row, 2);
  m.crtc[0x0A] |= 0x20;  // cursor off
  ComposeGrid(m, 80, 25, grid);
  EXPECT_EQ(grid.cursor_row, -1);
}

TEST_F(ScreenFixture, Mode13hIsDrawnInHalfBlocksOfTheUpperAndLowerPixel) {
  m.BiosSetMode(0x13);
  // Top half of the picture colour 4 (red), bottom half colour 1 (blue): in an 80x25
  // terminal the picture is 66 cells wide and 24 high, so every cell is one of them.
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) m.graphics[y * 320 + x] = y < 100 ? 4 : 1;
  ComposeGrid(m, 80, 25, grid);
  int w = 0;
  for (int c = 0; c < 80; ++c) w += At(12, c).ch == U'\u2580';
  EXPECT_EQ(w, 66);
  const TerminalCell& top = At(1, 40);
  EXPECT_EQ(top.ch, U'\u2580');
  EXPECT_EQ(top.fg, 0xAA0000u);
  EXPECT_EQ(top.bg, 0xAA0000u);
  const TerminalCell& bottom = At(23, 40);
  EXPECT_EQ(bottom.fg, 0x0000AAu);
  EXPECT_EQ(bottom.bg, 0x0000AAu);
}

TEST_F(ScreenFixture, OnlyChangedCellsAreRedrawn) {
  TerminalScreen screen(ColourDepth::kTrue);
  Put(0, 0, 'A', 0x07);
  ComposeGrid(m, 80, 25, grid);
  std::string first = screen.Update(grid);
  EXPECT_NE(first.find("\x1b[2J"), std::string::npos);
  EXPECT_EQ(screen.Update(grid), "");  // nothing changed: nothing written
  Put(4, 9, 'Z', 0x1E);
  ComposeGrid(m, 80, 25, grid);
  std::string next = screen.Update(grid);
  EXPECT_EQ(next.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(next.find("\x1b[5;10H"), std::string::npos);
  EXPECT_NE(next.find("\x1b[0;38;2;255;255;85;48;2;0;0;170mZ"), std::string::npos);
  EXPECT_LT(next.size(), 80u);
  screen.Invalidate();
  EXPECT_NE(screen.Update(grid).find("\x1b[2J"), std::string::npos);
}

TEST(TerminalColours, EachDepthHasItsOwnForm) {
  EXPECT_EQ(SgrColour(0xFFFF55, false, ColourDepth::kTrue), ";38;2;255;255;85");
  EXPECT_EQ(SgrColour(0x0000AA, true, ColourDepth::k256), ";48;5;19");    // cube 0,0,175
  EXPECT_EQ(SgrColour(0x555555, false, ColourDepth::k256), ";38;5;240");  // grey 88
  EXPECT_EQ(SgrColour(0xFFFF55, false, ColourDepth::k16), ";93");
  EXPECT_EQ(SgrColour(0x0000AA, true, ColourDepth::k16), ";44");
  EXPECT_EQ(SgrColour(0xAA5500, false, ColourDepth::k16), ";33");
}

TEST(TerminalColours, DepthFromTheEnvironment) {
  EXPECT_EQ(DetectColourDepth("truecolor", "xterm"), ColourDepth::kTrue);
  EXPECT_EQ(DetectColourDepth("24bit", nullptr), ColourDepth::kTrue);
  EXPECT_EQ(DetectColourDepth(nullptr, "xterm-256color"), ColourDepth::k256);
  EXPECT_EQ(DetectColourDepth("", "tmux-256color"), ColourDepth::k256);
  EXPECT_EQ(DetectColourDepth(nullptr, "vt100"), ColourDepth::k16);
}

}  // namespace
}  // namespace qv
