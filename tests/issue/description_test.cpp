// The issue's description file: the built-in issue written and read back as it is, what
// the reader refuses (with the line), and issue 2's counted line counts.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "issue/issue_description.h"
#include "shell/menus.h"

namespace qv {
namespace {

// Parses the written text, compares the result with the built-in issue field by field, then writes
// it again. The second writing catches differences in written fields that the loops don't compare,
// such as an item's section.
TEST(Description, TheBuiltInIssueReadsBackAsItWasWritten) {
  const std::string written = WriteIssueDescription(kBuiltInIssue);
  std::string error;
  auto d = IssueDescription::Parse(written, &error);
  ASSERT_TRUE(d) << error;
  const Issue& is = d->issue();
  EXPECT_EQ(is.name, "Quorvalen");
  EXPECT_EQ(is.window_title, "Quorvalen issue #2");
  EXPECT_EQ(is.magic_word, "walrus");
  ASSERT_EQ(is.songs.size(), 3u);
  EXPECT_EQ(is.songs[is.start_song].file, "qv-02.004");
  EXPECT_EQ(is.songs[is.start_song].music_title, "Smash! (c) Driftglass");
  // The loop uses one index for both lists, so a difference in size has to end the test here.
  ASSERT_EQ(is.menus.size(), kBuiltInIssue.menus.size());
  for (size_t m = 0; m < is.menus.size(); ++m) {
    const MenuScreen &a = is.menus[m], &b = kBuiltInIssue.menus[m];
    EXPECT_EQ(a.marquee_text, b.marquee_text);
    EXPECT_EQ(a.marquee_column, b.marquee_column);
    // The four-iterator form also compares lengths, so a shorter list fails instead of being read
    // past its end.
    EXPECT_TRUE(std::equal(a.steps.begin(), a.steps.end(), b.steps.begin(), b.steps.end()));
    EXPECT_TRUE(std::equal(a.image.begin(), a.image.end(), b.image.begin(), b.image.end()));
    ASSERT_EQ(a.items.size(), b.items.size());
    for (size_t i = 0; i < a.items.size(); ++i) {
      EXPECT_EQ(a.items[i].text, b.items[i].text);
      EXPECT_EQ(a.items[i].action, b.items[i].action);
      EXPECT_EQ(a.items[i].menu, b.items[i].menu);
      EXPECT_EQ(a.items[i].lines, b.items[i].lines);
    }
  }
  EXPECT_EQ(WriteIssueDescription(is), written);
}

// Issue 2's sections: each counted from its source, as the menus always showed them.
TEST(Description, IssueTwosSectionsKeepTheirLineCounts) {
  // A set, because a section may be reached from more than one menu and still counts once.
  std::set<std::string_view> sections;
  // Gives the first matching entry's count, or -1 for a missing name, which no expected count
  // equals. The cast gives both returns the one type that the lambda's deduced result needs.
  auto lines = [](std::string_view name) {
    for (const MenuScreen& m : kBuiltInIssue.menus)
      for (const MenuEntry& e : m.items)
        if (e.section == name) return static_cast<int>(e.lines);
    return -1;
  };
  for (const MenuScreen& m : kBuiltInIssue.menus)
    for (const MenuEntry& e : m.items)
      if (e.action == ItemAction::kSection) sections.insert(e.section);
  EXPECT_EQ(sections.size(), 15u);
  EXPECT_EQ(lines("nfo"), 50);
  EXPECT_EQ(lines("foreword"), 18);
  EXPECT_EQ(lines("history"), 69);
  EXPECT_EQ(lines("0406"), 70);
}

struct BadCase {
  const char* label;
  std::string from, to;  // replaced in a good description
  const char* message;   // part of the error
};

class BadDescriptions : public testing::TestWithParam<BadCase> {};

// Each case damages a fresh description in one place, the first match of its old text.
TEST_P(BadDescriptions, AreRefusedWithTheirLine) {
  std::string d = WriteIssueDescription(kBuiltInIssue);
  const auto& c = GetParam();
  const size_t at = d.find(c.from);
  // If the writer's output no longer holds the old text, the case stops here; replace would throw
  // at npos.
  ASSERT_NE(at, std::string::npos);
  d.replace(at, c.from.size(), c.to);
  std::string error;
  EXPECT_EQ(IssueDescription::Parse(d, &error), nullptr);
  EXPECT_NE(error.find(c.message), std::string::npos) << error;
}

// Each old text must match the writer's output exactly, tabs and line ends included. For the
// marquee rows, a stop of 23 leaves the text starting on column 24, so a start at 20 would have to
// move right.
const BadCase kBadCases[] = {
    {"other version", "QVISSUE\t1", "QVISSUE\t2", "line 1: a description of another version"},
    {"no end", "end\n", "", "before \"end\""},
    {"text after the end", "end\n", "end\nname\tx\n", "text after \"end\""},
    {"unknown record", "number\t2\n", "colour\t2\n", "line 3: colour: an unknown record"},
    {"number out of range", "number\t2\n", "number\t99999\n", "is not a number from 0 to 9999"},
    {"bad escape", "name\tQuorvalen", "name\tQuor\\xZZ", "bad \\x escape"},
    {"a raw control byte", "name\tQuorvalen", "name\tQuor\x01", "a control byte"},
    {"menu item to no menu", "\tmenu\tlibrary\t", "\tmenu\tlibary\t", "no menu \"libary\""},
    {"section of no rows", "\tsection\tnfo\t50\n", "\tsection\tnfo\t0\n", "not a number from 1 to 204"},
    {"marquee past the row", "\t44\t23\t", "\t70\t23\t", "would not slide"},
    {"marquee sliding right", "\t44\t23\t", "\t20\t23\t", "would not slide"},
    {"start song not there", "start\t2\n", "start\t7\n", "no start song"},
    {"too many fields", "song\t", "riddle\t", "wants 1 fields"},
    {"quiz without a word", "magic\twalrus\n", "", "has a quiz item and the issue has no magic word"},
    {"ninth item", "\tback\t\t0\n", "\tback\t\t0\nitem\tx\tback\t\t0\nitem\tx\tback\t\t0\n", "more than 8 items"},
};

// GoogleTest takes only letters, digits and underscores in these names, so "no end" becomes
// "no_end". Labels must still differ after this change, since duplicate names are refused.
INSTANTIATE_TEST_SUITE_P(Cases, BadDescriptions, testing::ValuesIn(kBadCases), [](const auto& info) {
  std::string name;
  for (char ch : std::string(info.param.label)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
});

TEST(Description, MarqueesArePlacedBetweenTheMarks) {
  int16_t column = 0, stop = 0;
  ASSERT_TRUE(PlaceMarquee(32, &column, &stop));
  EXPECT_EQ(stop, 24);  // the text ends up on columns 25 to 56
  // Starting on column 45, the 32 characters reach column 76; the 72 characters below reach the
  // same column from 5.
  EXPECT_EQ(column, 45);
  ASSERT_TRUE(PlaceMarquee(72, &column, &stop));
  EXPECT_EQ(stop, 4);
  EXPECT_EQ(column, 5);  // one step: it starts where it ends, after "---["
  // One character more, still ending on column 76, would have to start on column 4, over the
  // mark's "[".
  EXPECT_FALSE(PlaceMarquee(73, &column, &stop));
}

}  // namespace
}  // namespace qv
