#include "host/terminal/terminal_screen.h"

#include <algorithm>
#include <cstring>

#include "common/cp437.h"
#include "platform/machine.h"
#include "platform/vga_raster.h"

namespace qv {
namespace {

constexpr int kTextCols = kTextColumns;
constexpr char32_t kUpperHalfBlock = U'\u2580';

uint32_t DacRgb(const Machine& m, int index) {
  const uint8_t* c = &m.dac[index * 3];
  return (uint32_t{Dac6To8(c[0])} << 16) | (uint32_t{Dac6To8(c[1])} << 8) | Dac6To8(c[2]);
}

int R(uint32_t c) { return (c >> 16) & 0xFF; }
int G(uint32_t c) { return (c >> 8) & 0xFF; }
int B(uint32_t c) { return c & 0xFF; }
int Distance(uint32_t a, uint32_t b) {
  int dr = R(a) - R(b), dg = G(a) - G(b), db = B(a) - B(b);
  return dr * dr + dg * dg + db * db;
}

// The 16 colours of a terminal in the order of the SGR codes, valued as the VGA shows
// its own 16 text colours.
constexpr uint32_t kAnsi16[16] = {0x000000, 0xAA0000, 0x00AA00, 0xAA5500, 0x0000AA, 0xAA00AA, 0x00AAAA, 0xAAAAAA,
                                  0x555555, 0xFF5555, 0x55FF55, 0xFFFF55, 0x5555FF, 0xFF55FF, 0x55FFFF, 0xFFFFFF};

int Nearest16(uint32_t rgb) {
  int best = 0;
  for (int i = 1; i < 16; ++i)
    if (Distance(rgb, kAnsi16[i]) < Distance(rgb, kAnsi16[best])) best = i;
  return best;
}

// The nearest entry of the 6x6x6 cube or the grey ramp of a 256-colour terminal (the
// first 16 entries follow the terminal's theme and are left alone).
int Nearest256(uint32_t rgb) {
  static constexpr int kLevels[6] = {0, 95, 135, 175, 215, 255};
  auto level = [](int v) {
    int best = 0;
    for (int i = 1; i < 6; ++i)
      if (std::abs(v - kLevels[i]) < std::abs(v - kLevels[best])) best = i;
    return best;
  };
  int r = level(R(rgb)), g = level(G(rgb)), b = level(B(rgb));
  uint32_t cube = (uint32_t(kLevels[r]) << 16) | (uint32_t(kLevels[g]) << 8) | uint32_t(kLevels[b]);
  int grey_index = std::clamp(((R(rgb) + G(rgb) + B(rgb)) / 3 - 3) / 10, 0, 23);
  uint32_t gv = 8 + 10 * grey_index;
  uint32_t grey = (gv << 16) | (gv << 8) | gv;
  if (Distance(rgb, grey) < Distance(rgb, cube)) return 232 + grey_index;
  return 16 + 36 * r + 6 * g + b;
}

void Fill(TerminalGrid& g, int cols, int rows) {
  g.cols = cols;
  g.rows = rows;
  g.cells.assign(static_cast<size_t>(std::max(cols, 0)) * std::max(rows, 0), TerminalCell{U' ', 0xAAAAAA, 0, false});
  g.cursor_row = -1;
  g.cursor_col = 0;
}

// The text rows from first_row (0 or 1) on, as many as the terminal has rows (24 or 25).
void ComposeText(const Machine& m, int cols, int rows, int first_row, TerminalGrid& g) {
  uint32_t colours[16];
  for (int i = 0; i < 16; ++i) colours[i] = DacRgb(m, Machine::TextColourDacIndex(i));
  int shown = std::min(rows, kTextRows);
  if (shown == kTextRows) first_row = 0;
  int left = (cols - kTextCols) / 2, top = (rows - shown) / 2;
  // The first visible cell, as VisibleTopRow rounds the preset row scan.
  int first = VisibleTopRow(m) * kTextCols + m.display_start() % kTextCols;
  for (int r = 0; r < shown; ++r)
    for (int c = 0; c < kTextCols; ++c) {
      size_t off = (static_cast<size_t>(first + (first_row + r) * kTextCols + c) * 2) % kTextBufferBytes;
      uint8_t ch = m.text[off], attr = m.text[off + 1];
      TerminalCell& cell = g.cells[static_cast<size_t>(top + r) * cols + left + c];
      cell.ch = Cp437ToUnicode(ch);
      cell.fg = colours[attr & 0x0F];
      cell.bg = colours[(attr >> 4) & 0x07];
      cell.blink = (attr & 0x80) != 0;
    }
  if (m.cursor_visible()) {
    int loc = (m.crtc[0x0E] << 8) | m.crtc[0x0F];
    int rel = (loc - first) & 0x3FFF;
    int row = rel / kTextCols - first_row;
    if (rel < kTextCols * kTextRows && row >= 0 && row < shown) {
      g.cursor_row = top + row;
      g.cursor_col = left + rel % kTextCols;
      g.cursor_block = (m.crtc[0x0A] & 0x1F) < 8;
    }
  }
}

// Mode 13h in half blocks: each cell shows two pixels, the upper as the foreground of
// an upper half block and the lower as its background. The picture keeps the 4:3 of
// the monitor (a cell is about twice as tall as wide, so a half cell is square).
void ComposePicture(const Machine& m, int cols, int rows, TerminalGrid& g) {
  int w = std::min(cols, rows * 8 / 3);
  int h = std::min(rows, (w * 3 + 4) / 8);
  if (w <= 0 || h <= 0) return;
  int left = (cols - w) / 2, top = (rows - h) / 2;
  uint32_t palette[256];
  for (int i = 0; i < 256; ++i) palette[i] = DacRgb(m, i);
  int ph = h * 2;
  // The average colour of the source pixels under one terminal pixel.
  auto pixel = [&](int x, int y) {
    int x0 = x * 320 / w, x1 = std::max(x0 + 1, (x + 1) * 320 / w);
    int y0 = y * 200 / ph, y1 = std::max(y0 + 1, (y + 1) * 200 / ph);
    uint32_t r = 0, gg = 0, b = 0, n = 0;
    for (int sy = y0; sy < y1; ++sy)
      for (int sx = x0; sx < x1; ++sx) {
        uint32_t c = palette[m.graphics[sy * 320 + sx]];
        r += (c >> 16) & 0xFF;
        gg += (c >> 8) & 0xFF;
        b += c & 0xFF;
        ++n;
      }
    return ((r / n) << 16) | ((gg / n) << 8) | (b / n);
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      TerminalCell& cell = g.cells[static_cast<size_t>(top + y) * cols + left + x];
      cell.ch = kUpperHalfBlock;
      cell.fg = pixel(x, y * 2);
      cell.bg = pixel(x, y * 2 + 1);
    }
}

void ComposeMessage(int cols, int rows, TerminalGrid& g) {
  std::string lines[3] = {
      "Quorvalen #2 needs a terminal of at least 80 x 24 characters.",
      "This one has " + std::to_string(cols) + " x " + std::to_string(rows) + ": please make it larger.",
      "Keys wait until then (Ctrl+C ends the program)."};
  // Broken between words into pieces as wide as the terminal (a longer word in pieces of
  // that width), centred.
  std::vector<std::string> pieces;
  const size_t width = static_cast<size_t>(cols);
  for (const auto& l : lines) {
    std::string piece;
    size_t i = 0;
    while (i < l.size()) {
      size_t end = l.find(' ', i);
      if (end == std::string::npos) end = l.size();
      std::string word = l.substr(i, end - i);
      i = end + 1;
      if (!piece.empty() && piece.size() + 1 + word.size() > width) {
        pieces.push_back(piece);
        piece.clear();
      }
      while (word.size() > width) {
        pieces.push_back(word.substr(0, width));
        word.erase(0, width);
      }
      piece += (piece.empty() ? "" : " ") + word;
    }
    if (!piece.empty()) pieces.push_back(piece);
  }
  int top = std::max(0, (rows - static_cast<int>(pieces.size())) / 2);
  for (size_t p = 0; p < pieces.size() && top + static_cast<int>(p) < rows; ++p) {
    int left = (cols - static_cast<int>(pieces[p].size())) / 2;
    for (size_t i = 0; i < pieces[p].size(); ++i)
      g.cells[static_cast<size_t>(top + p) * cols + left + i].ch = static_cast<unsigned char>(pieces[p][i]);
  }
}

}  // namespace

ColourDepth DetectColourDepth(const char* colorterm, const char* term) {
  std::string ct = colorterm ? colorterm : "", t = term ? term : "";
  if (ct == "truecolor" || ct == "24bit") return ColourDepth::kTrue;
  if (t.find("256color") != std::string::npos) return ColourDepth::k256;
  return ColourDepth::k16;
}

bool TextFits(int cols, int rows) { return cols >= kTextCols && rows >= kTextRows - 1; }

void ComposeGrid(const Machine& m, int cols, int rows, TerminalGrid& out, int first_row) {
  Fill(out, cols, rows);
  if (cols <= 0 || rows <= 0) return;
  if (m.video_mode == 0x13) {
    ComposePicture(m, cols, rows, out);
    return;
  }
  if (!TextFits(cols, rows)) {
    ComposeMessage(cols, rows, out);
    return;
  }
  ComposeText(m, cols, rows, first_row, out);
}

std::string SgrColour(uint32_t rgb, bool background, ColourDepth depth) {
  switch (depth) {
    case ColourDepth::kTrue:
      return std::string(background ? ";48;2;" : ";38;2;") + std::to_string(R(rgb)) + ";" + std::to_string(G(rgb)) +
             ";" + std::to_string(B(rgb));
    case ColourDepth::k256:
      return std::string(background ? ";48;5;" : ";38;5;") + std::to_string(Nearest256(rgb));
    case ColourDepth::k16: {
      int i = Nearest16(rgb);
      int code = (i < 8 ? (background ? 40 : 30) : (background ? 100 : 90)) + (i & 7);
      return ";" + std::to_string(code);
    }
  }
  return {};
}

std::string TerminalScreen::Update(const TerminalGrid& next) {
  std::string out;
  bool full = shown_.cols != next.cols || shown_.rows != next.rows || shown_.cells.size() != next.cells.size();
  if (full) out += "\x1b[0m\x1b[2J";
  int at_row = -1, at_col = -1;  // where the terminal's cursor stands after our output
  bool sgr_known = false;
  TerminalCell sgr;
  bool hidden_for_drawing = false;
  for (int r = 0; r < next.rows; ++r)
    for (int c = 0; c < next.cols; ++c) {
      size_t i = static_cast<size_t>(r) * next.cols + c;
      const TerminalCell& cell = next.cells[i];
      // After a clear every cell is blank in the default colours: draw them all.
      if (!full && shown_.cells[i] == cell) continue;
      if (!hidden_for_drawing && cursor_shown_) {
        out += "\x1b[?25l";
        hidden_for_drawing = true;
      }
      if (at_row != r || at_col != c) {
        out += "\x1b[" + std::to_string(r + 1) + ";" + std::to_string(c + 1) + "H";
        at_row = r;
        at_col = c;
      }
      if (!sgr_known || sgr.fg != cell.fg || sgr.bg != cell.bg || sgr.blink != cell.blink) {
        out += "\x1b[0";
        if (cell.blink) out += ";5";
        out += SgrColour(cell.fg, false, depth_);
        out += SgrColour(cell.bg, true, depth_);
        out += "m";
        sgr = cell;
        sgr_known = true;
      }
      AppendUtf8(out, cell.ch);
      // The column after the last one: with automatic margins off the cursor stays.
      if (++at_col >= next.cols) at_row = -1;
    }
  bool cursor_moved = next.cursor_row != shown_.cursor_row || next.cursor_col != shown_.cursor_col;
  if (next.cursor_row >= 0) {
    if (!out.empty() || cursor_moved || !cursor_shown_) {
      out += "\x1b[" + std::to_string(next.cursor_row + 1) + ";" + std::to_string(next.cursor_col + 1) + "H";
      if (!cursor_shown_ || hidden_for_drawing) out += "\x1b[?25h";
      // The cursor's shape as the adapter draws it: the usual underline, or a block.
      if (!cursor_shown_ || next.cursor_block != shown_.cursor_block || shape_unknown_)
        out += next.cursor_block ? "\x1b[1 q" : "\x1b[3 q";
      shape_unknown_ = false;
      cursor_shown_ = true;
    }
  } else if (cursor_shown_) {
    out += "\x1b[?25l";
    cursor_shown_ = false;
  }
  shown_ = next;
  return out;
}

}  // namespace qv
