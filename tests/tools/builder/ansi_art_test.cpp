// ANSI art from editors: the .ans reader draws what the screen can show (SAUCE read and
// dropped, cursor moves, blink, wrapping at column 80) and names the line and column of
// what it cannot; article lines made from the cells carry their colours as the reader does.
#include "ansi_art.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv::build {
namespace {

std::string Sauce(size_t data_bytes, int width, int lines, uint8_t flags) {
  std::string s =
      "\x1A"
      "SAUCE00";
  s += std::string(35, ' ') + std::string(20, ' ') + std::string(20, ' ') + "20261231";
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((data_bytes >> (8 * i)) & 0xFF));
  s += "\x01\x01";
  s.push_back(static_cast<char>(width & 0xFF));
  s.push_back(static_cast<char>(width >> 8));
  s.push_back(static_cast<char>(lines & 0xFF));
  s.push_back(static_cast<char>(lines >> 8));
  s += std::string(4, '\0');
  s.push_back('\0');
  s.push_back(static_cast<char>(flags));
  s += std::string(22, '\0');
  return s;
}

TEST(AnsFile, SauceGivesTheLinesAndIsDropped) {
  const std::string body = "\x1B[0;1;34m\xCD\xCD\r\n\r\nend\r\n";
  std::vector<ArtProblem> problems;
  const ArtGrid art = ReadAns(body + Sauce(body.size(), 80, 5, 0), problems);
  ASSERT_TRUE(problems.empty()) << problems[0].message;
  ASSERT_EQ(art.rows.size(), 5u);
  EXPECT_EQ(art.rows[0][0], (ArtCell{0xCD, 0x09}));
  EXPECT_EQ(art.rows[2][0].ch, 'e');
  EXPECT_EQ(art.rows[4][0], ArtCell{});
}

TEST(AnsFile, CursorMovesBlinkAndWrapping) {
  std::vector<ArtProblem> problems;
  // Ten columns forward, blink, a full row that wraps by itself, a bright foreground.
  const ArtGrid art =
      ReadAns("a\x1B[10Cb\x1B[5;31mc\x1B[0m\r\n" + std::string(80, 'x') + "y\x1B[92mz\x1B[2;1Hq", problems);
  ASSERT_TRUE(problems.empty()) << problems[0].message;
  EXPECT_EQ(art.rows[0][11].ch, 'b');
  EXPECT_EQ(art.rows[0][1], ArtCell{});
  EXPECT_EQ(art.rows[0][12], (ArtCell{'c', 0x84}));
  EXPECT_EQ(art.rows[1][0].ch, 'q');  // ESC[2;1H went back over the full row
  EXPECT_EQ(art.rows[2][0].ch, 'y');  // the character after column 80 wrapped
  EXPECT_EQ(art.rows[2][1], (ArtCell{'z', 0x0A}));
}

struct Refused {
  const char* label;
  std::string ans;
  int line, column;
  const char* message;
};

class RefusedArt : public testing::TestWithParam<Refused> {};

TEST_P(RefusedArt, NamesItsLineAndColumn) {
  const auto& c = GetParam();
  std::vector<ArtProblem> problems;
  ReadAns(c.ans, problems);
  ASSERT_FALSE(problems.empty());
  EXPECT_EQ(problems[0].line, c.line);
  EXPECT_EQ(problems[0].column, c.column);
  EXPECT_NE(problems[0].message.find(c.message), std::string::npos) << problems[0].message;
}

const Refused kRefused[] = {
    {"256 colours", "ab\r\ncd\x1B[38;5;200mx", 2, 3, "more than the screen's 16 colours"},
    {"bright background", "\x1B[104mx", 1, 1, "bright background"},
    {"unknown sequence", "x\r\n\r\n  \x1B[3Zy", 3, 3, "not a sequence the screen knows"},
    {"iCE colours", "ok\r\n \x1B[5;44mx" + Sauce(12, 80, 2, 1), 2, 2, "iCE colours"},
    {"art below its SAUCE lines", "a\r\nb\r\nc" + Sauce(7, 80, 2, 0), 3, 0, "below the 2 lines"},
};

INSTANTIATE_TEST_SUITE_P(Cases, RefusedArt, testing::ValuesIn(kRefused), [](const auto& info) {
  std::string name;
  for (char ch : std::string(info.param.label)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
});

TEST(ArticleLines, ColoursWhereTheyChangeAndWhatTheReaderCannotShow) {
  std::vector<ArtProblem> problems;
  const ArtGrid art = ReadAns("\x1B[1;33mHi\x1B[0m there\r\n\r\n\x1B[44m  \x1B[0m", problems);
  ASSERT_TRUE(problems.empty());
  const std::vector<std::string> lines = ArticleLines(art, problems);
  ASSERT_TRUE(problems.empty()) << problems[0].message;
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "\x1B[0;1;33mHi\x1B[0m there");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], "\x1B[0;44m  ");

  problems.clear();
  const ArtGrid wide = ReadAns(std::string(80, '=') + "\r\n\x1B[2Cz\x0D", problems);
  // A CR in the art is a line end; a glyph byte the reader acts on is refused.
  ArtGrid bell;
  bell.rows.assign(1, std::vector<ArtCell>(80));
  bell.rows[0][4] = {0x07, 0x07};
  ArticleLines(wide, problems);
  ArticleLines(bell, problems);
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_EQ(problems[0].line, 1);
  EXPECT_NE(problems[0].message.find("80 columns"), std::string::npos);
  EXPECT_EQ(problems[1].column, 5);
  EXPECT_NE(problems[1].message.find("control code"), std::string::npos);
}

TEST(AnsiText, IssueTwosFormRowByRowFilledToEightyColumns) {
  std::vector<ArtProblem> problems;
  const ArtGrid art = ReadAnsiText("\\e[0;1;37mab\n\\e[44mc\n", problems);
  ASSERT_TRUE(problems.empty());
  ASSERT_EQ(art.rows.size(), 2u);
  EXPECT_EQ(art.rows[0][79], (ArtCell{0x20, 0x0F}));
  EXPECT_EQ(art.rows[1][1], (ArtCell{0x20, 0x1F}));
  EXPECT_EQ(BackdropImage(art, 82).size(), 164u);
  ReadAnsiText("\\e[2Jx\n", problems);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].message.find(".ans"), std::string::npos);
}

}  // namespace
}  // namespace qv::build
