/*
 * Turns ANSI art into grids of character and attribute cells, and those grids into text memory
 * bytes or article lines. ReadAns sets the SAUCE record aside and plays the bytes on a Screen,
 * whose cursor, attribute and pending wrap carry over from byte to byte; ReadAnsiText needs no
 * cursor and builds one row after another. Both go through Numbers and Rendition, so a colour code
 * means the same in either form. Bad input adds to the problem list and a grid still comes back,
 * so a caller has to look at the list before using the result. ArticleLines relies on rows of 80
 * cells, which both readers keep.
 */
#include "ansi_art.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "common/cp437.h"

namespace qv::build {
namespace {

constexpr int kColumns = 80;
constexpr int kMaxRows = 1000;  // more than any screen or article can use
constexpr uint8_t kEsc = 0x1B;

// ANSI colour number (0 black ... 7 grey) to the adapter's colour number, and back.
constexpr uint8_t kAdapterColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

std::string Hex(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02Xh", v);
  return buf;
}

// Splits the parameters of a sequence at the semicolons, an empty one counting as 0: "" gives {0},
// "1;" gives {1, 0} and ";5" gives {0, 5}. Other characters are passed over, so "?7" gives {7},
// while "?" alone gives an empty list, which callers must allow for.
std::vector<int> Numbers(std::string_view params) {
  std::vector<int> out;
  int value = 0;
  bool any = false;
  for (char c : params) {
    if (c == ';') {
      out.push_back(value);
      value = 0;
      any = false;
    } else if (c >= '0' && c <= '9') {
      // The cap keeps a long run of digits from overflowing the int, and also bounds how far one
      // cursor move can go.
      value = std::min(value * 10 + (c - '0'), 9999);
      any = true;
    }
  }
  if (any || !out.empty() || params.empty()) out.push_back(value);
  return out;
}

// Applies one rendition code as the screen understands it; false when it cannot.
bool Rendition(int code, uint8_t& attr, std::string* why) {
  if (code == 0) {
    attr = 0x07;
  } else if (code == 1) {
    attr |= 0x08;
  } else if (code == 2 || code == 22) {
    attr &= 0xF7;
  } else if (code == 5 || code == 6) {
    attr |= 0x80;
  } else if (code == 25) {
    attr &= 0x7F;
  } else if (code == 7) {
    // As the reader's writer takes it: intensity off, foreground and background swap.
    const uint8_t a = attr & 0xF7;
    // Blink stays where it is while the two colours trade places: 1Fh (white on blue) loses its
    // intensity to become 17h and then swaps to 71h, blue on grey.
    attr = static_cast<uint8_t>((a & 0x80) | ((a & 0x07) << 4) | ((a >> 4) & 0x07));
  } else if (code >= 30 && code <= 37) {
    attr = static_cast<uint8_t>((attr & 0xF8) | kAdapterColour[code - 30]);
  } else if (code == 39) {
    attr = static_cast<uint8_t>((attr & 0xF8) | 0x07);
  } else if (code >= 40 && code <= 47) {
    // The mask 8Fh keeps blink, intensity and foreground. The background has only three bits; a
    // fourth would land on the blink bit.
    attr = static_cast<uint8_t>((attr & 0x8F) | (kAdapterColour[code - 40] << 4));
  } else if (code == 49) {
    attr &= 0x8F;
  } else if (code >= 90 && code <= 97) {
    // Intensity comes with the colour here, whereas 30-37 leave that bit as it was: 1 followed by
    // 31 gives the same foreground as 91.
    attr = static_cast<uint8_t>((attr & 0xF0) | 0x08 | kAdapterColour[code - 90]);
  } else if (code >= 100 && code <= 107) {
    *why = "colour code " + std::to_string(code) + " is a bright background, which the screen cannot show (it blinks)";
    return false;
  } else if (code == 38 || code == 48) {
    *why = "colour code " + std::to_string(code) + " chooses from more than the screen's 16 colours";
    return false;
  } else {
    *why = "colour code " + std::to_string(code) + " means nothing to the screen";
    return false;
  }
  return true;
}

struct Sauce {
  bool found = false;
  int width = 0, lines = 0;
  bool ice = false;
  size_t text_end = 0;  // where the art's bytes end
};

// Looks for the record in the last 128 bytes and works out where the drawable text stops. Width,
// lines and the iCE flag stay 0 and false when there is no record or its type is not one of those
// accepted below, and ReadAns then makes no check against them.
Sauce ReadSauce(std::string_view b) {
  Sauce s;
  s.text_end = b.size();
  if (b.size() >= 128 && b.substr(b.size() - 128, 7) == "SAUCE00") {
    // The cast to unsigned char keeps bytes above 7Fh from turning negative when the two-byte
    // numbers are put together.
    const auto u8 = [&](size_t at) { return static_cast<unsigned char>(b[b.size() - 128 + at]); };
    s.found = true;
    const int data_type = u8(94), file_type = u8(95);
    if (data_type == 1 && (file_type == 0 || file_type == 1 || file_type == 2)) {
      s.width = u8(96) | u8(97) << 8;
      s.lines = u8(98) | u8(99) << 8;
      s.ice = (u8(105) & 1) != 0;
    }
    size_t end = b.size() - 128;
    const size_t comments = u8(104);
    // The comment block is a 5-byte mark and 64 bytes a comment, so two comments take 133 bytes.
    // The size test comes first because the subtraction would wrap round in a short file.
    if (comments > 0 && end >= 5 + comments * 64 && b.substr(end - 5 - comments * 64, 5) == "COMNT")
      end -= 5 + comments * 64;
    s.text_end = end;
  }
  // The first 1Ah ends the art with or without a record, and it may lie well before the place
  // found above.
  const size_t eof = b.substr(0, s.text_end).find('\x1A');
  if (eof != std::string_view::npos) s.text_end = eof;
  return s;
}

// The screen that ReadAns draws on. Rows and columns count from 0 here and from 1 in the messages.
// ReadAns moves the cursor fields directly, so a move that should cancel a pending wrap has to
// clear wrap_ itself.
class Screen {
 public:
  explicit Screen(std::vector<ArtProblem>& problems) : problems_(problems) {}

