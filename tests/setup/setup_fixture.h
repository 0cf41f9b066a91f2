// A machine on the headless host with a folder of its own as the current directory.
#pragma once
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>

#include "host/headless_host.h"
#include "platform/pc.h"
#include "support/test_files.h"

namespace qv::setup_test {

using test::MakeTempDir;
using test::ReadFile;
using test::WriteFile;

inline constexpr KeyStroke kUp{0, 0x48};
inline constexpr KeyStroke kDown{0, 0x50};
inline constexpr KeyStroke kEnter{0x0D, 0x1C};
inline constexpr KeyStroke kEsc{0x1B, 0x01};

// The record's bytes as lower-case hex, as od prints them run together.
inline std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (unsigned char b : bytes) {
    s.push_back(digits[b >> 4]);
    s.push_back(digits[b & 15]);
  }
  return s;
}

struct SetupPc {
  explicit SetupPc(Settings settings = {}) : s(std::move(settings)), host(s), pc(host, s.machine) {
    dir = MakeTempDir();
    pc.dos.set_directory(dir);
  }
  ~SetupPc() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  void Keys(std::initializer_list<KeyStroke> keys) {
    for (KeyStroke k : keys) pc.machine.PushKey(k);
  }
  uint8_t Char(int x, int y) const { return pc.machine.text[2 * (80 * y + x)]; }
  uint8_t Attr(int x, int y) const { return pc.machine.text[2 * (80 * y + x) + 1]; }
  // The characters of row y from column x on, n of them.
  std::string Chars(int x, int y, int n) const {
    std::string r;
    for (int i = 0; i < n; ++i) r.push_back(static_cast<char>(Char(x + i, y)));
    return r;
  }
  std::string Path(const std::string& name) const { return dir + "/" + name; }

  Settings s;
  HeadlessHost host;
  Pc pc;
  std::string dir;
};

}  // namespace qv::setup_test
