/*
 * Turns PNG bytes into a float RGB canvas and resamples a canvas to the screen size. Reading goes
 * file, bytes, then decoder, and each stage that fails leaves its reason in `why`; scaling is a
 * separate call.
 */
#include "png_input.h"

#include <png.h>

#include <algorithm>
#include <cmath>

#include "files/tool_input.h"

namespace pictures {

bool DecodePng(const std::vector<uint8_t>& bytes, Image& out, std::string& why) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) {
    why = png.message;
    return false;
  }
  // Only the header has been read here, so an oversized picture is refused before its pixel buffer
  // is allocated. 16384x1024 just passes; 16384x1025 does not.
  if (png.width > kMaxPngSide || png.height > kMaxPngSide || uint64_t{png.width} * png.height > kMaxPngPixels) {
    why = std::to_string(png.width) + "x" + std::to_string(png.height) + " pixels; the picture tool takes at most " +
          qv::files::Grouped(kMaxPngPixels) + " pixels (4096x4096), each side at most " + std::to_string(kMaxPngSide);
    png_image_free(&png);
    return false;
  }
  // Must precede PNG_IMAGE_SIZE, which derives the buffer size from the format: three bytes per
  // pixel, rows unpadded, as the i * 3 indexing below relies on.
  png.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> data(PNG_IMAGE_SIZE(png));
  png_color black{0, 0, 0};
  if (!png_image_finish_read(&png, &black, data.data(), 0, nullptr)) {
    why = png.message;
    png_image_free(&png);
    return false;
  }
  out = Image(int(png.width), int(png.height));
  for (size_t i = 0; i < out.px.size(); ++i)
    out.px[i] = {data[i * 3] / 255.0f, data[i * 3 + 1] / 255.0f, data[i * 3 + 2] / 255.0f};
  return true;
}

// Scales to 320x200 (stretching, as the screen's pixels are not square either): each
// output pixel averages a grid of bilinear samples over its footprint in the source.
Image FitToScreen(const Image& src) {
  Image out(kWidth, kHeight);
  float fx = float(src.width) / kWidth, fy = float(src.height) / kHeight;
  // At least one sample per axis, even when enlarging: width 640 gives fx 2 and nx 2, width 160
  // gives fx 0.5 and nx 1.
  int nx = std::max(1, int(std::ceil(fx))), ny = std::max(1, int(std::ceil(fy)));
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      // Samples sit at the centres of equal sub-cells; with fx 2 and nx 2, x = 0 samples source
      // columns 0 and 1.
      Rgb sum;
      for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i)
          sum = sum + src.Sample((x + (i + 0.5f) / nx) * fx - 0.5f, (y + (j + 0.5f) / ny) * fy - 0.5f);
      out.at(x, y) = sum * (1.0f / (nx * ny));
    }
  return out;
}

bool ReadPng(const std::string& path, Image& out, std::string& why) {
  std::vector<uint8_t> bytes;
  if (!qv::files::ReadBounded(path, kMaxPngBytes, "a PNG picture", &bytes, &why)) return false;
  return DecodePng(bytes, out, why);
}

}  // namespace pictures
