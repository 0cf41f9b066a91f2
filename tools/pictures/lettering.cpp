/*
 * Rasterises text from font dots into a signed distance field and shades letters from that field.
 * LayoutText stamps the dots into a coverage mask, blurs and thresholds it, then takes distances
 * from both sides of the edge. DrawChrome and DrawFlat first call DrawSurroundings and then blend
 * the face over its result, so the order of these steps decides what stays visible. Style sizes
 * are multiplied by ss and compared with field distances, so a draw call needs the ss its field
 * was laid out with.
 */
#include "lettering.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>

#include "files/tool_input.h"

namespace pictures {

bool Font16::Load(const std::string& path, std::string* why) {
  std::string reason;
  // The bound exceeds the 4,096 bytes needed: a longer file within it passes, and Dot reads just
  // the first 256 x 16 bytes.
  if (!qv::files::ReadBounded(path, 65536, "a raw 8x16 font", &rows, &reason)) {
    if (why) *why = reason;
    return false;
  }
  if (rows.size() < 256 * 16 && why) *why = "not a 256-glyph 8x16 font (" + std::to_string(rows.size()) + " bytes)";
  return rows.size() >= 256 * 16;
}

namespace {

// One-dimensional squared Euclidean distance transform (lower envelope of parabolas).
void Edt1d(const double* f, int n, double* d, std::vector<int>& v, std::vector<double>& z) {
  const double inf = std::numeric_limits<double>::infinity();
  // v[0..k] holds the parabolas on the envelope, and parabola v[i] is the lowest from z[i] to z[i
  // + 1]; hence z needs n + 1 entries.
  int k = 0;
  v[0] = 0;
  // No finite crossing is <= -inf, so the popping loop below stops before k drops under 0.
  z[0] = -inf;
  z[1] = inf;
  // Where parabolas q and p meet: with f equal at 0 and 2, (4 - 0) / (4 - 0) = 1, midway.
  auto cross = [&](int q, int p) { return ((f[q] + double(q) * q) - (f[p] + double(p) * p)) / double(2 * q - 2 * p); };
  for (int q = 1; q < n; ++q) {
    double s = cross(q, v[k]);
    // A parabola overtaken at or before its own start is nowhere the lowest, so it is dropped.
    while (s <= z[k]) {
      --k;
      s = cross(q, v[k]);
    }
    ++k;
    v[k] = q;
    z[k] = s;
    z[k + 1] = inf;
  }
  k = 0;
  for (int q = 0; q < n; ++q) {
    while (z[k + 1] < q) ++k;
    double dq = double(q - v[k]);
    d[q] = dq * dq + f[v[k]];
  }
}

// Squared distance from every cell to the nearest cell where `target` is true.
std::vector<float> Edt2d(const std::vector<uint8_t>& target, int w, int h) {
  // Large but finite, since cross() subtracts two such values and infinities would give NaN. With
  // no target at all, results stay near 1e12, a distance of about 1e6.
  const double big = 1e12;
  std::vector<double> g(size_t(w) * h);
  for (size_t i = 0; i < g.size(); ++i) g[i] = target[i] ? 0 : big;
  int n = std::max(w, h);
  std::vector<double> f(n), d(n), z(n + 1);
  std::vector<int> v(n);
  // Columns first, then rows over their result: a target 3 down and 4 across gives 9, then 9 + 16
  // = 25.
  for (int x = 0; x < w; ++x) {
    for (int y = 0; y < h; ++y) f[y] = g[size_t(y) * w + x];
    Edt1d(f.data(), h, d.data(), v, z);
    for (int y = 0; y < h; ++y) g[size_t(y) * w + x] = d[y];
  }
  for (int y = 0; y < h; ++y) {
    // The output goes to d and is copied back afterwards, because Edt1d still reads f while it
    // writes.
    Edt1d(&g[size_t(y) * w], w, d.data(), v, z);
    std::copy(d.begin(), d.begin() + w, g.begin() + size_t(y) * w);
  }
  return std::vector<float>(g.begin(), g.end());
}

void GaussianBlur(std::vector<float>& img, int w, int h, float sigma) {
  // A tiny sigma leaves the image as it is, which also keeps 0 out of the division below.
  if (sigma < 0.3f) return;
  int r = int(std::ceil(sigma * 3));
  std::vector<float> k(2 * r + 1);
  float sum = 0;
  for (int i = -r; i <= r; ++i) sum += k[i + r] = std::exp(-0.5f * i * i / (sigma * sigma));
  // Weights summing to 1 keep flat areas at their value, which the 0.5 threshold in LayoutText
  // depends on.
  for (auto& v : k) v /= sum;
  std::vector<float> tmp(img.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float a = 0;
      for (int i = -r; i <= r; ++i) a += k[i + r] * img[size_t(y) * w + std::clamp(x + i, 0, w - 1)];
      tmp[size_t(y) * w + x] = a;
    }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float a = 0;
      for (int i = -r; i <= r; ++i) a += k[i + r] * tmp[size_t(std::clamp(y + i, 0, h - 1)) * w + x];
      img[size_t(y) * w + x] = a;
    }
}

void Blend(Image& canvas, int x, int y, Rgb c, float alpha) {
  // Clipping here lets callers walk a whole field, margins included, even where it hangs off the
  // canvas.
  if (x < 0 || y < 0 || x >= canvas.width || y >= canvas.height || alpha <= 0) return;
  Rgb& p = canvas.at(x, y);
  p = Mix(p, c, Clamp01(alpha));
}

// Rim, glow and drop shadow shared by both styles.
void DrawSurroundings(Image& canvas, const TextField& f, float outline, Rgb rim, float sdx, float sdy,
                      float shadow_alpha, float shadow_blur, Rgb glow, float glow_radius, int ss) {
  int dx = int(std::lround(sdx * ss)), dy = int(std::lround(sdy * ss));
  // At least one pixel of blur, as the shadow ramp divides by it.
  float o = outline * ss, blur = std::max(1.0f, shadow_blur * ss), gr = glow_radius * ss;
  for (int y = f.y0; y < f.y0 + f.h + dy; ++y)
    for (int x = f.x0; x < f.x0 + f.w + dx; ++x) {
      if (gr > 0) {
        float d = f.Sd(x, y);
        // Outside the letters only. The upper limit shuts out the 1e6 that Sd gives beyond the
        // field. At d = gr the strength is 0.8 * exp(-2.5), about 0.07.
        if (d > 0 && d < 1e5f) Blend(canvas, x, y, glow, 0.8f * std::exp(-d / gr * 2.5f));
      }
      if (shadow_alpha > 0) {
        float d = f.Sd(x - dx, y - dy) - o;
        Blend(canvas, x, y, Hex(0), shadow_alpha * Clamp01(0.5f - d / blur));
      }
    }
  // Fills the whole shape grown by o, not just a band; the face drawn later leaves only the edge
  // showing.
  for (int y = f.y0; y < f.y0 + f.h; ++y)
    for (int x = f.x0; x < f.x0 + f.w; ++x) Blend(canvas, x, y, rim, Clamp01(0.5f - (f.Sd(x, y) - o)));
}

}  // namespace

