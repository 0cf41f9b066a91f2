// Print Screen's files: qv-screenshot-NNN.png, numbered on from the highest already in
// the folder, never written over.
#pragma once
#include <string>

#include "platform/vga_raster.h"

namespace qv {

// The highest number n of a qv-screenshot-n.png in dir (0 when there is none).
int HighestScreenshotNumber(const std::string& dir);

// Writes the picture as the next free qv-screenshot-NNN.png in dir (made when missing):
// whole beside it first, then given the name only while it is free (a name that appears
// meanwhile, a link among them, is skipped). Returns the path, or empty with why set.
std::string SaveScreenshot(const RgbFrame& picture, const std::string& dir, std::string& why);

}  // namespace qv
