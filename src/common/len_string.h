// LenString: a length byte (0 to 255) and that many code page 437 characters.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

class LenString {
 public:
  static constexpr size_t kMax = 255;
  LenString() = default;
  LenString(std::string_view s) { assign(s); }                  // NOLINT: texts convert freely
  LenString(const char* s) : LenString(std::string_view(s)) {}  // NOLINT

  void assign(std::string_view s) {
    len_ = static_cast<uint8_t>(std::min(s.size(), kMax));
    std::copy_n(s.data(), len_, chars_.begin());
  }
  // Appends one character; beyond 255 characters it is dropped. Returns whether kept.
  bool push_back(char c) {
    if (len_ == kMax) return false;
    chars_[len_++] = c;
    return true;
  }
  void clear() { len_ = 0; }
  void erase_front(size_t n) {
    n = std::min<size_t>(n, len_);
    std::copy(chars_.begin() + n, chars_.begin() + len_, chars_.begin());
    len_ = static_cast<uint8_t>(len_ - n);
  }
  size_t size() const { return len_; }
  bool empty() const { return len_ == 0; }
  bool full() const { return len_ == kMax; }
  char operator[](size_t i) const { return chars_[i]; }
  std::string_view view() const { return {chars_.data(), len_}; }
  std::string str() const { return std::string(view()); }
  bool operator==(const LenString& o) const { return view() == o.view(); }

 private:
  uint8_t len_ = 0;
  std::array<char, kMax> chars_{};
};

}  // namespace qv
