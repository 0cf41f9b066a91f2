// The machine marks what the picture is drawn from as written, and its wait loop wakes the
// host only as often as the timer, the program and the picture need.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "support/fake_host.h"
#include "support/machine_timer.h"

namespace qv {
namespace {

// A host on virtual time that records its wake-ups; how it answers wants_frame and
// join_ns is set by the test.
struct RecordingHost : test::FakeHost {
  RecordingHost() {
    wants = [this](const Machine&) { return want_frames; };
  }
  bool want_frames = true;
};

using test::ProgramTimer;

TEST(VideoMemory, WritesAreCountedAndReadsAreNot) {
  struct Case {
    const char* what;
    std::function<void(Machine&)> act;
    bool changes;
  } cases[] = {
      {"a text cell", [](Machine& m) { m.text[10] = 'A'; }, true},
      {"mode 13h pixels through a pointer", [](Machine& m) { m.graphics.data()[5] = 3; }, true},
      {"a copy into the text buffer", [](Machine& m) { std::fill_n(m.text.begin(), 4, 0); }, true},
      {"a font load",
       [](Machine& m) {
         uint8_t glyph[16] = {0xFF};
         m.BiosLoadFont(glyph, 16, 1, 65);
       },
       true},
      {"a DAC write",
       [](Machine& m) {
         m.out8(0x3C8, 1);
         m.out8(0x3C9, 63);
       },
       true},
      {"a mode set", [](Machine& m) { m.BiosSetMode(0x13); }, true},
      {"reads",
       [](Machine& m) {
         const Machine& c = m;
         volatile int sum = c.text[0] + c.graphics[1] + c.char_gen[2] + c.dac[3] + *c.text.data();
         (void)sum;
       },
       false},
      {"a CRTC write (the host compares those itself)", [](Machine& m) { m.out16(0x3D4, 0x100C); }, false},
      {"timer interrupts", [](Machine& m) { m.Delay(100'000'000); }, false},
  };
  for (const auto& c : cases) {
    RecordingHost host;
    Machine m(host, MachineConfig{});
    uint64_t before = m.video_generation();
    c.act(m);
    EXPECT_EQ(m.video_generation() != before, c.changes) << c.what;
  }
}

TEST(WaitLoop, WakesForFramesOnlyWhenTheHostWantsThem) {
  struct Case {
    const char* what;
    bool want_frames;
    int64_t join;
    size_t min_wakes, max_wakes;
  } cases[] = {
      // A 70 Hz timer out of phase with the 70 Hz frames: each wakes the loop.
      {"frames wanted", true, 0, 139, 141},
      // Nothing new to show: the timer's wake-ups alone, the frames shown at them.
      {"no frames wanted", false, 0, 69, 71},
  };
  for (const auto& c : cases) {
    RecordingHost host;
    host.want_frames = c.want_frames;
    host.join = c.join;
    Machine m(host, MachineConfig{});
    m.vectors[8] = {[](Machine& mm, void*) { mm.out8(0x20, 0x20); }, nullptr};
    ProgramTimer(m, 17045);          // 70 Hz
    m.Delay(Machine::kFrameNs / 2);  // half a frame out of phase
    host.wakes.clear();
    host.frames = 0;
    m.Delay(1'000'000'000);
    EXPECT_GE(host.wakes.size(), c.min_wakes) << c.what;
    EXPECT_LE(host.wakes.size(), c.max_wakes) << c.what;
    // Every frame still reaches the host, on time or at the next wake-up.
    EXPECT_NEAR(host.frames, 70, 1) << c.what;
  }
}

TEST(WaitLoop, JoinsDeadlinesWithinTheHostsWindow) {
  // The timer's interrupts fall 0.4 ms before each frame's edge.
  for (int64_t join : {int64_t{0}, int64_t{1'000'000}}) {
    RecordingHost host;
    host.join = join;
    Machine m(host, MachineConfig{});
    m.vectors[8] = {[](Machine& mm, void*) { mm.out8(0x20, 0x20); }, nullptr};
    m.Delay(Machine::kFrameNs + Machine::kRetraceNs - 400'000);
    ProgramTimer(m, 17045);
    host.wakes.clear();
    m.Delay(500'000'000);
    size_t close_pairs = 0;
    for (size_t i = 1; i < host.wakes.size(); ++i) close_pairs += host.wakes[i] - host.wakes[i - 1] < 1'000'000;
    if (join == 0) {
      EXPECT_GT(close_pairs, 30u) << "each deadline on its own";
    } else {
      EXPECT_EQ(close_pairs, 0u) << "deadlines 0.4 ms apart met with one wake-up";
      EXPECT_LE(host.wakes.size(), 37u);
    }
  }
}

TEST(WaitLoop, APollOfTheRetraceIsNeverMadeLate) {
  RecordingHost host;
  host.join = 1'000'000;
  host.want_frames = false;
  Machine m(host, MachineConfig{});
  // A program waiting for the start of a retrace sees it within the retrace.
  for (int i = 0; i < 5; ++i) {
    while (m.in8(0x3DA) & 8) {
    }
    while (!(m.in8(0x3DA) & 8)) {
    }
    EXPECT_LT(m.now_ns() % Machine::kFrameNs, Machine::kRetraceNs);
  }
}

// A host whose wake-ups come late (a page's timers count whole milliseconds; a retrace lasts
// half of one): a program that waits for each retrace in turn still sees one every frame.
TEST(WaitLoop, APollerSeesEveryRetraceWhenTheHostWakesLate) {
  for (int64_t late_ns : {int64_t{0}, int64_t{300'000}, int64_t{1'000'000}, int64_t{3'000'000}}) {
    SCOPED_TRACE(late_ns);
    // A host that wakes late_ns after every deadline.
    test::FakeHost host;
    host.on_sleep = [&host, late_ns](Machine&) { host.now += late_ns; };
    Machine m(host, MachineConfig{});
    int passes = 0;
    while (m.now_ns() < 70 * Machine::kFrameNs) {
      while (m.in8(0x3DA) & 8) {
      }
      while (!(m.in8(0x3DA) & 8)) {
      }
      ++passes;
    }
    EXPECT_GE(passes, 69);
    EXPECT_LE(passes, 71);
  }
}

// A host that tells wake-ups apart only a millisecond apart takes a retrace as ended once the
// program has seen it begin; a program that then polls again within the same retrace (its
// frame drawn quickly, time running on as it works) must not see it begin a second time, or
// the reader's glide would take several steps in one frame.
TEST(WaitLoop, ARetraceTakenAsEndedIsNotSeenAgain) {
  struct BusyHost : test::FakeHost {
    int64_t now_ns() override { return now += 1'000; }  // each look at the clock costs a microsecond
  } host;
  host.join = 1'000'000;
  Machine m(host, MachineConfig{});
  int passes = 0;
  while (m.now_ns() < 70 * Machine::kFrameNs) {
    while (!(m.in8(0x3DA) & 8)) {
    }
    while (m.in8(0x3DA) & 8) {
    }
    ++passes;
  }
  EXPECT_GE(passes, 69);
  EXPECT_LE(passes, 71);
}

}  // namespace
}  // namespace qv
