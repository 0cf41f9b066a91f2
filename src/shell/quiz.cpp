#include "shell/quiz.h"

#include <string>

#include "picture/picture_stream.h"
#include "shell/shell_state.h"

namespace qv {

namespace {
constexpr int kCyan = 3, kMagenta = 5, kRed = 4, kLightBlue = 9;
constexpr int32_t kHiddenPicture = 1;

// The refusal pretends to be a system message. Nothing happens after the 15 seconds
// it announces: the quiz just waits for a key.
constexpr const char* kRefusal[] = {
    "   This account has been temporarily disabled by the UNIX Systems Group",
    "   because it has an insecure password.  Please call the UNIX support",
    "   line and report this message to have this account reactivated.",
    "              UNIX Support line (4-9900, option 3)",
    "   hours of operation:  Mon-Fri 9:00am - Noon, 1:00pm - 4:00pm",
    "   You will be automatically logged off in 15 seconds",
};
}  // namespace

void RunQuiz(MagazineState& state) {
  Console& console = state.pc.console;
  bool QuizPassed = false;
  console.ClearScreen();
  console.SetForeground(kCyan);
  console.WriteLn(" Quiz time!");
  // Two riddle rows (issue 2's are 71 and 59 characters); an issue may have more or none.
  for (std::string_view line : state.issue->riddle) console.WriteLn(line);
  console.SetForeground(kMagenta);
  console.GotoXY(1, 6);
  console.Write("   Whats the magic word (lowercase): ");
  console.SetForeground(kRed);
  const std::string answer = console.ReadLine();
  console.WriteLn();
  console.SetForeground(kLightBlue);
  // Exact: same length, same characters; case and blanks count, nothing is trimmed.
  QuizPassed = answer == state.MagicWord.view();
  if (!QuizPassed) {
    for (const char* line : kRefusal) console.WriteLn(line);
    console.ReadKey();  // an extended key leaves its scan code for the main menu
    return;
  }
  state.PictureNumber = kHiddenPicture;
  ShowPictureAt(state.pc, state.issue->hidden.file, state.issue->hidden.offset);
  console.ReadKey();
  // The hidden picture is not wiped.
  console.TextMode(3);
  state.screen.LoadFont(kIssueFontFile, kIssueFontHeight);
}

}  // namespace qv
