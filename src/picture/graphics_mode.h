// The 320x200 256-colour mode: mode set, palette, pixels and the line wipe.
#pragma once
#include <cstdint>

namespace qv {

struct Pc;

void SetGraphicsMode(Pc& pc);
// Writes `count` entries of 8-bit RGB (3 bytes each) to the palette from entry 0.
void LoadPalette(Pc& pc, const uint8_t* table, int count);
void PutPixel(Pc& pc, uint16_t x, uint16_t y, uint8_t colour);
// Covers the screen with palette colour 1: even rows top down, then odd rows bottom up,
// each after a 10 ms wait.
void WipePicture(Pc& pc);

}  // namespace qv
