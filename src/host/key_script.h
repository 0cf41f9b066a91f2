// The key script of QV_KEYS: key names, quoted texts, waits and captures, handled in
// order each time the program tests or reads the keyboard.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/machine.h"

namespace qv {

struct ScriptToken {
  enum class Kind { kKey, kCtrlBreak, kWait, kShot, kText, kVram };
  Kind kind = Kind::kKey;
  KeyStroke key;
  int64_t wait_ms = 0;
  std::string name;  // capture name
};

// The (character, scan code) pair that a PC keyboard gives for a named key, or for a
// printable character typed on a US layout.
std::optional<KeyStroke> KeyByName(const std::string& name);
KeyStroke KeyForChar(uint8_t ch);

class KeyScript {
 public:
  // The longest wait a script may ask for: over eleven days of machine time.
  static constexpr int64_t kMaxWaitMs = 1'000'000'000;
  // Parses a script; on a malformed token returns nullopt and sets error.
  static std::optional<KeyScript> Parse(const std::string& text, std::string& error);
  KeyScript() = default;

  // The program tests the keyboard: handle the captures that stand next, then put the
  // next key into the keyboard buffer (when it is empty), unless a wait holds it back.
  void Step(Machine& m, const std::string& capture_dir);
  // At the end of the program: the captures still left, on the final screen.
  void Finish(Machine& m, const std::string& capture_dir);
  bool exhausted() const { return next_ >= tokens_.size() && !waiting_; }
  const std::vector<ScriptToken>& tokens() const { return tokens_; }

 private:
  std::vector<ScriptToken> tokens_;
  size_t next_ = 0;
  bool waiting_ = false;
  int64_t wait_until_ns_ = 0;
};

// Writes the captures of the machine's display, each whole or not at all and never
// through a link; on failure `why` (when given) names the file and the reason.
bool CaptureShot(Machine& m, const std::string& path, std::string* why = nullptr);
bool CaptureText(Machine& m, const std::string& path, std::string* why = nullptr);
bool CaptureVram(Machine& m, const std::string& path, std::string* why = nullptr);

}  // namespace qv
