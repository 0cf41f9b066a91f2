/*
 * Draws text by storing character and attribute pairs in the machine's 80-column text memory and
 * then moving the BIOS cursor. Text output ends up in PutRaw, which obeys four control codes,
 * wraps at the window's right edge and scrolls at its bottom row. The cursor lives in the machine
 * and not here, so each step starts from its present row and column. Write, WriteChar and the key
 * calls run CheckBreak first; PutRaw does not, which lets CheckBreak print through it without
 * calling itself.
 */
#include "platform/console.h"

#include <algorithm>
#include <string>

#include "platform/machine.h"

namespace qv {

Console::Console(Machine& m) : m_(m) {
  // At start the console takes the attribute found under the cursor.
  size_t off = static_cast<size_t>(m_.cursor_row * 160 + m_.cursor_col * 2 + 1) % kTextBufferBytes;
  // Attributes sit at the odd bytes: with the cursor at row 2, column 5 this reads byte 2 * 160 +
  // 5 * 2 + 1 = 331.
  attribute = startup_attribute = m_.text[off];
}

// Mask 70h keeps only the background, so 97h with colour 14 becomes 1Eh.
void Console::SetForeground(int colour) { attribute = static_cast<uint8_t>((attribute & 0x70) | (colour & 0x0F)); }

// Mask 8Fh keeps blink and foreground: 07h with colour 1 becomes 17h.
void Console::SetBackground(int colour) {
  attribute = static_cast<uint8_t>((attribute & 0x8F) | ((colour & 0x07) << 4));
}

void Console::ClearScreen() {
  for (int r = win_top_; r <= win_bottom_; ++r)
    for (int c = win_left_; c <= win_right_; ++c) {
      m_.text[(r * 80 + c) * 2] = ' ';
      m_.text[(r * 80 + c) * 2 + 1] = attribute;
    }
  m_.BiosSetCursorPosition(win_top_, win_left_);
}

void Console::ClearToEol() {
  int r = m_.cursor_row;
  for (int c = m_.cursor_col; c <= win_right_; ++c) {
    m_.text[(r * 80 + c) * 2] = ' ';
    m_.text[(r * 80 + c) * 2 + 1] = attribute;
  }
}

void Console::GotoXY(int col, int row) {
  int c = win_left_ + col - 1, r = win_top_ + row - 1;
  if (col < 1 || row < 1 || c > win_right_ || r > win_bottom_) return;
  m_.BiosSetCursorPosition(r, c);
}

int Console::WhereX() const { return m_.cursor_col - win_left_ + 1; }
int Console::WhereY() const { return m_.cursor_row - win_top_ + 1; }

void Console::ScrollUp() {
  // Going downwards, each row is read before it is overwritten; a one-row window skips the loop
  // and is only blanked.
  for (int r = win_top_; r < win_bottom_; ++r)
    std::copy_n(&m_.text[((r + 1) * 80 + win_left_) * 2], (win_right_ - win_left_ + 1) * 2,
                &m_.text[(r * 80 + win_left_) * 2]);
  for (int c = win_left_; c <= win_right_; ++c) {
    m_.text[(win_bottom_ * 80 + c) * 2] = ' ';
    m_.text[(win_bottom_ * 80 + c) * 2 + 1] = attribute;
  }
}

void Console::LineBreak() {
  int row = m_.cursor_row;
  if (row >= win_bottom_)
    ScrollUp();
  else
    ++row;
  m_.BiosSetCursorPosition(row, win_left_);
}

void Console::PutRaw(uint8_t c) {
  int row = m_.cursor_row, col = m_.cursor_col;
  switch (c) {
    case 7:
      Sound(800);
      Delay(100);
      NoSound();
      return;
    case 8:
      if (col > win_left_) m_.BiosSetCursorPosition(row, col - 1);
      return;
    case 10:
      // A line feed keeps the column; on the bottom row the text moves and the cursor stays.
      if (row >= win_bottom_)
        ScrollUp();
      else
        m_.BiosSetCursorPosition(row + 1, col);
      return;
    case 13:
      m_.BiosSetCursorPosition(row, win_left_);
      return;
    default:
      break;
  }
  m_.text[(row * 80 + col) * 2] = c;
  m_.text[(row * 80 + col) * 2 + 1] = attribute;
  // The wrap happens at once, so a character put in the window's bottom right cell scrolls it.
  if (++col > win_right_) {
    LineBreak();
  } else {
    m_.BiosSetCursorPosition(row, col);
  }
}

void Console::Write(std::string_view text) {
  CheckBreak();
  for (char c : text) PutRaw(static_cast<uint8_t>(c));
}

void Console::WriteChar(char c) {
  CheckBreak();
  PutRaw(static_cast<uint8_t>(c));
}

void Console::WriteNumber(long long n) { Write(std::to_string(n)); }

void Console::WriteLn(std::string_view text) {
  Write(text);
  PutRaw(13);
  PutRaw(10);
}

void Console::Delay(int ms) { m_.Delay(static_cast<int64_t>(ms) * 1'000'000); }
void Console::Sound(int hz) { m_.speaker_hz = hz; }
void Console::NoSound() { m_.speaker_hz = 0; }

bool Console::KeyPressed() {
  CheckBreak();
  if (pending_scan_ >= 0) return true;
  m_.KeyboardTest();
  CheckBreak();
  return !m_.keyboard.empty();
}

uint8_t Console::ReadKey() {
  CheckBreak();
  if (pending_scan_ >= 0) {
    auto s = static_cast<uint8_t>(pending_scan_);
    pending_scan_ = -1;
    return s;
  }
  m_.WaitForKey();
  CheckBreak();
  KeyStroke k = m_.keyboard.front();
  m_.keyboard.pop_front();
  // Scan code 0 can be a real second half, so "none pending" has to be -1.
  if (k.ch == 0) pending_scan_ = k.scan;
  return k.ch;
}

std::string Console::ReadLine() {
  constexpr size_t kMaxChars = 126;
  std::string line;
  for (;;) {
    uint8_t c = ReadKey();
    if (c == 0) {
      ReadKey();  // an extended key has no meaning in a line
      continue;
    }
    if (c == 13) {
      WriteLn();
      return line;
    }
    if (c == 8 || c == 27) {
      // Backspace on an empty line gives n = 0, so text in front of the input is not erased.
      size_t n = c == 8 ? std::min<size_t>(1, line.size()) : line.size();
      for (size_t i = 0; i < n; ++i) {
        line.pop_back();
        Write("\b \b");
      }
      continue;
    }
    if (c >= 32 && line.size() < kMaxChars) {
      line.push_back(static_cast<char>(c));
      WriteChar(static_cast<char>(c));
    }
  }
}

void Console::TextMode(int mode) {
  m_.BiosSetMode(static_cast<uint8_t>(mode & 0xFF));
  win_left_ = 0;
  win_top_ = 0;
  win_right_ = 79;
  win_bottom_ = 24;
  attribute = startup_attribute;
}

void Console::CheckBreak() {
  if (!m_.ctrl_break) return;
  m_.ctrl_break = false;
  m_.keyboard.clear();
  pending_scan_ = -1;
  PutRaw('^');
  PutRaw('C');
  PutRaw(13);
  PutRaw(10);
  m_.Exit(255);
}

}  // namespace qv
