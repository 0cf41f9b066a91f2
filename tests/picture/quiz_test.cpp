// The access quiz on the headless PC, typed through a key script; a quiz that waits for
// one more key than the script gives ends the run with status 124.
#include "shell/quiz.h"

#include <gtest/gtest.h>

#include "gif_fixtures.h"
#include "host/key_script.h"
#include "shell/shell_state.h"
#include "support/test_pc.h"

namespace qv::test {
namespace {

// Type and Key append tokens to script_, and Run hands them to the host and plays one visit to the
// quiz. The PC and the state live as long as the test, so a second Run continues on the same
// machine.
class Quiz : public ::testing::Test {
 protected:
  Quiz() {
    state.MagicWord = "walrus";
    std::string font(4096, '\0');
    // A byte pattern that depends on the position, so a test can tell that a glyph came from this
    // file and from the right offset in it.
    for (size_t i = 0; i < font.size(); ++i) font[i] = char(i * 31 + 5);
    WriteFile(t.dir + "/QV-02.002", font);
    std::string hidden(size_t(kHiddenOffset), '\0');
    // One flat colour, so that any pixel of the window shows whether the hidden picture was drawn.
    Bytes stream = EncodeWithGiflib(Flat(0x4D));
    hidden.append(stream.begin(), stream.end());
    WriteFile(t.dir + "/QV-02.004", hidden);
  }
  void Type(const std::string& text) {
    // An empty answer adds no token at all; the Enter that follows is then the first key the quiz
    // sees.
    if (!text.empty()) script_ += " \"" + text + "\"";
  }
  void Key(const char* name) { script_ += std::string(" ") + name; }
  // Gives -1 when RunQuiz returned by itself, else the exit status of the run. The script is
  // cleared once it is copied, so the next Run starts with only the keys typed after this one.
  int Run() {
    Settings s;
    s.keys = script_;
    script_.clear();
    std::string error;
    EXPECT_TRUE(t.host.SetUpScript(s, error)) << error;
    return t.Run([&] { RunQuiz(state); });
  }
  // Row and column count from 0. A cell is a character byte followed by its attribute, hence the +
  // 1; the low four bits are the text colour.
  uint8_t AttributeAt(int row, int col) const { return t.pc.machine.text[size_t((row * 80 + col) * 2 + 1)]; }
  // The quiz ended in the refusal text (it is still on the text screen).
  bool Refused() const { return t.Row(7).find("This account has been temporarily disabled") != std::string::npos; }

