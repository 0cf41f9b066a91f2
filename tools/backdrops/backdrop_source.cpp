/*
 * Turns a UTF-8 drawing with \e colour sequences into character and attribute bytes for one of two
 * fixed screen layouts. MainImage and AreaImage both run Parse, then their layout check, then
 * Image. The checks index rows and cells without testing bounds, so they rely on Parse having
 * enforced the exact row count and widths. The first problem throws a Failure through Fail, so a
 * caller gets a complete image or none.
 */
#include "backdrop_source.h"

#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/cp437.h"
#include "files/tool_input.h"

namespace backdrops {
namespace {

constexpr int kColumns = 80;

// One text mode cell. In attr, bits 0-2 are the foreground, bit 3 makes it bright, bits 4-6 are
// the background and bit 7 is blink.
struct Cell {
  uint8_t ch = 0x20;
  uint8_t attr = 0x07;
};

using Row = std::vector<Cell>;

struct Source {
  std::string path;
  std::vector<Row> rows;
};

// Rows and columns count from 1, and 0 leaves that part out of the message. Callers rely on this
// not returning: they go on to use values that the failed test has ruled out.
[[noreturn]] void Fail(const std::string& path, int row, int column, const std::string& what) {
  std::ostringstream s;
  s << path;
  if (row > 0) s << ":" << row;
  if (column > 0) s << ":" << column;
  s << ": " << what;
  throw Failure{s.str()};
}

std::string Hex(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02Xh", v);
  return buf;
}

// ANSI colour number (0 black ... 7 grey) to the adapter's colour number.
constexpr uint8_t kAdapterColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Changes attr in place, so what a sequence does not set carries over from before.
void ApplySgr(const std::string& params, uint8_t& attr, const std::string& path, int row) {
  std::vector<int> codes;
  std::string cur;
  // The loop runs one step past the end to store the last number, so empty parameters give a
  // single 0, a reset.
  for (size_t i = 0; i <= params.size(); ++i) {
    if (i == params.size() || params[i] == ';') {
      // A number past any colour code stays one, without overflowing.
      codes.push_back(cur.empty() ? 0 : static_cast<int>(qv::files::ParseUnsigned(cur, 9999).value_or(9999)));
      cur.clear();
    } else {
      cur += params[i];
    }
  }
  for (int c : codes) {
    if (c == 0) {
      attr = 0x07;
    } else if (c == 1) {
      attr |= 0x08;
    } else if (c == 5) {
      // Blink is accepted here, but neither layout check allows an attribute with this bit in a
      // cell.
      attr |= 0x80;
    } else if (c >= 30 && c <= 37) {
      // F8h clears just the foreground, so brightness set earlier survives: from 07h, "1;31" goes
      // to 0Fh and then 0Ch.
      attr = static_cast<uint8_t>((attr & 0xF8) | kAdapterColour[c - 30]);
    } else if (c >= 40 && c <= 47) {
      // 8Fh keeps the foreground, brightness and blink: from 07h, code 44 gives 17h.
      attr = static_cast<uint8_t>((attr & 0x8F) | (kAdapterColour[c - 40] << 4));
    } else {
      Fail(path, row, 0, "unsupported colour code " + std::to_string(c) + " in \\e[" + params + "m");
    }
  }
}

// Parses one source into rows of cells; row_widths gives each row's cell count.
Source Parse(const std::string& path, const std::string& text, const std::vector<int>& row_widths) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    // A last line without a newline runs to the end of the text; start then lies past it and the
    // loop ends.
    if (nl == std::string::npos) nl = text.size();
    std::string line = text.substr(start, nl - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = nl + 1;
  }
  if (lines.size() != row_widths.size()) {
    Fail(path, 0, 0,
         "has " + std::to_string(lines.size()) + " lines, the backdrop has " + std::to_string(row_widths.size()) +
             " rows");
  }

