/*
 * Writes a frame to a file through libpng's simplified API, as 8-bit RGB.
 */
#include "host/png_writer.h"

#include <png.h>

#include <cstring>

namespace qv {

bool WritePng(const RgbFrame& frame, const std::string& path) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  img.width = static_cast<png_uint_32>(frame.width);
  img.height = static_cast<png_uint_32>(frame.height);
  img.format = PNG_FORMAT_RGB;
  // Rows are packed, width * 3 bytes each, with no padding between them.
  int ok = png_image_write_to_file(&img, path.c_str(), 0, frame.rgb.data(), frame.width * 3, nullptr);
  png_image_free(&img);
  return ok != 0;
}

}  // namespace qv
