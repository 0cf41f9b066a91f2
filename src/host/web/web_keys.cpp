/*
 * Turns one browser key press into at most one keystroke or a Ctrl-Break, keeping no state between
 * calls. The tests run from special to general, and the first that applies decides; a press that
 * none accepts yields an empty action, which the web host drops.
 */
#include "host/web/web_keys.h"

#include <string>

#include "common/cp437.h"
#include "host/key_script.h"

namespace qv {

KeyAction MapDomKey(const DomKey& press) {
  struct Named {
    std::string_view name;
    PcKey key;
  };
  // clang-format off
  static constexpr Named kNamed[] = {
      {"Enter", PcKey::kEnter},        {"Escape", PcKey::kEscape},     {"Esc", PcKey::kEscape},
      {"Backspace", PcKey::kBackspace}, {"Tab", PcKey::kTab},           {"ArrowUp", PcKey::kUp},
      {"ArrowDown", PcKey::kDown},     {"ArrowLeft", PcKey::kLeft},    {"ArrowRight", PcKey::kRight},
      {"Home", PcKey::kHome},          {"End", PcKey::kEnd},           {"PageUp", PcKey::kPageUp},
      {"PageDown", PcKey::kPageDown},  {"Insert", PcKey::kInsert},     {"Delete", PcKey::kDelete},
      {"F1", PcKey::kF1},              {"F2", PcKey::kF2},             {"F3", PcKey::kF3},
      {"F4", PcKey::kF4},              {"F5", PcKey::kF5},             {"F6", PcKey::kF6},
      {"F7", PcKey::kF7},              {"F8", PcKey::kF8},             {"F9", PcKey::kF9},
      {"F10", PcKey::kF10},            {"F11", PcKey::kF11},           {"F12", PcKey::kF12},
  };
  // clang-format on
  KeyAction a;
  if (press.alt) return a;
  if (press.ctrl && (press.key == "Pause" || press.key == "Cancel")) {
    a.ctrl_break = true;
    return a;
  }
  for (const Named& n : kNamed)
    if (n.name == press.key) {
      PcKey k = n.key;
      // Both Enter keys arrive under the same name; only the keypad flag tells them apart.
      if (k == PcKey::kEnter && press.keypad) k = PcKey::kKeypadEnter;
      a.has_key = true;
      a.key = StrokeFor(k);
      return a;
    }
  // One printable character (named keys are longer words such as "Shift").
  auto bytes = Utf8ToCp437(press.key);
  // Length counts after conversion: "é" is two bytes in UTF-8 but one here, while "Shift" gives
  // five and stops.
  if (!bytes || bytes->size() != 1) return a;
  auto ch = static_cast<uint8_t>((*bytes)[0]);
  // ch is unsigned, so codes from 0x80 up pass this test.
  if (ch < 0x20 || ch == 0x7F) return a;
  // Returned whole, because Ctrl+C becomes a break, not a keystroke.
  if (press.ctrl) return CtrlLetter(static_cast<char>(ch));
  a.has_key = true;
  a.key = KeyForChar(ch);
  return a;
}

}  // namespace qv
