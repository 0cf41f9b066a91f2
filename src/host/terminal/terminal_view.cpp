#include "host/terminal/terminal_view.h"

#include <cstring>

#include "platform/machine.h"
#include "platform/vga_raster.h"

namespace qv {
namespace {

constexpr int kRowBytes = kTextColumns * 2;
constexpr int kLinesPerRow = 16;

// No character in the row, and one background colour all along it.
bool Blank(const uint8_t* row) {
  for (int c = 0; c < kTextColumns; ++c) {
    uint8_t ch = row[c * 2];
    if (ch != 0x00 && ch != 0x20 && ch != 0xFF) return false;
    if (((row[c * 2 + 1] ^ row[1]) & 0x70) != 0) return false;
  }
  return true;
}

}  // namespace

ViewFacts TerminalView::Look(const Machine& m) {
  ViewFacts f;
  f.scroll_lines = m.display_start() / kTextColumns * kLinesPerRow + m.preset_row_scan();
  // The 25 rows shown start here, as the terminal composes them.
  int first = VisibleTopRow(m) * kTextColumns + m.display_start() % kTextColumns;
  uint8_t edges[2][kRowBytes];
  for (int e = 0; e < 2; ++e)
    for (int i = 0; i < kRowBytes; ++i)
      edges[e][i] = m.text[(static_cast<size_t>(first + e * 24 * kTextColumns) * 2 + i) % kTextBufferBytes];
  f.top_blank = Blank(edges[0]);
  f.bottom_blank = Blank(edges[1]);
  f.top_changed = looked_ && std::memcmp(edges[0], edges_.data(), kRowBytes) != 0;
  f.bottom_changed = looked_ && std::memcmp(edges[1], edges_.data() + kRowBytes, kRowBytes) != 0;
  std::memcpy(edges_.data(), edges[0], kRowBytes);
  std::memcpy(edges_.data() + kRowBytes, edges[1], kRowBytes);
  looked_ = true;
  if (m.cursor_visible()) {
    int rel = (((m.crtc[0x0E] << 8) | m.crtc[0x0F]) - first) & 0x3FFF;
    if (rel < kTextColumns * kTextRows) f.cursor_row = rel / kTextColumns;
  }
  return f;
}

int TerminalView::Follow(const ViewFacts& f) {
  if (f.scroll_lines > 0) {
    // The reader's page: the lower 24 rows while it goes down, so that the page's last
    // row can be reached, the upper 24 while it goes up. A bounce at either end (less than
    // a row) does not turn the view.
    int p = f.scroll_lines;
    if (!scrolled_) {
      scrolled_ = true;
      going_down_ = false;
      turn_at_ = 0;
    }
    if (going_down_) {
      if (p > turn_at_) turn_at_ = p;
      if (p <= turn_at_ - kLinesPerRow) going_down_ = false, turn_at_ = p;
    } else {
      if (p < turn_at_) turn_at_ = p;
      if (p >= turn_at_ + kLinesPerRow) going_down_ = true, turn_at_ = p;
    }
    first_ = going_down_ ? 1 : 0;
    return first_;
  }
  if (scrolled_) {
    // Back at the top of the page (or a new screen): its first row shows.
    scrolled_ = false;
    first_ = 0;
  }
  if (f.cursor_row == 24)
    first_ = 1;
  else if (f.cursor_row == 0)
    first_ = 0;
  else if (f.top_blank != f.bottom_blank)
    first_ = f.top_blank ? 1 : 0;
  else if (f.top_changed && f.bottom_changed)
    first_ = 0;  // a new screen
  else if (f.top_changed != f.bottom_changed)
    first_ = f.bottom_changed ? 1 : 0;  // a light bar or a line that changes at one edge
  return first_;
}

}  // namespace qv
