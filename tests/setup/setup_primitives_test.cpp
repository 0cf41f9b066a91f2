#include "setup/setup_primitives.h"

#include <gtest/gtest.h>

#include <cstring>

#include "setup_fixture.h"

namespace qv::setup_test {
namespace {

using Buffer = std::array<uint8_t, kTextBufferBytes>;

// The buffer filled with a pattern that no primitive writes.
void Poison(Pc& pc) { pc.machine.text.fill(0xEE); }

// How many cells differ between two buffers.
int ChangedCells(const Buffer& a, const Buffer& b) {
  int n = 0;
  for (size_t i = 0; i < a.size(); i += 2) n += (a[i] != b[i] || a[i + 1] != b[i + 1]);
  return n;
}

TEST(FrameConstant, SingleThenDoubleThenTitle) {
  const uint8_t want[12] = {0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3, 0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA};
  EXPECT_EQ(0, std::memcmp(kFramesAndTitle, want, 12));
  EXPECT_EQ(SingleFrame, kFramesAndTitle);
  EXPECT_EQ(DoubleFrame, kFramesAndTitle + 6);
  EXPECT_STREQ(kFramesAndTitle + 12, "Quorvalen #2 Sound Setup");
  EXPECT_EQ(kSetupTitle, kFramesAndTitle + 12);
  EXPECT_EQ(sizeof kFramesAndTitle, 37u);
}

TEST(FillRect, OneCellAndEmptyRanges) {
  SetupPc t;
  Poison(t.pc);
  Buffer before = t.pc.machine.text;
  FillRect(t.pc, 5, 7, 5, 7, 'x', 0x1E);
  EXPECT_EQ(ChangedCells(before, t.pc.machine.text), 1);
  EXPECT_EQ(t.Char(5, 7), 'x');
  EXPECT_EQ(t.Attr(5, 7), 0x1E);

  before = t.pc.machine.text;
  FillRect(t.pc, 5, 7, 4, 7, 'y', 0x1E);   // x2 = x1 - 1
  FillRect(t.pc, 5, 7, 10, 6, 'y', 0x1E);  // y2 < y1
  EXPECT_EQ(ChangedCells(before, t.pc.machine.text), 0);
}

TEST(FillRect, CoversTheRectangleOnly) {
  SetupPc t;
  Poison(t.pc);
  FillRect(t.pc, 2, 3, 6, 4, 0xB2, 0x07);
  for (int y = 0; y < 25; ++y)
    for (int x = 0; x < 80; ++x) {
      bool inside = x >= 2 && x <= 6 && y >= 3 && y <= 4;
      EXPECT_EQ(t.Char(x, y), inside ? 0xB2 : 0xEE) << x << "," << y;
    }
}

TEST(FillRect, NeverWritesOutsideTheTextBuffer) {
  SetupPc t;
  Poison(t.pc);
  // Far beyond the buffer on every side: the cells that fall inside it are set, in
  // memory order, and nothing else is touched.
  FillRect(t.pc, -100, -300, 200, 300, 'z', 0x70);
  for (size_t i = 0; i < kTextBufferBytes; i += 2) ASSERT_EQ(t.pc.machine.text[i], 'z') << i;
  Poison(t.pc);
  Buffer before = t.pc.machine.text;
  FillRect(t.pc, 32767, 32767, 32767, 32767, 'z', 0x70);
  FillRect(t.pc, -32768, -32768, -32768, -32768, 'z', 0x70);
  FillRect(t.pc, 64, 204, 79, 204, 'z', 0x70);  // row 204 holds only columns 0 to 63
  EXPECT_EQ(ChangedCells(before, t.pc.machine.text), 0);
}

TEST(DrawBox, TitleBarWithDoubleFrame) {
  SetupPc t;
  DrawBox(t.pc, 0, 0, 79, 2, DoubleFrame, 0x4F);
  EXPECT_EQ(t.Chars(0, 0, 80), "\xC9" + std::string(78, '\xCD') + "\xBB");
  EXPECT_EQ(t.Chars(0, 1, 80), "\xBA" + std::string(78, ' ') + "\xBA");
  EXPECT_EQ(t.Chars(0, 2, 80), "\xC8" + std::string(78, '\xCD') + "\xBC");
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 80; ++x) EXPECT_EQ(t.Attr(x, y), 0x4F);
  EXPECT_EQ(t.Attr(0, 3), 0x07);
}

TEST(DrawBox, TwoColumnsWideHasNoHorizontalLine) {
  SetupPc t;
  Poison(t.pc);
  Buffer before = t.pc.machine.text;
  DrawBox(t.pc, 10, 5, 11, 8, SingleFrame, 0x1F);
  EXPECT_EQ(t.Chars(10, 5, 2), "\xDA\xBF");
  EXPECT_EQ(t.Chars(10, 6, 2), "\xB3\xB3");
  EXPECT_EQ(t.Chars(10, 7, 2), "\xB3\xB3");
  EXPECT_EQ(t.Chars(10, 8, 2), "\xC0\xD9");
  EXPECT_EQ(ChangedCells(before, t.pc.machine.text), 8);
}

TEST(DrawBox, TwoRowsHighStaysInsideItself) {
  SetupPc t;
  Poison(t.pc);
  Buffer before = t.pc.machine.text;
  DrawBox(t.pc, 10, 5, 14, 6, SingleFrame, 0x1F);
  EXPECT_EQ(t.Chars(10, 5, 5), "\xDA\xC4\xC4\xC4\xBF");
  EXPECT_EQ(t.Chars(10, 6, 5), "\xC0\xC4\xC4\xC4\xD9");
  EXPECT_EQ(ChangedCells(before, t.pc.machine.text), 10);
}

TEST(DrawBox, TooNarrowOrTooLowDrawsNothing) {
  SetupPc t;
  Poison(t.pc);
  Buffer before = t.pc.machine.text;
  DrawBox(t.pc, 10, 5, 10, 9, SingleFrame, 0x1F);  // one column
  DrawBox(t.pc, 10, 5, 20, 5, SingleFrame, 0x1F);  // one row
  DrawBox(t.pc, 20, 9, 10, 5, SingleFrame, 0x1F);  // corners swapped
  EXPECT_EQ(ChangedCells(before, t.pc.machine.text), 0);
}

TEST(DrawBox, ClearsItsInteriorAndGuardsTheBuffer) {
  SetupPc t;
  Poison(t.pc);
  DrawBox(t.pc, 3, 3, 8, 6, SingleFrame, 0x1F);
  EXPECT_EQ(t.Chars(3, 4, 6), "\xB3    \xB3");
  // A box reaching past the end of the buffer writes only the cells inside it.
  DrawBox(t.pc, -5, 200, 90, 260, SingleFrame, 0x1F);
  EXPECT_EQ(t.Char(0, 200), 0xC4);
}

TEST(WriteText, GoesOnInMemoryOrder) {
  SetupPc t;
  WriteText(t.pc, 78, 3, "abcd", 0x4F);
  EXPECT_EQ(t.Chars(78, 3, 2), "ab");
  EXPECT_EQ(t.Chars(0, 4, 2), "cd");
  EXPECT_EQ(t.Attr(1, 4), 0x4F);
  EXPECT_EQ(t.Char(2, 4), ' ');
  WriteText(t.pc, -1, 1, "xy", 0x1F);  // column -1 of row 1 is column 79 of row 0
  EXPECT_EQ(t.Char(79, 0), 'x');
  EXPECT_EQ(t.Char(0, 1), 'y');
}

TEST(WriteText, StopsAtTheEndOfTheBuffer) {
  SetupPc t;
  Poison(t.pc);
  WriteText(t.pc, 62, 204, "abc", 0x1F);  // the last cell is (63, 204)
  EXPECT_EQ(t.pc.machine.text[kTextBufferBytes - 4], 'a');
  EXPECT_EQ(t.pc.machine.text[kTextBufferBytes - 2], 'b');
  Buffer before = t.pc.machine.text;
  WriteText(t.pc, 0, -1, "", 0x1F);
  WriteText(t.pc, 32767, 32767, "abc", 0x1F);
  WriteText(t.pc, -32768, -32768, "abc", 0x1F);
  EXPECT_EQ(ChangedCells(before, t.pc.machine.text), 0);
}

TEST(TextLength, CountsUpToTheNul) {
  EXPECT_EQ(TextLength(""), 0);
  EXPECT_EQ(TextLength(kSetupTitle), 24);
  EXPECT_EQ(TextLength("None               "), 19);
  EXPECT_EQ(TextLength("ab\0cd"), 2);
}

TEST(ReadKeyCode, CharacterOrScanCodeTimes256) {
  struct Case {
    KeyStroke key;
    uint16_t code;
  };
  const Case cases[] = {
      {{0x61, 0x1E}, 0x0061},  // a
      {{0x00, 0x3B}, 0x3B00},  // F1
      {{0x0D, 0xE0}, 0x000D},  // keypad Enter
      {kEnter, 0x000D},       {kEsc, 0x001B}, {kUp, 0x4800}, {kDown, 0x5000},
  };
  SetupPc t;
  for (const Case& c : cases) {
    t.Keys({c.key});
    EXPECT_EQ(ReadKeyCode(t.pc), c.code) << int(c.key.ch) << "/" << int(c.key.scan);
  }
}

TEST(WaitRetrace, ReturnsAtTheStartOfEachNextRetrace) {
  // Retrace k begins at k frames of 1/70 s; the program starts inside retrace 0.
  SetupPc t;
  Machine& m = t.pc.machine;
  for (int64_t k = 1; k <= 4; ++k) {
    WaitRetrace(t.pc);
    int64_t now = m.now_ns();
    EXPECT_TRUE(m.in_retrace(now));
    EXPECT_FALSE(m.in_retrace(now - 1));  // it began just now
    EXPECT_EQ(now / Machine::kFrameNs, k);
  }
  // Called in the middle of a retrace, it waits for the next one.
  m.Delay(Machine::kRetraceNs / 2);
  ASSERT_TRUE(m.in_retrace(m.now_ns()));
  WaitRetrace(t.pc);
  EXPECT_EQ(m.now_ns() / Machine::kFrameNs, 5);
  EXPECT_FALSE(m.in_retrace(m.now_ns() - 1));
}

}  // namespace
}  // namespace qv::setup_test
