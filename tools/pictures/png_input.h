// The picture tool's own pictures: a PNG file read into the canvas of the generator,
// within the size the tool takes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image.h"

namespace pictures {

// The largest PNG file and picture the tool takes: far more than a 320x200 picture needs
// to be made from, and within what scaling it down holds in memory.
constexpr uint64_t kMaxPngBytes = 64u << 20;
constexpr uint32_t kMaxPngSide = 16384;
constexpr uint64_t kMaxPngPixels = 4096 * 4096;

// Decodes the PNG bytes as RGB (transparency composed over black) into `out`; false with
// `why` for bytes that are not a PNG, or a picture larger than the limits above.
bool DecodePng(const std::vector<uint8_t>& bytes, Image& out, std::string& why);

// Scales to 320x200 (stretching, as the screen's pixels are not square either): each
// output pixel averages a grid of bilinear samples over its footprint in the source.
Image FitToScreen(const Image& src);

// The PNG file at `path`, refused unread when larger than kMaxPngBytes.
bool ReadPng(const std::string& path, Image& out, std::string& why);

}  // namespace pictures