  // A character in column 80 leaves the cursor there and only notes the wrap; the next character
  // carries it out. A row of exactly 80 characters followed by CR LF thus moves down one row, not
  // two.
  void Put(uint8_t ch, int line) {
    if (wrap_) {
      wrap_ = false;
      col_ = 0;
      Down(1, line);
    }
    Cell(row_, col_, line) = {ch, attr_};
    if (++col_ == kColumns) {
      col_ = kColumns - 1;
      wrap_ = true;
    }
  }
  // Past the last row the cursor is held on it, so drawing goes on, over that row, and the grid
  // stays bounded.
  void Down(int n, int line) {
    row_ += n;
    if (row_ >= kMaxRows) {
      Problem(line, 0, "the art goes on past row " + std::to_string(kMaxRows));
      row_ = kMaxRows - 1;
    }
  }
  // Rows come into being when a cell is first asked for, so moving the cursor down, or a final
  // line break, adds none. The reference holds only until the grid grows or is cleared.
  ArtCell& Cell(int r, int c, int line) {
    if (r >= kMaxRows) r = kMaxRows - 1, Problem(line, 0, "too many rows");
    while (static_cast<int>(grid_.rows.size()) <= r) grid_.rows.emplace_back(kColumns);
    return grid_.rows[r][c];
  }
  void Problem(int line, int column, std::string message) {
    // The limit counts what the caller's list already held, and it keeps a broken file from
    // flooding the list.
    if (problems_.size() < 20) problems_.push_back({line, column, std::move(message)});
  }

