// The access quiz of the main menu's seventh item: a riddle, the magic word, and the
// hidden picture or a mock account message.
#pragma once

namespace qv {

struct MagazineState;

// Runs the quiz; returns in text mode 3 with the issue font, for the main menu to build
// its screen again.
void RunQuiz(MagazineState& state);

}  // namespace qv