TextField LayoutText(const Font16& font, const std::string& text, const TextLayout& l, int ss) {
  // Ink extent of the glyphs used, so the layout can place the tallest letter exactly.
  int top = 16, bottom = -1, right_blank = 8;
  for (unsigned char ch : text)
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 8; ++x)
        if (font.Dot(ch, x, y)) top = std::min(top, y), bottom = std::max(bottom, y);
  if (!text.empty()) {
    unsigned char last = static_cast<unsigned char>(text.back());
    // Scans from the right to the first column with ink: ink in column 6 gives right_blank 1. A
    // blank last glyph keeps its full width.
    for (int x = 7; x >= 0 && right_blank == 8; --x)
      for (int y = 0; y < 16; ++y)
        if (font.Dot(last, x, y)) right_blank = 7 - x;
    if (right_blank == 8) right_blank = 0;
  }
  if (bottom < 0) top = 0, bottom = 15;

  float sx = l.scale_x * ss, sy = l.scale_y * ss, adv = 8 * sx + l.spacing * ss;
  float height = (bottom - top + 1) * sy;
  // No spacing follows the last letter. Three letters at scale 4 and ss 1, without spacing or skew
  // and with right_blank 1, are 96 - 4 = 92 wide.
  float width = adv * text.size() - right_blank * sx - l.spacing * ss + std::abs(l.skew) * height;
  float margin = l.margin * ss;
  TextField f;
  f.w = int(width + 2 * margin);
  f.h = int(height + 2 * margin);
  f.x0 = int(l.centre_x * ss - width / 2 - margin);
  f.y0 = int(l.ink_top * ss - margin);
  f.ink_top = l.ink_top * ss;
  f.ink_bottom = f.ink_top + height;

  // Dots sampled at canvas resolution, blurred and thresholded: rounded letter shapes.
  std::vector<float> cover(size_t(f.w) * f.h, 0.0f);
  float base_x = f.x0 + margin, base_y = f.ink_top;
  // Each canvas pixel is mapped back to a font dot, so scaling and skew leave no holes.
  for (int y = 0; y < f.h; ++y)
    for (int x = 0; x < f.w; ++x) {
      float cy = f.y0 + y + 0.5f - base_y;                           // from the ink top
      float cx = f.x0 + x + 0.5f - base_x - l.skew * (height - cy);  // lean to the right
      // int() rounds towards zero, so small negative positions would otherwise land in the first
      // column or row.
      if (cx < 0 || cy < 0) continue;
      int index = int(cx / adv);
      if (index >= int(text.size())) continue;
      float gx = (cx - index * adv) / sx, gy = cy / sy + top;
      // This is the gap that spacing adds after a glyph's eight columns.
      if (gx >= 8) continue;
      unsigned char ch = static_cast<unsigned char>(text[index]);
      if (font.Dot(ch, int(gx), int(gy)) || (l.bold && font.Dot(ch, int(gx) - 1, int(gy))))
        cover[size_t(y) * f.w + x] = 1;
    }
  GaussianBlur(cover, f.w, f.h, l.roundness * std::min(sx, sy));
  std::vector<uint8_t> inside(cover.size()), outside(cover.size());
  for (size_t i = 0; i < cover.size(); ++i) inside[i] = cover[i] >= 0.5f, outside[i] = !inside[i];
  auto to_inside = Edt2d(inside, f.w, f.h), to_outside = Edt2d(outside, f.w, f.h);
  f.sd.resize(cover.size());
  // The edge lies midway between neighbouring pixel centres: the last inside pixel gets 0.5 - 1 =
  // -0.5, the first outside one 1 - 0.5 = 0.5.
  for (size_t i = 0; i < cover.size(); ++i)
    f.sd[i] = inside[i] ? 0.5f - std::sqrt(to_outside[i]) : std::sqrt(to_inside[i]) - 0.5f;
  f.smooth_sd = f.sd;
  GaussianBlur(f.smooth_sd, f.w, f.h, 1.2f * ss);
  return f;
}

