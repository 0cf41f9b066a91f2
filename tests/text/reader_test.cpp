#include "text/reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "text/ansi_writer.h"
#include "text/text_screen.h"
#include "text_test_support.h"

namespace qv {
namespace {

using test::FrameHost;
using test::Line;
using test::Marker;
using test::MarkerLine;
using test::ScheduledKey;
using test::TextPc;
using namespace test;  // key names

// The reader over a page of `rows` rows (a section of more lines, rendered with the
// line count `rows`), with keys arriving at given frames. A key at frame 0 is in the
// keyboard buffer before the reader starts; a key at frame k is read in the k-th pass
// of the loop.
struct Reading {
  TextPc t;
  TextScreen screen{t.pc};
  AnsiWriter writer{t.pc};
  int status = 0;

  Reading(int rows, std::vector<ScheduledKey> keys) {
    std::string file = MarkerLine("other") + Line("not this one");
    file += MarkerLine("page");
    for (int i = 1; i <= rows + 10; ++i) file += Line("row " + std::to_string(i));
    t.WriteArticles(file);
    for (const auto& k : keys) {
      if (k.frame == 0)
        t.pc.machine.PushKey(k.key);
      else
        t.host.schedule.push_back(k);
    }
    status = t.Run([&] { ShowSection(t.pc, screen, writer, Marker("page"), static_cast<int16_t>(rows)); });
  }
  // The position computed in frame k (k from 1), as the display showed it in frame k + 1.
  int After(size_t k) const { return t.host.positions.at(k); }
  std::vector<int> Frames(size_t first, size_t last) const {
    return {t.host.positions.begin() + first, t.host.positions.begin() + last + 1};
  }
};

TEST(Reader, DownFromRestGlidesThirtyScanLines) {
  Reading r(70, {{1, kKeyDown}, {40, kKeyEscape}});
  ASSERT_EQ(r.status, -1);
  EXPECT_EQ(r.writer.MaxRow, 70);
  EXPECT_EQ(r.After(0), 0);
  EXPECT_EQ(r.Frames(1, 14), (std::vector<int>{4, 8, 12, 15, 18, 21, 23, 25, 27, 28, 29, 30, 30, 30}));
  EXPECT_EQ(r.After(39), 30);
}

TEST(Reader, PageDownAddsSixteenAndFrictionTakesOneEveryThirdFrame) {
  Reading r(70, {{1, kKeyPgDn}, {20, kKeyEscape}});
  ASSERT_EQ(r.status, -1);
  EXPECT_EQ(r.Frames(1, 9), (std::vector<int>{16, 32, 48, 63, 78, 93, 107, 121, 135}));
}

TEST(Reader, EndThenPageDownBouncesOffTheBottomAndSettlesAt708) {
  Reading r(70, {{1, kKeyEnd}, {2, kKeyPgDn}, {40, kKeyEscape}});
  ASSERT_EQ(r.status, -1);
  EXPECT_EQ(r.After(1), 720);  // rows 46 to 70 in view
  EXPECT_EQ(r.After(2), 720);  // +6 clamped, velocity -3
  EXPECT_EQ(r.Frames(3, 9), (std::vector<int>{717, 715, 713, 711, 710, 709, 708}));
  EXPECT_EQ(r.After(39), 708);
}

TEST(Reader, PageUpAtTheTopBouncesDownAndRestsAt15) {
  Reading r(70, {{1, kKeyPgUp}, {30, kKeyEscape}});
  ASSERT_EQ(r.status, -1);
  EXPECT_EQ(r.Frames(1, 11), (std::vector<int>{0, 3, 6, 8, 10, 12, 13, 14, 15, 15, 15}));
  EXPECT_EQ(r.After(29), 15);
}

TEST(Reader, OnAPageOf28RowsPageDownAddsSixteenRightToTheBottom) {
  Reading r(28, {{1, kKeyPgDn}, {30, kKeyEscape}});
  ASSERT_EQ(r.status, -1);
  EXPECT_EQ(r.writer.MaxRow, 28);
  // Clamped at 48 in frame 4 with velocity -7, then back up by 7.
  EXPECT_EQ(r.Frames(1, 5), (std::vector<int>{16, 32, 48, 48, 41}));
}

TEST(Reader, EnterAndSpaceHoldAGlidingPageStill) {
  for (KeyStroke hold : {kKeyEnter, kKeySpace}) {
    Reading r(70, {{1, kKeyPgDn}, {4, hold}, {40, kKeyEscape}});
    ASSERT_EQ(r.status, -1);
    EXPECT_EQ(r.Frames(1, 3), (std::vector<int>{16, 32, 48}));
    for (size_t k = 4; k < 40; ++k) EXPECT_EQ(r.After(k), 48) << "frame " << k;
  }
}

TEST(Reader, HomeAndEndStopThePageAtOnce) {
  Reading r(70, {{1, kKeyPgDn}, {2, kKeyPgDn}, {5, kKeyEnd}, {12, kKeyPgDn}, {14, kKeyHome}, {30, kKeyEscape}});
  ASSERT_EQ(r.status, -1);
  for (size_t k = 5; k < 12; ++k) EXPECT_EQ(r.After(k), 720) << "frame " << k;
  for (size_t k = 14; k < 30; ++k) EXPECT_EQ(r.After(k), 0) << "frame " << k;
}

TEST(Reader, UpSetsTheVelocityToMinusFour) {
  Reading r(70, {{1, kKeyEnd}, {2, kKeyUp}, {20, kKeyEscape}});
  ASSERT_EQ(r.status, -1);
  EXPECT_EQ(r.Frames(2, 5), (std::vector<int>{716, 712, 709, 706}));
}

TEST(Reader, ManyPageDownsNeverTurnThePageRound) {
  std::vector<ScheduledKey> keys;
  for (uint64_t f = 1; f <= 20; ++f) keys.push_back({f, kKeyPgDn});
  keys.push_back({80, kKeyEscape});
  Reading r(200, keys);
  ASSERT_EQ(r.status, -1);
  const int bottom = (200 - 25) * 16;
  int fastest = 0;
  for (size_t k = 1; k < 80 && r.After(k - 1) < bottom; ++k) {
    int step = r.After(k) - r.After(k - 1);
    EXPECT_GT(step, 0) << "frame " << k;
    fastest = std::max(fastest, step);
  }
  EXPECT_EQ(fastest, kScrollVelocityLimit);
}

TEST(Reader, EscapeAlreadyWaitingShowsALongPageForOneFrame) {
  Reading r(70, {{0, kKeyEscape}});
  ASSERT_EQ(r.status, -1);
  // Frame 1 shows the page, frame 2 the display set back to the top.
  EXPECT_EQ(r.t.host.frames, 2u);
  EXPECT_EQ(r.t.host.positions, (std::vector<int>{0, 0}));
}

TEST(Reader, LeavingSetsTheDisplayBackAndResetsTheTextScreen) {
  Reading r(70, {{1, kKeyEnd}, {5, kKeyEscape}});
  ASSERT_EQ(r.status, -1);
  EXPECT_EQ(r.After(5), 0);  // SetScroll(0) on the way out
  EXPECT_EQ(r.t.pc.machine.display_start(), 0);
  EXPECT_EQ(r.t.pc.machine.preset_row_scan(), 0);
  EXPECT_TRUE(r.t.pc.machine.cursor_visible());
  EXPECT_EQ(r.t.Char(1, 1), ' ');  // the mode set cleared the page
  EXPECT_TRUE(r.t.pc.machine.keyboard.empty());
}

TEST(Reader, AKeyTypedAheadOfEscapeIsDroppedOnTheWayOut) {
  Reading r(70, {{5, kKeyEscape}, {5, kKeyEnter}});
  ASSERT_EQ(r.status, -1);
  EXPECT_TRUE(r.t.pc.machine.keyboard.empty());
  EXPECT_TRUE(r.t.host.schedule.empty());
}

TEST(Reader, AKeyThatHasNotArrivedYetIsLeftForTheMenu) {
  // A host that gives one key a keyboard test, like the key script: the Enter after
  // the Escape is still to come when the reader leaves.
  for (int rows : {10, 70}) {
    TextPc t;
    TextScreen screen(t.pc);
    AnsiWriter writer(t.pc);
    std::string file = MarkerLine("page");
    for (int i = 1; i <= rows; ++i) file += Line("row " + std::to_string(i));
    t.WriteArticles(file);
    t.host.one_at_a_time = true;
    t.host.schedule = {{3, kKeyEscape}, {3, kKeyEnter}};
    ASSERT_EQ(t.Run([&] { ShowSection(t.pc, screen, writer, Marker("page"), static_cast<int16_t>(rows)); }), -1);
    ASSERT_EQ(t.host.schedule.size(), 1u) << rows;
    EXPECT_EQ(t.host.schedule.front().key.ch, 13) << rows;
  }
}

TEST(Reader, AShortPageDoesNotMoveAndOnlyANewEscapeLeavesIt) {
  Reading r(10, {{0, kKeyEscape}, {3, kKeyDown}, {4, kKeyPgDn}, {5, kKeyEnd}, {10, kKeyEscape}});
  ASSERT_EQ(r.status, -1);
  EXPECT_EQ(r.writer.MaxRow, 10);
  EXPECT_GE(r.t.host.frames, 10u);
  for (int p : r.t.host.positions) EXPECT_EQ(p, 0);
}

TEST(Reader, AShortPageWithoutAnotherEscapeWaitsForever) {
  Reading r(25, {{0, kKeyEscape}, {3, kKeyDown}});
  EXPECT_EQ(r.status, 124);  // the host has no more keys to give
}

TEST(Reader, CtrlBreakEndsTheReaderInTheFrameItArrivesWith255) {
  // Gliding, resting after a glide, and on a page that fits the screen.
  const struct {
    const char* name;
    int rows;
    std::vector<ScheduledKey> keys;
  } cases[] = {
      {"gliding", 70, {{1, kKeyDown}, {5, kCtrlBreak}}},
      {"at rest", 70, {{1, kKeyDown}, {60, kCtrlBreak}}},
      {"short page", 10, {{5, kCtrlBreak}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reading r(c.rows, c.keys);
    EXPECT_EQ(r.status, 255);
    EXPECT_LE(r.t.host.frames, c.keys.back().frame + 1);
  }
}

TEST(Reader, AMissingMarkerGivesAnEmptyPageThatEscapeLeaves) {
  TextPc t;
  TextScreen screen(t.pc);
  AnsiWriter writer(t.pc);
  t.WriteArticles(MarkerLine("present") + Line("text"));
  t.host.schedule.push_back({2, kKeyEscape});
  EXPECT_EQ(t.Run([&] { ShowSection(t.pc, screen, writer, Marker("absent"), 40); }), -1);
  EXPECT_EQ(writer.MaxRow, 0);
}

}  // namespace
}  // namespace qv
