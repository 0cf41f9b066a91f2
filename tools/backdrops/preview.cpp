// preview: renders a text-screen byte image (character, attribute pairs, 80 cells to a
// row) as a 720x400 PNG of the 80x25 screen in 9x16 cells with the VGA palette, so that
// the backdrop art can be looked at without running the magazine.
//
//   preview --font FONT16.bin IMAGE.bin OUT.png [--mock main|area]
//
// FONT16.bin is 256 glyphs of 16 bytes in code page 437 order (mkfont --height 16 --raw).
// Cells past the image are blank on 07h. --mock draws a stand-in status panel, menu box
// and marquee over the image, where the menu screens put them.
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "files/safe_write.h"
#include "files/tool_input.h"

namespace {

// Entries are 0xRRGGBB, indexed by the attribute's colour number. The foreground can take all 16,
// the background just the first eight. Entry 6 is brown (AA5500), not dark yellow, as on the
// adapter.
constexpr uint32_t kPalette[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
                                   0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// A font or a screen image: a few kilobytes; anything past 1 MiB is refused unread (and
// counts as missing).
std::vector<uint8_t> ReadAll(const std::string& path) {
  std::vector<uint8_t> bytes;
  std::string why;
  if (!qv::files::ReadBounded(path, 1u << 20, "a font or a screen image", &bytes, &why))
    std::fprintf(stderr, "preview: %s: %s\n", qv::files::Escaped(path).c_str(), why.c_str());
  return bytes;
}

// The 80x25 screen as 4000 bytes, character then attribute, in the layout of the image files.
struct Screen {
  std::vector<uint8_t> cells = std::vector<uint8_t>(80 * 25 * 2, 0);
  Screen() {
    for (size_t i = 0; i < cells.size(); i += 2) cells[i] = 0x20, cells[i + 1] = 0x07;
  }
  // Columns and rows count from 1. Text past column 80 is cut off, not wrapped, but the row is not
  // checked, so callers must keep it within 1-25.
  void Put(int col, int row, const std::string& text, uint8_t attr) {
    for (size_t i = 0; i < text.size() && col + static_cast<int>(i) <= 80; ++i) {
      // Column 24 of row 15 gives (14 * 80 + 23) * 2 = 2286 for its first character.
      size_t o = ((row - 1) * 80 + (col - 1 + i)) * 2;
      cells[o] = static_cast<uint8_t>(text[i]);
      cells[o + 1] = attr;
    }
  }
};

// Overwrites cells of the image already loaded, so it has to run after the copy in main.
void Mock(Screen& s, bool main_screen) {
  s.Put(1, 15, "You have run Quorvalen ", 0x03);
  s.Put(24, 15, "42", 0x0B);
  s.Put(26, 15, " times", 0x03);
  s.Put(1, 16, "Music: ", 0x03);
  s.Put(8, 16, "Deep Blue Frequency", 0x0B);
  s.Put(1, 17, "Memory free: ", 0x03);
  s.Put(14, 17, "412736", 0x0B);
  s.Put(20, 17, " bytes", 0x03);
  s.Put(1, 18, "Quorvalen Issue #2 01/01/1997", 0x03);
  s.Put(1, 20, "Code: someone in 1997 ........", 0x03);
  // Corner, 32 line characters and corner fill columns 42-75. The sides drawn in the loop below
  // must stand in those same two columns.
  s.Put(42, 13, "\xDA" + std::string(32, '\xC4') + "\xBF", 0x01);
  s.Put(42, 22, "\xC0" + std::string(32, '\xC4') + "\xD9", 0x01);
  const char* items[8] = {"About Quorvalen",  "Assorted Articles", "The Quorvalen Library", "The Review Crew",
                          "Local Scene News", "Release Lists!",    "Cracking time!!",       "Sound options"};
  for (int i = 0; i < 8; ++i) {
    s.Put(42, 14 + i, "\xB3", 0x01);
    s.Put(75, 14 + i, "\xB3", 0x01);
    std::string t = "       " + std::string(items[i]);
    // Padding to 32 cells fills the box from column 43 to 74, which gives the highlighted first
    // item a bar of full width.
    t.resize(32, ' ');
    s.Put(43, 14 + i, t, i == 0 ? 0x19 : 0x07);
  }
  // The main backdrop carries this frame in its own row 23; the area image ends in row 11, so the
  // frame is drawn here.
  if (!main_screen) s.Put(1, 23, "---[", 0x03), s.Put(77, 23, "]---", 0x03);
  s.Put(24, 23, "Welcome to Quorvalen issue two! ", 0x09);
}

}  // namespace

int main(int argc, char** argv) {
  std::string font_path, image_path, out_path, mock;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::printf("usage: preview --font FONT16.bin IMAGE.bin OUT.png [--mock main|area]\n");
      return 0;
    }
    if (a == "--font" && i + 1 < argc)
      font_path = argv[++i];
    else if (a == "--mock" && i + 1 < argc)
      mock = argv[++i];
    else if (image_path.empty())
      image_path = a;
    else
      out_path = a;
  }
  if (font_path.empty() || image_path.empty() || out_path.empty()) {
    std::fprintf(stderr, "usage: preview --font FONT16.bin IMAGE.bin OUT.png [--mock main|area]\n");
    return 2;
  }
  auto font = ReadAll(font_path);
  auto image = ReadAll(image_path);
  if (font.size() != 256 * 16) {
    std::fprintf(stderr, "preview: %s is not 256 glyphs of 16 bytes\n", font_path.c_str());
    return 1;
  }
  Screen s;
  for (size_t i = 0; i < image.size() && i < s.cells.size(); ++i) s.cells[i] = image[i];
  if (!mock.empty()) Mock(s, mock == "main");

  const int w = 720, h = 400;
  std::vector<uint8_t> rgb(w * h * 3);
  for (int row = 0; row < 25; ++row) {
    for (int col = 0; col < 80; ++col) {
      uint8_t ch = s.cells[(row * 80 + col) * 2], attr = s.cells[(row * 80 + col) * 2 + 1];
      uint32_t fg = kPalette[attr & 15], bg = kPalette[(attr >> 4) & 7];
      for (int y = 0; y < 16; ++y) {
        uint8_t bits = font[ch * 16 + y];
        for (int x = 0; x < 9; ++x) {
          bool on = x < 8 ? (bits >> (7 - x)) & 1 : (ch >= 0xC0 && ch <= 0xDF && (bits & 1));
          uint32_t c = on ? fg : bg;
          uint8_t* p = &rgb[((row * 16 + y) * w + col * 9 + x) * 3];
          p[0] = c >> 16, p[1] = (c >> 8) & 255, p[2] = c & 255;
        }
      }
    }
  }
  // Whole or not at all, never through a link.
  png_image out{};
  out.version = PNG_IMAGE_VERSION;
  out.width = w;
  out.height = h;
  out.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  std::vector<uint8_t> bytes;
  bool ok = png_image_write_to_memory(&out, nullptr, &size, 0, rgb.data(), 0, nullptr) != 0;
  if (ok) {
    bytes.resize(size);
    ok = png_image_write_to_memory(&out, bytes.data(), &size, 0, rgb.data(), 0, nullptr) != 0;
    bytes.resize(size);
  }
  qv::files::WriteResult written = ok ? qv::files::WriteFile(out_path, bytes) : qv::files::WriteResult{};
  if (!ok || !written) {
    std::fprintf(stderr, "preview: %s: cannot write: %s\n", qv::files::Escaped(out_path).c_str(),
                 ok ? written.reason.c_str() : out.message);
    return 1;
  }
  std::printf("preview: wrote %s (%dx%d)\n", qv::files::Escaped(out_path).c_str(), w, h);
  return 0;
}
