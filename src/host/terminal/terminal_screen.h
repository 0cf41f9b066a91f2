// What the terminal shows: the emulated display as a grid of terminal cells, and the
// escape sequences that bring the terminal from the grid it shows to the next one.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qv {

class Machine;

enum class ColourDepth { k16, k256, kTrue };

// The colour depth a terminal takes, from COLORTERM and TERM.
ColourDepth DetectColourDepth(const char* colorterm, const char* term);

struct TerminalCell {
  char32_t ch = U' ';
  uint32_t fg = 0xAAAAAA, bg = 0;  // 0xRRGGBB
  bool blink = false;
  bool operator==(const TerminalCell&) const = default;
};

// A grid of cols x rows cells, and where the cursor stands (row < 0: hidden).
struct TerminalGrid {
  int cols = 0, rows = 0;
  std::vector<TerminalCell> cells;
  int cursor_row = -1, cursor_col = 0;
  bool cursor_block = false;  // a cursor reaching above the cell's lower half
};

// True when the text screen can be shown in a terminal of cols x rows: 80 x 24 or more.
bool TextFits(int cols, int rows);

// The grid for a terminal of cols x rows: the 80x25 text cells centred (at the top left
// when the size is exactly 80x25), mode 13h as half blocks scaled to fit at 4:3, or a
// message when the terminal is smaller than 80x24. A terminal of 24 rows shows 24 of
// the 25 text rows, from first_row (0 or 1; see TerminalView).
void ComposeGrid(const Machine& m, int cols, int rows, TerminalGrid& out, int first_row = 0);

// The SGR colour parameters for a colour at the given depth (";38;2;r;g;b" and alike).
std::string SgrColour(uint32_t rgb, bool background, ColourDepth depth);

class TerminalScreen {
 public:
  explicit TerminalScreen(ColourDepth depth) : depth_(depth) {}
  // Forget what the terminal shows: the next Update clears it and draws every cell.
  void Invalidate() { shown_.cells.clear(); }
  // The bytes that change the terminal from what it shows to next (empty when nothing
  // changed); remembers next as shown.
  std::string Update(const TerminalGrid& next);

 private:
  ColourDepth depth_;
  TerminalGrid shown_;
  bool cursor_shown_ = false;
  bool shape_unknown_ = true;
};

}  // namespace qv
