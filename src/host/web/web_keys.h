// Key presses in a web page (the DOM's KeyboardEvent.key and modifiers) as a PC keyboard
// gives them to the BIOS, through the same table as the window host.
#pragma once
#include <string_view>

#include "host/pc_keys.h"

namespace qv {

struct DomKey {
  std::string_view key;  // KeyboardEvent.key: "Enter", "ArrowUp", "a", "é", ...
  bool ctrl = false;
  bool alt = false;
  bool keypad = false;  // KeyboardEvent.location is the numeric keypad
};

// The keystroke for a key press: named keys through the PC key table, printable
// characters (code page 437 ones) as typed on a US layout, Ctrl with a letter as the
// control character, Ctrl+C and Ctrl+Break as Ctrl-Break. Nothing for keys a PC does not
// have, bare modifiers, and Alt combinations (the page's own).
KeyAction MapDomKey(const DomKey& press);

}  // namespace qv
