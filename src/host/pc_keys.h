// The keys of a PC keyboard that give no printable character, and what the BIOS puts in
// its buffer for each: (character, scan code). Shared by the hosts that read a real
// keyboard (the window and the web page), each mapping its own key codes onto these.
#pragma once
#include <cstdint>

#include "platform/machine.h"

namespace qv {

enum class PcKey : uint8_t {
  kEnter,
  kKeypadEnter,
  kEscape,
  kBackspace,
  kTab,
  kUp,
  kDown,
  kLeft,
  kRight,
  kHome,
  kEnd,
  kPageUp,
  kPageDown,
  kInsert,
  kDelete,
  kF1,
  kF2,
  kF3,
  kF4,
  kF5,
  kF6,
  kF7,
  kF8,
  kF9,
  kF10,
  kF11,
  kF12,
};

// What a key press does: a keystroke for the buffer, Ctrl-Break, or nothing.
struct KeyAction {
  bool has_key = false;
  bool ctrl_break = false;
  KeyStroke key;
};

KeyStroke StrokeFor(PcKey key);
// Ctrl with a letter ('a'..'z', either case) gives the control character, as on a PC;
// Ctrl+C is Ctrl-Break. Nothing for other characters.
KeyAction CtrlLetter(char letter);

}  // namespace qv
