// A PC on the headless host with picture streams placed inside its data files.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>

#include "gif_fixtures.h"
#include "picture/picture_stream.h"
#include "support/test_pc.h"

namespace qv::test {

class PictureFixture : public ::testing::Test {
 protected:
  // Writes `file` with filler bytes up to `offset`, the stream, then bytes that are no
  // part of it (the rest of a music module).
  void Place(const char* file, int64_t offset, const Bytes& stream, size_t tail = 700) {
    std::string bytes(size_t(offset), '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 13 + 7) & 255);
    bytes.append(stream.begin(), stream.end());
    for (size_t i = 0; i < tail; ++i) bytes.push_back(char(0x5A + i));
    WriteFile(t.dir + "/" + file, bytes);
  }
  void PlaceIntro(const Bytes& stream, size_t tail = 700) { Place(kIntroFile, kIntroOffset, stream, tail); }
  // Shows a picture; the exit status, or -1 when ShowPicture returned.
  int Show(int32_t number) {
    return t.Run([&] { ShowPicture(t.pc, number); });
  }
  const std::array<uint8_t, 65536>& Screen() const { return t.pc.machine.graphics; }
  // Index of the first byte where the screen differs from `want`, or -1.
  long FirstDifference(const std::array<uint8_t, 65536>& want) const {
    auto m = std::mismatch(want.begin(), want.end(), Screen().begin());
    return m.first == want.end() ? -1 : long(m.first - want.begin());
  }
  // The palette holds table >> 2 for `count` entries and the mode 13h defaults after them.
  void ExpectPalette(const Bytes& table, int count) const {
    const auto& dac = t.pc.machine.dac;
    const auto& defaults = Machine::DefaultPalette();
    for (int i = 0; i < 768; ++i) {
      uint8_t want = i < 3 * count ? uint8_t(table[size_t(i)] >> 2) : defaults[size_t(i)];
      ASSERT_EQ(dac[size_t(i)], want) << "DAC byte " << i;
    }
  }
  void ExpectBlank() const {
    EXPECT_EQ(t.pc.machine.video_mode, 0x13);
    EXPECT_TRUE(std::all_of(Screen().begin(), Screen().end(), [](uint8_t b) { return b == 0; }));
  }

  TestPc t;
};

}  // namespace qv::test
