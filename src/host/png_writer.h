#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/vga_raster.h"

namespace qv {

// An RGB frame as the bytes of a PNG file; false when it cannot be encoded.
bool EncodePng(const RgbFrame& frame, std::vector<uint8_t>* png);

// Writes an RGB frame as a PNG file, whole or not at all (the safe write: never through a
// link); false on failure, with the file and the reason in `why` when given.
bool WritePng(const RgbFrame& frame, const std::string& path, std::string* why = nullptr);

}  // namespace qv