  Source src{path, {}};
  // Declared outside the row loop, so a colour set in one row holds in the next until it is
  // changed.
  uint8_t attr = 0x07;
  for (size_t r = 0; r < lines.size(); ++r) {
    const int row = static_cast<int>(r) + 1;
    const std::string& line = lines[r];
    Row cells;
    std::string run;  // UTF-8 text waiting to be converted
    // Turns the waiting text into cells with the attribute in force now. It must therefore run
    // before a colour sequence changes attr, and once more at the end of the row.
    auto flush = [&]() {
      if (run.empty()) return;
      char32_t bad = 0;
      auto bytes = qv::Utf8ToCp437(run, &bad);
      if (!bytes) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(bad));
        // The column is that of the first character in the waiting run, as none of the run is in
        // cells yet.
        Fail(path, row, static_cast<int>(cells.size()) + 1,
             std::string("character ") + buf + " has no code page 437 glyph (or the UTF-8 is bad)");
      }
      for (char b : *bytes) cells.push_back({static_cast<uint8_t>(b), attr});
      run.clear();
    };
    for (size_t i = 0; i < line.size();) {
      if (line.compare(i, 2, "\\e") == 0) {
        flush();
        if (i + 2 >= line.size() || line[i + 2] != '[') Fail(path, row, 0, "\\e not followed by [");
        size_t end = i + 3;
        while (end < line.size() && (std::isdigit(static_cast<unsigned char>(line[end])) || line[end] == ';')) ++end;
        if (end >= line.size() || line[end] != 'm') {
          Fail(path, row, 0, "only colour sequences (\\e[...m) are allowed");
        }
        ApplySgr(line.substr(i + 3, end - i - 3), attr, path, row);
        i = end + 1;
      } else {
        // The cast keeps UTF-8 bytes from 80h up from looking negative and being refused. A
        // backslash without an e after it is ordinary text.
        if (static_cast<unsigned char>(line[i]) < 0x20) Fail(path, row, 0, "control character in text");
        run += line[i++];
      }
    }
    flush();
    // Longer rows are refused; shorter ones are filled with blanks in the attribute in force at
    // their end. After "\e[0;1;30m" (07h, 0Fh, 08h) an empty source line becomes a full row on
    // 08h, as CheckMain wants for rows 13-22.
    const size_t width = static_cast<size_t>(row_widths[r]);
    if (cells.size() > width) {
      Fail(path, row, 0, "has " + std::to_string(cells.size()) + " cells, the row has " + std::to_string(width));
    }
    while (cells.size() < width) cells.push_back({0x20, attr});
    src.rows.push_back(std::move(cells));
  }
  return src;
}

// first_row and last_row count from 1, are both included and must exist. Blanks are checked too,
// since their background shows.
void CheckAttributes(const Source& s, int first_row, int last_row, const std::set<uint8_t>& allowed) {
  for (int r = first_row; r <= last_row; ++r) {
    const Row& row = s.rows[r - 1];
    for (size_t c = 0; c < row.size(); ++c) {
      if (!allowed.count(row[c].attr)) {
        std::string list;
        for (uint8_t a : allowed) list += (list.empty() ? "" : " ") + Hex(a);
        Fail(s.path, r, static_cast<int>(c) + 1,
             "attribute " + Hex(row[c].attr) + " not allowed in rows " + std::to_string(first_row) + "-" +
                 std::to_string(last_row) + " (allowed: " + list + ")");
      }
    }
  }
}

// Code page 437 shows bytes 00h and FFh as empty cells, like 20h.
bool IsBlank(uint8_t ch) { return ch == 0x20 || ch == 0x00 || ch == 0xFF; }

// A broken horizontal line: line or block characters with at least one gap between them.
void CheckBrokenLine(const Source& s, int r) {
  const Row& row = s.rows[r - 1];
  int first = -1, last = -1;
  for (int c = 0; c < kColumns; ++c) {
    if (!IsBlank(row[c].ch)) {
      if (first < 0) first = c;
      last = c;
    }
  }
  // Any character that is not blank counts as part of the line. Ends in columns 1 and 41 are 40
  // apart and pass; 1 and 40 fail.
  if (first < 0 || last - first < kColumns / 2) Fail(s.path, r, 0, "needs a horizontal line across the row");
  bool gap = false;
  // Just the stretch between the two ends is searched, so blank margins are no gap.
  for (int c = first; c <= last; ++c) gap = gap || IsBlank(row[c].ch);
  if (!gap) Fail(s.path, r, 0, "the horizontal line must be broken (a gap between its pieces)");
}

