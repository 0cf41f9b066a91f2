/*
 * Works out how large the 4:3 picture is and scales RGB pixels to a given size in integer
 * arithmetic. Scaling takes two passes: source lines are scaled across into a cached buffer of
 * 3-byte pixels, then those rows are copied or blended down into packed 32-bit output. Both passes
 * read position and weight tables built by Configure, which therefore has to run before any
 * drawing. Draw keeps its rows between frames and redoes only changed ones, while DrawFromPage has
 * a separate cache for a taller page.
 */
#include "host/window/window_scale.h"

#include <algorithm>
#include <cstring>

namespace qv {

PicturePlan PlanPicture(int out_w, int out_h, int src_w, int src_h, const std::string& scaling) {
  PicturePlan p;
  if (out_w <= 0 || out_h <= 0 || src_w <= 0 || src_h <= 0) return p;
  // The largest 4:3 area: a width of 1066 holds 800 lines.
  int h = std::min(out_h, (out_w * 3 + 2) / 4);
  // With 400 source lines, a height of 900 drops to 800; an area shorter than the source keeps its
  // height, as rounding down would give zero.
  if (scaling == "integer" && h >= src_h) h -= h % src_h;
  p.height = h;
  p.width = std::min(out_w, h * 4 / 3);
  p.nearest_x = scaling != "sharp" || p.width % src_w == 0;
  p.nearest_y = scaling != "sharp" || h % src_h == 0;
  // Rounds up to a whole multiple of the source: a smooth width of 1066 from 720 columns gets a
  // stage of 1440.
  p.stage_w = p.nearest_x ? p.width : (p.width + src_w - 1) / src_w * src_w;
  p.stage_h = p.nearest_y ? p.height : (p.height + src_h - 1) / src_h * src_h;
  return p;
}

std::pair<int, int> AutoWindowSize(int desktop_w, int desktop_h) {
  int h = std::min(desktop_h * 9 / 10, desktop_w * 9 / 10 * 3 / 4);
  // A 1920 x 1080 desktop allows 972 lines, cut to 960, which gives a 1280 x 960 window. Heights
  // under 300 are not rounded, and 60 is the floor.
  if (h >= 300) h -= h % 60;
  h = std::max(h, 60);
  return {h * 4 / 3, h};
}

void PictureScaler::Axis::Build(int src, int dst, bool nearest) {
  first.assign(static_cast<size_t>(dst), 0);
  count.assign(static_cast<size_t>(dst), 0);
  at.assign(static_cast<size_t>(dst), 0);
  weights.clear();
  for (int j = 0; j < dst; ++j) {
    at[j] = weights.size();
    if (nearest) {
      first[j] = static_cast<int>(static_cast<int64_t>(j) * src / dst);
      count[j] = 1;
      weights.push_back(65536);
      continue;
    }
    // Output j covers source [j*src/dst, (j+1)*src/dst); in units of 1/dst of a source
    // pixel that is [j*src, (j+1)*src), and source i is [i*dst, (i+1)*dst).
    int64_t lo = static_cast<int64_t>(j) * src, hi = lo + src;
    // hi is exclusive, so hi - 1 finds the last source pixel touched. For src 3 and dst 2, output
    // 0 spans [0, 3) and takes source pixels 0 and 1.
    int i0 = static_cast<int>(lo / dst), i1 = static_cast<int>((hi - 1) / dst);
    first[j] = i0;
    count[j] = i1 - i0 + 1;
    uint32_t sum = 0;
    for (int i = i0; i <= i1; ++i) {
      int64_t a = std::max<int64_t>(lo, static_cast<int64_t>(i) * dst);
      int64_t b = std::min<int64_t>(hi, static_cast<int64_t>(i + 1) * dst);
      // The last weight takes what the truncated divisions left over, so the sum is exactly 65536:
      // in the 3 to 2 case, 43690 and then 21846. Without this, flat colours could darken.
      uint32_t w = i == i1 ? 65536 - sum : static_cast<uint32_t>((b - a) * 65536 / src);
      sum += w;
      weights.push_back(w);
    }
  }
}

void PictureScaler::Configure(int src_w, int src_h, int dst_w, int dst_h, bool nearest_x, bool nearest_y) {
  if (src_w == src_w_ && src_h == src_h_ && dst_w == dst_w_ && dst_h == dst_h_ && nearest_x == nearest_x_ &&
      nearest_y == nearest_y_ && !x_.first.empty())
    return;
  src_w_ = src_w;
  src_h_ = src_h;
  dst_w_ = dst_w;
  dst_h_ = dst_h;
  nearest_x_ = nearest_x;
  nearest_y_ = nearest_y;
  x_.Build(src_w, dst_w, nearest_x);
  y_.Build(src_h, dst_h, nearest_y);
  // The cached rows start out black, so the first Draw after a change of configuration must cover
  // every row; otherwise blending could mix in rows not yet scaled.
  rows_.assign(static_cast<size_t>(src_h) * dst_w * 3, 0);
  // The page cache is laid out for the old width, so a matching page_key alone must not keep it in
  // use.
  page_stale_ = true;
}

void PictureScaler::ScaleRow(int sy) {
  ScaleLine(rgb_ + static_cast<size_t>(sy) * src_w_ * 3, &rows_[static_cast<size_t>(sy) * dst_w_ * 3]);
}

void PictureScaler::ScaleLine(const uint8_t* in, uint8_t* o) const {
  for (int j = 0; j < dst_w_; ++j, o += 3) {
    const uint8_t* p = in + static_cast<size_t>(x_.first[j]) * 3;
    if (x_.count[j] == 1) {
      o[0] = p[0];
      o[1] = p[1];
      o[2] = p[2];
      continue;
    }
    const uint32_t* w = &x_.weights[x_.at[j]];
    // Starting at half of 65536 rounds to nearest. The largest sum, 255 * 65536 + 32768, fits in
    // 32 bits and still shifts down to 255.
    uint32_t r = 32768, g = 32768, b = 32768;
    for (int k = 0; k < x_.count[j]; ++k, p += 3) {
      r += p[0] * w[k];
      g += p[1] * w[k];
      b += p[2] * w[k];
    }
    o[0] = static_cast<uint8_t>(r >> 16);
    o[1] = static_cast<uint8_t>(g >> 16);
    o[2] = static_cast<uint8_t>(b >> 16);
  }
}

std::pair<int, int> PictureScaler::Draw(const uint8_t* rgb, const std::vector<bool>& changed, uint8_t* out,
                                        size_t pitch, int r_shift, int g_shift, int b_shift) {
  rgb_ = rgb;
  // A flag list of any length other than src_h_ counts as "all changed", not just an empty one.
  bool all = changed.size() != static_cast<size_t>(src_h_);
  for (int sy = 0; sy < src_h_; ++sy)
    if (all || changed[sy]) ScaleRow(sy);
  return DrawDown(rows_.data(), all ? nullptr : &changed, out, pitch, r_shift, g_shift, b_shift);
}

std::pair<int, int> PictureScaler::DrawDown(const uint8_t* rows, const std::vector<bool>* changed, uint8_t* out,
                                            size_t pitch, int r_shift, int g_shift, int b_shift) const {
  int first_out = -1, last_out = -1;
  size_t row_bytes = static_cast<size_t>(dst_w_) * 3;
  for (int y = 0; y < dst_h_; ++y) {
    int s0 = y_.first[y], n = y_.count[y];
    bool dirty = changed == nullptr;
    // One changed source row is enough to redraw an output row; its unchanged neighbours are read
    // from the rows kept from earlier calls.
    for (int k = 0; k < n && !dirty; ++k) dirty = (*changed)[s0 + k];
    if (!dirty) continue;
    if (first_out < 0) first_out = y;
    last_out = y;
    auto* o = reinterpret_cast<uint32_t*>(out + static_cast<size_t>(y) * pitch);
    const uint8_t* a = rows + static_cast<size_t>(s0) * row_bytes;
    if (n == 1) {
      for (int x = 0; x < dst_w_; ++x, a += 3)
        o[x] = (uint32_t(a[0]) << r_shift) | (uint32_t(a[1]) << g_shift) | (uint32_t(a[2]) << b_shift);
      continue;
    }
    const uint32_t* w = &y_.weights[y_.at[y]];
    for (int x = 0; x < dst_w_; ++x) {
      uint32_t c[3] = {32768, 32768, 32768};
      for (int k = 0; k < n; ++k) {
        const uint8_t* p = a + static_cast<size_t>(k) * row_bytes + static_cast<size_t>(x) * 3;
        c[0] += p[0] * w[k];
        c[1] += p[1] * w[k];
        c[2] += p[2] * w[k];
      }
      o[x] = ((c[0] >> 16) << r_shift) | ((c[1] >> 16) << g_shift) | ((c[2] >> 16) << b_shift);
    }
  }
  // This is an enclosing range: rows between the two may have been skipped and still hold their
  // earlier pixels.
  return {first_out, last_out};
}

// The caller must keep first_line + src_h_ within page_lines, and give a new page_key whenever the
// page's pixels change, since the pixels themselves are not compared. Draw's cached rows are left
// alone.
void PictureScaler::DrawFromPage(const uint8_t* page, int page_lines, uint64_t page_key, int first_line, uint8_t* out,
                                 size_t pitch, int r_shift, int g_shift, int b_shift) {
  const size_t row_bytes = static_cast<size_t>(dst_w_) * 3;
  if (page_stale_ || page_key != page_key_ || page_lines != page_lines_) {
    page_rows_.resize(static_cast<size_t>(page_lines) * row_bytes);
    for (int sy = 0; sy < page_lines; ++sy)
      ScaleLine(page + static_cast<size_t>(sy) * src_w_ * 3, &page_rows_[static_cast<size_t>(sy) * row_bytes]);
    page_key_ = page_key;
    page_lines_ = page_lines;
    page_stale_ = false;
  }
  DrawDown(page_rows_.data() + static_cast<size_t>(first_line) * row_bytes, nullptr, out, pitch, r_shift, g_shift,
           b_shift);
}

void PictureScaler::DrawRgb(const RgbFrame& in, RgbFrame& out) {
  std::vector<uint32_t> px(static_cast<size_t>(dst_w_) * dst_h_);
  // Shifts of 0, 8 and 16 put red in the low byte, and the loop below unpacks by the same shifts,
  // so the result does not depend on byte order. The input must have the configured source size.
  Draw(in.rgb.data(), {}, reinterpret_cast<uint8_t*>(px.data()), static_cast<size_t>(dst_w_) * 4, 0, 8, 16);
  out.width = dst_w_;
  out.height = dst_h_;
  out.rgb.resize(px.size() * 3);
  for (size_t i = 0; i < px.size(); ++i) {
    out.rgb[i * 3] = static_cast<uint8_t>(px[i]);
    out.rgb[i * 3 + 1] = static_cast<uint8_t>(px[i] >> 8);
    out.rgb[i * 3 + 2] = static_cast<uint8_t>(px[i] >> 16);
  }
}

}  // namespace qv
