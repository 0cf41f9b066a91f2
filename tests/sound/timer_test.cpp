// The timer service on the emulated timer, interrupt controller and vector table, and
// the clock restore from the real-time clock.
#include <gtest/gtest.h>

#include "sound/timer_service.h"
#include "sound_fixture.h"

namespace qv::sound_test {
namespace {

// Checks the timer service against emulated hardware by comparing what a program would notice: the
// vector at index 8, the timer's count, the BIOS tick counter and the number of acknowledged
// interrupts. The fixture saves the vector before installation, and the tests install the service,
// set a rate, set a routine and let emulated time pass with Delay. That order matters, because a
// rate or routine given before installation does not last. A separate parameterized test sets a
// real-time clock, runs ClockRestore and compares the DOS date and time.
struct TimerTest : ::testing::Test {
  SoundPc m;
  Machine& machine = m.pc.machine;
  // Declared after m, so it is destroyed first and its destructor still has a machine to unhook
  // from.
  TimerService timer;
  InterruptVector bios = machine.vectors[8];
};

// A routine is a plain function pointer with a context pointer, so the count travels through self.
struct Counter {
  int calls = 0;
  static void Count(void* self) { ++static_cast<Counter*>(self)->calls; }
};

TEST_F(TimerTest, InstallHooksTheStandardRateWithTheEmptyRoutine) {
  Counter c;
  TimerRoutine r{&Counter::Count, &c};
  timer.TimerSetCallback(&r);
  timer.TimerSetRate(machine, 70);  // before TimerInstall: no effect
  EXPECT_EQ(machine.pit_count(), 65536u);
  timer.TimerInstall(machine);
  EXPECT_TRUE(timer.installed());
  EXPECT_EQ(machine.pit_count(), 65536u);
  EXPECT_EQ(timer.divisor(), 65535);
  EXPECT_NE(timer.routine(), &r);  // the empty routine until TimerSetCallback
  machine.Delay(kNsPerSecond);
  EXPECT_EQ(c.calls, 0);
  timer.TimerSetRate(machine, 70);
  // 1,193,182 Hz / 70 = 17,045.46, cut to 17045.
  EXPECT_EQ(timer.divisor(), 17045);
  EXPECT_EQ(machine.pit_count(), 17045u);
  timer.TimerRemove(machine);
}

TEST_F(TimerTest, InstallTwiceKeepsOneHookAndOneRemoveUndoesIt) {
  timer.TimerInstall(machine);
  const InterruptVector hooked = machine.vectors[8];
  EXPECT_NE(hooked, bios);
  // Moves the count away from 65536, so that a second install resetting the rate would show.
  timer.TimerSetRate(machine, 70);
  timer.TimerInstall(machine);
  EXPECT_EQ(machine.vectors[8], hooked);
  // Had the second install saved the current vector, the service's own hook would be its previous
  // handler and the BIOS one would be lost.
  EXPECT_EQ(timer.previous_handler(), bios);
  EXPECT_EQ(machine.pit_count(), 17045u);  // the second install changed nothing
  timer.TimerRemove(machine);
  EXPECT_FALSE(timer.installed());
  EXPECT_EQ(machine.vectors[8], bios);
  EXPECT_EQ(machine.pit_count(), 65536u);
}

TEST_F(TimerTest, RemoveWithoutInstallTouchesNothing) {
  // Loads 1234h, low byte first, a count that a needless restore to 65536 would overwrite.
  machine.out8(0x43, 0x36);
  machine.out8(0x40, 0x34);
  machine.out8(0x40, 0x12);
  timer.TimerRemove(machine);
  EXPECT_EQ(machine.vectors[8], bios);
  EXPECT_EQ(machine.pit_count(), 0x1234u);
}

TEST_F(TimerTest, AMinuteAt70HzKeepsTheBiosTimeOfDay) {
  Counter c;
  TimerRoutine r{&Counter::Count, &c};
  timer.TimerInstall(machine);
  timer.TimerSetRate(machine, 70);
  timer.TimerSetCallback(&r);
  const uint32_t ticks = machine.bios_ticks;
  const uint64_t eois = machine.eoi_count;
  machine.Delay(60 * kNsPerSecond);
  const uint32_t advanced = machine.bios_ticks - ticks;
  // 4200 interrupts of 17045 counts make 71,589,000 counts; divided by 65536, that is 1092 BIOS
  // ticks.
  EXPECT_NEAR(advanced, 1092, 2);
  EXPECT_NEAR(c.calls, 4200, 2);
  // Every interrupt is acknowledged once: by the service itself or by the BIOS handler.
  EXPECT_EQ(machine.eoi_count - eois, static_cast<uint64_t>(c.calls));
  timer.TimerRemove(machine);
  const uint32_t after = machine.bios_ticks;
  const int calls = c.calls;
  machine.Delay(10 * kNsPerSecond);
  // Back at 65536 counts a tick, the rate is about 18.2 Hz, so ten seconds give 182.
  EXPECT_NEAR(machine.bios_ticks - after, 182, 1);
  EXPECT_EQ(c.calls, calls);  // no calls after removal
}

TEST_F(TimerTest, RoutineIsNotCalledAgainWhileItRuns) {
  struct Reentrant {
    Machine* machine;
    TimerService* timer;
    int depth = 0, max_depth = 0, calls = 0;
    static void Run(void* self) {
      auto& r = *static_cast<Reentrant*>(self);
      ++r.calls;
      r.max_depth = std::max(r.max_depth, ++r.depth);
      // The interrupt comes back while the routine still runs.
      const InterruptVector v = r.machine->vectors[8];
      // Enters the installed hook by hand from inside the routine. Without the service's guard
      // this would call Run again and recurse without end.
      v.routine(*r.machine, v.context);
      --r.depth;
    }
  } re{&machine, &timer};
  TimerRoutine r{&Reentrant::Run, &re};
  timer.TimerInstall(machine);
  timer.TimerSetRate(machine, 70);
  timer.TimerSetCallback(&r);
  const uint64_t eois = machine.eoi_count;
  const uint32_t ticks = machine.bios_ticks;
  machine.Delay(kNsPerSecond);
  EXPECT_EQ(re.max_depth, 1);
  // The guard must be released after each call, or the routine would run only once.
  EXPECT_EQ(timer.busy(), 0);
  EXPECT_NEAR(re.calls, 70, 1);
  // The nested interrupts still did the time-of-day part: two acknowledgements a call.
  EXPECT_EQ(machine.eoi_count - eois, 2u * static_cast<uint64_t>(re.calls));
  // Each call accounts for two interrupts, the timer's and the nested one: 140 * 17045 / 65536 =
  // 36 in whole ticks.
  EXPECT_NEAR(machine.bios_ticks - ticks, 2 * 70 * 17045 / 65536, 1);
  timer.TimerRemove(machine);
}

TEST_F(TimerTest, DestroyingAnInstalledServiceUnhooksIt) {
  {
    // Ends with its block without TimerRemove, so the destructor alone must restore the vector and
    // the count.
    TimerService t;
    t.TimerInstall(machine);
    t.TimerSetRate(machine, 70);
  }
  EXPECT_EQ(machine.vectors[8], bios);
  EXPECT_EQ(machine.pit_count(), 65536u);
  machine.Delay(kNsPerSecond);  // nothing calls into the gone service
}

struct ClockCase {
  CivilTime rtc;
  DosDateTime expected;
};

class ClockRestoreTest : public ::testing::TestWithParam<ClockCase> {};

TEST_P(ClockRestoreTest, SetsTheDosClockFromTheRealTimeClock) {
  Settings s;
  s.machine.rtc = GetParam().rtc;
  SoundPc m(s);
  // Differs from every case in each field, so a field that ClockRestore left alone is noticed; the
  // 2005 case expects this date to survive.
  m.pc.dos.SetDate(1990, 6, 15);
  m.pc.dos.SetTime(1, 2, 3, 4);
  ClockRestore(m.pc);
  const DosDateTime t = m.pc.dos.GetDateTime();
  const DosDateTime& e = GetParam().expected;
  EXPECT_EQ(t.year, e.year);
  EXPECT_EQ(t.month, e.month);
  EXPECT_EQ(t.day, e.day);
  EXPECT_EQ(t.hour, e.hour);
  EXPECT_EQ(t.minute, e.minute);
  EXPECT_EQ(t.second, e.second);
  // The clock reading has no hundredths, so the 4 set above must become 0.
  EXPECT_EQ(t.hundredths, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, ClockRestoreTest,
                         ::testing::Values(ClockCase{{1997, 12, 31, 23, 59, 59}, {1997, 12, 31, 23, 59, 59, 0}},
                                           ClockCase{{1980, 1, 1, 0, 0, 0}, {1980, 1, 1, 0, 0, 0, 0}},
                                           // The year register holds only the year of the century: 2005 reads
                                           // as 1905, which DOS refuses, so its old date stays.
                                           ClockCase{{2005, 3, 4, 10, 20, 30}, {1990, 6, 15, 10, 20, 30, 0}}),
                         [](const auto& info) {
                           const auto& rtc = info.param.rtc;
                           // Test names may hold only letters, digits and underscores and must be
                           // unique; the date alone tells these cases apart, as in rtc_1997_12_31.
                           return "rtc_" + std::to_string(rtc.year) + "_" + std::to_string(rtc.month) + "_" +
                                  std::to_string(rtc.day);
                         });

}  // namespace
}  // namespace qv::sound_test
