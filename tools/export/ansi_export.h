// Text-buffer rows as an ANSI file with a SAUCE record, and as UTF-8 text.
#pragma once
#include <cstdint>
#include <string>

namespace qv::exporter {

// What the SAUCE record says about a text file.
struct SauceInfo {
  std::string title;   // up to 35 characters
  std::string author;  // up to 20
  std::string group;   // up to 20
  std::string date;    // CCYYMMDD
  std::string font;    // up to 22, a font name ANSI viewers know
};

// Rows 1..rows of a text buffer (80 cells of character and attribute a row) as ANSI
// text: colour sequences where the attribute changes, code page 437 characters, a line
// end after each row that does not fill all 80 columns (a full row wraps by itself),
// and the cells that a cleared screen already holds (blanks in light grey on black) left
// off the ends of rows. Written through the ANSI writer onto a cleared screen, it gives
// the same cells back.
std::string TextToAnsi(const uint8_t* cells, int rows);

// The end of an ANSI file: the end-of-file mark 1Ah and the 128-byte SAUCE record of a
// character file of `data_bytes` bytes (the mark not counted), 80 columns and `rows`
// lines, shown with blink (not iCE colours), 9-dot letter spacing and the 4:3 shape of
// the text screen.
std::string SauceRecord(const SauceInfo& info, uint32_t data_bytes, int rows);

// Rows 1..rows as UTF-8 lines, trailing blanks left off.
std::string TextToUtf8(const uint8_t* cells, int rows);

}  // namespace qv::exporter
