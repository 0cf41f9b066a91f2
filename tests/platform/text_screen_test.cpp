#include "text/text_screen.h"

#include <gtest/gtest.h>

#include "support/test_pc.h"

namespace qv {
namespace {

// The top bit keeps every byte from being zero, so a loaded line can't be mistaken for a blank
// one. Values repeat only after 127 bytes, so a glyph shifted by a line or by one character shows
// up.
std::string Pattern(size_t n) {
  std::string s(n, 0);
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(0x80 | (i * 7 % 127));
  return s;
}

TEST(TextScreen, AWholeFontFileLoadsEveryGlyphOverTheStandardBottomLines) {
  test::TestPc t;
  // 256 characters of 14 lines.
  std::string font = Pattern(3584);
  test::WriteFile(t.dir + "/QV-02.002", font);
  TextScreen screen(t.pc);
  screen.ResetTextScreen();
  const auto& cg = t.pc.machine.char_gen;
  const auto& std16 = Machine::StandardFont();
  for (int c = 0; c < 256; ++c) {
    for (int y = 0; y < 14; ++y) ASSERT_EQ(cg[c * 32 + y], uint8_t(font[c * 14 + y])) << c;
    for (int y = 14; y < 16; ++y) ASSERT_EQ(cg[c * 32 + y], std16[c * 16 + y]) << c;
  }
}

TEST(TextScreen, AShortFontFileLeavesTheRestAsTheBufferHeldIt) {
  test::TestPc t;
  std::string font = Pattern(2000);
  test::WriteFile(t.dir + "/qv-02.002", font);
  TextScreen screen(t.pc);
  screen.ResetTextScreen();
  const auto& cg = t.pc.machine.char_gen;
  // 2000 bytes: characters 0 to 141 whole, 142 in part (its first 12 lines).
  EXPECT_EQ(cg[141 * 32 + 13], uint8_t(font[141 * 14 + 13]));
  EXPECT_EQ(cg[142 * 32 + 11], uint8_t(font[142 * 14 + 11]));
  // Byte 2000 of the font would go here, the first one the file lacks.
  EXPECT_EQ(cg[142 * 32 + 12], 0);
  EXPECT_EQ(cg[200 * 32 + 3], 0);  // blank at the first load
}

TEST(TextScreen, TheStandardFontIsBackAfterAModeSetAndTheCursorToo) {
  test::TestPc t;
  test::WriteFile(t.dir + "/QV-02.002", Pattern(3584));
  TextScreen screen(t.pc);
  screen.ResetTextScreen();
  screen.HideCursor();
  EXPECT_FALSE(t.pc.machine.cursor_visible());
  screen.SetVideoMode(3);
  EXPECT_TRUE(t.pc.machine.cursor_visible());
  EXPECT_EQ(t.pc.machine.char_gen['A' * 32 + 5], Machine::StandardFont()['A' * 16 + 5]);
  // The standard shape is the underline at the bottom of the 16-line cell.
  EXPECT_EQ(t.pc.machine.crtc[0x0A], 13);
  EXPECT_EQ(t.pc.machine.crtc[0x0B], 14);
  screen.ShowCursor();
  EXPECT_EQ(t.pc.machine.crtc[0x0A], 13);
}

TEST(TextScreen, FontFileFailuresStopTheProgram) {
  test::TestPc t;
  TextScreen screen(t.pc);
  EXPECT_EQ(t.Run([&] { screen.ResetTextScreen(); }), 2);
  test::WriteFile(t.dir + "/QV-02.002", Pattern(100));
  chmod((t.dir + "/QV-02.002").c_str(), 0444);
  // A short file loads, as shown above, so the 5 (access denied) comes from the read-only mode.
  EXPECT_EQ(t.Run([&] { screen.LoadFont("QV-02.002", 14); }), 5);
}

}  // namespace
}  // namespace qv
