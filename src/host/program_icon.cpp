/*
 * Draws the icon by formula: each output pixel is mapped back to its cell in the unscaled grid and
 * coloured by that cell.
 */
#include "host/program_icon.h"

#include <cstdlib>

namespace qv {

RgbFrame ProgramIcon(int scale) {
  if (scale < 1) scale = 1;
  RgbFrame f;
  f.width = f.height = kProgramIconSize * scale;
  f.rgb.resize(static_cast<size_t>(f.width) * f.height * 3);
  for (int y = 0; y < f.height; ++y)
    for (int x = 0; x < f.width; ++x) {
      int ix = x / scale, iy = y / scale;
      int dx = ix - 15, dy = iy - 14, d2 = dx * dx + dy * dy;
      // Squared distances from cell (15, 14), radius 8 to 12 inclusive: cell (23, 14) gives 64 and
      // is on the ring.
      bool ring = d2 >= 64 && d2 <= 144;
      bool tail = ix >= 18 && ix <= 27 && iy >= 21 && iy <= 29 && std::abs((ix - 18) - (iy - 21)) <= 1;
      uint8_t* p = &f.rgb[(static_cast<size_t>(y) * f.width + x) * 3];
      p[0] = ring || tail ? 0x55 : 0x00;
      p[1] = ring || tail ? 0xFF : 0x00;
      p[2] = ring || tail ? 0xFF : 0x55;
    }
  return f;
}

}  // namespace qv
