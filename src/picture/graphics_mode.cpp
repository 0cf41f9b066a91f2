#include "picture/graphics_mode.h"

#include "platform/pc.h"

namespace qv {

namespace {
constexpr uint16_t kDacWriteIndex = 0x3C8;
constexpr uint16_t kDacData = 0x3C9;
constexpr int kWipeDelayMs = 10;
constexpr uint8_t kWipeColour = 1;

void PaintRow(Pc& pc, uint16_t row) {
  pc.console.Delay(kWipeDelayMs);
  for (uint16_t x = 0; x < kScreenWidth; ++x) PutPixel(pc, x, row, kWipeColour);
}
}  // namespace

void SetGraphicsMode(Pc& pc) { pc.machine.BiosSetMode(0x13); }

void LoadPalette(Pc& pc, const uint8_t* table, int count) {
  // No retrace wait and no blanking: the caller loads the palette while the screen is clear.
  pc.machine.out8(kDacWriteIndex, 0);
  for (int i = 0; i < 3 * count; ++i) pc.machine.out8(kDacData, static_cast<uint8_t>(table[i] >> 2));
}

void PutPixel(Pc& pc, uint16_t x, uint16_t y, uint8_t colour) {
  pc.machine.graphics[static_cast<uint16_t>(kScreenWidth * y + x)] = colour;
}

void WipePicture(Pc& pc) {
  // The colour is entry 1 of the picture's own palette, whatever it is.
  for (int row = 0; row < kScreenHeight; row += 2) PaintRow(pc, static_cast<uint16_t>(row));
  for (int row = kScreenHeight - 1; row > 0; row -= 2) PaintRow(pc, static_cast<uint16_t>(row));
}

}  // namespace qv
