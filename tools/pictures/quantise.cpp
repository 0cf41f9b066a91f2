/*
 * Collapses the picture into a weighted histogram, so that median cut and k-means handle each
 * distinct colour once instead of each pixel. MedianCut supplies the starting colours and the
 * k-means rounds move them in floating point. Rounding through ToDac comes after both, because
 * further averaging would move the colours off the DAC's steps again. Pixels are matched last,
 * against the rounded colours, so the error passed to neighbours includes the rounding. Nearest
 * serves both k-means and this mapping, so both judge closeness alike.
 */
#include "quantise.h"

#include <algorithm>
#include <map>

namespace pictures {
namespace {

// While the histogram fills, c holds a sum; Quantise divides it by weight, the pixel count, before
// MedianCut sees it.
struct Entry {
  float c[3];
  float weight;
};

constexpr float kWeight[3] = {0.30f, 0.52f, 0.18f};  // perceived brightness per component

float Distance(const float* a, const float* b) {
  float d = 0;
  for (int i = 0; i < 3; ++i) d += kWeight[i] * (a[i] - b[i]) * (a[i] - b[i]);
  return d;
}

uint8_t To8(float v) { return uint8_t(std::lround(Clamp01(v) * 255)); }

// The DAC keeps the top six bits; store them so that 63 reads back as 255.
uint8_t ToDac(float v) {
  // Copying the top two of the six bits into the low end spreads 0..63 over 0..255: 0.5 gives 32,
  // stored as 128 | 2 = 130.
  int six = int(std::lround(Clamp01(v) * 63));
  return uint8_t((six << 2) | (six >> 4));
}

std::vector<std::array<float, 3>> MedianCut(std::vector<Entry> entries, size_t count) {
  struct Box {
    size_t begin, end;
    float score;
    int axis;
  };
  auto measure = [&](Box& b) {
    float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f}, w = 0;
    for (size_t i = b.begin; i < b.end; ++i) {
      w += entries[i].weight;
      for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], entries[i].c[k]), hi[k] = std::max(hi[k], entries[i].c[k]);
    }
    b.axis = 0;
    float best = -1;
    for (int k = 0; k < 3; ++k) {
      // The root matches Distance, where the weight multiplies a squared difference.
      float r = (hi[k] - lo[k]) * std::sqrt(kWeight[k]);
      if (r > best) best = r, b.axis = k;
    }
    b.score = b.end - b.begin > 1 ? best * std::sqrt(w) : -1;
  };
  std::vector<Box> boxes{{0, entries.size(), 0, 0}};
  measure(boxes[0]);
  while (boxes.size() < count) {
    auto it = std::max_element(boxes.begin(), boxes.end(), [](auto& a, auto& b) { return a.score < b.score; });
    // Boxes with one entry score -1 and boxes without spread score 0, so the palette can end up
    // with fewer than count colours.
    if (it->score <= 0) break;
    Box b = *it;
    std::sort(entries.begin() + b.begin, entries.begin() + b.end,
              [axis = b.axis](const Entry& x, const Entry& y) { return x.c[axis] < y.c[axis]; });
    float total = 0, half = 0;
    for (size_t i = b.begin; i < b.end; ++i) total += entries[i].weight;
    size_t split = b.begin + 1;
    // Cuts at the weighted median but stops one entry short of the end, so both halves keep at
    // least one. Weights 1, 1, 6 have half 4, which is not reached: the split falls before the 6.
    for (size_t i = b.begin; i < b.end - 1; ++i) {
      half += entries[i].weight;
      split = i + 1;
      if (half >= total / 2) break;
    }
    Box left{b.begin, split, 0, 0}, right{split, b.end, 0, 0};
    measure(left);
    measure(right);
    *it = left;
    // Must follow the write through it, as push_back can reallocate and leave it dangling.
    boxes.push_back(right);
  }
  std::vector<std::array<float, 3>> palette;
  for (auto& b : boxes) {
    float sum[3] = {0, 0, 0}, w = 0;
    for (size_t i = b.begin; i < b.end; ++i) {
      for (int k = 0; k < 3; ++k) sum[k] += entries[i].c[k] * entries[i].weight;
      w += entries[i].weight;
    }
    palette.push_back({sum[0] / w, sum[1] / w, sum[2] / w});
  }
  return palette;
}

