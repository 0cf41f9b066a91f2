/*
 * Renders sections of an article file onto the emulated text screen and checks the rows, the
 * colours and the highest row reached. A section starts after its marker line, and its text goes
 * to the writer in pieces that can end after a blank or the letter m. Rendering stops once the
 * writer's MaxRow reaches the requested count or the text ends. Rendered does the common steps and
 * keeps the screen and writer for the checks.
 */
#include "text/article_renderer.h"

#include <gtest/gtest.h>

#include <string>

#include "text/ansi_writer.h"
#include "text_test_support.h"

namespace qv {
namespace {

using test::Line;
using test::Marker;
using test::MarkerLine;
using test::TextPc;

// Ten lines of several words each, none with the letter m.
std::string TenLines() {
  std::string s;
  for (int i = 1; i <= 10; ++i) s += Line("line " + std::to_string(i) + " of the first part");
  return s;
}

struct Rendered {
  TextPc t;
  // The writer is built from t.pc, so t must stay declared before it: members are built in the
  // order of declaration.
  AnsiWriter w{t.pc};
  int status = -1;
  Rendered(const std::string& file, const LenString& marker, int16_t count) {
    t.WriteArticles(file);
    // Run gives -1 when the call returns normally and the error code when it stops the program.
    status = t.Run([&] { RenderSection(t.pc, w, marker, count); });
  }
};

// Nine rows come out whole; the piece that first touches row 10 is the word "line" with its blank,
// so the cursor ends in column 6.
TEST(RenderSection, StopsAfterTheFirstPieceOnRowCount) {
  Rendered r(MarkerLine("first") + TenLines() + MarkerLine("second") + Line("next section"), Marker("first"), 10);
  EXPECT_EQ(r.status, -1);
  EXPECT_EQ(r.w.MaxRow, 10);
  EXPECT_EQ(r.t.Text(1, 1, 26), "line 1 of the first part  ");
  EXPECT_EQ(r.t.Text(9, 1, 26), "line 9 of the first part  ");
  EXPECT_EQ(r.t.Text(10, 1, 12), "line        ");  // the first word and its blank
  EXPECT_EQ(r.w.Row, 10);
  EXPECT_EQ(r.w.Column, 6);
}

// The next marker does not end a section: ten lines, the marker line and one more make 12 rows,
// short of the 30 asked for.
TEST(RenderSection, ALargerCountRunsIntoTheNextMarkerLine) {
  Rendered r(MarkerLine("first") + TenLines() + MarkerLine("second") + Line("next section"), Marker("first"), 30);
  EXPECT_EQ(r.t.Text(10, 1, 25), "line 10 of the first part");
  EXPECT_EQ(r.t.Text(11, 1, 8), "\xFEsecond\xFE");
  EXPECT_EQ(r.t.Text(12, 1, 12), "next section");
  EXPECT_EQ(r.w.MaxRow, 12);  // the file ended first
}

TEST(RenderSection, TheMarkerLineMustMatchExactly) {
  const std::string body = Line("shown text");
  struct {
    const char* name;
    std::string file;
    int16_t want_max_row;
  } cases[] = {
      {"exact", MarkerLine("news") + body, 1},      {"trailing blank", Line("\xFEnews\xFE ") + body, 0},
      {"other case", MarkerLine("NEWS") + body, 0}, {"inside a longer line", Line("see \xFEnews\xFE") + body, 0},
      {"no marker at all", body + body, 0},
  };
  for (const auto& c : cases) {
    Rendered r(c.file, Marker("news"), 25);
    EXPECT_EQ(r.status, -1) << c.name;
    EXPECT_EQ(r.w.MaxRow, c.want_max_row) << c.name;
    EXPECT_EQ(r.t.Char(1, 1), c.want_max_row ? 's' : ' ') << c.name;
  }
}

TEST(RenderSection, TheFirstOfTwoEqualMarkersIsShown) {
  Rendered r(MarkerLine("a") + Line("one") + MarkerLine("a") + Line("two"), Marker("a"), 1);
  EXPECT_EQ(r.t.Text(1, 1, 3), "one");
}

// MaxRow starts at 0, so a count of 0 or less is already reached before the first piece.
TEST(RenderSection, ACountOfZeroOrLessRendersNothing) {
  for (int16_t count : {int16_t(0), int16_t(-1), int16_t(-32768)}) {
    Rendered r(MarkerLine("a") + Line("text"), Marker("a"), count);
    EXPECT_EQ(r.w.MaxRow, 0) << count;
    EXPECT_EQ(r.t.Char(1, 1), ' ') << count;
  }
}

TEST(RenderSection, StartsLightGreyOnBlackAtTheTopWithMaxRowZero) {
  TextPc t;
  AnsiWriter w(t.pc);
  t.WriteArticles(MarkerLine("a") + Line("x"));
  t.pc.console.attribute = 0xCE;
  w.SetPosition(40, 60);
  // Left in place, 99 would already be past the count of 5 and nothing would be shown.
  w.MaxRow = 99;
  RenderSection(t.pc, w, Marker("a"), 5);
  EXPECT_EQ(t.Char(1, 1), 'x');
  EXPECT_EQ(t.Attr(1, 1), 0x07);
  EXPECT_EQ(w.MaxRow, 1);
}

TEST(RenderSection, ALongLineLosesEverythingFromCharacter256On) {
  std::string line;
  for (int i = 0; i < 300; ++i) line.push_back(static_cast<char>('A' + i % 26));
  Rendered r(MarkerLine("long") + Line(line) + Line("after"), Marker("long"), 20);
  // 255 characters: three full rows and 15 cells of the fourth.
  EXPECT_EQ(r.t.Text(1) + r.t.Text(2) + r.t.Text(3) + r.t.Text(4, 1, 15), line.substr(0, 255));
  EXPECT_EQ(r.t.Text(4, 16, 80), std::string(65, ' '));
  EXPECT_EQ(r.t.Text(5, 1, 5), "after");
}

// The writer's line feed drops the background, yet the second line comes out in 0x17, so an
// ordinary line end keeps the colours. The empty line sends its CR LF through the writer, which
// turns 0x17 into 0x07.
TEST(RenderSection, ABackgroundCarriesOverALineEndButNotAnEmptyLine) {
  Rendered r(MarkerLine("c") + Line("blue\x1b[44m") + Line("still") + Line("") + Line("black"), Marker("c"), 20);
  EXPECT_EQ(r.t.Text(2, 1, 5), "still");
  EXPECT_EQ(r.t.Attr(1, 2), 0x17);
  EXPECT_EQ(r.t.Char(1, 3), ' ');  // the empty line takes one row
  EXPECT_EQ(r.t.Text(4, 1, 5), "black");
  EXPECT_EQ(r.t.Attr(1, 4), 0x07);
}

// The writer would go home on a form feed, so these bytes must not reach it. A line of them does
// not count as empty, which is why the red background survives it.
TEST(RenderSection, FormFeedsAreIgnoredAndALineOfThemKeepsTheColours) {
  Rendered r(MarkerLine("f") +
                 Line("ab\x0c"
                      "cd\x1b[41m") +
                 Line("\x0c\x0c") + Line("red"),
             Marker("f"), 20);
  EXPECT_EQ(r.t.Text(1, 1, 5), "abcd ");
  EXPECT_EQ(r.t.Text(2, 1, 3), "   ");  // the form feed line advances one row
  EXPECT_EQ(r.t.Text(3, 1, 3), "red");
  EXPECT_EQ(r.t.Attr(1, 3), 0x47);
}

TEST(RenderSection, AnEmptyRowCountEndsOneRowFurtherDown) {
  // Row 3 is empty: its CR LF go through the writer together with the next piece.
  Rendered r(MarkerLine("e") + Line("one") + Line("two") + Line("") + Line("four words here"), Marker("e"), 3);
  EXPECT_EQ(r.w.MaxRow, 4);
  EXPECT_EQ(r.t.Text(4, 1, 10), "four      ");
}

// The writer itself would draw 0x1A as a cell, so the end of the text has to be found before the
// byte gets there.
TEST(RenderSection, ASubstituteByteEndsTheText) {
  Rendered r(MarkerLine("z") + Line("seen") + "\x1a" + Line("never"), Marker("z"), 20);
  EXPECT_EQ(r.t.Text(1, 1, 4), "seen");
  EXPECT_EQ(r.t.Text(2, 1, 5), "     ");
  EXPECT_EQ(r.w.MaxRow, 1);  // the line end moved the cursor, nothing was written
}

TEST(RenderSection, AMarkerAtTheVeryEndGivesAnEmptyPage) {
  Rendered r(Line("text") + "\xFEz\xFE", Marker("z"), 20);
  EXPECT_EQ(r.status, -1);
  EXPECT_EQ(r.w.MaxRow, 0);
}

// The word "summer" arrives as "sum", "m" and "er ". The count is 2 because with 1 the rendering
// would stop after "sum".
TEST(RenderSection, PiecesEndAfterTheLetterMSoColoursAreHandedOverWhole) {
  // The split at "m" inside a word does not show: the writer keeps its state.
  Rendered r(MarkerLine("m") + Line("summer \x1b[1;31mhot\x1b[0m mild"), Marker("m"), 2);
  EXPECT_EQ(r.t.Text(1, 1, 16), "summer hot mild ");
  EXPECT_EQ(r.t.Attr(8, 1), 0x0C);
  EXPECT_EQ(r.t.Attr(12, 1), 0x07);
}

// No article file is written here. A missing marker only gives an empty page, but a missing file
// stops the program.
TEST(RenderSection, AMissingArticleFileStopsWithError2) {
  TextPc t;
  AnsiWriter w(t.pc);
  EXPECT_EQ(t.Run([&] { RenderSection(t.pc, w, Marker("a"), 10); }), 2);
}

}  // namespace
}  // namespace qv
