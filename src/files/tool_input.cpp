/*
 * Takes in files and text from outside: whole files up to a byte limit, numbers in decimal or
 * hexadecimal, and text to be quoted in messages. Both ReadBounded forms run one template that
 * differs only in the container it fills, and its refusals word their sizes with Grouped. Escaped
 * steps through its text by the UTF-8 sequences that Utf8At measures. The functions share no
 * state; failure is a false, a nullopt or a length of 0.
 */
#include "files/tool_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace qv::files {
namespace {

// A failure part way leaves the pieces read so far in `out`, so its contents count only when the
// result is true.
template <typename Bytes>
bool ReadInto(const std::string& path, uint64_t max_bytes, std::string_view what, Bytes* out, std::string* why) {
  out->clear();
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *why = std::strerror(errno);
    return false;
  }
  // Closes the descriptor and returns false, so that a caller can return its result directly.
  auto too_large = [&](uint64_t size, bool at_least) {
    *why = "too large: " + std::string(at_least ? "more than " : "") + Grouped(size) + " bytes (" + std::string(what) +
           " is at most " + Grouped(max_bytes) + " bytes)";
    close(fd);
    return false;
  };
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    *why = std::strerror(errno);
    close(fd);
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    *why = "is a folder";
    close(fd);
    return false;
  }
  if (S_ISREG(st.st_mode)) {
    if (static_cast<uint64_t>(st.st_size) > max_bytes) return too_large(static_cast<uint64_t>(st.st_size), false);
    // Reserved only after the limit is checked, so a huge file does not claim memory. The size is
    // just a hint: the loop reads to the real end and checks a file that has grown meanwhile.
    out->reserve(static_cast<size_t>(st.st_size));
  }
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *why = std::strerror(errno);
      close(fd);
      return false;
    }
    if (n == 0) break;
    // Tested before the piece is added, so `out` never exceeds the limit. The full size is unknown
    // here, hence the "more than" wording.
    if (out->size() + static_cast<uint64_t>(n) > max_bytes) return too_large(max_bytes, true);
    out->insert(out->end(), buf, buf + n);
  }
  close(fd);
  return true;
}

// The length of the UTF-8 sequence at `p` and its code point, or 0 when it is not one.
size_t Utf8At(const unsigned char* p, size_t left, char32_t* cp) {
  unsigned char b = p[0];
  size_t len;
  char32_t c, least;
  // C0h and C1h are left out because they could only begin overlong forms of ASCII, and bytes from
  // F5h up would pass 10FFFFh.
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2, c = b & 0x1F, least = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3, c = b & 0x0F, least = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4, c = b & 0x07, least = 0x10000;
  } else {
    return 0;
  }
  if (left < len) return 0;
  for (size_t i = 1; i < len; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: C3h A9h gives 3, then 3 * 64 + 29h = E9h.
    c = (c << 6) | (p[i] & 0x3F);
  }
  // `least` rejects overlong forms, such as E0h 80h 80h for 0; surrogates are not characters in
  // UTF-8 either.
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  *cp = c;
  return len;
}

}  // namespace

bool ReadBounded(const std::string& path, uint64_t max_bytes, std::string_view what, std::string* out,
                 std::string* why) {
  return ReadInto(path, max_bytes, what, out, why);
}

bool ReadBounded(const std::string& path, uint64_t max_bytes, std::string_view what, std::vector<uint8_t>* out,
                 std::string* why) {
  return ReadInto(path, max_bytes, what, out, why);
}

std::optional<uint64_t> ParseUnsigned(std::string_view text, uint64_t max) {
  unsigned base = 10;
  // A bare "0x" is too short for the prefix, stays decimal and fails at the x.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char ch : text) {
    unsigned d;
    if (ch >= '0' && ch <= '9')
      d = static_cast<unsigned>(ch - '0');
    else if (base == 16 && ch >= 'a' && ch <= 'f')
      d = static_cast<unsigned>(ch - 'a' + 10);
    else if (base == 16 && ch >= 'A' && ch <= 'F')
      d = static_cast<unsigned>(ch - 'A' + 10);
    else
      return std::nullopt;
    if (v > (max - d) / base) return std::nullopt;
    v = v * base + d;
  }
  return v;
}

std::string Escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  auto hex = [&](unsigned char b) {
    char t[5];
    std::snprintf(t, sizeof t, "\\x%02X", b);
    out += t;
  };
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t i = 0; i < text.size();) {
    unsigned char b = p[i];
    if (b < 0x20 || b == 0x7F) {
      hex(b);
      ++i;
      continue;
    }
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    char32_t cp = 0;
    size_t len = Utf8At(p + i, text.size() - i, &cp);
    if (len == 0) {
      // Only this one byte is escaped, and decoding starts afresh at the next, so good text after
      // a stray byte survives.
      hex(b);
      ++i;
    } else if (cp <= 0x9F) {
      // A C1 control in UTF-8 form shows every byte: C2h 9Bh decodes to 9Bh and becomes \xC2\x9B.
      for (size_t k = 0; k < len; ++k) hex(p[i + k]);
      i += len;
    } else {
      out.append(text.substr(i, len));
      i += len;
    }
  }
  return out;
}

std::string Grouped(uint64_t n) {
  std::string digits = std::to_string(n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits left are a multiple of three: 16777216 gets one before
    // index 2 and one before index 5. The test of i keeps "100" from starting with one.
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

}  // namespace qv::files