// from is a column counted from 1; the result holds code page 437 bytes.
std::string Text(const Row& row, int from, int count) {
  std::string t;
  for (int c = from - 1; c < from - 1 + count; ++c) t += static_cast<char>(row[c].ch);
  return t;
}

void CheckMain(const Source& s) {
  CheckAttributes(s, 1, 12, {0x03, 0x07, 0x08, 0x0B, 0x0F, 0x38, 0x3B});
  CheckBrokenLine(s, 1);
  CheckBrokenLine(s, 12);
  std::string row11;
  // rows[10] is row 11. Lowering the case lets capitals pass, and the name may stand anywhere in
  // the row.
  for (const Cell& c : s.rows[10]) row11 += static_cast<char>(std::tolower(c.ch));
  if (row11.find("q u o r v a l e n") == std::string::npos) {
    Fail(s.path, 11, 0, "must spell the magazine's name with blanks between its letters (\"q u o r v a l e n\")");
  }
  for (int r = 13; r <= 22; ++r) {
    for (int c = 1; c <= kColumns; ++c) {
      const Cell& cell = s.rows[r - 1][c - 1];
      // Stricter than IsBlank: 00h and FFh are refused here although they look the same.
      if (cell.ch != 0x20 || cell.attr != 0x08) Fail(s.path, r, c, "rows 13-22 must be blanks on attribute 08h");
    }
  }
  const Row& last = s.rows[22];
  // 4 + 72 + 4 characters make 80, so the comparison covers the whole row.
  const std::string want = "---[" + std::string(72, ' ') + "]---";
  if (Text(last, 1, kColumns) != want) Fail(s.path, 23, 0, "must be \"---[\", 72 blanks, \"]---\"");
  for (int c = 1; c <= kColumns; ++c) {
    if (last[c - 1].attr != 0x08) Fail(s.path, 23, c, "row 23 must be on attribute 08h");
  }
}

// Row 11 is just 52 cells wide here, so the loop over it must not run to kColumns.
void CheckArea(const Source& s) {
  CheckAttributes(s, 1, 10, {0x01, 0x03, 0x05, 0x09, 0x0B, 0x0D, 0x0E, 0x0F, 0x19, 0x55, 0x5C, 0x5D, 0x5E, 0x7D});
  const Row& row = s.rows[10];
  if (Text(row, 27, 15) != "a r t i c l e s") Fail(s.path, 11, 27, "columns 27-41 must read \"a r t i c l e s\"");
  for (int c = 1; c <= 52; ++c) {
    const Cell& cell = row[c - 1];
    if (c >= 27 && c <= 41) {
      // The blanks between the letters must have one of these attributes too.
      if (cell.attr != 0x0B && cell.attr != 0x0F) Fail(s.path, 11, c, "\"a r t i c l e s\" must be on 0Bh or 0Fh");
    } else if (cell.ch != 0x20 || cell.attr != 0x07) {
      Fail(s.path, 11, c, "row 11 outside \"a r t i c l e s\" must be blanks on attribute 07h");
    }
  }
}

// Rows follow each other without padding: the main image is 23 x 80 x 2 = 3680 bytes, the area
// image (10 x 80 + 52) x 2 = 1704.
std::vector<uint8_t> Image(const Source& s) {
  std::vector<uint8_t> out;
  for (const Row& row : s.rows) {
    for (const Cell& c : row) {
      out.push_back(c.ch);
      out.push_back(c.attr);
    }
  }
  return out;
}

}  // namespace

std::vector<uint8_t> MainImage(const std::string& path, const std::string& text) {
  Source src = Parse(path, text, std::vector<int>(23, kColumns));
  CheckMain(src);
  return Image(src);
}

std::vector<uint8_t> AreaImage(const std::string& path, const std::string& text) {
  std::vector<int> widths(10, kColumns);
  // The eleventh row is short, so the image stops partway through a screen row.
  widths.push_back(52);
  Source src = Parse(path, text, widths);
  CheckArea(src);
  return Image(src);
}

}  // namespace backdrops
