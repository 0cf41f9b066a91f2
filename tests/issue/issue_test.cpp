// The built sample issue, read by the programs' own code: every menu section renders to
// its line count without showing the next marker, every song and the start-up sample
// load, both pictures draw, the font loads whole.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>

#include "common/cp437.h"
#include "host/headless_host.h"
#include "picture/picture_stream.h"
#include "platform/kit.h"
#include "platform/pc.h"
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
  s.sound_cards = Settings::DefaultCards();
  return s;
}

struct IssuePc {
  IssuePc() : settings(WithDefaultCards()), host(settings), pc(host, settings) { pc.dos.set_directory(QV_ISSUE_DIR); }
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

}  // namespace
}  // namespace qv
