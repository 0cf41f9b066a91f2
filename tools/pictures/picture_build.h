// The making of a picture for the viewer: read from a PNG or JPEG file, drawn by program
// (issue 2's scenes), fitted to the 320x200 screen and its 256 colours, and written as the
// GIF stream the viewer reads (a layout it relies on byte for byte).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "image.h"
#include "lettering.h"
#include "png_input.h"  // FitToScreen, the limits of a picture file
#include "quantise.h"

namespace pictures {

// A picture file as it is: its size, and either its palette and indices (a picture of at
// most 256 colours: a palette PNG keeps its own palette and order, any other keeps its
// colours in the order they first appear) or, with more colours, its true colours.
struct SourcePicture {
  int width = 0, height = 0;
  bool indexed = false;
  std::vector<std::array<uint8_t, 3>> palette;  // when indexed: at most 256 entries
  std::vector<uint8_t> indices;                 // when indexed: one per pixel
  Image image;                                  // always: the colours, 0..1
};

// Reads a PNG or a JPEG file (told apart by their first bytes), refused unread when larger
// than kMaxPngBytes and undecoded when larger than kMaxPngPixels; false with `why`.
bool ReadPicture(const std::string& path, SourcePicture* out, std::string* why);

// The picture for the screen: one that already is 320x200 with at most 256 colours is
// kept exactly (its palette, unused entries black, and its pixels); any other is fitted
// and reduced to 256 colours with error diffusion of `dither` (below 0: the default).
IndexedPicture PictureForScreen(const SourcePicture& source, float dither);

// Issue 2's drawn scenes, "intro" or "hidden", with the 8x16 lettering font (raw, 4,096
// bytes); false for another name or a short font.
bool DrawScene(const std::string& scene, const std::vector<uint8_t>& font16, IndexedPicture* out);

// The GIF87a stream of a 320x200 picture, checked by decoding it again: false with `why`.
bool EncodePictureGif(const IndexedPicture& pic, std::vector<uint8_t>* out, std::string* why);

// The picture as an RGB PNG (mkpicture's preview), whole or not at all; false with `why`.
bool WritePreviewPng(const std::string& path, const IndexedPicture& pic, std::string* why);

}  // namespace pictures
