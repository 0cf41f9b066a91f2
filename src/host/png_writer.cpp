/*
 * Encodes an RGB frame in memory with libpng's simplified interface, called twice on the same
 * image.
 */
#include "host/png_writer.h"

#include <png.h>

#include <cstring>

namespace qv {

bool EncodePng(const RgbFrame& frame, std::vector<uint8_t>* png) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  img.width = static_cast<png_uint_32>(frame.width);
  img.height = static_cast<png_uint_32>(frame.height);
  img.format = PNG_FORMAT_RGB;
  // The size first, then the bytes.
  png_alloc_size_t size = 0;
  // The stride, width * 3, counts components, so the rows must lie packed without padding.
  bool ok = png_image_write_to_memory(&img, nullptr, &size, 0, frame.rgb.data(), frame.width * 3, nullptr) != 0;
  if (ok) {
    png->resize(size);
    ok = png_image_write_to_memory(&img, png->data(), &size, 0, frame.rgb.data(), frame.width * 3, nullptr) != 0;
    // The second call updates size; the vector follows it.
    png->resize(size);
  }
  png_image_free(&img);
  return ok;
}

}  // namespace qv
