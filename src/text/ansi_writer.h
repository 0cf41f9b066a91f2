// The ANSI screen writer: characters with ANSI escape sequences turned into coloured
// cells straight in the text buffer, rows below the visible 25 included.
#pragma once
#include <cstdint>

#include "common/len_string.h"

namespace qv {

struct Pc;

class AnsiWriter {
 public:
  explicit AnsiWriter(Pc& pc) : pc_(pc) {}
  void SetPosition(uint8_t column, uint8_t row);
  void WriteChar(uint8_t ch);
  void WriteString(const LenString& text);

  // Takes the front number off Params (0 for a missing one; values above 32,767 are
  // held at 32,767).
  int16_t NextParam();
  // The colour codes of Params applied to the console attribute, left to right.
  void ApplyRendition();
  // One character of text: a control character's action, or a cell at the cursor.
  void PutChar(uint8_t ch);

  int16_t Column = 1;
  int16_t Row = 1;
  uint16_t MaxRow = 0;
  uint16_t VideoSegment = 0xB800;
  uint8_t ParserState = 0;
  LenString Params;
  uint8_t SavedColumn = 1;
  uint8_t SavedRow = 1;

 private:
  void ResetParser();
  void ControlSequence(uint8_t ch);
  // Stores one cell at (column, row) in the console attribute; a cell that lies outside
  // the text buffer is not written.
  void StoreCell(int column, int row, uint8_t ch);
  void NextRow();

  Pc& pc_;
};

}  // namespace qv
