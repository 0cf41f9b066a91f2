// The picture stream, end to end against giflib: every stream is placed inside a data
// file at its fixed offset, shown, and the graphics window compared byte for byte with
// giflib's own decoding laid out from offset 0.
#include <functional>

#include "picture_fixture.h"

namespace qv::test {
namespace {

struct GiflibCase {
  const char* name;
  std::function<Bytes(Picture&)> make;  // fills the picture, returns its stream
};

Bytes Plain(Picture& p, Picture source) {
  p = std::move(source);
  return EncodeWithGiflib(p);
}

const GiflibCase kGiflibCases[] = {
    // Random pixels: the dictionary fills again and again, so many clear codes.
    {"Noise256", [](Picture& p) { return Plain(p, Noise(8, 1)); }},
    {"FlatColour", [](Picture& p) { return Plain(p, Flat(0xA7)); }},
    {"Gradient256", [](Picture& p) { return Plain(p, Gradient()); }},
    {"Noise2Colours", [](Picture& p) { return Plain(p, Noise(1, 2)); }},
    {"Noise4Colours", [](Picture& p) { return Plain(p, Noise(2, 3)); }},
    {"Noise16Colours", [](Picture& p) { return Plain(p, Noise(4, 4)); }},
    // Ends before 64,000 pixels: the rest stays colour 0.
    {"ShortImage", [](Picture& p) { return Plain(p, Noise(8, 5, 320, 90)); }},
    // More than 65,536 pixels: wraps to the top-left corner and overwrites it.
    {"WrapsAround", [](Picture& p) { return Plain(p, Noise(8, 6, 320, 230)); }},
    // Five blocks of data: several refills, several wraps.
    {"ManyBlocks", [](Picture& p) { return Plain(p, Noise(8, 7, 320, 480)); }},
    // Only the first of two images is shown.
    {"SecondImage",
     [](Picture& p) {
       p = Noise(8, 8);
       return EncodeWithGiflib(p, {.second_image = true});
     }},
};

class GiflibStreams : public PictureFixture, public ::testing::WithParamInterface<GiflibCase> {};

TEST_P(GiflibStreams, ScreenAndPaletteMatchGiflib) {
  Picture p;
  Bytes stream = GetParam().make(p);
  PlaceIntro(stream);
  size_t heap_before = t.pc.heap.used();
  ASSERT_EQ(Show(0), -1);
  EXPECT_EQ(t.pc.machine.video_mode, 0x13);
  EXPECT_EQ(FirstDifference(LaidOut(DecodeWithGiflib(stream))), -1);
  ExpectPalette(p.colours, 1 << p.bits);
  EXPECT_EQ(t.pc.heap.used(), heap_before) << "both buffers are given back";
}

INSTANTIATE_TEST_SUITE_P(Pictures, GiflibStreams, ::testing::ValuesIn(kGiflibCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The 32,768-byte block boundary at every position within a sub-block: on a length
// byte, right behind one, inside the data, so that codes and sub-blocks straddle it.
TEST_F(PictureFixture, BlockBoundaryAnywhereInTheSubBlocks) {
  Picture p = Noise(8, 11);
  Bytes stream = EncodeWithGiflib(p);
  auto want = LaidOut(DecodeWithGiflib(stream));
  for (int first = 1; first <= 255; ++first) {
    PlaceIntro(Reframe(stream, first));
    ASSERT_EQ(Show(0), -1);
    ASSERT_EQ(FirstDifference(want), -1) << "first sub-block of " << first << " bytes";
  }
}

TEST_F(PictureFixture, SmallSubBlocks) {
  Picture p = Noise(8, 12);
  Bytes stream = EncodeWithGiflib(p);
  auto want = LaidOut(DecodeWithGiflib(stream));
  for (auto [first, size] : {std::pair{1, 1}, {2, 3}, {7, 7}, {100, 17}}) {
    PlaceIntro(Reframe(stream, first, size));
    ASSERT_EQ(Show(0), -1);
    EXPECT_EQ(FirstDifference(want), -1) << first << "/" << size;
  }
}

TEST_F(PictureFixture, ExtensionBeforeTheImageShowsABlankScreenWithItsPalette) {
  Picture p = Noise(8, 13);
  PlaceIntro(EncodeWithGiflib(p, {.gif89_extension = true}));
  ASSERT_EQ(Show(0), -1);
  ExpectBlank();
  ExpectPalette(p.colours, 256);
}

TEST_F(PictureFixture, PictureNumberChoosesFileAndOffset) {
  Picture intro = Flat(0x11), hidden = Flat(0x22);
  Place(kIntroFile, kIntroOffset, EncodeWithGiflib(intro));
  Place(kHiddenFile, kHiddenOffset, EncodeWithGiflib(hidden));
  for (int32_t number : {0, 2, -1, 1, 0x7FFFFFFF}) {
    ASSERT_EQ(Show(number), -1);
    uint8_t want = number == 1 ? 0x22 : 0x11;
    EXPECT_EQ(Screen()[0], want) << number;
    EXPECT_EQ(Screen()[63999], want) << number;
  }
}

TEST_F(PictureFixture, FileNamesMatchWithoutRegardToCase) {
  Place("qv-02.004", kHiddenOffset, EncodeWithGiflib(Flat(0x33)));
  ASSERT_EQ(Show(1), -1);
  EXPECT_EQ(Screen()[100], 0x33);
}

TEST_F(PictureFixture, HiddenAfterIntroDecodesAsOnItsOwn) {
  // The intro's data end in a sub-block that a block boundary cuts off.
  Picture intro = Noise(8, 14), hidden = Noise(8, 15);
  Bytes intro_stream = Reframe(EncodeWithGiflib(intro), 40);
  PlaceIntro(intro_stream);
  Bytes hidden_stream = EncodeWithGiflib(hidden);
  Place(kHiddenFile, kHiddenOffset, hidden_stream);
  ASSERT_EQ(Show(0), -1);
  ASSERT_EQ(Show(1), -1);
  EXPECT_EQ(FirstDifference(LaidOut(DecodeWithGiflib(hidden_stream))), -1);
}

TEST_F(PictureFixture, MissingFileIsAnOpenError) {
  t.pc.console.GotoXY(1, 3);
  EXPECT_EQ(Show(0), 0);
  EXPECT_EQ(t.Row(2).substr(0, 10), "Open error");
  EXPECT_EQ(t.pc.machine.video_mode, 3) << "the message is written in text mode";
  EXPECT_EQ(t.pc.machine.cursor_row, 3);
}

TEST_F(PictureFixture, FileShorterThanTheOffsetShowsNothing) {
  WriteFile(t.dir + "/" + kIntroFile, std::string(1000, 'x'));
  ASSERT_EQ(Show(0), -1);
  ExpectBlank();
  ExpectPalette({}, 0);
}

// Streams that end inside their first 792 bytes: nothing is read past the data.
class TruncatedHeader : public PictureFixture, public ::testing::WithParamInterface<size_t> {};

TEST_P(TruncatedHeader, ShowsABlankScreen) {
  Picture p = Noise(8, 16);
  Bytes stream = EncodeWithGiflib(p);
  stream.resize(GetParam());
  PlaceIntro(stream, 0);
  size_t heap_before = t.pc.heap.used();
  ASSERT_EQ(Show(0), -1);
  ExpectBlank();
  if (GetParam() >= 781)
    ExpectPalette(p.colours, 256);
  else
    ExpectPalette({}, 0);
  EXPECT_EQ(t.pc.heap.used(), heap_before);
}

INSTANTIATE_TEST_SUITE_P(Lengths, TruncatedHeader, ::testing::Values(0, 5, 10, 11, 400, 780, 781, 790, 791, 792),
                         [](const auto& info) { return "first_" + std::to_string(info.param) + "_bytes"; });

TEST_F(PictureFixture, FileEndingInsideTheImageLeavesAPartialPicture) {
  Picture p = Noise(8, 17);
  Bytes stream = EncodeWithGiflib(p);
  Bytes raster = DecodeWithGiflib(stream);
  stream.resize(40000);
  PlaceIntro(stream, 0);
  ASSERT_EQ(Show(0), -1);
  long drawn = FirstDifference(LaidOut(raster));
  ASSERT_GT(drawn, 20000) << "most of the data were decoded";
  EXPECT_TRUE(std::all_of(Screen().begin() + drawn, Screen().end(), [](uint8_t b) { return b == 0; }));
}

// The heap left with less than one or two 32,768-byte buffers.
struct HeapCase {
  size_t free_bytes;
  bool palette;  // the block buffer was had, so the palette was read
  bool picture;
};

class ShortOfMemory : public PictureFixture, public ::testing::WithParamInterface<HeapCase> {};

TEST_P(ShortOfMemory, ShowsWhatTheBuffersAllow) {
  Picture p = Noise(8, 18);
  Bytes stream = EncodeWithGiflib(p);
  PlaceIntro(stream);
  void* filler = t.pc.heap.Allocate(t.pc.heap.FreeTotal() - GetParam().free_bytes);
  ASSERT_NE(filler, nullptr);
  ASSERT_EQ(t.pc.heap.FreeTotal(), GetParam().free_bytes);
  ASSERT_EQ(Show(0), -1);
  EXPECT_EQ(t.pc.machine.video_mode, 0x13);
  EXPECT_EQ(t.pc.heap.FreeTotal(), GetParam().free_bytes) << "what was held is given back";
  if (GetParam().picture)
    EXPECT_EQ(FirstDifference(LaidOut(DecodeWithGiflib(stream))), -1);
  else
    ExpectBlank();
  if (GetParam().palette)
    ExpectPalette(p.colours, 256);
  else
    ExpectPalette({}, 0);
  t.pc.heap.Release(filler, 0);
}

INSTANTIATE_TEST_SUITE_P(Budgets, ShortOfMemory,
                         ::testing::Values(HeapCase{0, false, false}, HeapCase{32760, false, false},
                                           HeapCase{32768, true, false}, HeapCase{65528, true, false},
                                           HeapCase{65536, true, true}),
                         [](const auto& info) { return std::to_string(info.param.free_bytes) + "_bytes_free"; });

}  // namespace
}  // namespace qv::test

namespace qv::test {
namespace {

// The issue's own two pictures, as the picture tool wrote them.
class IssuePictures : public PictureFixture, public ::testing::WithParamInterface<const char*> {};

TEST_P(IssuePictures, DecodeAsGiflibDecodesThem) {
  Bytes stream;
  {
    std::string bytes = ReadFile(std::string(QV_PICTURES_DIR) + "/" + GetParam());
    ASSERT_GT(bytes.size(), 792u) << GetParam();
    stream.assign(bytes.begin(), bytes.end());
  }
  PlaceIntro(stream);
  ASSERT_EQ(Show(0), -1);
  Bytes raster = DecodeWithGiflib(stream);
  ASSERT_EQ(raster.size(), 64000u);
  EXPECT_EQ(FirstDifference(LaidOut(raster)), -1);
  ExpectPalette(Bytes(stream.begin() + 13, stream.begin() + 781), 256);
}

INSTANTIATE_TEST_SUITE_P(Issue, IssuePictures, ::testing::Values("intro.gif", "hidden.gif"), [](const auto& info) {
  return std::string(info.param).substr(0, std::string(info.param).find('.'));
});

}  // namespace
}  // namespace qv::test
