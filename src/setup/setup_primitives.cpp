#include "setup/setup_primitives.h"

#include "platform/pc.h"

namespace qv {
namespace {

constexpr int kColumns = kTextColumns;

// Sets the cell at (x, y), counted in memory order; cells that fall outside the text
// buffer are not written.
void PutCell(Pc& pc, int x, int y, uint8_t ch, uint8_t attr) {
  int64_t offset = 2 * (int64_t{kColumns} * y + x);
  if (offset < 0 || offset + 1 >= static_cast<int64_t>(kTextBufferBytes)) return;
  pc.machine.text[static_cast<size_t>(offset)] = ch;
  pc.machine.text[static_cast<size_t>(offset) + 1] = attr;
}

uint8_t Byte(char c) { return static_cast<uint8_t>(c); }

}  // namespace

void FillRect(Pc& pc, int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t ch, uint8_t attr) {
  for (int y = y1; y <= y2; ++y)
    for (int x = x1; x <= x2; ++x) PutCell(pc, x, y, ch, attr);
}

void DrawBox(Pc& pc, int16_t x1, int16_t y1, int16_t x2, int16_t y2, FrameSet frame, uint8_t attr) {
  int w = x2 - x1 - 1, h = y2 - y1 - 1;
  if (w < 0 || h < 0) return;
  auto edge = [&](int y, char left, char right) {
    PutCell(pc, x1, y, Byte(left), attr);
    for (int x = x1 + 1; x < x2; ++x) PutCell(pc, x, y, Byte(frame[4]), attr);
    PutCell(pc, x2, y, Byte(right), attr);
  };
  edge(y1, frame[0], frame[1]);
  for (int y = y1 + 1; y < y2; ++y) {
    PutCell(pc, x1, y, Byte(frame[5]), attr);
    for (int x = x1 + 1; x < x2; ++x) PutCell(pc, x, y, ' ', attr);
    PutCell(pc, x2, y, Byte(frame[5]), attr);
  }
  // A box two rows high has no inner row: its bottom edge lies right under the top one.
  edge(y2, frame[2], frame[3]);
}

void WriteText(Pc& pc, int16_t x, int16_t y, const char* text, uint8_t attr) {
  int cell = x;
  for (const char* p = text; *p; ++p, ++cell) PutCell(pc, cell, y, Byte(*p), attr);
}

uint16_t TextLength(const char* text) {
  uint16_t n = 0;
  while (n < UINT16_MAX && text[n]) ++n;
  return n;
}

uint16_t ReadKeyCode(Pc& pc) {
  KeyStroke k = pc.machine.BiosReadKey();
  if (k.ch != 0) return k.ch;
  return static_cast<uint16_t>(k.scan << 8);
}

void WaitRetrace(Pc& pc) {
  constexpr uint16_t kInputStatus = 0x3DA;
  constexpr uint8_t kVerticalRetrace = 0x08;
  while (pc.machine.in8(kInputStatus) & kVerticalRetrace) {
  }
  while (!(pc.machine.in8(kInputStatus) & kVerticalRetrace)) {
  }
}

}  // namespace qv
