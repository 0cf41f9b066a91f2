#include "host/pc_keys.h"

namespace qv {

KeyStroke StrokeFor(PcKey key) {
  // clang-format off
  static constexpr KeyStroke kStrokes[] = {
      {0x0D, 0x1C},  // Enter
      {0x0D, 0xE0},  // keypad Enter
      {0x1B, 0x01},  // Esc
      {0x08, 0x0E},  // Backspace
      {0x09, 0x0F},  // Tab
      {0, 0x48},     // Up
      {0, 0x50},     // Down
      {0, 0x4B},     // Left
      {0, 0x4D},     // Right
      {0, 0x47},     // Home
      {0, 0x4F},     // End
      {0, 0x49},     // Page Up
      {0, 0x51},     // Page Down
      {0, 0x52},     // Insert
      {0, 0x53},     // Delete
      {0, 0x3B},     // F1 .. F10
      {0, 0x3C},
      {0, 0x3D},
      {0, 0x3E},
      {0, 0x3F},
      {0, 0x40},
      {0, 0x41},
      {0, 0x42},
      {0, 0x43},
      {0, 0x44},
      {0, 0x85},  // F11
      {0, 0x86},  // F12
  };
  // clang-format on
  return kStrokes[static_cast<int>(key)];
}

KeyAction CtrlLetter(char letter) {
  static constexpr uint8_t kLetterScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                              0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                              0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  KeyAction a;
  if (letter >= 'A' && letter <= 'Z') letter = static_cast<char>(letter - 'A' + 'a');
  if (letter < 'a' || letter > 'z') return a;
  if (letter == 'c') {
    // has_key stays false, so no 03h keystroke goes with the break.
    a.ctrl_break = true;
    return a;
  }
  int i = letter - 'a';
  a.has_key = true;
  // For 'h', i is 7, which gives character 08h with scan code 23h.
  a.key = {static_cast<uint8_t>(i + 1), kLetterScan[i]};
  return a;
}

}  // namespace qv