void DrawChrome(Image& canvas, const TextField& f, const ChromeStyle& s, int ss) {
  DrawSurroundings(canvas, f, s.outline, s.rim, s.shadow_dx, s.shadow_dy, s.shadow_alpha, s.shadow_blur, s.glow,
                   s.glow_radius, ss);
  // Must be above 0, as the height profile divides by it.
  float bevel = s.bevel * ss;
  // The rise flattens out towards the face, so no crease shows where the bevel ends. With bevel 6,
  // a point 3 pixels in has t = 0.5 and height 5.4 * 0.75 = 4.05.
  auto height = [&](int x, int y) {
    float t = Clamp01(-f.SmoothSd(x, y) / bevel);
    return bevel * 0.9f * (1 - (1 - t) * (1 - t));
  };
  const float lx = -0.45f, ly = -0.65f, lz = 0.62f;  // key light from the upper left
  float mid = (f.ink_top + f.ink_bottom) / 2, half = (f.ink_bottom - f.ink_top) / 2;
  for (int y = f.y0 + 1; y < f.y0 + f.h - 1; ++y)
    for (int x = f.x0 + 1; x < f.x0 + f.w - 1; ++x) {
      float cover = Clamp01(0.5f - f.Sd(x, y));
      if (cover <= 0) continue;
      float gx = (height(x + 1, y) - height(x - 1, y)) / 2, gy = (height(x, y + 1) - height(x, y - 1)) / 2;
      float nx = -gx, ny = -gy, nz = 1, len = std::sqrt(nx * nx + ny * ny + nz * nz);
      nx /= len, ny /= len, nz /= len;
      // Reflect the view ray (0,0,-1): r = v - 2(v.n)n.
      float rx = 2 * nz * nx, ry = 2 * nz * ny, rz = 2 * nz * nz - 1;
      // The face reflects a horizon that runs through the middle of the letters; bevels
      // tilt the reflection up or down.
      float u = (y - mid) / half * 0.7f + ry * 1.1f - 0.15f;
      // On the flat face ry is 0, so the ink top gives u = -0.7 - 0.15 = -0.85, which is sky at
      // 0.85.
      Rgb c = u < 0 ? Ramp(s.sky, Clamp01(-u)) : Ramp(s.ground, Clamp01(u));
      // The clamp matters because an even power would also light slopes facing away. The flat face
      // gets 0.62 to the 24th, practically nothing.
      float spec = std::pow(std::max(0.0f, rx * lx + ry * ly + rz * lz), 24.0f);
      c = c + Rgb{1, 0.97f, 0.9f} * (spec * 0.9f);
      Blend(canvas, x, y, c, cover);
    }
}

void DrawFlat(Image& canvas, const TextField& f, const FlatStyle& s, int ss) {
  DrawSurroundings(canvas, f, s.outline, s.rim, s.shadow_dx, s.shadow_dy, s.shadow_alpha, 1, s.glow, s.glow_radius, ss);
  float bevel = s.bevel * ss;
  for (int y = f.y0; y < f.y0 + f.h; ++y)
    for (int x = f.x0; x < f.x0 + f.w; ++x) {
      float d = f.Sd(x, y), cover = Clamp01(0.5f - d);
      if (cover <= 0) continue;
      Rgb c = Ramp(s.fill, Clamp01((y - f.ink_top) / (f.ink_bottom - f.ink_top)));
      if (bevel > 0) {
        float t = Clamp01(-d / bevel);
        // Compares with the distance one picture pixel up and to the left; it is larger there when
        // that way leads out of the letter.
        float lit = (f.Sd(x - ss, y - ss) - d);  // >0 on edges facing the upper left
        // Edges start at 75% of the fill, and both effects fade out at t = 1, where the plain fill
        // remains.
        c = c * (0.75f + 0.25f * t) + Rgb{1, 1, 1} * (std::max(0.0f, lit) * 0.25f * (1 - t));
      }
      Blend(canvas, x, y, c, cover);
    }
}

}  // namespace pictures