  ArtGrid grid_;
  int row_ = 0, col_ = 0, saved_row_ = 0, saved_col_ = 0;
  bool wrap_ = false;
  uint8_t attr_ = 0x07;
  std::vector<ArtProblem>& problems_;
};

}  // namespace

bool IsAnsFile(std::string_view path) {
  if (path.size() < 4) return false;
  std::string ext(path.substr(path.size() - 4));
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".ans";
}

ArtGrid ReadAns(std::string_view bytes, std::vector<ArtProblem>& problems) {
  const Sauce sauce = ReadSauce(bytes);
  const std::string_view text = bytes.substr(0, sauce.text_end);
  Screen s(problems);
  if (sauce.width > kColumns)
    s.Problem(0, 0,
              "the SAUCE record says the art is " + std::to_string(sauce.width) + " columns wide; the screen has 80");
  int line = 1, line_start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The column counts bytes of the source line, escape sequences included, so it is a place in
    // the file and not on the screen.
    const int column = static_cast<int>(i) - line_start + 1;
    if (c == '\n') {
      s.wrap_ = false;
      s.col_ = 0;
      s.Down(1, line);
      ++line;
      line_start = static_cast<int>(i) + 1;
    } else if (c == '\r') {
      s.wrap_ = false;
      s.col_ = 0;
    } else if (c == '\t') {
      s.col_ = std::min(kColumns - 1, (s.col_ / 8 + 1) * 8);
    } else if (c == kEsc) {
      if (i + 1 >= text.size() || text[i + 1] != '[') {
        s.Problem(line, column, "ESC not followed by [ is not a sequence the screen knows");
        // Only the ESC is dropped; the byte after it is then read as ordinary text.
        continue;
      }
      size_t k = i + 2;
      // The characters ? and = are let through so that mode sequences such as ESC[?7h reach their
      // final letter.
      while (k < text.size() &&
             (std::isdigit(static_cast<unsigned char>(text[k])) || text[k] == ';' || text[k] == '?' || text[k] == '='))
        ++k;
      if (k >= text.size()) {
        s.Problem(line, column, "an unfinished escape sequence at the end");
        break;
      }
      const std::string_view params = text.substr(i + 2, k - i - 2);
      const char final = text[k];
      const std::vector<int> n = Numbers(params);
      // A missing or zero count moves by one, so ESC[A, ESC[0A and ESC[1A are the same.
      const int n1 = std::max(1, n.empty() ? 1 : n[0]);
      const std::string seq = "ESC[" + std::string(params) + final;
      switch (final) {
        case 'm':
          for (int code : n) {
            std::string why;
            if (!Rendition(code, s.attr_, &why)) s.Problem(line, column, seq + ": " + why);
          }
          break;
        case 'A':
          s.row_ = std::max(0, s.row_ - n1), s.wrap_ = false;
          break;
        case 'B':
          s.Down(n1, line), s.wrap_ = false;
          break;
        case 'C':
          s.col_ = std::min(kColumns - 1, s.col_ + n1), s.wrap_ = false;
          break;
        case 'D':
          s.col_ = std::max(0, s.col_ - n1), s.wrap_ = false;
          break;
        case 'H':
        case 'f':
          // Positions count from 1 and a missing or zero one is taken as 1: ESC[H goes to the top
          // left, ESC[5;10H to row_ 4 and col_ 9. A column too far right is held at 80, but a row
          // beyond the limit is reported and becomes the top row.
          s.row_ = std::max(1, !n.empty() ? n[0] : 1) - 1;
          s.col_ = std::clamp(n.size() > 1 ? n[1] : 1, 1, kColumns) - 1;
          s.wrap_ = false;
          if (s.row_ >= kMaxRows) s.Problem(line, column, seq + ": beyond any screen"), s.row_ = 0;
          break;
        case 'J':
          s.grid_.rows.clear(), s.row_ = s.col_ = 0, s.wrap_ = false;
          break;
        case 'K':
          for (int c2 = s.col_; c2 < kColumns; ++c2) s.Cell(s.row_, c2, line) = {0x20, s.attr_};
          break;
        case 's':
          s.saved_row_ = s.row_, s.saved_col_ = s.col_;
          break;
        case 'u':
          // Without an earlier save this goes to the top left, where the saved position starts
          // out.
          s.row_ = s.saved_row_, s.col_ = s.saved_col_, s.wrap_ = false;
          break;
        case 'h':
        case 'l':
          break;  // modes (line wrap, iCE colours in some viewers): nothing on this screen
        default:
          s.Problem(line, column, seq + " is not a sequence the screen knows");
      }
      // The loop's own step then passes the final letter.
      i = k;
    } else {
      s.Put(c, line);
    }
  }
  ArtGrid grid = std::move(s.grid_);
  grid.sauce_width = sauce.width;
  grid.sauce_lines = sauce.lines;
  if (sauce.lines > 0) {
    for (size_t r = static_cast<size_t>(sauce.lines); r < grid.rows.size(); ++r)
      for (const ArtCell& cell : grid.rows[r])
        if (cell != ArtCell{}) {
          s.Problem(static_cast<int>(r) + 1, 0,
                    "art below the " + std::to_string(sauce.lines) + " lines that the SAUCE record gives");
          // The inner break leaves only the row, so moving r to the end stops the outer loop too
          // and the finding is made once.
          r = grid.rows.size();
          break;
        }
    // The grid gets exactly the recorded number of rows: extra ones are cut, missing ones are
    // added as grey blanks on black.
    grid.rows.resize(static_cast<size_t>(sauce.lines), std::vector<ArtCell>(kColumns));
  }
  if (sauce.ice) {
    for (size_t r = 0; r < grid.rows.size(); ++r)
      for (size_t c = 0; c < grid.rows[r].size(); ++c)
        if (grid.rows[r][c].attr & 0x80) {
          s.Problem(static_cast<int>(r) + 1, static_cast<int>(c) + 1,
                    "a bright background (the SAUCE record asks for iCE colours), which the screen cannot show: "
                    "it blinks there");
          return grid;
        }
  }
  return grid;
}

