// Which 24 of the display's 25 text rows a terminal of 24 rows shows. The view follows
// what the user needs: the cursor, a light bar or other change at the top or bottom
// edge, and the reader's page in the direction it scrolls.
#pragma once
#include <array>
#include <cstdint>

namespace qv {

class Machine;

// What the view is chosen from, as the display shows it now.
struct ViewFacts {
  int scroll_lines = 0;  // the display start, in scan lines from the top of the text buffer
  int cursor_row = -1;   // the cursor's row among the 25 shown (0 to 24); -1 hidden or elsewhere
  bool top_blank = false, bottom_blank = false;      // row 1 / row 25 shows no character
  bool top_changed = false, bottom_changed = false;  // row 1 / row 25 differs from the last look
};

class TerminalView {
 public:
  // Looks at the machine's visible text rows (and remembers them for the next look).
  ViewFacts Look(const Machine& m);
  // The first of the 25 rows to show, 0 or 1, after taking in what the display shows now.
  int Follow(const ViewFacts& f);
  int first_row() const { return first_; }

 private:
  int first_ = 0;
  // The reader's page: the direction it last moved in, by at least one text row.
  bool scrolled_ = false, going_down_ = false;
  int turn_at_ = 0;                       // the furthest position in the current direction
  std::array<uint8_t, 2 * 160> edges_{};  // rows 1 and 25 at the last look
  bool looked_ = false;
};

}  // namespace qv