  TestPc t;
  MagazineState state{t.pc};
  std::string script_;
};

TEST_F(Quiz, ScreenTextsAndColours) {
  Type("nope");
  Key("Enter");
  Key("Space");
  ASSERT_EQ(Run(), -1);
  EXPECT_EQ(t.Row(0).substr(0, 11), " Quiz time!");
  // The padding fills the row to 80 columns (71 + 9 here), so the comparison also proves that
  // nothing else stands on it.
  EXPECT_EQ(t.Row(1), " Greetings, lamers! I am the oldest channel op of #quorvalen on IRCnet," + std::string(9, ' '));
  EXPECT_EQ(t.Row(2), " and I bask on ice floes with my tusks out. Call me Wally!!" + std::string(21, ' '));
  EXPECT_EQ(AttributeAt(0, 1) & 0x0F, 3);
  EXPECT_EQ(t.Row(5).substr(0, 41), "   Whats the magic word (lowercase): nope");
  EXPECT_EQ(AttributeAt(5, 3) & 0x0F, 5);
  EXPECT_EQ(AttributeAt(5, 37) & 0x0F, 4) << "the answer is echoed in red from column 38";
  const char* refusal[] = {
      "   This account has been temporarily disabled by the UNIX Systems Group",
      "   because it has an insecure password.  Please call the UNIX support",
      "   line and report this message to have this account reactivated.",
      "              UNIX Support line (4-9900, option 3)",
      "   hours of operation:  Mon-Fri 9:00am - Noon, 1:00pm - 4:00pm",
      "   You will be automatically logged off in 15 seconds",
  };
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(t.Row(7 + i).substr(0, std::string(refusal[i]).size()), refusal[i]);
    EXPECT_EQ(AttributeAt(7 + i, 3) & 0x0F, 9);
  }
  EXPECT_EQ(t.pc.machine.video_mode, 3);
}

TEST_F(Quiz, MagicWordShowsTheHiddenPictureAndReturnsInTheIssueFont) {
  Type("walrus");
  Key("Enter");
  Key("Esc");  // after the picture
  ASSERT_EQ(Run(), -1);
  EXPECT_EQ(state.PictureNumber, 1);
  EXPECT_EQ(t.pc.machine.video_mode, 3);
  // Glyphs in the file are 14 bytes high, but the character generator spaces them kGlyphBytes
  // apart. 'A' is 65, so its first byte is file byte 910, which holds (910 * 31 + 5) & 255 = 55.
  EXPECT_EQ(t.pc.machine.char_gen[size_t('A') * kGlyphBytes], uint8_t('A' * 14 * 31 + 5)) << "issue font loaded";
  EXPECT_TRUE(t.pc.machine.keyboard.empty());
}

TEST_F(Quiz, PictureStaysUntilAKey) {
  Type("walrus");
  Key("Enter");
  // No key follows Enter, so the run ends during the wait and leaves the picture on the screen to
  // be inspected.
  EXPECT_EQ(Run(), 124) << "waits for a key on the picture";
  EXPECT_EQ(t.pc.machine.video_mode, 0x13);
  EXPECT_EQ(t.pc.machine.graphics[0], 0x4D);
  EXPECT_EQ(t.pc.machine.graphics[63999], 0x4D);
}

TEST_F(Quiz, WrongAnswersAreRefused) {
  // Wrong case, a blank on either side, nothing, one letter short and one letter too many: the
  // match must be exact. All answers run on one PC, so each visit must also leave the keyboard
  // empty for the next.
  for (const char* answer : {"WALRUS", "Walrus", " walrus", "walrus ", "", "walru", "walruss"}) {
    Type(answer);
    Key("Enter");
    Key("Space");
    ASSERT_EQ(Run(), -1) << answer;
    EXPECT_TRUE(Refused()) << '"' << answer << '"';
    EXPECT_EQ(t.pc.machine.video_mode, 3);
    EXPECT_TRUE(t.pc.machine.keyboard.empty());
  }
}

TEST_F(Quiz, EscapeClearsTheAnswerButEnterIsStillNeeded) {
  Type("seal");
  Key("Esc");
  Type("walrus");
  Key("Enter");
  Key("Space");
  ASSERT_EQ(Run(), -1);
  EXPECT_FALSE(Refused());
  EXPECT_EQ(state.PictureNumber, 1);
}

TEST_F(Quiz, BackspaceRemovesTheLastCharacter) {
  Type("walrusx");
  Key("Backspace");
  Key("Enter");
  Key("Space");
  ASSERT_EQ(Run(), -1);
  EXPECT_FALSE(Refused());
}

TEST_F(Quiz, The127thCharacterIsNotTaken) {
  // The magic word is 126 characters and 127 are typed. Taking the last one would make the answer
  // differ and bring the refusal.
  state.MagicWord = LenString(std::string(126, 'w'));
  Type(std::string(127, 'w'));
  Key("Enter");
  Key("Space");
  ASSERT_EQ(Run(), -1);
  EXPECT_FALSE(Refused());
}

TEST_F(Quiz, ExtendedKeyAfterTheRefusalLeavesItsScanCode) {
  Type("seal");
  Key("Enter");
  Key("Up");
  ASSERT_EQ(Run(), -1);
  EXPECT_TRUE(Refused());
  // An extended key reads as 0 first and its scan code next. The wait takes only the 0, so 48h,
  // the code of Up, is still there to read.
  EXPECT_EQ(t.pc.console.ReadKey(), 0x48) << "the main menu gets the scan code";
}

TEST_F(Quiz, EveryVisitStartsAfresh) {
  Type("walrus");
  Key("Enter");
  Key("Space");
  ASSERT_EQ(Run(), -1);
  // The right answer of the first visit must not carry over to this one.
  Type("wrong");
  Key("Enter");
  Key("Space");
  ASSERT_EQ(Run(), -1);
  EXPECT_TRUE(Refused());
}

}  // namespace
}  // namespace qv::test
