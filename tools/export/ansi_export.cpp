#include "ansi_export.h"

#include <algorithm>

#include "common/cp437.h"

namespace qv::exporter {
namespace {

constexpr int kColumns = 80;
constexpr uint8_t kBlank = 0x20, kGrey = 0x07;

// The adapter's colour numbers in the ANSI order (black, red, green, yellow, blue,
// magenta, cyan, white) that codes 30-37 and 40-47 count in.
constexpr int kAnsiIndex[8] = {0, 4, 2, 6, 1, 5, 3, 7};

std::string Rendition(uint8_t attr) {
  std::string s = "\x1b[0";
  if (attr & 0x08) s += ";1";
  if (attr & 0x80) s += ";5";
  if ((attr & 7) != 7) s += ";3" + std::to_string(kAnsiIndex[attr & 7]);
  if ((attr >> 4) & 7) s += ";4" + std::to_string(kAnsiIndex[(attr >> 4) & 7]);
  return s + "m";
}

void PutField(std::string& out, const std::string& text, size_t width, char fill) {
  std::string t = text.substr(0, width);
  for (char& c : t)
    if (static_cast<unsigned char>(c) < 32) c = ' ';
  out += t;
  out.append(width - t.size(), fill);
}

void PutLe(std::string& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

std::string TextToAnsi(const uint8_t* cells, int rows) {
  std::string out = "\x1b[0m";
  int attr = kGrey;  // what the viewer holds now; -1 after a line end (see below)
  for (int r = 0; r < rows; ++r) {
    const uint8_t* row = cells + r * kColumns * 2;
    int last = kColumns - 1;
    while (last >= 0 && row[last * 2] == kBlank && row[last * 2 + 1] == kGrey) --last;
    for (int c = 0; c <= last; ++c) {
      const uint8_t ch = row[c * 2], a = row[c * 2 + 1];
      if (a != attr) {
        out += Rendition(a);
        attr = a;
      }
      out.push_back(static_cast<char>(ch));
    }
    if (last < kColumns - 1 && r + 1 < rows) {
      out += "\r\n";
      // The reader's writer takes a line end as the end of the background colour;
      // viewers keep it. Either way, the next cell states its colours again.
      attr = -1;
    }
  }
  out += "\x1b[0m";
  return out;
}

std::string SauceRecord(const SauceInfo& info, uint32_t data_bytes, int rows) {
  std::string s = "\x1a";
  s += "SAUCE00";
  PutField(s, info.title, 35, ' ');
  PutField(s, info.author, 20, ' ');
  PutField(s, info.group, 20, ' ');
  PutField(s, info.date, 8, ' ');
  PutLe(s, data_bytes, 4);
  s.push_back(1);  // character data
  s.push_back(1);  // ANSI
  PutLe(s, kColumns, 2);
  PutLe(s, static_cast<uint32_t>(rows), 2);
  PutLe(s, 0, 2);
  PutLe(s, 0, 2);
  s.push_back(0);  // no comment block
  // Blink as blink (bit 0 clear), 9-dot letter spacing (bits 1-2: 10), legacy aspect
  // ratio (bits 3-4: 01), as the text screen shows.
  s.push_back(static_cast<char>(0x04 | 0x08));
  PutField(s, info.font, 22, '\0');
  return s;
}

std::string TextToUtf8(const uint8_t* cells, int rows) {
  std::string out;
  for (int r = 0; r < rows; ++r) {
    std::string line;
    for (int c = 0; c < kColumns; ++c) line.push_back(static_cast<char>(cells[(r * kColumns + c) * 2]));
    while (!line.empty() && (line.back() == ' ' || line.back() == '\0')) line.pop_back();
    out += Cp437ToUtf8(line);
    out += '\n';
  }
  return out;
}

}  // namespace qv::exporter
