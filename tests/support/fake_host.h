// The tests' one stand-in for a host: virtual time that moves only when the program waits
// (jumping to the deadline), keys handed over at given frames, and a record of what the
// program showed and when it woke. What a test wants besides (how it answers wants_frame,
// a look at each frame or each wait) it sets in the hooks.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "kit/audio_out.h"
#include "platform/host_interface.h"
#include "platform/machine.h"

namespace qv::test {

// A key for the program, handed over once the host has shown `frame` frames.
struct ScheduledKey {
  uint64_t frame;
  KeyStroke key;
};
// Ctrl-Break, scheduled as the 0000h keystroke that the BIOS puts in the buffer for it.
inline constexpr KeyStroke kCtrlBreak{0, 0};

class FakeHost : public HostInterface {
 public:
  int64_t now_ns() override { return now; }
  void sleep_until(Machine& m, int64_t t_ns) override {
    if (before_sleep) before_sleep(m, t_ns);
    wakes.push_back(t_ns);
    if (m.speaker_hz != 0) speaker_heard_hz = m.speaker_hz;
    if (t_ns > now) now = t_ns;
    if (on_sleep) on_sleep(m);
  }
  void frame(Machine& m) override {
    ++frames;
    // The scroll position this frame shows: whole rows from the start address, single scan
    // lines from the preset row scan.
    positions.push_back(m.display_start() / 80 * 16 + m.preset_row_scan());
    if (on_frame) on_frame(m);
    if (frames > frame_limit) throw ProgramExit{99};  // a program that never leaves
  }
  bool wants_frame(const Machine& m) override { return wants ? wants(m) : true; }
  int64_t join_ns() const override { return join; }
  int64_t timer_wake_ns(int64_t due_ns) override { return timer_wake ? timer_wake(due_ns) : due_ns; }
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
  // With keys_end_input, no key can come once the schedule is used up.
  bool input_exhausted(Machine&) override { return keys_end_input && schedule.empty(); }
  AudioOut& audio() override { return audio_out ? *audio_out : audio_; }

  int64_t now = 0;
  // What the program did.
  std::vector<int64_t> wakes;  // the deadline of every wait
  uint64_t frames = 0;
  std::vector<int> positions;  // positions[k]: the scroll position shown in frame k + 1
  int speaker_heard_hz = 0;    // the last tone the speaker played while the program waited

  // What the host does.
  std::deque<ScheduledKey> schedule;
  bool one_at_a_time = false;  // a due key only when the buffer is empty, as the key script does
  bool keys_end_input = false;
  uint64_t frame_limit = UINT64_MAX;                 // frames after which the program is stopped (status 99)
  std::function<bool(const Machine&)> wants;         // wants_frame (empty: every frame)
  int64_t join = 0;                                  // join_ns
  std::function<void(Machine&)> on_frame, on_sleep;  // after a frame; after a wait's time has passed
  // Before a wait until the deadline: what happens meanwhile (a device's pulls, say).
  std::function<void(Machine&, int64_t deadline_ns)> before_sleep;
  std::function<int64_t(int64_t due_ns)> timer_wake;  // timer_wake_ns (empty: on time)
  AudioOut* audio_out = nullptr;                      // where the sound goes (null: nowhere)

 private:
  NullAudioOut audio_;
};

// Runs f, returning the exit status the program ended with, or -1 when f returned.
template <class F>
int ExitStatusOf(F&& f) {
  try {
    f();
  } catch (const ProgramExit& e) {
    return e.status;
  }
  return -1;
}

}  // namespace qv::test
