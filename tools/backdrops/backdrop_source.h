// The backdrop sources: ANSI text in UTF-8, turned into the byte images of text video
// memory that the magazine copies to the screen, their layout checked.
//
// Source format:
// - UTF-8 text; every character must have a code page 437 glyph.
// - ESC is written as the two characters \e; the only escape sequence is SGR,
//   \e[n;n;...m, with 0 (attribute 07h), 1 (intensity), 5 (blink), 30-37 (foreground),
//   40-47 (background). ANSI colour numbers black, red, green, brown, blue, magenta,
//   cyan, grey become the adapter's 0, 4, 2, 6, 1, 5, 3, 7. An empty parameter is 0.
// - One source line is one screen row. The attribute carries over from line to line,
//   as on a terminal. A line shorter than its row is padded with blanks in the attribute
//   current at its end; a longer one is an error.
// - A line break is LF or CR LF; a final line break at the end of the file is optional.
//
// The main backdrop is 23 rows of 80 cells; the area backdrop is 10 rows of 80 cells and
// then 52 cells of row 11.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace backdrops {

// What is wrong with a source: "PATH:ROW:COLUMN: what".
struct Failure {
  std::string message;
};

// The largest source: 23 rows of 80 cells, each a character of up to three bytes after a
// colour sequence of its own, with room to spare.
constexpr uint64_t kMaxSourceBytes = 1u << 20;

// The byte images (character, attribute) of the main backdrop (3,680 bytes) and of the
// area backdrop (1,704 bytes) from the text of their sources; `path` names the source
// in the failures. Throw Failure when a source breaks a rule.
std::vector<uint8_t> MainImage(const std::string& path, const std::string& text);
std::vector<uint8_t> AreaImage(const std::string& path, const std::string& text);

}  // namespace backdrops
