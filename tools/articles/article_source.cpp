/*
 * Turns UTF-8 text into checked code page 437 sections and joins sections into the bytes of one
 * article file. Both parsers split the text into lines and pass them to ConvertLine, which appends
 * its findings to the caller's problem list; a section is returned only if that list did not grow.
 * After ParseCountedSource, FitLastRow must run next, because it reshapes the end of the section
 * and yields the row count that RowsProblem measures. BuildArticleFile comes last and checks
 * nothing, so whatever it is given goes out as it stands.
 */
#include "article_source.h"

#include <cctype>
#include <cstdio>

#include "common/cp437.h"

namespace qv::articles {
namespace {

constexpr int kMaxColumns = 79;    // column 80 would move the writer to the next row
constexpr size_t kMaxPiece = 255;  // the reader keeps at most this much of one piece
constexpr char kEsc = '\x1B';

// digits is a minimum width: shorter values get leading zeros, longer ones are not cut.
std::string Hex(unsigned value, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*X", digits, value);
  return buf;
}

std::string CodePoint(char32_t cp) { return "U+" + Hex(static_cast<unsigned>(cp), 4); }

// Bytes that the reader or the writer act on instead of showing: BEL, BS, TAB, LF, VT,
// FF, CR, the end-of-file byte and ESC.
bool IsActiveByte(unsigned char b) { return (b >= 0x07 && b <= 0x0D) || b == 0x1A || b == 0x1B; }

// Decodes one code point at s[i]; advances i. Bad UTF-8 gives nullopt.
std::optional<char32_t> NextCodePoint(std::string_view s, size_t& i) {
  // char may be signed, and then bytes from 80h up would be negative and pass the c < 0x80 test as
  // ASCII.
  auto c = static_cast<unsigned char>(s[i]);
  // The high bits of the first byte tell how many continuation bytes follow. A stray continuation
  // byte (80h-BFh) or F8h and above fits no pattern and gives -1.
  int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
  if (extra < 0) return std::nullopt;
  // The mask keeps the payload bits of the first byte: 1Fh, 0Fh or 07h for 1, 2 or 3 extra bytes.
  // For E2 94 80 the value goes 2h, 94h, 2500h.
  char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    if (i + k >= s.size()) return std::nullopt;
    auto d = static_cast<unsigned char>(s[i + k]);
    if ((d & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (d & 0x3F);
  }
  // On failure i stays where it was, so a caller that carried on without stepping itself would
  // loop forever.
  i += 1 + extra;
  return cp;
}

// Length of the colour sequence starting at line[i] (an ESC), 0 when it is not one.
size_t SequenceLength(std::string_view line, size_t i) {
  // The length returned includes ESC, the bracket and the final m, so "\e[1m" gives 4. Another
  // byte among the digits and semicolons, or the end of the line before an m, gives 0.
  if (i + 1 >= line.size() || line[i + 1] != '[') return 0;
  for (size_t k = i + 2; k < line.size(); ++k) {
    char c = line[k];
    if (c == 'm') return k - i + 1;
    if (!(c == ';' || (c >= '0' && c <= '9'))) return 0;
  }
  return 0;
}

// The codes of one colour sequence, ESC [ p ; p ... m; an empty number is 0.
std::vector<int> SequenceCodes(std::string_view seq) {
  std::vector<int> codes;
  // Needs a whole sequence of at least three bytes, as measured by SequenceLength; with a shorter
  // one the subtraction would wrap round. "\e[0;1;37m" gives 0, 1, 37 and "\e[m" gives a single 0.
  std::string_view params = seq.substr(2, seq.size() - 3);
  int value = 0;
  for (char c : params) {
    if (c == ';') {
      codes.push_back(value);
      value = 0;
    } else {
      value = value * 10 + (c - '0');
      // The cap keeps the next multiplication inside int however many digits follow, and 9999 is
      // still outside the accepted codes, so it is reported.
      if (value > 9999) value = 9999;
    }
  }
  // The last number has no semicolon after it and is stored here.
  codes.push_back(value);
  return codes;
}

// The line without its colour sequences (sequences are assumed well formed).
std::string VisibleText(std::string_view line) {
  std::string out;
  for (size_t i = 0; i < line.size();) {
    if (line[i] == kEsc) {
      size_t n = SequenceLength(line, i);
      // An ESC that starts no sequence is skipped as one byte, so the loop still moves on.
      i += n ? n : 1;
      continue;
    }
    out.push_back(line[i++]);
  }
  return out;
}

bool LooksLikeMarker(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != kMarkerByte) continue;
    // The name between the two marker bytes may be empty, so two of them side by side match as
    // well. A failed try resumes at the next byte, so a marker byte that did not close one name
    // can still open another.
    size_t k = i + 1;
    while (k < text.size() && std::isalnum(static_cast<unsigned char>(text[k]))) ++k;
    if (k < text.size() && text[k] == kMarkerByte) return true;
  }
  return false;
}

// Replaces \e by ESC and \\ by a backslash; any other backslash stays.
std::string ExpandEscapes(std::string_view line) {
  std::string out;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == 'e' || line[i + 1] == '\\')) {
      out.push_back(line[i + 1] == 'e' ? kEsc : '\\');
      // The pair is consumed together, so a doubled backslash followed by e becomes a backslash
      // and a plain e, not an ESC. A single backslash at the end of the line stays.
      ++i;
    } else {
      out.push_back(line[i]);
    }
  }
  return out;
}

