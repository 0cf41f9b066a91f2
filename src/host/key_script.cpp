/*
 * Turns the text of a key script into a list of tokens and plays that list against the machine.
 * Parse checks the whole text first, so a malformed script yields no tokens at all. Step then goes
 * on from next_ at each call and hands over at most one key or Ctrl-Break, working off the waits
 * that are over and the captures on its way. Finish writes the captures that are left when the
 * program ends. A capture that fails is reported on standard error and does not stop the script.
 */
#include "host/key_script.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <map>

#include "files/safe_write.h"
#include "host/png_writer.h"
#include "platform/vga_raster.h"

namespace qv {
namespace {

// Scan codes of the US keyboard for the printable characters (unshifted, shifted).
constexpr const char* kRows[][2] = {{"1234567890-=", "!@#$%^&*()_+"},
                                    {"qwertyuiop[]", "QWERTYUIOP{}"},
                                    {"asdfghjkl;'`", "ASDFGHJKL:\"~"},
                                    {"\\zxcvbnm,./", "|ZXCVBNM<>?"}};
// Scan code of the first character in each row of kRows. The codes rise by one along a row, so the
// order of rows and characters must not change: 'e' is at index 2 of the row that starts at 0x10,
// which gives 0x12.
constexpr uint8_t kRowFirstScan[] = {0x02, 0x10, 0x1E, 0x2B};

std::string Join(const std::string& dir, const std::string& name) {
  return (dir.empty() ? std::string(".") : dir) + "/" + name;
}

}  // namespace

KeyStroke KeyForChar(uint8_t ch) {
  if (ch == ' ') return {0x20, 0x39};
  for (int r = 0; r < 4; ++r)
    for (int shift = 0; shift < 2; ++shift) {
      const char* s = kRows[r][shift];
      for (int i = 0; s[i]; ++i)
        if (static_cast<uint8_t>(s[i]) == ch) return {ch, static_cast<uint8_t>(kRowFirstScan[r] + i)};
    }
  // A byte outside the table, such as each byte of a UTF-8 sequence, still gives a key, with scan
  // code 0.
  return {ch, 0};
}

// Names match exactly, case included: "Esc" is found, "esc" is not. Keys without a character carry
// 0 and are told apart by their scan code alone.
std::optional<KeyStroke> KeyByName(const std::string& n) {
  static const std::map<std::string, KeyStroke> kNamed = {
      {"Enter", {0x0D, 0x1C}}, {"Esc", {0x1B, 0x01}}, {"Up", {0, 0x48}},     {"Down", {0, 0x50}},
      {"Left", {0, 0x4B}},     {"Right", {0, 0x4D}},  {"Home", {0, 0x47}},   {"End", {0, 0x4F}},
      {"PgUp", {0, 0x49}},     {"PgDn", {0, 0x51}},   {"Tab", {0x09, 0x0F}}, {"Backspace", {0x08, 0x0E}},
      {"Space", {0x20, 0x39}}, {"Insert", {0, 0x52}}, {"Delete", {0, 0x53}}, {"F1", {0, 0x3B}},
      {"F2", {0, 0x3C}},       {"F3", {0, 0x3D}},     {"F4", {0, 0x3E}},     {"F5", {0, 0x3F}},
      {"F6", {0, 0x40}},       {"F7", {0, 0x41}},     {"F8", {0, 0x42}},     {"F9", {0, 0x43}},
      {"F10", {0, 0x44}},      {"F11", {0, 0x85}},    {"F12", {0, 0x86}},    {"KpEnter", {0x0D, 0xE0}},
  };
  auto it = kNamed.find(n);
  if (it == kNamed.end()) return std::nullopt;
  return it->second;
}

std::optional<KeyScript> KeyScript::Parse(const std::string& text, std::string& error) {
  KeyScript s;
  size_t i = 0;
  while (i < text.size()) {
    if (std::isspace(static_cast<unsigned char>(text[i]))) {
      ++i;
      continue;
    }
    // A quote opens text only at the start of a token, and there is no escape: the next quote ends
    // it, so quoted text cannot hold a double quote. Each character becomes a key token of its
    // own.
    if (text[i] == '"') {
      size_t end = text.find('"', i + 1);
      if (end == std::string::npos) {
        error = "unterminated quoted text";
        return std::nullopt;
      }
      for (size_t k = i + 1; k < end; ++k) {
        ScriptToken t;
        t.key = KeyForChar(static_cast<uint8_t>(text[k]));
        s.tokens_.push_back(t);
      }
      i = end + 1;
      continue;
    }
    size_t end = i;
    while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))) ++end;
    std::string tok = text.substr(i, end - i);
    i = end;
    ScriptToken t;
    // Gives what follows the prefix, possibly an empty string: "shot:" counts as a capture with an
    // empty name, which valid_name then refuses.
    auto after = [&](const char* prefix) -> std::optional<std::string> {
      size_t n = std::char_traits<char>::length(prefix);
      if (tok.compare(0, n, prefix) == 0) return tok.substr(n);
      return std::nullopt;
    };
    // The name becomes part of a file name in the capture folder, so path separators and ".." are
    // refused.
    auto valid_name = [](const std::string& n) {
      if (n.empty() || n.size() > 64) return false;
      for (char c : n)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.') return false;
      return n.find("..") == std::string::npos;
    };
    if (auto wait = after("wait:")) {
      const std::string ms = std::move(*wait);
      int64_t v = 0;
      const char* first = ms.data();
      const char* last = first + ms.size();
      auto [end_of_number, ec] = std::from_chars(first, last, v);
      // from_chars takes a minus sign for a signed type, hence the test of the first character:
      // "wait:-5" is refused here, and "wait:5s" because the number ends before the token does.
      const bool digits_only = !ms.empty() && std::isdigit(static_cast<unsigned char>(*first));
      if (!digits_only || end_of_number != last || (ec != std::errc() && ec != std::errc::result_out_of_range)) {
        error = "bad wait: " + tok;
        return std::nullopt;
      }
      // When the number overflows, from_chars leaves v at 0, so the error code has to be tested
      // beside the limit.
      if (ec == std::errc::result_out_of_range || v > kMaxWaitMs) {
        error = "wait too long (at most " + std::to_string(kMaxWaitMs) + " ms): " + tok;
        return std::nullopt;
      }
      t.kind = ScriptToken::Kind::kWait;
      t.wait_ms = v;
    } else if (auto n = after("shot:")) {
      t.kind = ScriptToken::Kind::kShot;
      t.name = *n;
    } else if (auto n2 = after("text:")) {
      t.kind = ScriptToken::Kind::kText;
      t.name = *n2;
    } else if (auto n3 = after("vram:")) {
      t.kind = ScriptToken::Kind::kVram;
      t.name = *n3;
    } else if (tok == "Ctrl-Break") {
      t.kind = ScriptToken::Kind::kCtrlBreak;
    } else if (auto k = KeyByName(tok)) {
      t.key = *k;
    } else {
      error = "unknown key: " + tok;
      return std::nullopt;
    }
    if ((t.kind == ScriptToken::Kind::kShot || t.kind == ScriptToken::Kind::kText ||
         t.kind == ScriptToken::Kind::kVram) &&
        !valid_name(t.name)) {
      error = "bad capture name: " + tok;
      return std::nullopt;
    }
    s.tokens_.push_back(t);
  }
  return s;
}

