// A machine for the text tests: a virtual clock, keys that arrive at given display
// frames, and the scroll position the CRT controller showed in every frame.
#pragma once
#include <unistd.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/len_string.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "support/fake_host.h"
#include "support/test_files.h"

namespace qv::test {

inline constexpr KeyStroke kKeyEnter{13, 0x1C};
inline constexpr KeyStroke kKeySpace{32, 0x39};
inline constexpr KeyStroke kKeyEscape{27, 0x01};
inline constexpr KeyStroke kKeyHome{0, 71};
inline constexpr KeyStroke kKeyUp{0, 72};
inline constexpr KeyStroke kKeyPgUp{0, 73};
inline constexpr KeyStroke kKeyEnd{0, 79};
inline constexpr KeyStroke kKeyDown{0, 80};
inline constexpr KeyStroke kKeyPgDn{0, 81};
// The text tests' host: keys at given frames, the end of the keys is the end of input, and
// a reader that never leaves is stopped.
struct FrameHost : FakeHost {
  FrameHost() {
    keys_end_input = true;
    frame_limit = 5000;
  }
};

// A machine in a temporary folder of its own, with a blank issue font in it.
struct TextPc {
  TextPc() : pc(host, MachineConfig{}) {
    dir = MakeTempDir("qv-text");
    pc.dos.set_directory(dir);
    WriteFile(dir + "/QV-02.002", std::string(3584, '\0'));
  }
  ~TextPc() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  TextPc(const TextPc&) = delete;
  TextPc& operator=(const TextPc&) = delete;

  void WriteArticles(const std::string& bytes) { WriteFile(dir + "/qv-02.001", bytes); }

  // Runs f, returning the exit status it ended with, or -1 when it returned.
  template <class F>
  int Run(F&& f) {
    return ExitStatusOf(f);
  }

  // Row from 1 as characters, columns from..to (from 1).
  std::string Text(int row, int from = 1, int to = 80) const {
    std::string s;
    for (int c = from; c <= to; ++c) s.push_back(static_cast<char>(pc.machine.text[((row - 1) * 80 + c - 1) * 2]));
    return s;
  }
  uint8_t Attr(int column, int row) const { return pc.machine.text[((row - 1) * 80 + column - 1) * 2 + 1]; }
  uint8_t Char(int column, int row) const { return pc.machine.text[((row - 1) * 80 + column - 1) * 2]; }

  FrameHost host;
  Pc pc;
  std::string dir;
};

// An article-file line: the text and a DOS line end.
inline std::string Line(const std::string& s) { return s + "\r\n"; }
inline std::string MarkerLine(const std::string& name) { return Line("\xFE" + name + "\xFE"); }
inline LenString Marker(const std::string& name) { return LenString("\xFE" + name + "\xFE"); }

}  // namespace qv::test
