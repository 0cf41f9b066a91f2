// How the window shows the VGA picture: the area it fills, how it is scaled there, and
// the scaler the software path draws with.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/vga_raster.h"

namespace qv {

// The picture in an output of out_w x out_h pixels, for a source of src_w x src_h.
struct PicturePlan {
  int width = 0, height = 0;  // the picture's size, centred in the output
  // Along each axis, nearest neighbour (each source pixel a whole number of output
  // pixels) or smooth: the source enlarged by a whole multiple to stage_w x stage_h (at
  // or above the picture's size) and filtered down from there, so that no column or line
  // is lost. Along a nearest axis the stage is the picture's own size.
  bool nearest_x = true, nearest_y = true;
  int stage_w = 0, stage_h = 0;
  bool nearest() const { return nearest_x && nearest_y; }
};

// scaling is "sharp" (the largest 4:3 area; nearest neighbour along an axis where that is
// a whole multiple of the source's columns or lines, else smooth), "nearest" (the same
// area, nearest neighbour always) or "integer" (as tall as a whole multiple of the lines
// allows, nearest neighbour).
PicturePlan PlanPicture(int out_w, int out_h, int src_w, int src_h, const std::string& scaling);

// The size a window opens at on a desktop of desktop_w x desktop_h: 4:3, as large as fits
// in nine tenths of the desktop, and a multiple of 80 x 60, so that each of the 80 text
// columns is the same whole number of pixels wide (and each 320-pixel line of mode 13h
// a whole number of quarters): every letter is then drawn alike.
std::pair<int, int> AutoWindowSize(int desktop_w, int desktop_h);

// Scales an RGB picture to dst_w x dst_h: by nearest neighbour, or by area sampling (each
// output pixel the average of the source area it covers, which is the limit of enlarging
// by a whole multiple and then averaging down). Rows are drawn only where a source row
// they are made of changed.
class PictureScaler {
 public:
  void Configure(int src_w, int src_h, int dst_w, int dst_h, bool nearest_x, bool nearest_y);
  // Draws from rgb (src_w x src_h, 3 bytes a pixel) into out (dst_h rows of pitch bytes,
  // 4 bytes a pixel as r << r_shift | g << g_shift | b << b_shift). changed: one flag a
  // source row, or empty for all. Returns the first and last output rows drawn (-1, -1
  // for none).
  std::pair<int, int> Draw(const uint8_t* rgb, const std::vector<bool>& changed, uint8_t* out, size_t pitch,
                           int r_shift, int g_shift, int b_shift);
  // The same into an RGB frame of dst_w x dst_h (all rows).
  void DrawRgb(const RgbFrame& in, RgbFrame& out);
  // Draws every output row as Draw would from the src_h lines of page (a taller picture of
  // page_lines lines, src_w wide) that start at first_line. The page is scaled across once
  // for each page_key and kept, so that a picture that only moves up and down (the reader's
  // glide) costs a copy a row where the lines are not blended.
  void DrawFromPage(const uint8_t* page, int page_lines, uint64_t page_key, int first_line, uint8_t* out, size_t pitch,
                    int r_shift, int g_shift, int b_shift);

 private:
  // For each output position: the first source position, how many it takes and their
  // weights (summing to 65536).
  struct Axis {
    std::vector<int> first, count;
    std::vector<uint32_t> weights;
    std::vector<size_t> at;  // where each position's weights start
    void Build(int src, int dst, bool nearest);
  };
  void ScaleRow(int sy);                                  // source row sy, horizontally, into rows_
  void ScaleLine(const uint8_t* in, uint8_t* out) const;  // one line of src_w_, horizontally
  // The output rows from rows scaled across (src_h_ of them from rows): all of them, or
  // those made of a changed source row.
  std::pair<int, int> DrawDown(const uint8_t* rows, const std::vector<bool>* changed, uint8_t* out, size_t pitch,
                               int r_shift, int g_shift, int b_shift) const;

  int src_w_ = 0, src_h_ = 0, dst_w_ = 0, dst_h_ = 0;
  bool nearest_x_ = true, nearest_y_ = true;
  Axis x_, y_;
  const uint8_t* rgb_ = nullptr;
  std::vector<uint8_t> rows_;  // every source row scaled to dst_w_, 3 bytes a pixel
  // DrawFromPage's page scaled across, and what it was made for (the page, the
  // configuration: a new Configure makes it again).
  std::vector<uint8_t> page_rows_;
  uint64_t page_key_ = 0;
  int page_lines_ = -1;
  bool page_stale_ = true;
};

}  // namespace qv
