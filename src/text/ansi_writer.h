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

  int16_t Column = 1;
  int16_t Row = 1;
  uint16_t MaxRow = 0;
  uint16_t VideoSegment = 0xB800;
  uint8_t ParserState = 0;
  LenString Params;
  uint8_t SavedColumn = 1;
  uint8_t SavedRow = 1;

 private:
  Pc& pc_;
};

}  // namespace qv