ArtGrid ReadAnsiText(std::string_view utf8, std::vector<ArtProblem>& problems) {
  if (utf8.substr(0, 3) == "\xEF\xBB\xBF") utf8.remove_prefix(3);
  ArtGrid grid;
  uint8_t attr = 0x07;
  int number = 0;
  while (!utf8.empty()) {
    ++number;
    size_t nl = utf8.find('\n');
    std::string_view line = utf8.substr(0, nl);
    utf8.remove_prefix(nl == std::string_view::npos ? utf8.size() : nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::vector<ArtCell> row;
    std::string run;
    // Converts the characters gathered since the last colour change. They are held as a run
    // because one character may span several bytes, and the run has to be flushed before attr
    // changes or it would take the new colour. A run with a bad character adds no cells.
    auto flush = [&]() {
      if (run.empty()) return;
      char32_t bad = 0;
      auto bytes = Utf8ToCp437(run, &bad);
      if (!bytes) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(bad));
        problems.push_back({number, static_cast<int>(row.size()) + 1,
                            std::string("character ") + buf + " has no code page 437 glyph (or the UTF-8 is bad)"});
      } else {
        for (char b : *bytes) row.push_back({static_cast<uint8_t>(b), attr});
      }
      run.clear();
    };
    for (size_t i = 0; i < line.size();) {
      if (line.compare(i, 2, "\\e") == 0) {
        flush();
        size_t end = i + 3;
        while (end < line.size() && (std::isdigit(static_cast<unsigned char>(line[end])) || line[end] == ';')) ++end;
        if (i + 2 >= line.size() || line[i + 2] != '[' || end >= line.size() || line[end] != 'm') {
          problems.push_back({number, static_cast<int>(row.size()) + 1,
                              "only colour sequences (\\e[...m) are allowed here; ANSI editors' files are .ans"});
          // The rest of the line is not read, but what came before it is still flushed and the row
          // filled.
          break;
        }
        for (int code : Numbers(line.substr(i + 3, end - i - 3))) {
          std::string why;
          if (!Rendition(code, attr, &why)) problems.push_back({number, static_cast<int>(row.size()) + 1, why});
        }
        i = end + 1;
      } else {
        if (static_cast<unsigned char>(line[i]) < 0x20)
          problems.push_back({number, static_cast<int>(row.size()) + 1, "control character in text"});
        run += line[i++];
      }
    }
    flush();
    if (row.size() > static_cast<size_t>(kColumns)) {
      problems.push_back(
          {number, kColumns + 1, "the line is " + std::to_string(row.size()) + " columns wide; the screen has 80"});
      // Cut to 80 even though it is an error, so that each row of the grid keeps its full width.
      row.resize(kColumns);
    }
    while (row.size() < static_cast<size_t>(kColumns)) row.push_back({0x20, attr});
    grid.rows.push_back(std::move(row));
    if (grid.rows.size() > static_cast<size_t>(kMaxRows)) {
      problems.push_back({number, 0, "too many lines"});
      break;
    }
  }
  return grid;
}

