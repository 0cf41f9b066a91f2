// What the VGA shows: the machine's video state turned into RGB pixels, exactly as a
// VGA monitor displayed it, and the visible text as characters. Shared by every host.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qv {

class Machine;

struct RgbFrame {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // width * height * 3 bytes, rows top first
};

// The displayed picture at the given display frame (frame numbers drive the blink of
// attribute bit 7 and of the cursor). Text mode: 720x400, 9x16 cells. Mode 13h: 320x200.
void RasterizeDisplay(const Machine& m, uint64_t frame, RgbFrame& out);

// Text mode lines: line y of the output is scan line first_line + y counted from the
// cell `start` (80 cells a row, 16 lines a row), 720 RGB pixels each.
void RasterizeTextLines(const Machine& m, uint64_t frame, int start, int first_line, int lines, uint8_t* rgb);

// The DAC entry as 8-bit RGB.
inline uint8_t Dac6To8(uint8_t v) { return static_cast<uint8_t>((v & 63) * 255 / 63); }

// The first text row on screen: the row at the display start address, or the next one
// when the preset row scan has moved it more than half out of view.
int VisibleTopRow(const Machine& m);

// The 25 visible rows as code page 437 bytes (80 each); byte offsets wrap in the text
// buffer as the adapter's address counter does.
std::vector<std::string> VisibleTextRows(const Machine& m);

// The visible rows as UTF-8 lines, trailing blanks removed, each ending in '\n'.
std::string VisibleTextUtf8(const Machine& m);

}  // namespace qv