// Checks one source line (UTF-8) and converts it; problems go to the list.
std::string ConvertLine(std::string_view utf8, int number, std::vector<Problem>& problems) {
  auto report = [&](std::string message) { problems.push_back({number, std::move(message)}); };
  // Characters that cannot be used clear this flag without ending the loop, so one run reports
  // them all. Bad UTF-8 does end it, since there is no known place to resume.
  bool clean = true;
  for (size_t i = 0; i < utf8.size();) {
    size_t at = i;
    auto cp = NextCodePoint(utf8, i);
    if (!cp) {
      report("bad UTF-8 at byte " + std::to_string(at + 1));
      return {};
    }
    if (*cp == 0x09) {
      report("TAB character at byte " + std::to_string(at + 1) + "; use blanks");
      clean = false;
    } else if (*cp == 0x0C) {
      report("form feed at byte " + std::to_string(at + 1));
      clean = false;
    } else if (*cp < 0x20 || *cp == 0x7F) {
      report("control code " + CodePoint(*cp) + " at byte " + std::to_string(at + 1));
      clean = false;
    } else if (!UnicodeToCp437(*cp)) {
      report("character " + CodePoint(*cp) + " at byte " + std::to_string(at + 1) + " has no code page 437 glyph");
      clean = false;
    } else if (IsActiveByte(*UnicodeToCp437(*cp))) {
      // Code page 437 has pictures at low byte values too: the right arrow U+2192 is byte 1Ah.
      // Such a character has a glyph but would act as a control code.
      report("character " + CodePoint(*cp) + " at byte " + std::to_string(at + 1) + " is code page 437 byte " +
             Hex(*UnicodeToCp437(*cp), 2) + "h, which the reader takes as a control code");
      clean = false;
    }
  }
  if (!clean) return {};
  auto cp437 = Utf8ToCp437(utf8);
  if (!cp437) {
    report("cannot convert to code page 437");
    return {};
  }
  // Expanding after the control code check lets the ESC bytes made from \e through, while a raw
  // ESC in the source is refused above.
  std::string line = ExpandEscapes(*cp437);

  // One byte fills one column in code page 437, and colour sequences fill none. Messages add 1
  // because column counts what stands before the position.
  int column = 0;
  for (size_t i = 0; i < line.size();) {
    if (line[i] != kEsc) {
      ++column;
      ++i;
      continue;
    }
    size_t n = SequenceLength(line, i);
    if (n == 0) {
      report("escape sequence at column " + std::to_string(column + 1) + " is not a colour sequence \\e[...m");
      return {};
    }
    // The codes come back by value, so the loop does not depend on the temporary substring. An
    // unwanted code is reported and the line is still returned, unlike a malformed sequence, which
    // gives an empty line.
    for (int code : SequenceCodes(line.substr(i, n))) {
      if (code == 5) {
        report("blink (code 5) in the colour sequence at column " + std::to_string(column + 1) + "; blink is not used");
      } else if (!(code == 0 || code == 1 || code == 7 || (code >= 30 && code <= 37) || (code >= 40 && code <= 47))) {
        report("colour code " + std::to_string(code) + " at column " + std::to_string(column + 1) +
               " has no effect; use 0, 1, 7, 30-37 or 40-47");
      }
    }
    i += n;
  }
  if (column > kMaxColumns) {
    report("line is " + std::to_string(column) + " columns wide; at most " + std::to_string(kMaxColumns) +
           " fit on a row");
  }
  // Colour sequences are taken out first, so one placed between the marker bytes does not hide the
  // match.
  if (LooksLikeMarker(VisibleText(line))) report("text looks like a section marker line");

  // The reader hands a line over in pieces of at most 255 bytes.
  size_t start = 0;
  // Pieces are measured with the blank or m that ends them: 255 bytes pass, 256 do not. Colour
  // sequences count here although they fill no column, so a long list of codes can break this
  // limit in a narrow line.
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == ' ' || line[i] == 'm' || i + 1 == line.size()) {
      if (i + 1 - start > kMaxPiece) {
        report("more than " + std::to_string(kMaxPiece) +
               " bytes without a blank or letter m; the reader drops the rest");
        break;
      }
      start = i + 1;
    }
  }
  return line;
}

