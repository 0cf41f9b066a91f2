// The decoder's rules on hand-made code sequences, shown through the picture stream.
#include "picture/lzw_decoder.h"

#include "picture_fixture.h"

namespace qv::test {
namespace {

class Decoder : public PictureFixture {
 protected:
  // The file ends with the stream: bytes behind it would count as more image data.
  void ShowCodes(const CodeStream& codes, int min_code_size = 8) {
    PlaceIntro(StreamAround(codes.bytes(), min_code_size), 0);
    ASSERT_EQ(Show(0), -1);
  }
  // The first pixels of the screen, and that everything behind them is still 0.
  void ExpectPixels(const Bytes& want) {
    for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(Screen()[i], want[i]) << "pixel " << i;
    for (size_t i = want.size(); i < Screen().size(); ++i) ASSERT_EQ(Screen()[i], 0) << "pixel " << i;
  }
};

TEST_F(Decoder, CodeSizeGrowsToTwelveStaysWhenFullAndRestartsAfterClear) {
  CodeStream c(8);
  Bytes want;
  c.Clear();
  // Root codes only: each one after the first adds a string, until slot 4,095 is filled.
  int i = 0;
  for (; c.next_free() < 4096; ++i) {
    if (c.next_free() == 512) {
      EXPECT_EQ(c.code_size(), 10);
    }
    c.Code(i & 255), want.push_back(uint8_t(i));
  }
  ASSERT_EQ(c.code_size(), 12);
  for (int k = 0; k < 20; ++k, ++i) c.Code(i & 255), want.push_back(uint8_t(i));  // 12 bits, nothing added
  c.Clear();
  ASSERT_EQ(c.code_size(), 9);
  for (int k = 0; k < 20; ++k) c.Code(200 + k), want.push_back(uint8_t(200 + k));
  c.End();
  ShowCodes(c);
  ExpectPixels(want);
}

TEST_F(Decoder, CodeEqualToNextFreeIsThePreviousStringAndItsFirstCharacter) {
  CodeStream c(8);
  c.Clear().Code(7).Code(258).Code(259).Code(3).End();
  ShowCodes(c);
  // 7 | 7 7 | 7 7 7 | 3
  ExpectPixels({7, 7, 7, 7, 7, 7, 3});
}

TEST_F(Decoder, CodeAboveNextFreeIsTakenAsNextFree) {
  CodeStream c(8);
  c.Clear().Code(9).Code(300).Code(4).End();
  ShowCodes(c);
  ExpectPixels({9, 9, 9, 4});
}

TEST_F(Decoder, FirstCodeAfterClearThatIsNoRootStopsWithNothingOfItDrawn) {
  CodeStream c(8);
  c.Clear().Code(5).Code(6).Clear().Code(258).Code(7).End();
  ShowCodes(c);
  ExpectPixels({5, 6});
}

TEST_F(Decoder, StringThroughAnUnfilledSlotStopsTheDecoding) {
  CodeStream c(8);
  // 263 becomes the previous code, so slot 259 gets prefix 263, which is not filled yet.
  c.Clear().Code(65).Code(263).Code(66).Code(259).Code(1).End();
  ShowCodes(c);
  ExpectPixels({65, 65, 65, 66});
}

TEST_F(Decoder, DataWithoutEndCodeStopAtTheirEnd) {
  CodeStream c(8);
  c.Clear().Code(1).Code(2).Code(3);
  ShowCodes(c);
  ExpectPixels({1, 2, 3});
}

TEST_F(Decoder, EndCodeFirstDrawsNothing) {
  CodeStream c(8);
  c.End();
  ShowCodes(c);
  ExpectBlank();
}

TEST_F(Decoder, StringLongerThanTheStackStopsTheDecoding) {
  CodeStream c(8);
  c.Clear().Code(5);
  // Each code is the next free one: strings of 2, 3, ... 1,024 characters.
  for (int code = 258; code <= 1280; ++code) c.Code(code);
  // 1 + 2 + ... + 1,024 = 524,800 pixels so far: the window wrapped to offset 512.
  c.Code(7);        // drawn at 512; adds a string of 1,025 characters as slot 1281
  c.Code(1281);     // needs 1,025 places on the stack: the decoding stops here
  c.Code(9).End();  // never drawn
  ShowCodes(c);
  EXPECT_EQ(Screen()[511], 5);
  EXPECT_EQ(Screen()[512], 7);
  EXPECT_EQ(Screen()[513], 5);
  EXPECT_EQ(std::count(Screen().begin(), Screen().end(), 5), 65535);
}

// DecodeImage on its own, on a window that already holds other pixels (byte i holds
// i * 7 + 1): only the image's pixels change, whatever the decoder does behind them.
class DecoderOverAPicture : public Decoder {
 protected:
  void DecodeOverPattern(const CodeStream& codes) {
    Bytes file = {8};
    AppendSubBlocks(file, codes.bytes(), 255);
    WriteFile(t.dir + "/IMAGE.DAT", std::string(file.begin(), file.end()));
    for (size_t i = 0; i < t.pc.machine.graphics.size(); ++i) t.pc.machine.graphics[i] = uint8_t(i * 7 + 1);
    PictureStream s(t.pc);
    ASSERT_EQ(t.pc.dos.Open("IMAGE.DAT", OpenMode::kRead, s.PictureFile), kOk);
    HeapBuffer block(t.pc, kBlockBytes);
    s.BlockBuffer = block.data();
    s.ReadBlock();
    DecodeImage(s);
    s.PictureFile->Close();
  }
  void ExpectPixelsOverPattern(const Bytes& want) {
    for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(Screen()[i], want[i]) << "pixel " << i;
    for (size_t i = want.size(); i < Screen().size(); ++i) ASSERT_EQ(Screen()[i], uint8_t(i * 7 + 1)) << "pixel " << i;
  }
};

TEST_F(DecoderOverAPicture, PixelsBehindTheImageKeepWhatTheWindowHeld) {
  CodeStream c(8);
  c.Clear().Code(7).Code(258).Code(259).Code(3).Code(260).Code(261).End();
  DecodeOverPattern(c);
  // 7 | 7 7 | 7 7 7 | 3 | 7 7 7 3 | 3 7
  ExpectPixelsOverPattern({7, 7, 7, 7, 7, 7, 3, 7, 7, 7, 3, 3, 7});
}

TEST_F(DecoderOverAPicture, BadCodeMidwayKeepsThePixelsBehindTheImageToo) {
  CodeStream c(8);
  c.Clear().Code(9).Code(258).Code(258).Code(300).Code(4).End();
  DecodeOverPattern(c);
  // 9 | 9 9 | 9 9 | then 300, above the next free slot 260: the previous string 9 9 and
  // its first pixel 9 | 4
  ExpectPixelsOverPattern({9, 9, 9, 9, 9, 9, 9, 9, 4});
}

// Minimum code sizes below 8, as GIF allows them.
class SmallCodeSize : public Decoder, public ::testing::WithParamInterface<int> {};

TEST_P(SmallCodeSize, RootsAndStrings) {
  int min = GetParam(), clear = 1 << min;
  CodeStream c(min);
  Bytes want;
  c.Clear();
  for (int i = 0; i < 300; ++i) c.Code(i % clear), want.push_back(uint8_t(i % clear));
  c.Code(clear + 2);  // the string of the first two roots
  want.push_back(0), want.push_back(uint8_t(1 % clear));
  c.End();
  PlaceIntro(StreamAround(c.bytes(), min, std::max(1, min)), 0);
  ASSERT_EQ(Show(0), -1);
  ExpectPixels(want);
}

INSTANTIATE_TEST_SUITE_P(Sizes, SmallCodeSize, ::testing::Values(2, 3, 4, 7),
                         [](const auto& info) { return "minimum_code_size_" + std::to_string(info.param); });

TEST_F(Decoder, MinimumCodeSizeAboveElevenDrawsNothing) {
  Bytes data(600, 0xFF);
  PlaceIntro(StreamAround(data, 12));
  ASSERT_EQ(Show(0), -1);
  ExpectBlank();
}

}  // namespace
}  // namespace qv::test
