// How the window fills itself with the picture: the rule as a table of sizes, the scaler
// keeping every source column and line, and Print Screen's file names.
#include "host/window/window_scale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/window/window_screenshot.h"
#include "support/test_files.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

TEST(PicturePlan, FillsTheLargestFourThreeAreaAndScalesSharply) {
  struct Case {
    int out_w, out_h, src_w, src_h;
    const char* scaling;
    int w, h;
    bool nearest_x, nearest_y;
    int stage_w, stage_h;
  } cases[] = {
      // Whole multiples: nearest neighbour along that axis.
      {1440, 800, 720, 400, "sharp", 1066, 800, false, true, 1440, 800},
      {1600, 1200, 320, 200, "sharp", 1600, 1200, true, true, 1600, 1200},
      {2880, 2160, 720, 400, "sharp", 2880, 2160, true, false, 2880, 2400},
      // Laptop screens and windows: up by whole multiples, then down to the area.
      {1366, 768, 720, 400, "sharp", 1024, 768, false, false, 1440, 800},
      {1280, 720, 720, 400, "sharp", 960, 720, false, false, 1440, 800},
      {880, 660, 720, 400, "sharp", 880, 660, false, false, 1440, 800},
      {1920, 1080, 720, 400, "sharp", 1440, 1080, true, false, 1440, 1200},
      {1920, 1080, 320, 200, "sharp", 1440, 1080, false, false, 1600, 1200},
      // A wide window: the full height, centred; a tall one: the full width.
      {1000, 500, 720, 400, "sharp", 666, 500, false, false, 720, 800},
      {800, 1000, 720, 400, "sharp", 800, 600, false, false, 1440, 800},
      // Smaller than the source: filtered down from the source itself.
      {400, 300, 720, 400, "sharp", 400, 300, false, false, 720, 400},
      // Plain nearest neighbour over the same area; whole multiples only.
      {1366, 768, 720, 400, "nearest", 1024, 768, true, true, 1024, 768},
      {1000, 500, 720, 400, "integer", 533, 400, true, true, 533, 400},
      {1920, 1080, 720, 400, "integer", 1066, 800, true, true, 1066, 800},
      {300, 200, 720, 400, "integer", 266, 200, true, true, 266, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.out_w) + "x" + std::to_string(c.out_h) + " from " + std::to_string(c.src_w) + "x" +
                 std::to_string(c.src_h) + " " + c.scaling);
    PicturePlan p = PlanPicture(c.out_w, c.out_h, c.src_w, c.src_h, c.scaling);
    EXPECT_EQ(p.width, c.w);
    EXPECT_EQ(p.height, c.h);
    EXPECT_EQ(p.nearest_x, c.nearest_x);
    EXPECT_EQ(p.nearest_y, c.nearest_y);
    EXPECT_EQ(p.stage_w, c.stage_w);
    EXPECT_EQ(p.stage_h, c.stage_h);
  }
}

TEST(PicturePlan, TextModeAndModeThirteenFillTheSameArea) {
  for (auto [w, h] : {std::pair{1366, 768}, {1280, 720}, {1920, 1080}, {1000, 500}, {1066, 800}}) {
    PicturePlan text = PlanPicture(w, h, 720, 400, "sharp"), graphics = PlanPicture(w, h, 320, 200, "sharp");
    EXPECT_EQ(text.width, graphics.width) << w << "x" << h;
    EXPECT_EQ(text.height, graphics.height) << w << "x" << h;
  }
}

TEST(AutoWindowSize, FourThreeInNineTenthsOfTheDesktopAndWholePixelsAColumn) {
  struct Case {
    int dw, dh, w, h;
  } cases[] = {
      {1366, 768, 880, 660},    {1280, 720, 800, 600}, {1920, 1080, 1280, 960}, {1280, 1024, 1120, 840},
      {3840, 2160, 2560, 1920}, {1024, 600, 720, 540}, {640, 1200, 560, 420},
  };
  for (const auto& c : cases) {
    auto [w, h] = AutoWindowSize(c.dw, c.dh);
    EXPECT_EQ(w, c.w) << c.dw << "x" << c.dh;
    EXPECT_EQ(h, c.h) << c.dw << "x" << c.dh;
    EXPECT_EQ(w % 80, 0) << c.dw << "x" << c.dh;
  }
}

