// The programs' icon, a cyan "Q" ring on dark blue: the window shows it, and the
// installed programs carry it as PNG files for the desktop.
#pragma once
#include "platform/vga_raster.h"

namespace qv {

inline constexpr int kProgramIconSize = 32;

// The icon at `scale` times its 32x32 size (each pixel a square of scale x scale), as RGB.
RgbFrame ProgramIcon(int scale = 1);

}  // namespace qv
