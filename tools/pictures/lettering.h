// Lettering for the generated pictures: code page 437 glyphs of an 8x16 console font,
// scaled up, rounded off and turned into a signed distance field, then shaded as chrome
// or as a flat gradient with outline and drop shadow.
#pragma once

#include <string>
#include <vector>

#include "image.h"

namespace pictures {

struct Font16 {
  std::vector<uint8_t> rows;  // 256 glyphs x 16 rows, bit 7 is the leftmost dot
  // Reads the raw 4,096-byte font; returns false, with the reason in `why` when given,
  // when the file is missing, short or many times too long.
  bool Load(const std::string& path, std::string* why = nullptr);
  bool Dot(uint8_t ch, int x, int y) const {
    return x >= 0 && x < 8 && y >= 0 && y < 16 && (rows[ch * 16 + y] & (0x80 >> x));
  }
};

// A piece of text laid out on a canvas: its signed distance in canvas pixels (negative
// inside), over a rectangle that includes a margin for outlines, glows and shadows.
struct TextField {
  int x0 = 0, y0 = 0, w = 0, h = 0;
  float ink_top = 0, ink_bottom = 0;  // canvas rows of the topmost and lowest ink
  std::vector<float> sd;
  std::vector<float> smooth_sd;  // the same, softened, for shading without contour steps
  float Sd(int x, int y) const { return Get(sd, x, y); }
  float SmoothSd(int x, int y) const { return Get(smooth_sd, x, y); }

 private:
  float Get(const std::vector<float>& v, int x, int y) const {
    x -= x0;
    y -= y0;
    if (x < 0 || y < 0 || x >= w || y >= h) return 1e6f;
    return v[size_t(y) * w + x];
  }
};

struct TextLayout {
  float centre_x = 160;            // picture pixels; the text is centred on this column
  float ink_top = 10;              // picture row where the tallest letter starts
  float scale_x = 4, scale_y = 4;  // picture pixels per font dot
  float skew = 0;                  // horizontal lean, picture pixels per pixel of height
  float roundness = 0.45f;         // corner rounding, in font dots
  float spacing = 0;               // extra picture pixels between letters
  bool bold = false;               // every dot also drawn one dot to its right
  float margin = 12;               // picture pixels of room around the ink
};

TextField LayoutText(const Font16& font, const std::string& text, const TextLayout& layout, int supersample);

struct ChromeStyle {
  float bevel = 6;       // picture pixels from the edge to the flat face
  float outline = 1.5f;  // dark rim, picture pixels
  float shadow_dx = 3, shadow_dy = 3, shadow_alpha = 0.6f, shadow_blur = 2;
  Rgb rim = Hex(0x0c0410);
  std::vector<Stop> sky;     // reflection above the chrome's horizon (0 at the horizon, 1 up)
  std::vector<Stop> ground;  // reflection below it (0 at the horizon, 1 down)
  Rgb glow = Hex(0x000000);  // optional outer glow colour (black: none)
  float glow_radius = 0;
};
void DrawChrome(Image& canvas, const TextField& field, const ChromeStyle& style, int supersample);

struct FlatStyle {
  std::vector<Stop> fill;  // vertical ramp from the ink top (0) to the ink bottom (1)
  float outline = 1;
  Rgb rim = Hex(0x000000);
  float shadow_dx = 2, shadow_dy = 2, shadow_alpha = 0.5f;
  float bevel = 0;  // >0: a soft lit edge inside the letters
  Rgb glow = Hex(0x000000);
  float glow_radius = 0;
};
void DrawFlat(Image& canvas, const TextField& field, const FlatStyle& style, int supersample);

}  // namespace pictures
