// Article sources: one UTF-8 text file per section of the article file "qv-02.001".
//
// A source holds exactly the section's lines. The two characters \e stand for ESC (1Bh),
// \\ for one backslash. The reader renders a section line by line, one text row each, and
// stops once it has written the first piece of the last counted row. A section's line
// count is counted from its source (CountedSection); given a count instead (ParseSource),
// the checks below keep every source within what the reader shows whole:
//   - exactly as many lines as the count;
//   - at most 79 visible columns (column 80 would wrap and add a row);
//   - no TAB, form feed or other control code, no glyph whose byte is one;
//   - colour sequences ESC[...m only, with the codes the writer knows (no blink);
//   - the last line starts with a whole visible word (a piece ends after a blank or
//     after the letter m, and a colour sequence written first would end the page);
//   - no text that looks like a marker line.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::articles {

inline constexpr char kMarkerByte = '\xFE';

// One finding in a source, line numbers from 1 (0: the file as a whole).
struct Problem {
  int line = 0;
  std::string message;
};

// One section as it goes into the article file: code page 437 lines, ESC as 1Bh.
struct Section {
  std::string name;
  std::vector<std::string> lines;
};

// The most rows the reader holds: the text buffer's whole rows.
inline constexpr int kReaderRows = 204;

// Section name from a source file name "NN-name.txt"; nullopt when it has another form.
std::optional<std::string> SectionNameFromFileName(std::string_view file_name);

// Columns a code page 437 line fills on screen: every byte but the colour sequences.
int VisibleWidth(std::string_view line);

// The first piece the reader hands to the writer from a line: up to and including the
// first blank or letter m, else the whole line.
std::string_view FirstPiece(std::string_view line);

// Reads a source (UTF-8) into a section; every rule that fails adds a problem. The
// section is returned only when there are none.
std::optional<Section> ParseSource(std::string_view utf8, std::string_view name, int expected_lines,
                                   std::vector<Problem>& problems);

// Reads a source (UTF-8) whose line count is to be counted: every rule above but the
// count and the last line's; the section is returned only when there are no problems.
std::optional<Section> ParseCountedSource(std::string_view utf8, std::string_view name, std::vector<Problem>& problems);

// The line count that shows every line of the section whole, and the section made to
// fit it: trailing lines that show nothing are dropped; a colour sequence that begins
// the last line moves to the end of the line before (where it sets the same colours);
// when the last line is still more than one piece, a line of one blank follows it, so
// that the reader stops after a row that shows nothing. Issue 2's sections, whose last
// lines are one piece each, keep their lines and count them.
int FitLastRow(Section& section);

// "643 rows; the reader holds 204: split it into two sections" for a section that
// FitLastRow gave `count` rows, or empty when the count fits.
std::string RowsProblem(const Section& section, int count);

// The article file: for each section its marker line (FEh, name, FEh) and its lines,
// every line ending with CR LF; no end-of-file byte.
std::string BuildArticleFile(const std::vector<Section>& sections);

}  // namespace qv::articles