// A picture of black with every `step`-th column (or line) from `offset` lit white.
RgbFrame Lines(int w, int h, bool columns, int step, int offset) {
  RgbFrame f{w, h, std::vector<uint8_t>(size_t(w) * h * 3, 0)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (((columns ? x : y) - offset) % step == 0 && (columns ? x : y) >= offset)
        for (int k = 0; k < 3; ++k) f.rgb[(size_t(y) * w + x) * 3 + k] = 255;
  return f;
}

// Separate lit runs along the middle line (columns) or the middle column (lines).
int LitRuns(const RgbFrame& f, bool columns) {
  int runs = 0, n = columns ? f.width : f.height;
  bool lit = false;
  for (int i = 0; i < n; ++i) {
    size_t at = columns ? (size_t(f.height / 2) * f.width + i) * 3 : (size_t(i) * f.width + f.width / 2) * 3;
    bool now = f.rgb[at] > 0;
    if (now && !lit) ++runs;
    lit = now;
  }
  return runs;
}

struct ScaleCase {
  const char* name;
  int out_w, out_h;
};

class KeepsEverySourceLine : public ::testing::TestWithParam<ScaleCase> {};

// Every ninth column lit, from each of the nine offsets, covers all 720 columns; every
// sixteenth line from each of the sixteen offsets covers all 400 lines. Each lit column
// and line must still show, apart from its neighbours.
TEST_P(KeepsEverySourceLine, NoColumnOrLineIsDropped) {
  const ScaleCase& c = GetParam();
  PicturePlan plan = PlanPicture(c.out_w, c.out_h, 720, 400, "sharp");
  PictureScaler s;
  s.Configure(720, 400, plan.width, plan.height, plan.nearest_x, plan.nearest_y);
  RgbFrame out;
  for (int offset = 0; offset < 9; ++offset) {
    s.DrawRgb(Lines(720, 400, true, 9, offset), out);
    EXPECT_EQ(LitRuns(out, true), (720 - offset + 8) / 9) << "columns from " << offset;
  }
  for (int offset = 0; offset < 16; ++offset) {
    s.DrawRgb(Lines(720, 400, false, 16, offset), out);
    EXPECT_EQ(LitRuns(out, false), (400 - offset + 15) / 16) << "lines from " << offset;
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, KeepsEverySourceLine,
                         ::testing::Values(ScaleCase{"Laptop1366", 1366, 768}, ScaleCase{"Laptop1280", 1280, 720},
                                           ScaleCase{"Window880", 880, 660}, ScaleCase{"FullHd", 1920, 1080},
                                           ScaleCase{"Twice", 1440, 800}, ScaleCase{"Wide1000", 1000, 500}),
                         [](const auto& info) { return std::string(info.param.name); });

// Area sampling up and then averaging back down returns the picture nearly unchanged:
// each source pixel's colour is spread over the area it covers, never dropped.
TEST(PictureScaler, AreaSamplingAveragedBackIsThePicture) {
  RgbFrame src{720, 400, std::vector<uint8_t>(720 * 400 * 3)};
  uint32_t seed = 12345;
  for (auto& b : src.rgb) b = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 24) & 0xC0;
  for (auto [w, h] : {std::pair{1024, 768}, {960, 720}, {880, 660}, {1440, 1080}}) {
    PictureScaler up, down;
    up.Configure(720, 400, w, h, false, false);
    down.Configure(w, h, 720, 400, false, false);
    RgbFrame big, back;
    up.DrawRgb(src, big);
    down.DrawRgb(big, back);
    double sum = 0;
    for (size_t i = 0; i < src.rgb.size(); ++i) sum += std::pow((back.rgb[i] - src.rgb[i]) / 255.0, 2);
    // Up by at most 2x then down: each source pixel keeps at least half its weight.
    EXPECT_LT(std::sqrt(sum / src.rgb.size()), 0.25) << w << "x" << h;
  }
}

// A picture that is a window of a taller page (the reader's glide) drawn from the page scaled
// across once is what drawing the window itself gives, at every size and line, and again
// after the page or the size changes.
TEST(PictureScaler, DrawingFromAPageIsDrawingThePictureItShows) {
  constexpr int kLines = 480;
  std::vector<uint8_t> page(size_t{720} * kLines * 3);
  uint32_t seed = 777;
  auto fill = [&] {
    for (auto& b : page) b = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 24);
  };
  fill();
  PictureScaler from_page;
  uint64_t key = 1;
  for (auto [w, h] : {std::pair{880, 660}, {1066, 800}, {1440, 1080}, {720, 400}, {880, 660}}) {
    PicturePlan plan = PlanPicture(w, h, 720, 400, "sharp");
    from_page.Configure(720, 400, plan.width, plan.height, plan.nearest_x, plan.nearest_y);
    for (int line : {0, 7, 33, 80}) {
      if (line == 33) {
        fill();  // the page is written again: a new key
        ++key;
      }
      const size_t pitch = size_t(plan.width) * 4;
      std::vector<uint8_t> got(pitch * plan.height), want(pitch * plan.height);
      from_page.DrawFromPage(page.data(), kLines, key, line, got.data(), pitch, 16, 8, 0);
      PictureScaler direct;
      direct.Configure(720, 400, plan.width, plan.height, plan.nearest_x, plan.nearest_y);
      direct.Draw(page.data() + size_t(line) * 720 * 3, {}, want.data(), pitch, 16, 8, 0);
      EXPECT_TRUE(got == want) << w << "x" << h << " from line " << line;
    }
  }
}

