/*
 * Turns an SDL key press and its modifier state into a character and scan code pair, a Ctrl-Break
 * signal, or nothing. The tests run in order and the first match wins; a key that matches none
 * comes back with both flags false.
 */
#include "host/window_keys.h"

namespace qv {

KeyAction MapSdlKey(SDL_Keycode sym, uint16_t mod) {
  KeyAction a;
  auto key = [&](uint8_t ch, uint8_t scan) {
    a.has_key = true;
    a.key = {ch, scan};
    return a;
  };
  bool ctrl = (mod & KMOD_CTRL) != 0;
  // Tested before the letters: otherwise Ctrl+C would reach the table below and come back as
  // character 03h with scan 2Eh.
  if (ctrl && (sym == SDLK_c || sym == SDLK_PAUSE || sym == SDLK_CANCEL)) {
    a.ctrl_break = true;
    return a;
  }
  switch (sym) {
    case SDLK_RETURN:
      return key(0x0D, 0x1C);
    case SDLK_KP_ENTER:
      return key(0x0D, 0xE0);
    case SDLK_ESCAPE:
      return key(0x1B, 0x01);
    case SDLK_BACKSPACE:
      return key(0x08, 0x0E);
    case SDLK_TAB:
      return key(0x09, 0x0F);
    case SDLK_UP:
      return key(0, 0x48);
    case SDLK_DOWN:
      return key(0, 0x50);
    case SDLK_LEFT:
      return key(0, 0x4B);
    case SDLK_RIGHT:
      return key(0, 0x4D);
    case SDLK_HOME:
      return key(0, 0x47);
    case SDLK_END:
      return key(0, 0x4F);
    case SDLK_PAGEUP:
      return key(0, 0x49);
    case SDLK_PAGEDOWN:
      return key(0, 0x51);
    case SDLK_INSERT:
      return key(0, 0x52);
    case SDLK_DELETE:
      return key(0, 0x53);
    case SDLK_F11:
      return key(0, 0x85);
    case SDLK_F12:
      return key(0, 0x86);
    default:
      break;
  }
  // F1 to F10 have consecutive scan codes, so F3 gives 3Bh + 2 = 3Dh. F11 and F12 do not continue
  // the run and have their own cases above.
  if (sym >= SDLK_F1 && sym <= SDLK_F10) return key(0, static_cast<uint8_t>(0x3B + (sym - SDLK_F1)));
  // Ctrl with a letter gives the control character, as on a PC.
  if (ctrl && sym >= SDLK_a && sym <= SDLK_z) {
    static constexpr uint8_t kLetterScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                                0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                                0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    // Ctrl+X has index 23, so it gives character 18h and scan 2Dh.
    int i = sym - SDLK_a;
    return key(static_cast<uint8_t>(i + 1), kLetterScan[i]);
  }
  return a;
}

}  // namespace qv
