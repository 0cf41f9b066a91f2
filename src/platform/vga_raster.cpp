/*
 * Turns the video state held in Machine into pixels or characters. RasterizeDisplay sizes the
 * caller's frame and picks the path by video mode: mode 13h bytes go through the DAC palette, and
 * other modes are drawn by RasterizeTextLines, cell by cell from the text buffer, the character
 * generator and the cursor registers. VisibleTextRows reads the same buffer from the same start
 * address, and VisibleTextUtf8 converts its rows.
 */
#include "platform/vga_raster.h"

#include "common/cp437.h"
#include "platform/machine.h"

namespace qv {

void RasterizeDisplay(const Machine& m, uint64_t frame, RgbFrame& out) {
  if (m.video_mode == 0x13) {
    out.width = 320;
    out.height = 200;
    out.rgb.resize(320 * 200 * 3);
    uint8_t pal[768];
    // All 256 entries are scaled once here, so the pixel loop only looks colours up; 63 becomes
    // 255 and 32 becomes 129.
    for (int i = 0; i < 768; ++i) pal[i] = Dac6To8(m.dac[i]);
    uint8_t* o = out.rgb.data();
    for (int i = 0; i < 64000; ++i, o += 3) {
      const uint8_t* c = &pal[m.graphics[i] * 3];
      o[0] = c[0];
      o[1] = c[1];
      o[2] = c[2];
    }
    return;
  }
  out.width = 720;
  out.height = 400;
  out.rgb.resize(720 * 400 * 3);
  RasterizeTextLines(m, frame, m.display_start(), m.preset_row_scan(), 400, out.rgb.data());
}

void RasterizeTextLines(const Machine& m, uint64_t frame, int start, int first_line, int lines, uint8_t* rgb) {
  uint8_t colours[16][3];
  for (int i = 0; i < 16; ++i) {
    const uint8_t* c = &m.dac[Machine::TextColourDacIndex(i) * 3];
    for (int k = 0; k < 3; ++k) colours[i][k] = Dac6To8(c[k]);
  }
  // The adapter blinks characters every 32 frames and the cursor every 16.
  bool blink_on = (frame / 16) % 2 == 0;
  bool cursor_on = (frame / 8) % 2 == 0 && m.cursor_visible();
  int cursor_loc = (m.crtc[0x0E] << 8) | m.crtc[0x0F];
  int cur_start = m.crtc[0x0A] & 0x1F, cur_end = m.crtc[0x0B] & 0x1F;
  for (int y = 0; y < lines; ++y) {
    int line = y + first_line;
    int row = line / 16, glyph_line = line % 16;
    uint8_t* px = rgb + static_cast<size_t>(y) * 720 * 3;
    for (int col = 0; col < 80; ++col) {
      int cell = start + row * 80 + col;
      size_t off = (static_cast<size_t>(cell) * 2) % kTextBufferBytes;
      uint8_t ch = m.text[off], attr = m.text[off + 1];
      int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
      uint8_t bits = m.char_gen[ch * kGlyphBytes + glyph_line];
      if ((attr & 0x80) && !blink_on) bits = 0;
      // A glyph has eight columns but a cell nine. Codes C0h to DFh repeat the eighth column so
      // that horizontal box lines join; other characters get background there.
      bool ninth = (ch >= 0xC0 && ch <= 0xDF) && (bits & 1);
      // A start line greater than the end line matches no glyph line, so no cursor is drawn.
      if (cursor_on && (cell & 0x3FFF) == cursor_loc && glyph_line >= cur_start && glyph_line <= cur_end) {
        bits = 0xFF;
        ninth = true;
      }
      for (int x = 0; x < 9; ++x) {
        bool on = x < 8 ? (bits >> (7 - x)) & 1 : ninth;
        const uint8_t* c = colours[on ? fg : bg];
        px[0] = c[0];
        px[1] = c[1];
        px[2] = c[2];
        px += 3;
      }
    }
  }
}

int VisibleTopRow(const Machine& m) { return m.display_start() / 80 + (m.preset_row_scan() >= 8 ? 1 : 0); }

std::vector<std::string> VisibleTextRows(const Machine& m) {
  std::vector<std::string> rows(25, std::string(80, ' '));
  if (m.video_mode != 3) return rows;
  // Uses the same half-row test as VisibleTopRow, so the two must change together.
  int first = m.display_start() + (m.preset_row_scan() >= 8 ? 80 : 0);
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c) {
      size_t off = (static_cast<size_t>(first + r * 80 + c) * 2) % kTextBufferBytes;
      rows[r][c] = static_cast<char>(m.text[off]);
    }
  return rows;
}

std::string VisibleTextUtf8(const Machine& m) {
  std::string out;
  for (const auto& row : VisibleTextRows(m)) {
    std::string line = Cp437ToUtf8(row);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line;
    out += '\n';
  }
  return out;
}

}  // namespace qv
