// The text console: the classic DOS compiler's screen unit. It writes straight into the
// text buffer at its cursor, with its current attribute, scrolls its window at the
// bottom row, and reads the keyboard.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

class Machine;

class Console {
 public:
  explicit Console(Machine& m);

  // The console's current attribute byte (ConsoleAttribute).
  uint8_t attribute = 0x07;
  // The attribute found under the cursor at program start; set text mode returns to it.
  uint8_t startup_attribute = 0x07;

  void SetForeground(int colour);  // 0..15: foreground and intensity; blink off
  void SetBackground(int colour);  // 0..7
  void ClearScreen();              // the window in the attribute; cursor to 1,1
  void ClearToEol();
  void GotoXY(int col, int row);  // from 1, within the window
  int WhereX() const;
  int WhereY() const;
  void Write(std::string_view text);
  void WriteChar(char c);
  void WriteNumber(long long n);
  void WriteLn(std::string_view text = {});
  void Delay(int ms);
  void Sound(int hz);
  void NoSound();
  // Whether a key is waiting. Like every key read and text output it takes a pending
  // Ctrl-Break first (the BIOS's 0000h keystroke is such a waiting key).
  bool KeyPressed();
  // A key: the character code, or 0 and then (next call) the scan code.
  uint8_t ReadKey();
  // Line input with echo: at most 126 characters; Backspace removes one, Esc all;
  // Enter ends it and moves to the next row.
  std::string ReadLine();
  // Sets a text mode: window to the whole screen, attribute back to the start one.
  void TextMode(int mode);

  // A pending Ctrl-Break: "^C", a line break, and the program ends with status 255.
  void CheckBreak();

 private:
  void LineBreak();
  void PutRaw(uint8_t c);
  void ScrollUp();
  Machine& m_;
  int win_left_ = 0, win_top_ = 0, win_right_ = 79, win_bottom_ = 24;  // 0-based
  int pending_scan_ = -1;
};

}  // namespace qv
