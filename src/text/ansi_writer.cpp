#include "text/ansi_writer.h"

#include <algorithm>

#include "platform/machine.h"
#include "platform/pc.h"

namespace qv {

namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr int kColumns = kTextColumns;
constexpr int kScreenRows = kTextRows;
constexpr int kBellHz = 2000;
constexpr int kBellMs = 75;
constexpr int kNumberLimit = 32767;

// ANSI colour order (black, red, green, yellow, blue, magenta, cyan, white) to the
// adapter's colour numbers; yellow is the adapter's brown.
constexpr uint8_t kAnsiToAdapter[8] = {0, 4, 2, 6, 1, 5, 3, 7};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A cursor count: a missing or zero number counts as 1.
int CountOf(int16_t n) { return n == 0 ? 1 : n; }

int16_t Clamp16(int v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }

}  // namespace

void AnsiWriter::SetPosition(uint8_t column, uint8_t row) {
  Column = column;
  Row = row;
}

void AnsiWriter::WriteString(const LenString& text) {
  for (size_t i = 0; i < text.size(); ++i) WriteChar(static_cast<uint8_t>(text[i]));
}

void AnsiWriter::ResetParser() {
  ParserState = 0;
  Params.clear();
}

void AnsiWriter::WriteChar(uint8_t ch) {
  switch (ParserState) {
    case 0:
      if (ch == kEsc) {
        ParserState = 1;
      } else if (ch == '\t') {
        // The next multiple of 8. A TAB in column 80 (or beyond it) stays in column 80
        // of the same row: the cursor never leaves the line by a TAB.
        Column = static_cast<int16_t>(std::min((Column / 8 + 1) * 8, kColumns));
      } else {
        PutChar(ch);
      }
      break;
    case 1:
      if (ch == '[') {
        ParserState = 2;
        Params.clear();
      } else {
        ParserState = 0;  // the character and the ESC are both dropped
      }
      break;
    default:
      ControlSequence(ch);
      break;
  }
}

void AnsiWriter::ControlSequence(uint8_t ch) {
  if (IsDigit(static_cast<char>(ch)) || ch == ';') {
    Params.push_back(static_cast<char>(ch));  // dropped beyond 255 characters
    return;
  }
  switch (ch) {
    case '?':
      return;  // private marker: ignored, the sequence goes on
    case 'H':
    case 'f': {
      int r = NextParam();
      int c = NextParam();
      r = std::clamp(r, 1, kScreenRows);
      c = std::clamp(c, 1, kColumns);
      SetPosition(static_cast<uint8_t>(c), static_cast<uint8_t>(r));
      break;
    }
    case 'A': {
      int n = CountOf(NextParam());
      Row = Clamp16(std::max(Row - n, 1));
      break;
    }
    case 'B': {
      // Also pulls a cursor below row 25 back up to 25.
      int n = CountOf(NextParam());
      Row = Clamp16(std::min(Row + n, kScreenRows));
      break;
    }
    case 'C': {
      // Past column 80 the cursor goes to column 1 of the same row, not to column 80.
      int n = CountOf(NextParam());
      int c = Column + n;
      Column = Clamp16(c > kColumns ? 1 : c);
      break;
    }
    case 'D': {
      int n = CountOf(NextParam());
      Column = Clamp16(std::max(Column - n, 1));
      break;
    }
    case 'J':
      pc_.console.ClearScreen();
      SetPosition(1, 1);
      break;
    case 'K':
      for (int c = std::max<int>(Column, 1); c <= kColumns; ++c) StoreCell(c, Row, ' ');
      break;
    case 'm':
      ApplyRendition();
      break;
    case 's':
      SavedColumn = static_cast<uint8_t>(Column & 0xFF);
      SavedRow = static_cast<uint8_t>(Row & 0xFF);
      break;
    case 'u':
      SetPosition(SavedColumn, SavedRow);
      break;
    default:
      break;  // any other character (ESC included) ends the sequence and is dropped
  }
  ResetParser();
}

int16_t AnsiWriter::NextParam() {
  size_t i = 0;
  int value = 0;
  while (i < Params.size() && IsDigit(Params[i])) {
    value = std::min(value * 10 + (Params[i] - '0'), kNumberLimit);
    ++i;
  }
  // The digits and the separator after them (if any) are taken off.
  Params.erase_front(i < Params.size() ? i + 1 : i);
  return static_cast<int16_t>(value);
}

void AnsiWriter::ApplyRendition() {
  uint8_t& a = pc_.console.attribute;
  if (Params.empty()) Params.assign("0");
  while (!Params.empty()) {
    int n = NextParam();
    if (n == 0) {
      a = 0x07;
    } else if (n == 1) {
      a |= 0x08;
    } else if (n == 5) {
      a |= 0x80;
    } else if (n == 7) {
      uint8_t fg = a & 0x07, bg = (a >> 4) & 0x07;
      a = static_cast<uint8_t>((a & 0x80) | (fg << 4) | bg);
    } else if (n >= 30 && n <= 37) {
      a = static_cast<uint8_t>((a & 0xF8) | kAnsiToAdapter[n - 30]);
    } else if (n >= 40 && n <= 47) {
      a = static_cast<uint8_t>((a & 0x8F) | (kAnsiToAdapter[n - 40] << 4));
    }
  }
}

void AnsiWriter::StoreCell(int column, int row, uint8_t ch) {
  long offset = (static_cast<long>(row) - 1) * 160 + (static_cast<long>(column) - 1) * 2;
  if (offset < 0 || offset + 1 >= static_cast<long>(kTextBufferBytes)) return;
  pc_.machine.text[static_cast<size_t>(offset)] = ch;
  pc_.machine.text[static_cast<size_t>(offset) + 1] = pc_.console.attribute;
}

void AnsiWriter::NextRow() {
  if (Row < 32767) ++Row;  // held at the top of the 16-bit range
}

void AnsiWriter::PutChar(uint8_t ch) {
  uint8_t& a = pc_.console.attribute;
  switch (ch) {
    case 0x07:  // BEL: the writer waits for the tone
      pc_.console.Sound(kBellHz);
      pc_.console.Delay(kBellMs);
      pc_.console.NoSound();
      break;
    case 0x08:  // BS
      if (Column > 1) {
        --Column;
        StoreCell(Column, Row, ' ');
      } else if (Row > 1) {
        --Row;
        Column = kColumns;
        StoreCell(Column, Row, ' ');
      }
      break;
    case 0x0A:  // LF: background black, next row, same column
      a &= 0x8F;
      NextRow();
      break;
    case 0x0B:  // VT: home, attribute unchanged
      SetPosition(1, 1);
      break;
    case 0x0C:  // FF: background black, home; the screen is not cleared
      a &= 0x8F;
      SetPosition(1, 1);
      break;
    case 0x0D:  // CR: background black, column 1
      a &= 0x8F;
      Column = 1;
      break;
    default:
      StoreCell(Column, Row, ch);
      if (Column < 32767) ++Column;
      if (Column > kColumns) {
        Column = 1;
        NextRow();
      }
      break;
  }
  // A row counts as reached as soon as the cursor is on it.
  if (Row > static_cast<int>(MaxRow)) MaxRow = static_cast<uint16_t>(Row);
}

}  // namespace qv
