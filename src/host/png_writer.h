#pragma once
#include <string>

#include "platform/vga_raster.h"

namespace qv {

// Writes an RGB frame as a PNG file; false on failure.
bool WritePng(const RgbFrame& frame, const std::string& path);

}  // namespace qv