static void Capture(Machine& m, const ScriptToken& t, const std::string& dir) {
  // The capture folder is made when it does not exist yet.
  std::string why;
  if (files::WriteResult made = files::MakeFolders(dir); !made) why = made.message();
  bool ok = why.empty();
  // If the folder could not be made, kKey leads to the default case: nothing is written, and why
  // already holds the reason.
  switch (ok ? t.kind : ScriptToken::Kind::kKey) {
    case ScriptToken::Kind::kShot:
      ok = CaptureShot(m, Join(dir, t.name + ".png"), &why);
      break;
    case ScriptToken::Kind::kText:
      ok = CaptureText(m, Join(dir, t.name + ".txt"), &why);
      break;
    case ScriptToken::Kind::kVram:
      ok = CaptureVram(m, Join(dir, t.name + ".bin"), &why);
      break;
    default:
      break;
  }
  if (!ok) std::fprintf(stderr, "qv: cannot write the capture %s: %s\n", t.name.c_str(), why.c_str());
}

void KeyScript::Step(Machine& m, const std::string& dir) {
  // waiting_ is tested too because a wait may be the last token: next_ is then at the end while
  // the wait still runs.
  while (next_ < tokens_.size() || waiting_) {
    if (waiting_) {
      if (m.now_ns() < wait_until_ns_) return;
      waiting_ = false;
      continue;
    }
    const ScriptToken& t = tokens_[next_];
    switch (t.kind) {
      case ScriptToken::Kind::kWait:
        ++next_;
        waiting_ = true;
        // The wait counts from the moment the token is reached. With kMaxWaitMs the product is
        // 10^15 ns, well within 64 bits.
        wait_until_ns_ = m.now_ns() + t.wait_ms * 1'000'000;
        continue;
      case ScriptToken::Kind::kShot:
      case ScriptToken::Kind::kText:
      case ScriptToken::Kind::kVram:
        ++next_;
        Capture(m, t, dir);
        continue;
      case ScriptToken::Kind::kCtrlBreak:
        // The token stays next until the program has emptied the buffer, so a break never
        // overtakes a key given before it.
        if (!m.keyboard.empty()) return;
        ++next_;
        m.CtrlBreak();
        return;
      case ScriptToken::Kind::kKey:
        if (!m.keyboard.empty()) return;
        ++next_;
        m.PushKey(t.key);
        // Returning after one key lets the program take it before a following capture or wait is
        // handled.
        return;
    }
  }
}

// Keys, breaks and waits still in the list are skipped. Afterwards exhausted() is true, and a
// second call writes nothing.
void KeyScript::Finish(Machine& m, const std::string& dir) {
  for (; next_ < tokens_.size(); ++next_) {
    const ScriptToken& t = tokens_[next_];
    if (t.kind == ScriptToken::Kind::kShot || t.kind == ScriptToken::Kind::kText || t.kind == ScriptToken::Kind::kVram)
      Capture(m, t, dir);
  }
  waiting_ = false;
}

bool CaptureShot(Machine& m, const std::string& path, std::string* why) {
  RgbFrame f;
  RasterizeDisplay(m, m.frame_number(m.now_ns()), f);
  return WritePng(f, path, why);
}

bool CaptureText(Machine& m, const std::string& path, std::string* why) {
  files::WriteResult written = files::WriteFile(path, VisibleTextUtf8(m));
  if (!written && why) *why = written.message();
  return written.ok();
}

// Writes the bytes of m.text as they are, without turning them into text or a picture.
bool CaptureVram(Machine& m, const std::string& path, std::string* why) {
  files::WriteResult written =
      files::WriteFile(path, std::string_view(reinterpret_cast<const char*>(m.text.data()), m.text.size()));
  if (!written && why) *why = written.message();
  return written.ok();
}

}  // namespace qv