// The tests run from the most specific case down and each returns, so a line gets at most one
// finding. They judge the first piece, because the reader stops after it.
void CheckLastLine(std::string_view line, int number, std::vector<Problem>& problems) {
  auto report = [&](std::string message) { problems.push_back({number, std::move(message)}); };
  if (line.empty()) {
    report("the last line is empty; the reader would go on into the next section");
    return;
  }
  std::string_view piece = FirstPiece(line);
  if (!piece.empty() && piece.front() == kEsc) {
    report(
        "the last line begins with a colour sequence; the reader stops right after it, so "
        "the row stays empty (set the colour at the end of the line before)");
    return;
  }
  // For "ab\e[1mcd" the first piece is "ab\e[1m", so just "ab" would show.
  if (piece.find(kEsc) != std::string_view::npos) {
    report("the reader stops after the first colour sequence of the last line and shows only \"" +
           Cp437ToUtf8(VisibleText(piece)) + "\"");
    return;
  }
  // A piece ends at its first blank, so one made of blanks is a single blank.
  if (piece.find_first_not_of(' ') == std::string_view::npos) {
    report("the last line begins with a blank; the reader shows only that blank");
    return;
  }
  // "home" ends after "hom" and is reported; "form one" ends after "form" with a blank next and
  // passes. The size test keeps the index inside the line.
  if (piece.back() == 'm' && piece.size() < line.size() && line[piece.size()] != ' ') {
    report("the reader shows only \"" + Cp437ToUtf8(piece) + "\" of the last line (a piece ends after the letter m)");
  }
}

}  // namespace

std::optional<std::string> SectionNameFromFileName(std::string_view file_name) {
  constexpr std::string_view kExt = ".txt";
  // The length test comes first, so the indexes and subtractions below stay in range, and it
  // demands at least one character of name. "01-intro.txt" has 12 characters and gives the 5 from
  // position 3, "intro".
  if (file_name.size() <= 3 + kExt.size() || !std::isdigit(static_cast<unsigned char>(file_name[0])) ||
      !std::isdigit(static_cast<unsigned char>(file_name[1])) || file_name[2] != '-' ||
      file_name.substr(file_name.size() - kExt.size()) != kExt)
    return std::nullopt;
  std::string name(file_name.substr(3, file_name.size() - 3 - kExt.size()));
  // These are the characters LooksLikeMarker accepts between two marker bytes.
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) return std::nullopt;
  return name;
}

int VisibleWidth(std::string_view line) { return static_cast<int>(VisibleText(line).size()); }

// A colour sequence ends in m, so a line that begins with one has that sequence alone as its first
// piece. The result points into the caller's line and must not outlive it.
std::string_view FirstPiece(std::string_view line) {
  for (size_t i = 0; i < line.size(); ++i)
    if (line[i] == ' ' || line[i] == 'm') return line.substr(0, i + 1);
  return line;
}

