// The article builder's source rules: each rule that the reader's row counting depends on
// is rejected with the line it concerns, and good sources come out as the article file's
// bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "article_source.h"

namespace qv::articles {
namespace {

struct SourceCase {
  const char* label;
  std::string source;   // UTF-8, as in issue/articles
  int lines;            // line count the section is shown with
  int problem_line;     // -1: the source is good
  const char* problem;  // part of the message
};

std::string Cols(int n) { return std::string(n, 'x'); }

class SourceRules : public testing::TestWithParam<SourceCase> {};

TEST_P(SourceRules, ReportsTheRuleOnItsLine) {
  const auto& c = GetParam();
  std::vector<Problem> problems;
  auto section = ParseSource(c.source, "test", c.lines, problems);
  if (c.problem_line < 0) {
    EXPECT_TRUE(section.has_value());
    for (const auto& p : problems) ADD_FAILURE() << "line " << p.line << ": " << p.message;
    return;
  }
  EXPECT_FALSE(section.has_value());
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].line, c.problem_line);
  EXPECT_NE(problems[0].message.find(c.problem), std::string::npos) << problems[0].message;
}

const SourceCase kCases[] = {
    {"good", "\\e[1;33mtitle\n\ntext\\e[0;34m\n────\n", 4, -1, ""},
    {"good with CR LF", "one\r\ntwo\r\n──\r\n", 3, -1, ""},
    {"79 columns and colours", "\\e[1;37m" + Cols(79) + "\\e[0m\n──\n", 2, -1, ""},
    {"last word ending in m", "a\nfrom here\n", 2, -1, ""},
    {"too few lines", "a\n──\n", 3, 0, "has 2 lines"},
    {"too many lines", "a\nb\n\n──\n", 3, 0, "has 4 lines"},
    {"80 columns", "a\n" + Cols(80) + "\n──\n", 3, 2, "80 columns"},
    {"tab", "a\tb\n──\n", 2, 1, "TAB"},
    {"form feed", "a\n\f\n──\n", 3, 2, "form feed"},
    {"other control code", "a\x07\n──\n", 2, 1, "control code"},
    {"glyph that is ESC", "a ← b\n──\n", 2, 1, "control code"},
    {"glyph that ends the file", "a → b\n──\n", 2, 1, "control code"},
    {"no code page 437 glyph", "5 €\n──\n", 2, 1, "no code page 437 glyph"},
    {"cursor movement", "\\e[2Ja\n──\n", 2, 1, "not a colour sequence"},
    {"unfinished sequence", "a\\e[1;3\n──\n", 2, 1, "not a colour sequence"},
    {"blink", "\\e[5ma\n──\n", 2, 1, "blink"},
    {"unknown colour code", "\\e[38ma\n──\n", 2, 1, "no effect"},
    {"marker look-alike", "see ■nfo■ here\n──\n", 2, 1, "marker"},
    {"last line empty", "a\nb\n\n", 3, 3, "empty"},
    {"last line starts with colour", "a\n\\e[0;34m────\n", 2, 2, "begins with a colour"},
    {"colour after the first piece", "a\n──\\e[0;34m──\n", 2, 2, "first colour sequence"},
    {"last line starts with blank", "a\n  end\n", 2, 2, "blank"},
    {"letter m inside the last word", "a\nsummer days\n", 2, 2, "shows only \"sum\""},
};

