// The set-up program's screen primitives: cells written straight into text video
// memory (columns and rows from 0, nothing clipped), key codes from the BIOS keyboard
// service and the wait for the vertical retrace.
#pragma once
#include <cstdint>

namespace qv {

struct Pc;

// Six box-drawing characters: top-left, top-right, bottom-left, bottom-right,
// horizontal line, vertical line.
using FrameSet = const char*;

// The single-line set, the double-line set and the program's title, in one constant.
inline constexpr char kFramesAndTitle[] =
    "\xDA\xBF\xC0\xD9\xC4\xB3"  // single line
    "\xC9\xBB\xC8\xBC\xCD\xBA"  // double line
    "Quorvalen #2 Sound Setup";
static_assert(sizeof kFramesAndTitle == 12 + 24 + 1);

inline constexpr FrameSet SingleFrame = kFramesAndTitle;
inline constexpr FrameSet DoubleFrame = kFramesAndTitle + 6;
inline constexpr const char* kSetupTitle = kFramesAndTitle + 12;

// Key codes as ReadKeyCode gives them.
inline constexpr uint16_t kKeyUp = 0x4800;
inline constexpr uint16_t kKeyDown = 0x5000;
inline constexpr uint16_t kKeyEnter = 0x000D;
inline constexpr uint16_t kKeyEsc = 0x001B;

// Sets every cell with x1 <= x <= x2 and y1 <= y <= y2; nothing when x2 < x1 or y2 < y1.
void FillRect(Pc& pc, int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t ch, uint8_t attr);
// A framed box with outer corners (x1, y1) and (x2, y2), its interior cleared to spaces.
void DrawBox(Pc& pc, int16_t x1, int16_t y1, int16_t x2, int16_t y2, FrameSet frame, uint8_t attr);
// The NUL-terminated text in consecutive cells from (x, y), in memory order: past
// column 79 it goes on at column 0 of the next row.
void WriteText(Pc& pc, int16_t x, int16_t y, const char* text, uint8_t attr);
// The number of characters before the NUL.
uint16_t TextLength(const char* text);
// Waits for a key: its character code, or for an extended key the scan code times 256.
uint16_t ReadKeyCode(Pc& pc);
// Returns at the start of the next vertical retrace, never in the middle of one.
void WaitRetrace(Pc& pc);

}  // namespace qv