std::optional<Section> ParseSource(std::string_view utf8, std::string_view name, int expected_lines,
                                   std::vector<Problem>& problems) {
  // The list may already hold findings from elsewhere, so success means that it has not grown.
  size_t before = problems.size();
  if (utf8.substr(0, 3) == "\xEF\xBB\xBF") utf8.remove_prefix(3);
  Section section{std::string(name), {}};
  std::vector<std::string_view> raw;
  while (!utf8.empty()) {
    size_t nl = utf8.find('\n');
    std::string_view line = utf8.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    raw.push_back(line);
    // A final newline opens no extra line: "a\nb\n" and "a\nb" both give two.
    if (nl == std::string_view::npos) break;
    utf8.remove_prefix(nl + 1);
  }
  for (size_t i = 0; i < raw.size(); ++i)
    section.lines.push_back(ConvertLine(raw[i], static_cast<int>(i + 1), problems));
  if (static_cast<int>(raw.size()) != expected_lines) {
    problems.push_back({0, "has " + std::to_string(raw.size()) + " lines; section \"" + std::string(name) +
                               "\" is shown with " + std::to_string(expected_lines)});
  }
  if (!raw.empty()) {
    // A line that failed to convert is reported already; check what the reader would see.
    if (raw.back().empty() || !section.lines.back().empty())
      CheckLastLine(section.lines.back(), static_cast<int>(raw.size()), problems);
  } else if (expected_lines > 0) {
    // This comes on top of the line count problem above. With an expected count of 0, an empty
    // source passes as a section without lines.
    problems.push_back({0, "is empty"});
  }
  if (problems.size() != before) return std::nullopt;
  return section;
}

std::optional<Section> ParseCountedSource(std::string_view utf8, std::string_view name,
                                          std::vector<Problem>& problems) {
  size_t before = problems.size();
  if (utf8.substr(0, 3) == "\xEF\xBB\xBF") utf8.remove_prefix(3);
  Section section{std::string(name), {}};
  int number = 0;
  while (!utf8.empty()) {
    size_t nl = utf8.find('\n');
    std::string_view line = utf8.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The last line is not checked here, since FitLastRow adjusts the end instead. An empty source
    // gives a section without lines, for which FitLastRow returns 0.
    section.lines.push_back(ConvertLine(line, ++number, problems));
    if (nl == std::string_view::npos) break;
    utf8.remove_prefix(nl + 1);
  }
  if (problems.size() != before) return std::nullopt;
  return section;
}

int FitLastRow(Section& section) {
  auto& lines = section.lines;
  while (!lines.empty() && VisibleText(lines.back()).find_first_not_of(' ') == std::string::npos) lines.pop_back();
  if (lines.empty()) return 0;
  std::string& last = lines.back();
  size_t colours = 0;
  // Several sequences may stand in a row. The loop above left something visible in this line, so
  // taking them out cannot empty it.
  while (colours < last.size() && last[colours] == kEsc) {
    size_t n = SequenceLength(last, colours);
    if (n == 0) break;
    colours += n;
  }
  // An empty line before would end the background colour again; there the colour stays.
  if (colours > 0 && lines.size() > 1 && !lines[lines.size() - 2].empty()) {
    // Copy first, then erase. Where the colours stay, the first piece is just a sequence, so the
    // test below adds the blank row.
    lines[lines.size() - 2] += last.substr(0, colours);
    last.erase(0, colours);
  }
  const int count = static_cast<int>(lines.size());
  // "End" is one piece and keeps the count; "The end" has the first piece "The ", 4 of 7 bytes,
  // and needs one row more.
  if (FirstPiece(last).size() == last.size()) return count;
  // Adding a line may move the strings, so last must not be used from here on.
  lines.emplace_back(" ");
  return count + 1;
}

std::string RowsProblem(const Section& section, int count) {
  if (count <= kReaderRows) return {};
  // The article's own rows, without the blank one that FitLastRow may have added.
  const int rows =
      static_cast<int>(section.lines.size()) -
      (count > static_cast<int>(section.lines.size()) - 1 && !section.lines.empty() && section.lines.back() == " " ? 1
                                                                                                                   : 0);
  // With a blank row at the end, a count of 205 means 204 own rows and gets this message; 206
  // means 205 and gets the one below.
  if (rows <= kReaderRows)
    return std::to_string(rows) + " rows and the blank row after its last line; the reader holds " +
           std::to_string(kReaderRows) + ": end it with a line of one word, or split it into two sections";
  return std::to_string(rows) + " rows; the reader holds " + std::to_string(kReaderRows) +
         ": split it into two sections";
}

// Nothing but the next marker line separates two sections, which is why text of that form is
// refused in ConvertLine.
std::string BuildArticleFile(const std::vector<Section>& sections) {
  std::string out;
  for (const auto& s : sections) {
    out += kMarkerByte;
    out += s.name;
    out += kMarkerByte;
    out += "\r\n";
    for (const auto& line : s.lines) {
      out += line;
      out += "\r\n";
    }
  }
  return out;
}

}  // namespace qv::articles
