// The bytes a terminal sends for keys, turned into what a PC keyboard gives the BIOS:
// (character, scan code) pairs, and Ctrl+C as Ctrl-Break.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine.h"

namespace qv {

struct TerminalInput {
  enum class Kind { kKey, kCtrlBreak };
  Kind kind = Kind::kKey;
  KeyStroke key;
  bool operator==(const TerminalInput& o) const {
    return kind == o.kind && key.ch == o.key.ch && key.scan == o.key.scan;
  }
};

// Reads the escape sequences of xterm, VT220, rxvt and the Linux console (cursor keys,
// Home, End, PgUp, PgDn, Insert, Delete, F1-F12, in both the normal and the application
// forms), Enter (CR or LF), Backspace (7Fh or 08h), Tab, Esc, Ctrl+letter, Alt+letter and
// printable UTF-8 (as code page 437). Modifiers on the named keys are ignored.
//
// A lone ESC byte cannot be told from the start of a sequence by the bytes alone: the
// parser holds it (pending()) until the next byte comes, or until the caller decides
// that no further byte is coming (kEscTimeoutNs after the last byte) and calls Flush().
class TerminalKeyParser {
 public:
  static constexpr int64_t kEscTimeoutNs = 25'000'000;

  // Takes bytes read from the terminal; the keys they complete are appended to out.
  void Feed(std::string_view bytes, std::vector<TerminalInput>& out);
  // True when the bytes so far may still be the start of a longer sequence.
  bool pending() const { return !held_.empty(); }
  // No further byte is coming: what is held stands for itself (a lone ESC is Esc).
  void Flush(std::vector<TerminalInput>& out);

 private:
  void Parse(bool final, std::vector<TerminalInput>& out);
  std::string held_;
  bool dropping_ = false;  // inside a sequence too long to be a key
};

}  // namespace qv
