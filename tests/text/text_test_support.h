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
#include "kit/audio_out.h"
#include "platform/host_interface.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "support/test_files.h"

namespace qv::test {

// A key that the host puts into the keyboard buffer once `frame` display frames have
// been shown.
struct ScheduledKey {
  uint64_t frame;
  KeyStroke key;
};

inline constexpr KeyStroke kKeyEnter{13, 0x1C};
inline constexpr KeyStroke kKeySpace{32, 0x39};
inline constexpr KeyStroke kKeyEscape{27, 0x01};
inline constexpr KeyStroke kKeyHome{0, 71};
inline constexpr KeyStroke kKeyUp{0, 72};
inline constexpr KeyStroke kKeyPgUp{0, 73};
inline constexpr KeyStroke kKeyEnd{0, 79};
inline constexpr KeyStroke kKeyDown{0, 80};
inline constexpr KeyStroke kKeyPgDn{0, 81};
// Ctrl-Break, scheduled as the 0000h keystroke that the BIOS puts in the buffer for it.
inline constexpr KeyStroke kCtrlBreak{0, 0};

class FrameHost final : public HostInterface {
 public:
  int64_t now_ns() override { return now_; }
  void sleep_until(Machine& m, int64_t t_ns) override {
    if (m.speaker_hz != 0) speaker_heard_hz = m.speaker_hz;
    if (t_ns > now_) now_ = t_ns;
  }
  // Records the scroll position that this frame shows: whole rows from the start
  // address, single scan lines from the preset row scan.
  void frame(Machine& m) override {
    ++frames;
    positions.push_back(m.display_start() / 80 * 16 + m.preset_row_scan());
    if (frames > frame_limit) throw ProgramExit{99};  // a reader that never leaves
  }
  void keyboard_test(Machine& m) override {
    while (!schedule.empty() && schedule.front().frame <= frames) {
      if (one_at_a_time && !m.keyboard.empty()) break;
      const KeyStroke k = schedule.front().key;
      if (k.ch == 0 && k.scan == 0)
        m.CtrlBreak();
      else
        m.PushKey(k);
      schedule.pop_front();
    }
  }
  bool input_exhausted(Machine&) override { return schedule.empty(); }
  AudioOut& audio() override { return audio_; }

  std::deque<ScheduledKey> schedule;
  std::vector<int> positions;  // positions[k]: shown in frame k + 1
  uint64_t frames = 0;
  uint64_t frame_limit = 5000;
  // Hand over a due key only when the buffer is empty, as the key script does.
  bool one_at_a_time = false;
  int speaker_heard_hz = 0;

 private:
  int64_t now_ = 0;
  NullAudioOut audio_;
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
    try {
      f();
    } catch (const ProgramExit& e) {
      return e.status;
    }
    return -1;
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