std::vector<uint8_t> BackdropImage(const ArtGrid& art, size_t cells) {
  std::vector<uint8_t> out;
  for (const auto& row : art.rows)
    for (const ArtCell& c : row) {
      out.push_back(c.ch);
      out.push_back(c.attr);
    }
  // Cuts and never pads: 11 rows of 80 cells are 1,760 bytes, and 852 cells leave 1,704 of them,
  // ten whole rows and 52 cells. Art shorter than `cells` comes out short.
  if (cells > 0 && cells * 2 < out.size()) out.resize(cells * 2);
  return out;
}

std::vector<std::string> ArticleLines(const ArtGrid& art, std::vector<ArtProblem>& problems) {
  // The swap of 1 with 4 and 3 with 6 undoes itself, so the table that leads to the adapter's
  // numbers also leads back.
  static constexpr int kAnsiIndex[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  // Starts from 0 and adds only what differs from 07h, so nothing of the earlier colour lingers:
  // 1Eh becomes ESC[0;1;33;44m.
  auto rendition = [](uint8_t a) {
    std::string s = "\x1B[0";
    if (a & 0x08) s += ";1";
    if (a & 0x80) s += ";5";
    if ((a & 7) != 7) s += ";3" + std::to_string(kAnsiIndex[a & 7]);
    if ((a >> 4) & 7) s += ";4" + std::to_string(kAnsiIndex[(a >> 4) & 7]);
    return s + "m";
  };
  std::vector<std::string> lines;
  uint8_t current = 0x07;  // the reader starts a section in light grey on black
  for (size_t r = 0; r < art.rows.size(); ++r) {
    const auto& row = art.rows[r];
    int last = kColumns - 1;
    while (last >= 0 && row[last] == ArtCell{}) --last;
    const int line = static_cast<int>(r) + 1;
    if (last >= kColumns - 1)
      problems.push_back({line, kColumns, "the line is 80 columns wide; at most 79 fit on the reader's row"});
    std::string out;
    // Only blanks in 07h were trimmed; a blank on a coloured background still shows and is written
    // out.
    for (int c = 0; c <= last; ++c) {
      const ArtCell& cell = row[c];
      if ((cell.ch >= 0x07 && cell.ch <= 0x0D) || cell.ch == 0x1A || cell.ch == 0x1B) {
        problems.push_back(
            {line, c + 1, "the character " + Hex(cell.ch) + " cannot be shown: the reader takes it as a control code"});
        // The skipped cell leaves no gap: the cells after it move one column left in the line.
        continue;
      }
      if (cell.attr != current) {
        out += rendition(cell.attr);
        current = cell.attr;
      }
      out.push_back(static_cast<char>(cell.ch));
    }
    // An empty line reaches the reader's writer as CR LF, which ends the background.
    if (out.empty()) current &= 0x8F;
    // A line that is exactly FEh, a name and FEh would be found as a section's marker.
    if (out.size() > 2 && out.front() == '\xFE' && out.back() == '\xFE' &&
        std::all_of(out.begin() + 1, out.end() - 1,
                    [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)); }))
      problems.push_back({line, 1, "the line looks like a section's marker line"});
    lines.push_back(std::move(out));
  }
  return lines;
}

}  // namespace qv::build
