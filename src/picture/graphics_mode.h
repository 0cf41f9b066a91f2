// The 320x200 256-colour mode: mode set, palette, pixels and the line wipe.
#pragma once
#include <cstdint>

namespace qv {

struct Pc;

inline constexpr int kScreenWidth = 320;
inline constexpr int kScreenHeight = 200;

// BIOS mode 13h: the graphics window cleared to 0 and the BIOS default palette loaded.
void SetGraphicsMode(Pc& pc);
// Writes `count` entries of 8-bit RGB (3 bytes each) to the palette from entry 0, each
// component shifted right by two for the 6-bit DAC. Entries from `count` on keep their values.
void LoadPalette(Pc& pc, const uint8_t* table, int count);
// Stores colour at byte 320 * y + x of the graphics window, the offset taken modulo 65,536.
void PutPixel(Pc& pc, uint16_t x, uint16_t y, uint8_t colour);
// Covers the screen with palette colour 1: even rows top down, then odd rows bottom up,
// each after a 10 ms wait.
void WipePicture(Pc& pc);

}  // namespace qv
