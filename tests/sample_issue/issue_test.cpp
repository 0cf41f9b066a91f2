// The built sample issue, read by the programs' own code: every menu section renders to
// its line count without showing the next marker, every song and the start-up sample
// load, both pictures draw, the font loads whole and fits the cells it is loaded into.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>

#include "common/cp437.h"
#include "host/headless_host.h"
#include "kit/kit.h"
#include "picture/picture_stream.h"
#include "platform/pc.h"
#include "platform/vga_raster.h"
#include "shell/menus.h"
#include "sound/module_loader.h"
#include "text/ansi_writer.h"
#include "text/article_renderer.h"
#include "text/text_screen.h"

namespace qv {
namespace {

// A small square, a name of letters and digits, a small square: what a marker line
// shows. Squares used as bullets, with blanks around them, are not markers.
bool LooksLikeAMarker(const std::string& row) {
  for (size_t i = 0; i < row.size(); ++i) {
    if (row[i] != '\xFE') continue;
    size_t j = i + 1;
    while (j < row.size() && std::isalnum(static_cast<unsigned char>(row[j]))) ++j;
    if (j < row.size() && row[j] == '\xFE') return true;
  }
  return false;
}

Settings WithDefaultCards() {
  Settings s;
  s.machine.sound_cards = Settings::DefaultCards();
  return s;
}

struct IssuePc {
  IssuePc() : settings(WithDefaultCards()), host(settings), pc(host, settings.machine) {
    pc.dos.set_directory(QV_ISSUE_DIR);
  }
  Settings settings;
  HeadlessHost host;
  Pc pc;
};

TEST(SampleIssue, EveryMenuSectionFillsItsLinesAndShowsNoOtherMarker) {
  IssuePc t;
  int sections = 0;
  for (const MenuScreen* screen :
       {&kMainMenuScreen, &kArticlesMenuScreen, &kLibraryMenuScreen, &kReviewsMenuScreen, &kReleasesMenuScreen}) {
    for (const MenuEntry& item : screen->items) {
      if (item.section.empty()) continue;
      ++sections;
      std::string marker = "\xFE" + std::string(item.section) + "\xFE";
      t.pc.machine.BiosSetMode(3);
      AnsiWriter writer(t.pc);
      RenderSection(t.pc, writer, LenString(marker), item.lines);
      EXPECT_EQ(writer.MaxRow, item.lines) << item.section;
      int blank_rows = 0;
      for (int row = 0; row < writer.MaxRow; ++row) {
        std::string cells;
        for (int c = 0; c < 80; ++c) cells.push_back(static_cast<char>(t.pc.machine.text[(row * 80 + c) * 2]));
        EXPECT_FALSE(LooksLikeAMarker(cells)) << item.section << " row " << row + 1;
        if (cells.find_first_not_of(' ') == std::string::npos) ++blank_rows;
      }
      // The last row shows text of its own.
      std::string last;
      for (int c = 0; c < 80; ++c)
        last.push_back(static_cast<char>(t.pc.machine.text[((writer.MaxRow - 1) * 80 + c) * 2]));
      EXPECT_NE(last.find_first_not_of(' '), std::string::npos) << item.section;
      EXPECT_LT(blank_rows, writer.MaxRow / 2) << item.section;
    }
  }
  EXPECT_EQ(sections, 16);  // "foreword" twice
}

TEST(SampleIssue, SongsAndTheStartupSampleLoad) {
  IssuePc t;
  SoundConfig sb;
  sb.CardKind = 1;
  sb.Port = 0x220;
  sb.Irq = 7;
  sb.Dma = 1;
  sb.Rate = 16000;
  ASSERT_EQ(t.pc.kit->KitInit(sb), 0);
  size_t free_at_start = t.pc.heap.FreeTotal();
  for (const char* name : {"qv-02.003", "QV-02.004", "qv-02.005"}) {
    uint16_t error = 0;
    Module* m = LoadModule(t.pc, name, 0, error);
    ASSERT_NE(m, nullptr) << name << " code " << error;
    EXPECT_GT(m->header.order_count(), 0) << name;
    EXPECT_GE(m->header.channel_count(), 4) << name;
    EXPECT_NE(m->samples[0], nullptr) << name;
    FreeModule(t.pc, m);
  }
  uint16_t error = 0;
  SampleHeader* s = LoadSample(t.pc, "qv-02.006", 0, error);
  ASSERT_NE(s, nullptr) << "code " << error;
  EXPECT_GT(s->length(), 0u);
  FreeSample(t.pc, s);
  EXPECT_EQ(t.pc.heap.FreeTotal(), free_at_start);
  t.pc.kit->KitDone();
}

TEST(SampleIssue, BothPicturesDraw) {
  for (int32_t number : {0, 1}) {
    IssuePc t;
    ShowPicture(t.pc, number);
    ASSERT_EQ(t.pc.machine.video_mode, 0x13);
    int coloured = 0;
    for (int i = 0; i < 64000; ++i) coloured += t.pc.machine.graphics[i] != 0;
    EXPECT_GT(coloured, 32000) << "picture " << number;
  }
}

TEST(SampleIssue, TheFontCoversTheWholeCharacterSet) {
  IssuePc t;
  EXPECT_EQ(std::filesystem::file_size(std::string(QV_ISSUE_DIR) + "/QV-02.002"), 3584u);
  TextScreen screen(t.pc);
  screen.ResetTextScreen();
  // Every printable glyph has pixels; 00h, 20h and FFh are blank.
  for (int c = 1; c < 255; ++c) {
    if (c == 0x20) continue;
    int bits = 0;
    for (int y = 0; y < 14; ++y) bits += t.pc.machine.char_gen[c * 32 + y] != 0;
    EXPECT_GT(bits, 0) << "character " << c;
  }
}

// The 16 scan lines of a cell after the issue's font is loaded: its 14 lines over the two
// bottom lines that the standard font leaves.
std::vector<uint8_t> Cell(const Machine& m, int c) {
  return std::vector<uint8_t>(m.char_gen.begin() + c * 32, m.char_gen.begin() + c * 32 + 16);
}

std::string Hex(int c) {
  char b[8];
  std::snprintf(b, sizeof b, "%02Xh ", c);
  return b;
}

bool IsShade(int c) { return c >= 0xB0 && c <= 0xB2; }

TEST(SampleIssue, EveryGlyphMeetsTheTwoBottomLinesItsCellKeeps) {
  IssuePc t;
  TextScreen screen(t.pc);
  screen.ResetTextScreen();
  std::string unsupported, broken_feet, cut_strokes;
  for (int c = 0; c < 256; ++c) {
    const auto cell = Cell(t.pc.machine, c);
    if (IsShade(c)) {
      // The shades' two-line pattern goes on through the kept lines.
      if (cell[14] != cell[12] || cell[15] != cell[13]) broken_feet += Hex(c);
      continue;
    }
    // Nothing lit in the kept lines without a lit pixel above it (straight or diagonal).
    for (int y = 14; y < 16; ++y) {
      const uint8_t above = cell[y - 1];
      const uint8_t reach = static_cast<uint8_t>(above | (above << 1) | (above >> 1));
      if (cell[y] & ~reach) unsupported += Hex(c);
    }
    // What the standard font runs to the cell's foot arrives there in the same columns.
    if (Machine::StandardFont()[c * 16 + 15] != 0 && (cell[14] != cell[13] || cell[15] != cell[13]))
      broken_feet += Hex(c);
    // And the reverse: a vertical stroke of the line-drawing and block characters that
    // reaches the glyph's last line goes on through the kept lines.
    if (c >= 0xB3 && c <= 0xDF) {
      const uint8_t stroke = cell[12] & cell[13];
      if ((cell[14] & stroke) != stroke || (cell[15] & stroke) != stroke) cut_strokes += Hex(c);
    }
  }
  EXPECT_EQ(unsupported, "") << "lit pixels in lines 14-15 with nothing above them";
  EXPECT_EQ(broken_feet, "") << "strokes to the cell's foot that change columns in lines 14-15";
  EXPECT_EQ(cut_strokes, "") << "vertical strokes cut at line 14";

  // The strokes of the vertical box lines, in lines 13 to 15, and descenders that end
  // inside the glyph's 14 lines.
  struct Foot {
    int c;
    uint8_t columns;
  };
  for (Foot f :
       {Foot{0xB3, 0x18}, Foot{0xBA, 0x36}, Foot{0xC5, 0x18}, Foot{0xCE, 0x36}, Foot{0xB4, 0x18}, Foot{0xB9, 0x36},
        Foot{0xDB, 0xFF}, Foot{'g', 0}, Foot{'j', 0}, Foot{'p', 0}, Foot{'q', 0}, Foot{'y', 0}}) {
    const auto cell = Cell(t.pc.machine, f.c);
    for (int y = 14; y < 16; ++y) EXPECT_EQ(cell[y], f.columns) << Hex(f.c) << "line " << y;
    if (f.columns != 0) {
      EXPECT_EQ(cell[13], f.columns) << Hex(f.c) << "line 13";
    }
  }
}

// Columns of vertical box lines five rows high, each under a character that opens the
// line or runs through it, drawn with the font the machine holds now: each line's
// columns run on unchanged through the last lines of every cell and into the next row.
void ExpectBoxLinesJoin(Machine& m) {
  const std::string kTop = "\xB3\xBA\xC5\xCE\xB4\xC3\xB9\xCC\xB6\xC7\xD7\xD8\xBF\xDA\xC2\xCB\xBB\xC9\xD2\xD1";
  const std::string kLine = "\xB3\xBA\xC5\xCE\xB4\xC3\xB9\xCC\xB6\xC7\xD7\xD8\xB3\xB3\xB3\xBA\xBA\xBA\xBA\xB3";
  for (int row = 0; row < 6; ++row)
    for (size_t i = 0; i < kTop.size(); ++i) {
      const int cell = row * 80 + 2 + static_cast<int>(i) * 3;
      m.text[cell * 2] = static_cast<uint8_t>(row == 0 ? kTop[i] : kLine[i]);
      m.text[cell * 2 + 1] = 0x07;
    }
  RgbFrame frame;
  RasterizeDisplay(m, 0, frame);
  auto lit_columns = [&](int cell_x, int y) {
    uint8_t bits = 0;
    for (int x = 0; x < 8; ++x)
      if (frame.rgb[(static_cast<size_t>(y) * frame.width + cell_x + x) * 3] != 0) bits |= 0x80 >> x;
    return bits;
  };
  for (size_t i = 0; i < kTop.size(); ++i) {
    const int x = (2 + static_cast<int>(i) * 3) * 9;
    const std::string what = Hex(static_cast<uint8_t>(kTop[i])) + "over " + Hex(static_cast<uint8_t>(kLine[i]));
    const uint8_t stroke = lit_columns(x, 16);
    EXPECT_NE(stroke, 0) << what;
    for (int row = 0; row < 5; ++row)
      for (int y : {row * 16 + 13, row * 16 + 14, row * 16 + 15, (row + 1) * 16})
        EXPECT_EQ(lit_columns(x, y), stroke) << what << "at scan line " << y;
  }
}

TEST(SampleIssue, BoxLinesJoinAcrossRowsOnScreen) {
  IssuePc t;
  TextScreen screen(t.pc);
  screen.ResetTextScreen();
  ExpectBoxLinesJoin(t.pc.machine);
}

// The standard font alone (the set-up program's screen, the closing text) in its own
// 16-line cells.
TEST(StandardFont, BoxLinesJoinAcrossRowsOnScreen) {
  IssuePc t;
  t.pc.machine.BiosSetMode(3);
  ExpectBoxLinesJoin(t.pc.machine);
}

// Every glyph of the standard font: the two bottom lines, which a 14-line font loaded over
// it leaves in every cell, are blank, or go on with what line 13 has (a stroke that runs
// to the cell's foot), or go on with the two-line pattern above them (the shades). So no
// glyph ends in them: descenders end above them.
TEST(StandardFont, TheTwoBottomLinesOfEveryGlyphCarryOnlyStrokesToTheFoot) {
  const auto& font = Machine::StandardFont();
  std::string starts_there;
  int blank = 0, through = 0, pattern = 0;
  for (int c = 0; c < 256; ++c) {
    const uint8_t* g = &font[static_cast<size_t>(c) * 16];
    if (g[14] == 0 && g[15] == 0)
      ++blank;
    else if (g[13] != 0 && g[14] == g[13] && g[15] == g[13])
      ++through;
    else if (g[14] == g[12] && g[15] == g[13] && g[14] != g[13])
      ++pattern;
    else
      starts_there += Hex(c);
  }
  EXPECT_EQ(starts_there, "") << "glyphs with something of their own in lines 14-15";
  EXPECT_EQ(blank + through + pattern, 256);
  EXPECT_EQ(pattern, 3) << "the three shades";
  // Box lines and blocks that reach down run to the foot in the columns of line 13.
  for (int c : {0xB3, 0xBA, 0xC5, 0xCE, 0xB4, 0xB9, 0xC3, 0xCC, 0xBF, 0xDA, 0xC2, 0xCB, 0xDB, 0xDC, 0xDD, 0xDE}) {
    const uint8_t* g = &font[static_cast<size_t>(c) * 16];
    EXPECT_TRUE(g[13] != 0 && g[14] == g[13] && g[15] == g[13]) << Hex(c);
  }
  // Descenders end inside the first 14 lines, and still descend below the baseline.
  for (char c : std::string("gjpqy")) {
    const uint8_t* g = &font[static_cast<size_t>(static_cast<uint8_t>(c)) * 16];
    EXPECT_EQ(g[14] | g[15], 0) << c;
    EXPECT_NE(g[13] | g[12], 0) << c << " has no descender";
  }
}

}  // namespace
}  // namespace qv