INSTANTIATE_TEST_SUITE_P(Cases, SourceRules, testing::ValuesIn(kCases), [](const auto& info) {
  std::string name;
  for (char ch : std::string(info.param.label)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
});

TEST(ArticleFile, MarkerLinesAndCodePage437Lines) {
  std::vector<Problem> problems;
  auto a = ParseSource("\\e[1;36m┌─┐ \\\\o/\n└─┘\n", "nfo", 2, problems);
  auto b = ParseSource("é\n", "news", 1, problems);
  ASSERT_TRUE(a && b) << (problems.empty() ? "" : problems[0].message);
  EXPECT_EQ(BuildArticleFile({*a, *b}),
            "\xFEnfo\xFE\r\n"
            "\x1B[1;36m\xDA\xC4\xBF \\o/\r\n"
            "\xC0\xC4\xD9\r\n"
            "\xFEnews\xFE\r\n"
            "\x82\r\n");
}

TEST(ArticleFile, WidthAndFirstPiece) {
  EXPECT_EQ(VisibleWidth("\x1B[0;1;33mab\x1B[mc"), 3);
  EXPECT_EQ(FirstPiece("two words"), "two ");
  EXPECT_EQ(FirstPiece("\x1B[0;34m\xC4\xC4"), "\x1B[0;34m");
  EXPECT_EQ(FirstPiece("\xC4\xC4\xC4"), "\xC4\xC4\xC4");
}

TEST(ArticleFile, SourceFileNames) {
  EXPECT_EQ(SectionNameFromFileName("01-nfo.txt"), "nfo");
  EXPECT_EQ(SectionNameFromFileName("10-0330.txt"), "0330");
  EXPECT_EQ(SectionNameFromFileName("nfo.txt"), std::nullopt);
  EXPECT_EQ(SectionNameFromFileName("1-nfo.txt"), std::nullopt);
  EXPECT_EQ(SectionNameFromFileName("01-nfo.ans"), std::nullopt);
  EXPECT_EQ(SectionNameFromFileName("01-n fo.txt"), std::nullopt);
}

// A counted section: the line count that shows every line whole, and the lines that go
// into the article file for it.
struct FitCase {
  const char* label;
  std::string source;
  int count;
  std::vector<std::string> lines;
};

class FitLastRowCases : public testing::TestWithParam<FitCase> {};

TEST_P(FitLastRowCases, CountsTheRowsThatShowEveryLineWhole) {
  const auto& c = GetParam();
  std::vector<Problem> problems;
  auto section = ParseCountedSource(c.source, "test", problems);
  ASSERT_TRUE(section) << problems[0].message;
  EXPECT_EQ(FitLastRow(*section), c.count);
  EXPECT_EQ(section->lines, c.lines);
}

const FitCase kFitCases[] = {
    // Issue 2's sources end with one piece: their lines, counted.
    {"last line one piece", "a b\n────\n", 2, {"a b", "\xC4\xC4\xC4\xC4"}},
    // Any other last line gets a row of one blank after it, where the reader stops.
    {"last line of words", "one\ntwo words\n", 3, {"one", "two words", " "}},
    {"trailing empty lines dropped", "one\ntwo\n\n\n", 2, {"one", "two"}},
    // A colour that begins the last line is set at the end of the line before.
    {"leading colour moved", "one\n\\e[0;34m──\n", 2, {"one\x1B[0;34m", "\xC4\xC4"}},
    {"colour kept after an empty line", "one\n\n\\e[0;34m──\n", 4, {"one", "", "\x1B[0;34m\xC4\xC4", " "}},
    {"nothing", "\n\n", 0, {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, FitLastRowCases, testing::ValuesIn(kFitCases), [](const auto& info) {
  std::string name;
  for (char ch : std::string(info.param.label)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
});

TEST(ArticleFile, RowsBeyondTheReaderAreAProblem) {
  auto counted = [](int lines, const char* last) {
    std::string text;
    for (int i = 1; i < lines; ++i) text += "Row " + std::to_string(i) + "\n";
    text += last;
    std::vector<Problem> problems;
    auto section = ParseCountedSource(text, "long", problems);
    const int count = FitLastRow(*section);
    return RowsProblem(*section, count);
  };
  EXPECT_EQ(counted(204, "──"), "");
  EXPECT_EQ(counted(643, "the end"), "643 rows; the reader holds 204: split it into two sections");
  EXPECT_EQ(counted(204, "the end"),
            "204 rows and the blank row after its last line; the reader holds 204: end it with a line of one word, or "
            "split it into two sections");
}

}  // namespace
}  // namespace qv::articles