int Nearest(const std::vector<std::array<float, 3>>& palette, const float* c) {
  int best = 0;
  float best_d = 1e30f;
  for (size_t i = 0; i < palette.size(); ++i) {
    float d = Distance(palette[i].data(), c);
    if (d < best_d) best_d = d, best = int(i);
  }
  return best;
}

}  // namespace

IndexedPicture Quantise(const Image& image, float dither) {
  // Distinct colours at 6 bits per component, weighted by how often they occur.
  std::map<uint32_t, Entry> histogram;
  for (const Rgb& p : image.px) {
    uint32_t key = (uint32_t(To8(p.r) >> 2) << 12) | (uint32_t(To8(p.g) >> 2) << 6) | (To8(p.b) >> 2);
    auto [it, fresh] = histogram.try_emplace(key, Entry{{0, 0, 0}, 0});
    it->second.c[0] += Clamp01(p.r), it->second.c[1] += Clamp01(p.g), it->second.c[2] += Clamp01(p.b);
    it->second.weight += 1;
  }
  std::vector<Entry> entries;
  for (auto& [key, e] : histogram) {
    for (float& v : e.c) v /= e.weight;
    entries.push_back(e);
  }
  auto palette = MedianCut(entries, 256);

  // K-means refinement over the distinct colours.
  for (int round = 0; round < 8; ++round) {
    std::vector<std::array<double, 4>> sums(palette.size(), {0, 0, 0, 0});
    for (const Entry& e : entries) {
      int i = Nearest(palette, e.c);
      for (int k = 0; k < 3; ++k) sums[i][k] += e.c[k] * e.weight;
      sums[i][3] += e.weight;
    }
    // An entry that attracted no colour keeps its old place, which also avoids dividing by zero.
    for (size_t i = 0; i < palette.size(); ++i)
      if (sums[i][3] > 0)
        for (int k = 0; k < 3; ++k) palette[i][k] = float(sums[i][k] / sums[i][3]);
  }

  IndexedPicture out;
  out.width = image.width;
  out.height = image.height;
  for (size_t i = 0; i < palette.size(); ++i)
    for (int k = 0; k < 3; ++k) {
      out.palette[i][k] = ToDac(palette[i][k]);
      palette[i][k] = out.palette[i][k] / 255.0f;  // map against what the screen will show
    }
  // Unused entries stay black (their value never matters).

  out.pixels.resize(size_t(image.width) * image.height);
  // One spare cell at each end lets the first and last pixels spread error sideways without a
  // bounds test; what lands there is not read.
  std::vector<std::array<float, 3>> err_now(image.width + 2), err_next(image.width + 2);
  for (int y = 0; y < image.height; ++y) {
    std::fill(err_next.begin(), err_next.end(), std::array<float, 3>{0, 0, 0});
    bool left_to_right = (y % 2) == 0;
    for (int n = 0; n < image.width; ++n) {
      int x = left_to_right ? n : image.width - 1 - n, dir = left_to_right ? 1 : -1;
      const Rgb& p = image.at(x, y);
      float want[3] = {Clamp01(p.r + err_now[x + 1][0]), Clamp01(p.g + err_now[x + 1][1]),
                       Clamp01(p.b + err_now[x + 1][2])};
      int index = Nearest(palette, want);
      out.pixels[size_t(y) * image.width + x] = uint8_t(index);
      for (int k = 0; k < 3; ++k) {
        // Taken from the clamped colour, so error beyond the displayable range does not pile up.
        // The four shares below add to 16/16, and dir mirrors them on right-to-left rows.
        float e = (want[k] - palette[index][k]) * dither;
        err_now[x + 1 + dir][k] += e * 7 / 16;
        err_next[x + 1 - dir][k] += e * 3 / 16;
        err_next[x + 1][k] += e * 5 / 16;
        err_next[x + 1 + dir][k] += e * 1 / 16;
      }
    }
    std::swap(err_now, err_next);
  }
  return out;
}

}  // namespace pictures
