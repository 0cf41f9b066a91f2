// Reduction of a true-colour picture to 256 palette entries: median cut, refined by a
// few rounds of k-means, entries rounded to the 6 bits per component that the VGA DAC
// keeps, then mapped with optional Floyd-Steinberg error diffusion.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "image.h"

namespace pictures {

struct IndexedPicture {
  int width = 0, height = 0;
  std::array<std::array<uint8_t, 3>, 256> palette{};
  std::vector<uint8_t> pixels;  // one palette index per pixel, rows top to bottom
};

// dither: 0 maps each pixel to its nearest entry; 1 diffuses the full error.
IndexedPicture Quantise(const Image& image, float dither);

}  // namespace pictures
