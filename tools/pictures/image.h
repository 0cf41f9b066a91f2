// Shared pieces of the picture generator: a floating-point RGB canvas, colour maths and
// value noise. Colours are linear-ish 0..1 floats; they become 8-bit only when quantised.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace pictures {

constexpr int kWidth = 320;
constexpr int kHeight = 200;

struct Rgb {
  float r = 0, g = 0, b = 0;
};
inline Rgb operator+(Rgb a, Rgb b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
inline Rgb operator-(Rgb a, Rgb b) { return {a.r - b.r, a.g - b.g, a.b - b.b}; }
inline Rgb operator*(Rgb a, float s) { return {a.r * s, a.g * s, a.b * s}; }
inline Rgb operator*(Rgb a, Rgb b) { return {a.r * b.r, a.g * b.g, a.b * b.b}; }
inline Rgb Mix(Rgb a, Rgb b, float t) { return a + (b - a) * t; }
inline Rgb Hex(uint32_t v) { return {((v >> 16) & 255) / 255.0f, ((v >> 8) & 255) / 255.0f, (v & 255) / 255.0f}; }

inline float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
inline float Smooth(float e0, float e1, float x) {
  float t = Clamp01((x - e0) / (e1 - e0));
  return t * t * (3 - 2 * t);
}

// A colour ramp: stops at increasing positions 0..1, linear between them.
struct Stop {
  float at;
  Rgb colour;
};
inline Rgb Ramp(const std::vector<Stop>& stops, float t) {
  if (t <= stops.front().at) return stops.front().colour;
  for (size_t i = 1; i < stops.size(); ++i)
    if (t <= stops[i].at)
      return Mix(stops[i - 1].colour, stops[i].colour, (t - stops[i - 1].at) / (stops[i].at - stops[i - 1].at));
  return stops.back().colour;
}

struct Image {
  int width = 0, height = 0;
  std::vector<Rgb> px;
  Image() = default;
  Image(int w, int h, Rgb fill = {}) : width(w), height(h), px(size_t(w) * h, fill) {}
  Rgb& at(int x, int y) { return px[size_t(y) * width + x]; }
  const Rgb& at(int x, int y) const { return px[size_t(y) * width + x]; }
  // Bilinear sample with clamped edges; (0,0) is the centre of the top-left pixel.
  Rgb Sample(float x, float y) const {
    x = std::clamp(x, 0.0f, float(width - 1));
    y = std::clamp(y, 0.0f, float(height - 1));
    int x0 = int(x), y0 = int(y);
    int x1 = std::min(x0 + 1, width - 1), y1 = std::min(y0 + 1, height - 1);
    float fx = x - x0, fy = y - y0;
    return Mix(Mix(at(x0, y0), at(x1, y0), fx), Mix(at(x0, y1), at(x1, y1), fx), fy);
  }
};

// Box-filters a canvas rendered at `factor` times the size down to its final size.
inline Image Downsample(const Image& big, int factor) {
  Image out(big.width / factor, big.height / factor);
  float norm = 1.0f / float(factor * factor);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) {
      Rgb sum;
      for (int j = 0; j < factor; ++j)
        for (int i = 0; i < factor; ++i) sum = sum + big.at(x * factor + i, y * factor + j);
      out.at(x, y) = sum * norm;
    }
  return out;
}

// Deterministic hash and value noise, so every build draws the same pictures.
inline uint32_t Hash(int x, int y, uint32_t seed) {
  uint32_t h = uint32_t(x) * 0x8da6b343u ^ uint32_t(y) * 0xd8163841u ^ seed * 0xcb1ab31fu;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return h;
}
inline float Hash01(int x, int y, uint32_t seed) { return (Hash(x, y, seed) & 0xffffff) / float(0x1000000); }

// Value noise on a lattice that repeats every `period` cells (period 0: no repeat).
inline float ValueNoise(float x, float y, uint32_t seed, int period = 0) {
  float fx = std::floor(x), fy = std::floor(y);
  int ix = int(fx), iy = int(fy);
  float tx = x - fx, ty = y - fy;
  tx = tx * tx * tx * (tx * (tx * 6 - 15) + 10);
  ty = ty * ty * ty * (ty * (ty * 6 - 15) + 10);
  auto wrap = [period](int v) { return period ? ((v % period) + period) % period : v; };
  float a = Hash01(wrap(ix), wrap(iy), seed), b = Hash01(wrap(ix + 1), wrap(iy), seed);
  float c = Hash01(wrap(ix), wrap(iy + 1), seed), d = Hash01(wrap(ix + 1), wrap(iy + 1), seed);
  return (a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * ty;
}

inline float Fbm(float x, float y, int octaves, uint32_t seed, float gain = 0.5f) {
  float sum = 0, amp = 1, norm = 0;
  for (int i = 0; i < octaves; ++i) {
    sum += amp * ValueNoise(x, y, seed + uint32_t(i) * 101u);
    norm += amp;
    amp *= gain;
    x = x * 2.03f + 17.1f;
    y = y * 2.03f + 5.3f;
  }
  return sum / norm;
}

}  // namespace pictures
