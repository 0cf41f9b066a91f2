// SDL key events as a PC keyboard gives them to the BIOS: (character, scan code).
#pragma once
#include <SDL_keycode.h>

#include "platform/machine.h"

namespace qv {

struct KeyAction {
  bool has_key = false;
  bool ctrl_break = false;
  KeyStroke key;
};

// Keys that produce no text event (arrows, function keys, Enter, Esc...) and Ctrl
// combinations; printable characters come from the text events instead.
KeyAction MapSdlKey(SDL_Keycode sym, uint16_t mod);

}  // namespace qv
