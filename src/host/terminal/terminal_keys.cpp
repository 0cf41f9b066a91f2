#include "host/terminal/terminal_keys.h"

#include <optional>

#include "common/cp437.h"
#include "host/key_script.h"

namespace qv {
namespace {

constexpr uint8_t kEsc = 0x1B;
// A sequence longer than this is not a key: it is dropped up to its final byte, however
// its bytes arrive.
constexpr size_t kMaxSequence = 32;

// Extended keys: character 0 and the scan code.
constexpr KeyStroke kUp{0, 0x48}, kDown{0, 0x50}, kLeft{0, 0x4B}, kRight{0, 0x4D};
constexpr KeyStroke kHome{0, 0x47}, kEnd{0, 0x4F}, kPgUp{0, 0x49}, kPgDn{0, 0x51};
constexpr KeyStroke kInsert{0, 0x52}, kDelete{0, 0x53}, kShiftTab{0, 0x0F};
constexpr KeyStroke kEnter{0x0D, 0x1C}, kEscKey{0x1B, 0x01}, kBackspace{0x08, 0x0E}, kTab{0x09, 0x0F};

KeyStroke FunctionKey(int n) {  // F1..F12
  if (n <= 10) return {0, static_cast<uint8_t>(0x3B + n - 1)};
  return {0, static_cast<uint8_t>(0x85 + n - 11)};
}

// The result of reading one item at the front of the held bytes.
struct Item {
  size_t consumed = 0;  // 0: more bytes are needed
  std::optional<TerminalInput> input;
  bool overlong = false;  // the start of a sequence past kMaxSequence: drop the rest
};

Item Key(size_t n, KeyStroke k) { return {n, TerminalInput{TerminalInput::Kind::kKey, k}}; }
Item Nothing(size_t n) { return {n, std::nullopt}; }
Item Overlong() { return {kMaxSequence, std::nullopt, true}; }

// "ESC [ n ~" (and rxvt's ^ $ @ endings with Ctrl and Shift): the VT220 key numbers.
std::optional<KeyStroke> Vt220Key(int n) {
  switch (n) {
    case 1:
    case 7:
      return kHome;
    case 2:
      return kInsert;
    case 3:
      return kDelete;
    case 4:
    case 8:
      return kEnd;
    case 5:
      return kPgUp;
    case 6:
      return kPgDn;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return FunctionKey(n - 10);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return FunctionKey(n - 11);
    case 23:
    case 24:
      return FunctionKey(n - 12);
    default:
      return std::nullopt;
  }
}

// Final bytes shared by CSI and SS3 forms: cursor keys, Home, End, F1-F4.
std::optional<KeyStroke> LetterKey(uint8_t c) {
  switch (c) {
    case 'A':
      return kUp;
    case 'B':
      return kDown;
    case 'C':
      return kRight;
    case 'D':
      return kLeft;
    case 'H':
      return kHome;
    case 'F':
      return kEnd;
    case 'P':
      return FunctionKey(1);
    case 'Q':
      return FunctionKey(2);
    case 'R':
      return FunctionKey(3);
    case 'S':
      return FunctionKey(4);
    default:
      return std::nullopt;
  }
}

Item ParseCsi(std::string_view b) {
  // b starts with ESC [
  if (b.size() < 3) return Nothing(0);
  if (b[2] == '[') {  // Linux console F1-F5: ESC [ [ A..E
    if (b.size() < 4) return Nothing(0);
    uint8_t c = static_cast<uint8_t>(b[3]);
    if (c >= 'A' && c <= 'E') return Key(4, FunctionKey(c - 'A' + 1));
    return Nothing(4);
  }
  size_t i = 2;
  int first = -1;  // the first parameter, -1 when absent
  bool in_first = true;
  while (i < b.size()) {
    if (i >= kMaxSequence) return Overlong();
    uint8_t c = static_cast<uint8_t>(b[i]);
    if (c >= '0' && c <= '9') {
      if (in_first) first = (first < 0 ? 0 : first) * 10 + (c - '0');
      if (first > 9999) first = 9999;
    } else if (c == ';' || c == ':') {
      in_first = false;
    } else if (c == '$') {
      break;  // rxvt's Shift form of the numbered keys ends in $
    } else if (c >= 0x20 && c <= 0x3F) {
      // other parameter or intermediate bytes: carried along
    } else {
      break;
    }
    ++i;
  }
  if (i >= b.size()) return Nothing(0);
  uint8_t final = static_cast<uint8_t>(b[i]);
  size_t n = i + 1;
  if (final == '~' || final == '^' || final == '$' || final == '@') {
    if (auto k = Vt220Key(first)) return Key(n, *k);
    return Nothing(n);
  }
  if (final == 'Z') return Key(n, kShiftTab);
  if (final >= 'a' && final <= 'd') final = static_cast<uint8_t>(final - 'a' + 'A');  // rxvt Shift+cursor
  if (auto k = LetterKey(final)) return Key(n, *k);
  if (final < 0x40 || final > 0x7E) return Nothing(i);  // not a sequence: drop what came before
  return Nothing(n);
}

Item ParseSs3(std::string_view b) {
  // b starts with ESC O; some terminals put modifier digits before the final byte.
  size_t i = 2;
  while (i < b.size() && b[i] >= '0' && b[i] <= '9') {
    if (i >= kMaxSequence) return Overlong();
    ++i;
  }
  if (i >= b.size()) return Nothing(0);
  uint8_t c = static_cast<uint8_t>(b[i]);
  size_t n = i + 1;
  if (auto k = LetterKey(c)) return Key(n, *k);
  if (c >= 'a' && c <= 'd') return Key(n, *LetterKey(static_cast<uint8_t>(c - 'a' + 'A')));  // rxvt Ctrl+cursor
  if (c == 'M') return Key(n, kEnter);  // keypad Enter in application mode
  // The application keypad: ESC O p..y are 0-9, then . + - * /
  if (c >= 'p' && c <= 'y') return Key(n, KeyForChar(static_cast<uint8_t>('0' + c - 'p')));
  switch (c) {
    case 'n':
      return Key(n, KeyForChar('.'));
    case 'k':
      return Key(n, KeyForChar('+'));
    case 'm':
      return Key(n, KeyForChar('-'));
    case 'j':
      return Key(n, KeyForChar('*'));
    case 'o':
      return Key(n, KeyForChar('/'));
    default:
      return Nothing(n);
  }
}

// One UTF-8 character as the key that types its code page 437 byte.
Item ParseUtf8(std::string_view b, bool final) {
  uint8_t lead = static_cast<uint8_t>(b[0]);
  size_t len = lead >= 0xC2 && lead <= 0xDF   ? 2
               : lead >= 0xE0 && lead <= 0xEF ? 3
               : lead >= 0xF0 && lead <= 0xF4 ? 4
                                              : 0;
  if (len == 0) return Nothing(1);
  for (size_t k = 1; k < len; ++k) {
    if (k >= b.size()) return Nothing(final ? b.size() : 0);
    if ((static_cast<uint8_t>(b[k]) & 0xC0) != 0x80) return Nothing(k);
  }
  auto bytes = Utf8ToCp437(b.substr(0, len));
  if (!bytes || bytes->size() != 1) return Nothing(len);
  return Key(len, KeyForChar(static_cast<uint8_t>((*bytes)[0])));
}

// Ctrl+letter and the other control bytes as the PC gives them.
Item ParseControl(uint8_t c) {
  switch (c) {
    case 0x03:
      return {1, TerminalInput{TerminalInput::Kind::kCtrlBreak, {}}};
    case 0x0D:
    case 0x0A:
      return Key(1, kEnter);
    case 0x7F:
    case 0x08:
      return Key(1, kBackspace);
    case 0x09:
      return Key(1, kTab);
    case 0x1C:
      return Key(1, {c, 0x2B});  // Ctrl+backslash
    case 0x1D:
      return Key(1, {c, 0x1B});  // Ctrl+]
    case 0x1E:
      return Key(1, {c, 0x07});  // Ctrl+6
    case 0x1F:
      return Key(1, {c, 0x0C});  // Ctrl+-
    default:
      break;
  }
  if (c >= 0x01 && c <= 0x1A) return Key(1, {c, KeyForChar(static_cast<uint8_t>('a' + c - 1)).scan});
  return Nothing(1);
}

Item ParseOne(std::string_view b, bool final) {
  uint8_t c = static_cast<uint8_t>(b[0]);
  if (c == kEsc) {
    if (b.size() < 2) return final ? Key(1, kEscKey) : Nothing(0);
    uint8_t next = static_cast<uint8_t>(b[1]);
    Item it;
    if (next == '[')
      it = ParseCsi(b);
    else if (next == 'O')
      it = ParseSs3(b);
    else if ((next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z'))
      return Key(2, {0, KeyForChar(static_cast<uint8_t>(next | 0x20)).scan});  // Alt+letter
    else
      return Key(1, kEscKey);  // Esc, then whatever follows on its own
    // A sequence cut short when no more bytes come: it was Esc and keys typed after it.
    if (it.consumed == 0 && final) return Key(1, kEscKey);
    return it;
  }
  if (c < 0x20 || c == 0x7F) return ParseControl(c);
  if (c < 0x80) return Key(1, KeyForChar(c));
  return ParseUtf8(b, final);
}

}  // namespace

void TerminalKeyParser::Parse(bool final, std::vector<TerminalInput>& out) {
  size_t pos = 0;
  while (pos < held_.size()) {
    if (dropping_) {
      // The rest of an overlong sequence: parameter and intermediate bytes, then its final.
      const uint8_t c = static_cast<uint8_t>(held_[pos]);
      if (c >= 0x20 && c <= 0x7E) ++pos;
      if (c < 0x20 || c > 0x3F) dropping_ = false;
      continue;
    }
    Item it = ParseOne(std::string_view(held_).substr(pos), final);
    if (it.consumed == 0) break;
    pos += it.consumed;
    if (it.input) out.push_back(*it.input);
    dropping_ = it.overlong;
  }
  held_.erase(0, pos);
}

void TerminalKeyParser::Feed(std::string_view bytes, std::vector<TerminalInput>& out) {
  held_.append(bytes);
  Parse(false, out);
}

void TerminalKeyParser::Flush(std::vector<TerminalInput>& out) {
  Parse(true, out);
  held_.clear();
  dropping_ = false;
}

}  // namespace qv