TEST(Screenshots, NumberOnFromTheHighestAndNeverOverwrite) {
  std::string dir = test::MakeTempDir();
  for (const char* name : {"qv-screenshot-007.png", "qv-screenshot-012.png", "qv-screenshot-99x.png",
                           "qv-screenshot-.png", "other-500.png", "qv-screenshot-030.txt"})
    std::ofstream(dir + "/" + name) << "keep";
  EXPECT_EQ(HighestScreenshotNumber(dir), 12);
  RgbFrame f{4, 2, std::vector<uint8_t>(24, 200)};
  std::string why;
  EXPECT_EQ(SaveScreenshot(f, dir, why), dir + "/qv-screenshot-013.png") << why;
  EXPECT_EQ(SaveScreenshot(f, dir, why), dir + "/qv-screenshot-014.png") << why;
  EXPECT_EQ(test::ReadFile(dir + "/qv-screenshot-012.png"), "keep");
  EXPECT_EQ(test::ReadFile(dir + "/qv-screenshot-007.png"), "keep");
  // Past 999 the numbers grow a digit.
  std::ofstream(dir + "/qv-screenshot-999.png") << "keep";
  EXPECT_EQ(SaveScreenshot(f, dir, why), dir + "/qv-screenshot-1000.png") << why;
  EXPECT_EQ(test::ReadFile(dir + "/qv-screenshot-999.png"), "keep");
  // A missing folder is made (as the capture folder is for the key script's shots).
  EXPECT_EQ(SaveScreenshot(f, dir + "/missing/deeper", why), dir + "/missing/deeper/qv-screenshot-001.png") << why;
  // A folder that cannot be made says so: a file stands where it would be.
  EXPECT_EQ(SaveScreenshot(f, dir + "/other-500.png/shots", why), "");
  EXPECT_NE(why.find("other-500.png"), std::string::npos) << why;
  EXPECT_EQ(test::ReadFile(dir + "/other-500.png"), "keep");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace qv
