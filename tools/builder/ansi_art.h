// ANSI art for the magazine's screens: the backdrops and the articles, from the two kinds
// of source an issue may hold.
//
// - ".ans": code page 437 bytes as ANSI editors write them. A SAUCE record at the end
//   (and its comment block) is read for the art's width and lines and dropped; the text
//   ends at the end-of-file byte 1Ah. The art is drawn on an 80-column screen as a viewer
//   draws it: colour sequences (ESC[...m with 0, 1, 2, 5, 7, 22, 25, 30-37, 39, 40-47,
//   49, 90-97), cursor moves (ESC[nA, B, C, D, H, f), save and restore (s, u), erase (J,
//   K), mode sequences (ESC[?7h and the like, which change nothing), CR, LF, TAB, and a
//   character in column 80 wrapping to the next row. What the screen cannot show is an
//   error at its line and column: a bright background (iCE colours), a colour beyond the
//   16 (38, 48, 100-107), a sequence the writer does not know.
// - anything else: UTF-8 text, one line a row, \e standing for ESC, colour sequences only
//   (the form of issue 2's sources).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv::build {

struct ArtCell {
  uint8_t ch = 0x20;
  uint8_t attr = 0x07;
  bool operator==(const ArtCell&) const = default;
};

// One finding, at a line and column of the source (0: none).
struct ArtProblem {
  int line = 0, column = 0;
  std::string message;
};

// An 80-column picture of text cells.
struct ArtGrid {
  std::vector<std::vector<ArtCell>> rows;  // each of 80 cells
  int sauce_width = 0, sauce_lines = 0;    // from the SAUCE record, 0 when there is none
};

// True for a file the ".ans" rules above read.
bool IsAnsFile(std::string_view path);

// Draws an .ans file; problems go to the list.
ArtGrid ReadAns(std::string_view bytes, std::vector<ArtProblem>& problems);

// Reads a UTF-8 source with \e colour sequences, one line a row, each row filled to 80
// cells with blanks in the colour its line ends in.
ArtGrid ReadAnsiText(std::string_view utf8, std::vector<ArtProblem>& problems);

// The art's byte image for text memory, `cells` cells long (0: every row whole).
std::vector<uint8_t> BackdropImage(const ArtGrid& art, size_t cells);

// The art's rows as article lines for the reader (code page 437, ESC[...m where the
// colour changes, trailing blanks on grey left off, the colour carried over a line end as
// the reader carries it); cells the reader cannot show are problems.
std::vector<std::string> ArticleLines(const ArtGrid& art, std::vector<ArtProblem>& problems);

}  // namespace qv::build
