/*
 * Feeds bytes and ANSI escape sequences to the writer and checks the cells, cursor and colours
 * they leave on an emulated text screen. Two tables hold the short cases: one for the final cursor
 * and attribute, one for the characters in row 1. The tests after them cover longer runs, such as
 * split sequences, erasing and the edges of the text buffer. Cursor, parser state and pending
 * parameters belong to the writer, but the current attribute belongs to the console, so the tests
 * set and read it there.
 */
#include "text/ansi_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "text_test_support.h"

namespace qv {
namespace {

using test::TextPc;

// One writer case: from a cursor and an attribute, the input, and where the cursor and
// the attribute end up.
struct CursorCase {
  const char* name;
  int column, row;
  // Bits 0 to 2 are the foreground colour, bit 3 its intensity, bits 4 to 6 the background and bit
  // 7 blink, so 0x1E is yellow on blue.
  uint8_t attribute;
  std::string input;
  int want_column, want_row;
  uint8_t want_attribute;
};

void PrintTo(const CursorCase& c, std::ostream* os) { *os << c.name; }

class WriterCases : public ::testing::TestWithParam<CursorCase> {};

TEST_P(WriterCases, EndsWithTheCursorAndAttributeOfTheCase) {
  const CursorCase& c = GetParam();
  TextPc t;
  AnsiWriter w(t.pc);
  w.Column = static_cast<int16_t>(c.column);
  w.Row = static_cast<int16_t>(c.row);
  t.pc.console.attribute = c.attribute;
  for (char ch : c.input) w.WriteChar(static_cast<uint8_t>(ch));
  EXPECT_EQ(w.Column, c.want_column);
  EXPECT_EQ(w.Row, c.want_row);
  EXPECT_EQ(t.pc.console.attribute, c.want_attribute);
  // State 0 means no sequence is open, so an input must complete or abandon every sequence it
  // starts.
  EXPECT_EQ(w.ParserState, 0);
}

// Reverse on 0x1E clears the intensity bit, giving 0x16, and swaps the two colours to 0x61. ANSI
// counts red as 1 and blue as 4, the adapter the other way round, so 36 and 45 become 0x53. Saving
// row 300 keeps 300 - 256 = 44. The literal with ESC and c is split because c is a hex digit and
// would join the escape.
const CursorCase kCursorCases[] = {
    // rendition
    {"EmptyRenditionResets", 1, 1, 0x1E, "\x1b[m", 1, 1, 0x07},
    {"ZeroResetsBlinkToo", 1, 1, 0x9F, "\x1b[0m", 1, 1, 0x07},
    {"BoldThenRedIsLightRed", 1, 1, 0x07, "\x1b[1m\x1b[31m", 1, 1, 0x0C},
    {"YellowOnBlue", 1, 1, 0x07, "\x1b[0;1;33;44m", 1, 1, 0x1E},
    {"BlinkSetsBit7", 1, 1, 0x07, "\x1b[5m", 1, 1, 0x87},
    {"ReverseDropsIntensityAndSwaps", 1, 1, 0x1E, "\x1b[7m", 1, 1, 0x61},
    {"ReverseKeepsBlink", 1, 1, 0x9E, "\x1b[7m", 1, 1, 0xE1},
    {"Background43KeepsForegroundAndBlink", 1, 1, 0x8F, "\x1b[43m", 1, 1, 0xEF},
    {"Background47", 1, 1, 0x0A, "\x1b[47m", 1, 1, 0x7A},
    {"ForegroundKeepsBits3To7", 1, 1, 0xFF, "\x1b[34m", 1, 1, 0xF9},
    {"UnknownCodesDoNothing", 1, 1, 0x1E, "\x1b[2;38;48;99;65535m", 1, 1, 0x1E},
    {"AnsiColourOrderMapsToTheAdapters", 1, 1, 0x00, "\x1b[36;45m", 1, 1, 0x53},
    // cursor position
    {"ZeroZeroIsHome", 30, 40, 0x07, "\x1b[0;0H", 1, 1, 0x07},
    {"EmptyPositionIsHome", 30, 40, 0x07, "\x1b[H", 1, 1, 0x07},
    {"PositionClampsTo80By25", 1, 1, 0x07, "\x1b[30;90H", 80, 25, 0x07},
    {"FIsPositionToo", 1, 1, 0x07, "\x1b[3;7f", 7, 3, 0x07},
    {"MissingRowCountsAsOne", 9, 9, 0x07, "\x1b[;5H", 5, 1, 0x07},
    {"FurtherNumbersIgnored", 1, 1, 0x07, "\x1b[2;3;4;5H", 3, 2, 0x07},
    {"HugeNumbersStayInTheClamps", 1, 1, 0x07, "\x1b[99999999999;4294967296H", 80, 25, 0x07},
    // relative moves
    {"UpByOneWithoutNumber", 5, 3, 0x07, "\x1b[A", 5, 2, 0x07},
    {"UpStopsAtRow1", 5, 3, 0x07, "\x1b[5A", 5, 1, 0x07},
    {"UpHugeStopsAtRow1", 5, 3, 0x07, "\x1b[99999999A", 5, 1, 0x07},
    {"DownStopsAt25", 5, 20, 0x07, "\x1b[9B", 5, 25, 0x07},
    {"DownFromBelow25GoesBackTo25", 5, 40, 0x07, "\x1b[3B", 5, 25, 0x07},
    {"DownZeroMovesOne", 5, 3, 0x07, "\x1b[0B", 5, 4, 0x07},
    {"ForwardWithinTheLine", 5, 3, 0x07, "\x1b[10C", 15, 3, 0x07},
    {"ForwardTo80", 5, 3, 0x07, "\x1b[75C", 80, 3, 0x07},
    {"ForwardPast80WrapsToColumn1SameRow", 5, 3, 0x07, "\x1b[99C", 1, 3, 0x07},
    {"ForwardHugeWrapsToColumn1", 5, 3, 0x07, "\x1b[65535C", 1, 3, 0x07},
    {"BackStopsAtColumn1", 5, 3, 0x07, "\x1b[99D", 1, 3, 0x07},
    {"BackByOneWithoutNumber", 5, 3, 0x07, "\x1b[D", 4, 3, 0x07},
    {"OnlyTheFirstNumberMoves", 5, 3, 0x07, "\x1b[2;9C", 7, 3, 0x07},
    // save and restore
    {"RestoreBeforeSaveIsHome", 33, 44, 0x07, "\x1b[u", 1, 1, 0x07},
    {"SaveMoveRestore", 10, 30, 0x07, "\x1b[s\x1b[H\x1b[u", 10, 30, 0x07},
    {"SaveKeepsLow8BitsOfTheRow", 10, 300, 0x07, "\x1b[s\x1b[u", 10, 44, 0x07},
    // sequences that end early or are dropped
    {"PrivateMarkerIgnored", 5, 3, 0x1E, "\x1b[?7h", 5, 3, 0x1E},
    {"EscThenOtherCharDropsBoth", 5, 3, 0x07,
     "\x1b"
     "c",
     5, 3, 0x07},
    {"UnknownFinalDropped", 5, 3, 0x07, "\x1b[2z", 5, 3, 0x07},
    {"SecondEscEndsTheSequence", 5, 3, 0x1E, "\x1b[1\x1b", 5, 3, 0x1E},
    // TAB
    {"TabFrom1To8", 1, 3, 0x07, "\t", 8, 3, 0x07},
    {"TabFrom7To8", 7, 3, 0x07, "\t", 8, 3, 0x07},
    {"TabFrom8To16", 8, 3, 0x07, "\t", 16, 3, 0x07},
    {"TabFrom72To80", 72, 3, 0x07, "\t", 80, 3, 0x07},
    {"TabFrom79To80", 79, 3, 0x07, "\t", 80, 3, 0x07},
    {"TabIn80StaysIn80", 80, 3, 0x07, "\t", 80, 3, 0x07},
    {"TwoTabsFrom79", 79, 3, 0x07, "\t\t", 80, 3, 0x07},
    // control characters
    {"CrKeepsForegroundIntensityAndBlink", 30, 3, 0x9E, "\r", 1, 3, 0x8E},
    {"LfKeepsColumnAndDropsBackground", 30, 3, 0x1E, "\n", 30, 4, 0x0E},
    {"VtHomesAndKeepsTheAttribute", 30, 3, 0x1E, "\x0b", 1, 1, 0x1E},
    {"FfHomesAndDropsBackground", 30, 3, 0x1E, "\x0c", 1, 1, 0x0E},
    {"BsAtHomeDoesNothing", 1, 1, 0x07, "\x08", 1, 1, 0x07},
    {"BsAtColumn1GoesToColumn80Above", 1, 3, 0x07, "\x08", 80, 2, 0x07},
    {"CharacterInColumn80WrapsToNextRow", 80, 25, 0x07, "x", 1, 26, 0x07},
};

INSTANTIATE_TEST_SUITE_P(AnsiWriter, WriterCases, ::testing::ValuesIn(kCursorCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Cells a sequence leaves in the text buffer, from column 1 of row 1.
struct CellCase {
  const char* name;
  std::string input;
  std::string want_row1;  // columns 1 to 8
};

void PrintTo(const CellCase& c, std::ostream* os) { *os << c.name; }

class WriterCells : public ::testing::TestWithParam<CellCase> {};

TEST_P(WriterCells, LeaveTheCharactersOfTheCase) {
  TextPc t;
  AnsiWriter w(t.pc);
  for (char ch : GetParam().input) w.WriteChar(static_cast<uint8_t>(ch));
  // Text takes the row first and then the first and last column, whereas Char and Attr take the
  // column first.
  EXPECT_EQ(t.Text(1, 1, 8), GetParam().want_row1);
}

// With two ESCs the second is dropped as the character after the first, so [2J is plain text. A
// TAB in column 2 jumps to 8 and leaves the cells between as they were. Two backspaces after abc
// go from column 4 to 2, blanking c and b, so z lands in column 2.
const CellCase kCellCases[] = {
    {"EqualsEndsTheSequenceAndIsDropped", "\x1b[=3h", "3h      "},
    {"EscEscBracketWritesTheBracket", "\x1b\x1b[2J", "[2J     "},
    {"EscAndTheCharacterAfterAreDropped", "\x1bXab", "ab      "},
    {"PrivateModeWritesNothing", "\x1b[?7hx", "x       "},
    {"GlyphsBelow20hAreCells", "\x01\x02\x1a\x1c", "\x01\x02\x1a\x1c    "},
    {"TabSkipsCellsUntouched", "a\tb", "a      b"},
    {"BsBlanksTheCellsItGoesBackOver", "abc\x08\x08z", "az      "},
    {"CrOverwritesFromColumn1", "abc\rX", "Xbc     "},
    {"ForwardLeavesCellsUntouched", "a\x1b[3Cb", "a   b   "},
};

INSTANTIATE_TEST_SUITE_P(AnsiWriter, WriterCells, ::testing::ValuesIn(kCellCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AnsiWriter, CellsTakeTheConsoleAttributeAndColourSequencesChangeIt) {
  TextPc t;
  AnsiWriter w(t.pc);
  t.pc.console.attribute = 0x07;
  w.WriteString("a\x1b[1;33;44mb");
  EXPECT_EQ(t.Attr(1, 1), 0x07);
  EXPECT_EQ(t.Char(2, 1), 'b');
  EXPECT_EQ(t.Attr(2, 1), 0x1E);
  EXPECT_EQ(t.pc.console.attribute, 0x1E);
}

TEST(AnsiWriter, SequencesCarryOverFromOneStringToTheNext) {
  TextPc t;
  AnsiWriter w(t.pc);
  w.WriteString("\x1b");
  w.WriteString("[3");
  // State 2 collects parameters: the 3 is held until the next string brings 1m, and the digits
  // join to code 31, red, which is 4 on the adapter.
  EXPECT_EQ(w.ParserState, 2);
  w.WriteString("1mx");
  EXPECT_EQ(t.pc.console.attribute, 0x04);
  EXPECT_EQ(t.Char(1, 1), 'x');
  EXPECT_EQ(t.Attr(1, 1), 0x04);
}

TEST(AnsiWriter, AnEscAtTheEndStaysOpen) {
  TextPc t;
  AnsiWriter w(t.pc);
  w.WriteChar(0x1B);
  EXPECT_EQ(w.ParserState, 1);
  w.WriteChar('[');
  EXPECT_EQ(w.ParserState, 2);
  EXPECT_TRUE(w.Params.empty());
}

// The text buffer goes on below row 25, so the writer steps to row 26; the word still in row 1
// shows that nothing scrolled.
TEST(AnsiWriter, ColumnEightyWrapsWithoutScrollingAndRaisesMaxRow) {
  TextPc t;
  AnsiWriter w(t.pc);
  w.WriteString("top");
  w.SetPosition(80, 25);
  w.WriteChar('x');
  EXPECT_EQ(t.Char(80, 25), 'x');
  EXPECT_EQ(w.Column, 1);
  EXPECT_EQ(w.Row, 26);
  EXPECT_EQ(w.MaxRow, 26);  // reached before anything is written there
  EXPECT_EQ(t.Text(1, 1, 3), "top");
  EXPECT_EQ(t.Char(1, 26), ' ');
}

// The sequence moves from row 1 to 21 without touching MaxRow; the line feed then reaches row 22
// and records it. After the home sequence a line feed only gets to row 2, which leaves the 22.
TEST(AnsiWriter, MaxRowFollowsControlCharactersButNotCursorSequences) {
  TextPc t;
  AnsiWriter w(t.pc);
  w.WriteString("\x1b[20B");  // row 21
  EXPECT_EQ(w.MaxRow, 0);
  w.WriteChar('\n');
  EXPECT_EQ(w.MaxRow, 22);
  w.WriteString("\x1b[H\n");
  EXPECT_EQ(w.MaxRow, 22);  // only rises
  w.WriteString("\x1b[7m");
  EXPECT_EQ(w.MaxRow, 22);
}

TEST(AnsiWriter, EraseLineBlanksToColumn80AndLeavesTheCursor) {
  TextPc t;
  AnsiWriter w(t.pc);
  w.SetPosition(1, 3);
  w.WriteString(LenString(std::string(80, '#')));
  w.SetPosition(70, 3);
  // An attribute unlike the 0x07 of the untouched cells shows which cells the erase wrote: columns
  // 70 to 80, whatever the 5 in the sequence.
  t.pc.console.attribute = 0x1F;
  w.WriteString("\x1b[5K");
  EXPECT_EQ(t.Text(3, 69, 69), "#");
  EXPECT_EQ(t.Text(3, 70, 80), std::string(11, ' '));
  EXPECT_EQ(t.Attr(70, 3), 0x1F);
  EXPECT_EQ(t.Attr(80, 3), 0x1F);
  EXPECT_EQ(t.Char(1, 4), ' ');
  EXPECT_EQ(t.Attr(1, 4), 0x07);
  EXPECT_EQ(w.Column, 70);
  EXPECT_EQ(w.Row, 3);
}

TEST(AnsiWriter, EraseDisplayClearsTheScreenOnlyAndGoesHome) {
  TextPc t;
  AnsiWriter w(t.pc);
  w.SetPosition(1, 25);
  w.WriteString("bottom");
  w.SetPosition(1, 26);
  w.WriteString("below");
  t.pc.console.attribute = 0x4E;
  w.WriteString("\x1b[2J");
  EXPECT_EQ(t.Text(25, 1, 6), "      ");
  EXPECT_EQ(t.Attr(1, 1), 0x4E);
  EXPECT_EQ(t.Attr(80, 25), 0x4E);
  EXPECT_EQ(t.Text(26, 1, 5), "below");  // below the console window
  EXPECT_EQ(w.Column, 1);
  EXPECT_EQ(w.Row, 1);
}

// The 81 characters fill row 2 and one cell of row 3, leaving the cursor in column 2. The first
// backspace blanks column 1 of row 3, the second goes up and blanks column 80 of row 2.
TEST(AnsiWriter, BackspaceBlanksInTheAttributeIncludingTheRowAbove) {
  TextPc t;
  AnsiWriter w(t.pc);
  w.SetPosition(1, 2);
  w.WriteString(LenString(std::string(81, '#')));  // row 3 column 2
  t.pc.console.attribute = 0x30;
  w.WriteString("\x08\x08");
  EXPECT_EQ(t.Char(1, 3), ' ');
  EXPECT_EQ(t.Attr(1, 3), 0x30);
  EXPECT_EQ(t.Char(80, 2), ' ');
  EXPECT_EQ(t.Attr(80, 2), 0x30);
  EXPECT_EQ(t.Char(79, 2), '#');
  EXPECT_EQ(w.Column, 80);
  EXPECT_EQ(w.Row, 2);
}

TEST(AnsiWriter, BellSoundsTwoKilohertzFor75MillisecondsAndLeavesTheCursor) {
  TextPc t;
  AnsiWriter w(t.pc);
  w.SetPosition(5, 3);
  int64_t before = t.pc.machine.now_ns();
  w.WriteChar(0x07);
  EXPECT_EQ(t.pc.machine.now_ns() - before, 75'000'000);
  EXPECT_EQ(t.host.speaker_heard_hz, 2000);
  EXPECT_EQ(t.pc.machine.speaker_hz, 0);
  EXPECT_EQ(w.Column, 5);
  EXPECT_EQ(w.Row, 3);
  EXPECT_EQ(t.Char(5, 3), ' ');
}

TEST(AnsiWriter, AParameterListKeepsItsFirst255Characters) {
  TextPc t;
  AnsiWriter w(t.pc);
  t.pc.console.attribute = 0x07;
  // 127 codes "0;" and then "1" make 255 characters; the ";5" after them is dropped,
  // so the blink code never arrives.
  std::string params;
  for (int i = 0; i < 127; ++i) params += "0;";
  params += "1;5;5;5";
  w.WriteString(LenString("\x1b["));
  for (char ch : params) w.WriteChar(static_cast<uint8_t>(ch));
  EXPECT_EQ(w.Params.size(), 255u);
  EXPECT_EQ(w.Params[254], '1');
  w.WriteChar('m');
  // The zeros reset the attribute to 0x07 and the final 1 adds intensity. Had a single 5 got
  // through, bit 7 would be set as well and the result would be 0x8F.
  EXPECT_EQ(t.pc.console.attribute, 0x0F);
  EXPECT_TRUE(w.Params.empty());
}

// Each call removes a number together with the semicolon after it. An empty place and an empty
// list both give 0, and a number too large for a signed 16-bit value is held at 32767.
TEST(AnsiWriter, NextParamTakesNumbersOffTheFront) {
  TextPc t;
  AnsiWriter w(t.pc);
  w.Params.assign("12;;7;99999999");
  EXPECT_EQ(w.NextParam(), 12);
  EXPECT_EQ(w.Params.str(), ";7;99999999");
  EXPECT_EQ(w.NextParam(), 0);
  EXPECT_EQ(w.NextParam(), 7);
  EXPECT_EQ(w.NextParam(), 32767);
  EXPECT_TRUE(w.Params.empty());
  EXPECT_EQ(w.NextParam(), 0);
}

TEST(AnsiWriter, NothingOutsideTheTextBufferIsWritten) {
  TextPc t;
  AnsiWriter w(t.pc);
  // Row 205 and column 64 give the offset (204 * 80 + 63) * 2 = 32766 for the character; its
  // attribute follows in byte 32767.
  w.SetPosition(64, 205);  // the buffer's last cell, in the part of row 205 it holds
  w.WriteChar('z');
  EXPECT_EQ(t.pc.machine.text[32766], 'z');
  EXPECT_EQ(t.pc.machine.text[32767], 0x07);
  auto before = t.pc.machine.text;
  // From column 65, by the wrap at column 80, the 17 characters run on to column 1 of row 206. The
  // two backspaces then come back to column 80 of row 205, still past the z.
  w.WriteString("beyond the buffer\x1b[K\x08\x08");
  // Row 0 and column 0 lie before the first cell: the same formula gives offset -162 there.
  w.SetPosition(0, 0);
  w.WriteString("x\x1b[K\x08");
  // From here the cursor is put at both ends of the 16-bit range, where one more step would
  // overflow a 16-bit value.
  w.Row = 32767;
  w.Column = 32767;
  w.WriteString("xy\n\n\x1b[K");
  w.Row = -32768;
  w.Column = -32768;
  w.WriteString("xy\x08\x1b[K");
  EXPECT_EQ(t.pc.machine.text, before);
  EXPECT_LE(w.MaxRow, 32767);
}

}  // namespace
}  // namespace qv
