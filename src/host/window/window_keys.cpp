/*
 * Turns an SDL key symbol and its modifiers into a BIOS keystroke or a Ctrl-Break, and returns the
 * action as constructed for a key it does not map.
 */
#include "host/window/window_keys.h"

namespace qv {

KeyAction MapSdlKey(SDL_Keycode sym, uint16_t mod) {
  KeyAction a;
  auto key = [&](PcKey k) {
    a.has_key = true;
    a.key = StrokeFor(k);
    return a;
  };
  bool ctrl = (mod & KMOD_CTRL) != 0;
  // Tested ahead of the switch, since Ctrl-Break is flagged on its own without a keystroke; Pause
  // without Ctrl maps to nothing.
  if (ctrl && (sym == SDLK_PAUSE || sym == SDLK_CANCEL)) {
    a.ctrl_break = true;
    return a;
  }
  switch (sym) {
    case SDLK_RETURN:
      return key(PcKey::kEnter);
    case SDLK_KP_ENTER:
      return key(PcKey::kKeypadEnter);
    case SDLK_ESCAPE:
      return key(PcKey::kEscape);
    case SDLK_BACKSPACE:
      return key(PcKey::kBackspace);
    case SDLK_TAB:
      return key(PcKey::kTab);
    case SDLK_UP:
      return key(PcKey::kUp);
    case SDLK_DOWN:
      return key(PcKey::kDown);
    case SDLK_LEFT:
      return key(PcKey::kLeft);
    case SDLK_RIGHT:
      return key(PcKey::kRight);
    case SDLK_HOME:
      return key(PcKey::kHome);
    case SDLK_END:
      return key(PcKey::kEnd);
    case SDLK_PAGEUP:
      return key(PcKey::kPageUp);
    case SDLK_PAGEDOWN:
      return key(PcKey::kPageDown);
    case SDLK_INSERT:
      return key(PcKey::kInsert);
    case SDLK_DELETE:
      return key(PcKey::kDelete);
    case SDLK_F11:
      return key(PcKey::kF11);
    case SDLK_F12:
      return key(PcKey::kF12);
    default:
      break;
  }
  // Relies on F1 to F10 being consecutive in both enumerations: SDLK_F3 is SDLK_F1 + 2, so it
  // becomes kF1 + 2.
  if (sym >= SDLK_F1 && sym <= SDLK_F10) return key(static_cast<PcKey>(static_cast<int>(PcKey::kF1) + (sym - SDLK_F1)));
  // SDL's letter symbols are lower-case ASCII even with Shift held, so the cast to char loses
  // nothing.
  if (ctrl && sym >= SDLK_a && sym <= SDLK_z) return CtrlLetter(static_cast<char>(sym));
  return a;
}

}  // namespace qv
