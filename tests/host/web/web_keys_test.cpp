// Key presses of a web page as PC keys: the page's key names, characters and Ctrl.
#include "host/web/web_keys.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace qv {
namespace {

// Runs a table of browser key presses through MapDomKey and checks each resulting KeyAction. A row
// pairs a press with its expected outcome, and the single parameterised test picks its checks from
// the row's ch. Rows share no state, since each press carries its own modifier flags.
struct Case {
  const char* name;
  DomKey press;
  int ch;  // -1: no key; -2: Ctrl-Break
  // Compared only when ch is 0 or more; the 0 in rows with a negative ch is a filler.
  int scan;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

DomKey Press(const char* key) { return {key}; }
// The second initialiser is the Ctrl flag, so the order of DomKey's members matters here.
DomKey Ctrl(const char* key) { return {key, true}; }

class WebKeyTable : public ::testing::TestWithParam<Case> {};

TEST_P(WebKeyTable, GivesThePcKeystroke) {
  const Case& c = GetParam();
  KeyAction a = MapDomKey(c.press);
  if (c.ch == -2) {
    EXPECT_TRUE(a.ctrl_break);
    EXPECT_FALSE(a.has_key);
  } else if (c.ch == -1) {
    EXPECT_FALSE(a.has_key || a.ctrl_break);
  } else {
    // Stops this row when there is no key, so the comparisons below never read an unset one.
    ASSERT_TRUE(a.has_key);
    EXPECT_EQ(a.key.ch, c.ch);
    EXPECT_EQ(a.key.scan, c.scan);
  }
}

// Both Enter rows give 0x0D, and only the scan code (0x1C or 0xE0) tells them apart. Ctrl with a
// letter keeps the letter's scan code: "a" gives 0x01 with 0x1E. Row names become test names, so
// they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Keys, WebKeyTable,
    ::testing::Values(Case{"Enter", Press("Enter"), 0x0D, 0x1C},
                      Case{"KeypadEnter", {"Enter", false, false, true}, 0x0D, 0xE0},
                      Case{"Escape", Press("Escape"), 0x1B, 0x01}, Case{"Backspace", Press("Backspace"), 0x08, 0x0E},
                      Case{"Tab", Press("Tab"), 0x09, 0x0F}, Case{"ArrowUp", Press("ArrowUp"), 0, 0x48},
                      Case{"ArrowLeft", Press("ArrowLeft"), 0, 0x4B}, Case{"PageDown", Press("PageDown"), 0, 0x51},
                      Case{"Home", Press("Home"), 0, 0x47}, Case{"Delete", Press("Delete"), 0, 0x53},
                      Case{"F1", Press("F1"), 0, 0x3B}, Case{"F10", Press("F10"), 0, 0x44},
                      Case{"F12", Press("F12"), 0, 0x86}, Case{"LowerLetter", Press("a"), 'a', 0x1E},
                      Case{"UpperLetter", Press("A"), 'A', 0x1E}, Case{"Space", Press(" "), ' ', 0x39},
                      Case{"Digit", Press("7"), '7', 0x08}, Case{"Punctuation", Press("?"), '?', 0x35},
                      Case{"AccentedLetterInCodePage437", Press("\xC3\xA9"), 0x82, 0},
                      Case{"CharacterNotInCodePage437", Press("\xE2\x82\xAC"), -1, 0}, Case{"CtrlC", Ctrl("c"), -2, 0},
                      Case{"CtrlShiftC", Ctrl("C"), -2, 0}, Case{"CtrlPause", Ctrl("Pause"), -2, 0},
                      Case{"CtrlA", Ctrl("a"), 0x01, 0x1E}, Case{"CtrlZ", Ctrl("z"), 0x1A, 0x2C},
                      Case{"CtrlDigit", Ctrl("5"), -1, 0}, Case{"AltLetter", {"x", false, true}, -1, 0},
                      Case{"BareShift", Press("Shift"), -1, 0}, Case{"DeadKey", Press("Dead"), -1, 0},
                      Case{"Unidentified", Press("Unidentified"), -1, 0}, Case{"Empty", Press(""), -1, 0}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qv
