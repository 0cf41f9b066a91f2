// Article sources: one UTF-8 text file per section of the article file "qv-02.001".
//
// A source holds exactly the section's lines. The two characters \e stand for ESC (1Bh),
// \\ for one backslash. The reader renders a section line by line, one text row each, and
// stops once it has written the first piece of the last counted row, so the checks below
// keep every source within what the reader shows whole:
//   - exactly as many lines as the menus hand to the reader;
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

// The line count that the menus give the reader for a section, if it has one.
std::optional<int> MenuLineCount(std::string_view name);

// The menu sections in the order of the menus (each name once).
std::vector<std::string> MenuSectionNames();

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

// The article file: for each section its marker line (FEh, name, FEh) and its lines,
// every line ending with CR LF; no end-of-file byte.
std::string BuildArticleFile(const std::vector<Section>& sections);

}  // namespace qv::articles
