// SDL key events as a PC keyboard gives them to the BIOS: (character, scan code).
#pragma once
#include <SDL_keycode.h>

#include "host/pc_keys.h"

namespace qv {

// Keys that produce no text event (arrows, function keys, Enter, Esc...) and Ctrl
// combinations; printable characters come from the text events instead.
KeyAction MapSdlKey(SDL_Keycode sym, uint16_t mod);

}  // namespace qv
