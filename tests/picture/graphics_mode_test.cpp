/*
 * Checks the picture code's screen primitives against the state of an emulated PC: the video mode,
 * the 64K graphics window and the DAC bytes. Each test builds its own TestPc and sets the graphics
 * mode first, because that call resets the window and the palette the later expectations start
 * from. The wipe test also needs a view of the screen while the call is still running, so it hooks
 * the timer interrupt and records rows as they fill.
 */
#include "picture/graphics_mode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "support/test_pc.h"

namespace qv::test {
namespace {

TEST(GraphicsMode, ModeSetClearsTheWindowAndLoadsTheDefaultPalette) {
  TestPc t;
  t.pc.machine.graphics.fill(0xEE);
  t.pc.machine.dac.fill(0x3F);
  SetGraphicsMode(t.pc);
  EXPECT_EQ(t.pc.machine.video_mode, 0x13);
  EXPECT_TRUE(
      std::all_of(t.pc.machine.graphics.begin(), t.pc.machine.graphics.end(), [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(t.pc.machine.dac, Machine::DefaultPalette());
}

TEST(GraphicsMode, PaletteComponentsLoseTheirTwoLowBits) {
  TestPc t;
  SetGraphicsMode(t.pc);
  // Two entries of three bytes, each shifted right by two: 255 gives 63, 4 gives 1, 3 gives 0 and
  // 128 gives 32. DAC bytes from 6 on must stay at the defaults.
  const uint8_t table[] = {255, 4, 3, 0, 128, 252};
  LoadPalette(t.pc, table, 2);
  const uint8_t want[] = {63, 1, 0, 0, 32, 63};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(t.pc.machine.dac[size_t(i)], want[i]) << i;
  EXPECT_TRUE(std::equal(t.pc.machine.dac.begin() + 6, t.pc.machine.dac.end(), Machine::DefaultPalette().begin() + 6));
}

TEST(GraphicsMode, SixteenEntriesLeaveTheRestAtTheDefaults) {
  TestPc t;
  SetGraphicsMode(t.pc);
  std::vector<uint8_t> table(48, 0x80);
  LoadPalette(t.pc, table.data(), 16);
  for (int i = 0; i < 48; ++i) EXPECT_EQ(t.pc.machine.dac[size_t(i)], 0x20);
  EXPECT_TRUE(
      std::equal(t.pc.machine.dac.begin() + 48, t.pc.machine.dac.end(), Machine::DefaultPalette().begin() + 48));
}

TEST(GraphicsMode, PutPixelAddressesTheWindowModulo64K) {
  struct Case {
    uint16_t x, y;
    size_t offset;
  };
  // The offset is y * 320 + x modulo 65,536: for (0, 205) that is 65,600 - 65,536 = 64. An x past
  // 319 is not clipped, so (320, 0) lands on the first pixel of row 1.
  for (Case c : {Case{0, 0, 0}, Case{319, 199, 63999}, Case{0, 200, 64000}, Case{0, 205, 64}, Case{65535, 0, 65535},
                 Case{320, 0, 320}}) {
    TestPc t;
    SetGraphicsMode(t.pc);
    PutPixel(t.pc, c.x, c.y, 0x42);
    EXPECT_EQ(t.pc.machine.graphics[c.offset], 0x42) << c.x << "," << c.y;
    EXPECT_EQ(std::count(t.pc.machine.graphics.begin(), t.pc.machine.graphics.end(), 0x42), 1);
  }
}

// Records the order in which rows become colour 1, looking at the screen from a fast
// timer interrupt while the wipe waits between rows.
struct WipeWatch {
  std::vector<int> order;
  static void Tick(Machine& m, void* self) {
    auto* w = static_cast<WipeWatch*>(self);
    // Rows found in the same tick are appended in ascending order, so the order is only true if
    // the timer fires more often than rows are painted.
    for (int row = 0; row < 200; ++row) {
      bool painted = std::all_of(&m.graphics[size_t(row) * 320], &m.graphics[size_t(row) * 320 + 320],
                                 [](uint8_t b) { return b == 1; });
      if (painted && std::find(w->order.begin(), w->order.end(), row) == w->order.end()) w->order.push_back(row);
    }
  }
};

TEST(GraphicsMode, WipeCoversEvenRowsTopDownThenOddRowsBottomUp) {
  TestPc t;
  SetGraphicsMode(t.pc);
  // The start values run from 2 to 8, never 1, so no row looks painted before the wipe reaches it.
  for (size_t i = 0; i < 64000; ++i) t.pc.machine.graphics[i] = uint8_t(i % 7 + 2);
  WipeWatch watch;
  t.pc.machine.vectors[8] = {&WipeWatch::Tick, &watch};
  t.pc.machine.out8(0x43, 0x36);  // channel 0 at about 1 kHz
  t.pc.machine.out8(0x40, 1193 & 255);
  t.pc.machine.out8(0x40, 1193 >> 8);
  const uint8_t before = t.pc.machine.graphics[64000];
  WipePicture(t.pc);
  std::vector<int> want;
  for (int row = 0; row < 200; row += 2) want.push_back(row);
  for (int row = 199; row > 0; row -= 2) want.push_back(row);
  // The last row is painted after the last wait, so the final look catches it.
  WipeWatch::Tick(t.pc.machine, &watch);
  EXPECT_EQ(watch.order, want);
  EXPECT_TRUE(std::all_of(t.pc.machine.graphics.begin(), t.pc.machine.graphics.begin() + 64000,
                          [](uint8_t b) { return b == 1; }));
  EXPECT_EQ(t.pc.machine.graphics[64000], before) << "nothing outside the visible screen";
}

}  // namespace
}  // namespace qv::test
