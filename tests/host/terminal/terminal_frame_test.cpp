// The terminal wakes for a frame only when what its picture is drawn from may have changed:
// it still draws every state it drew when it woke for every frame, none of them later.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <tuple>
#include <vector>

#include "host/terminal/terminal_host.h"
#include "platform/machine.h"
#include "support/fake_host.h"
#include "support/machine_timer.h"

namespace qv {
namespace {

// A host on virtual time that draws the way the terminal does: at a frame whose state is
// not the one it last drew. It wakes for every frame, or (as the terminal) only for those;
// it joins no deadlines (that is the wait loop's, tested with it).
struct DrawingHost : test::FakeHost {
  explicit DrawingHost(bool every_frame) {
    on_frame = [this](Machine& mm) {
      const Machine& m = mm;  // looked at only, as the terminal does (a non-const access counts as a write)
      if (state_.Same(m)) return;
      state_.Keep(m);
      drawn.push_back({m.display_start(), m.text[0], m.text[2], m.crtc[0x0F]});
      drawn_at.push_back(now);
    };
    wants = [this, every_frame](const Machine& m) { return every_frame || !state_.Same(m); };
  }
  std::vector<std::tuple<uint16_t, uint8_t, uint8_t, uint8_t>> drawn;  // display start, two cells, the cursor
  std::vector<int64_t> drawn_at;

 private:
  TerminalFrameState state_;
};

using test::ProgramTimer;

TEST(TerminalFrameState, ChangesWithWhatThePictureIsDrawnFrom) {
  struct Case {
    const char* what;
    std::function<void(Machine&)> act;
    bool changes;
  } cases[] = {
      {"a text cell", [](Machine& m) { m.text[160] = 'A'; }, true},
      {"mode 13h pixels", [](Machine& m) { m.graphics.data()[5] = 3; }, true},
      {"a DAC write",
       [](Machine& m) {
         m.out8(0x3C8, 1);
         m.out8(0x3C9, 63);
       },
       true},
      {"a mode set", [](Machine& m) { m.BiosSetMode(0x13); }, true},
      // The reader glides by the display start and the preset row scan alone.
      {"the display start", [](Machine& m) { m.out16(0x3D4, 0x500D); }, true},
      {"the preset row scan", [](Machine& m) { m.out16(0x3D4, 0x0308); }, true},
      {"the cursor moved", [](Machine& m) { m.BiosSetCursorPosition(3, 7); }, true},
      {"the cursor hidden", [](Machine& m) { m.BiosSetCursorShape(0x20, 0); }, true},
      {"reads",
       [](Machine& m) {
         const Machine& c = m;
         volatile int sum = c.text[0] + c.graphics[1] + c.dac[3] + m.in8(0x3DA);
         (void)sum;
       },
       false},
      {"timer interrupts", [](Machine& m) { m.Delay(100'000'000); }, false},
  };
  for (const auto& c : cases) {
    DrawingHost host(true);
    Machine m(host, MachineConfig{});
    TerminalFrameState state;
    EXPECT_FALSE(state.Same(m)) << "nothing kept yet";
    state.Keep(m);
    c.act(m);
    EXPECT_EQ(!state.Same(m), c.changes) << c.what;
  }
}

TEST(TerminalFrameState, WakingOnlyForChangesDrawsEveryStateNoLater) {
  // A 70 Hz timer half a frame out of phase with the frames; at some of its ticks the
  // program moves the display start, writes a cell or moves the cursor.
  auto run = [](DrawingHost& host) {
    Machine m(host, MachineConfig{});
    int ticks = 0;
    m.vectors[8] = {[](Machine& mm, void* context) {
                      int& t = *static_cast<int*>(context);
                      ++t;
                      if (t % 3 == 0) mm.out16(0x3D4, static_cast<uint16_t>((t & 0xFF) << 8 | 0x0D));
                      if (t % 5 == 0) mm.text[0] = static_cast<uint8_t>(t);
                      if (t % 7 == 0) mm.BiosSetCursorPosition(t % 25, 0);
                      mm.out8(0x20, 0x20);
                    },
                    &ticks};
    ProgramTimer(m, 17045);
    m.Delay(Machine::kFrameNs / 2);
    // The program's own writes between its waits of 5.3 ms: every 4th wait a cell.
    for (int i = 1; i <= 188; ++i) {
      m.Delay(5'300'000);
      if (i % 4 == 0) m.text[2] = static_cast<uint8_t>(i);
    }
  };
  DrawingHost every(true), changes(false);
  run(every);
  run(changes);
  EXPECT_GT(every.drawn.size(), 30u);
  ASSERT_EQ(changes.drawn, every.drawn);
  // A frame that passed unwanted is drawn at the next wake-up, with what the timer's
  // interrupt changed then: at most a frame before the frame edge that would have drawn it.
  for (size_t i = 0; i < every.drawn_at.size(); ++i) {
    EXPECT_LE(changes.drawn_at[i], every.drawn_at[i]) << i;
    EXPECT_GT(changes.drawn_at[i], every.drawn_at[i] - Machine::kFrameNs) << i;
  }
}

}  // namespace
}  // namespace qv
