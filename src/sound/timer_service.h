// The timer service: runs the PC's timer interrupt faster (70 times a second in the
// magazine) and calls one routine on every interrupt, while the BIOS time of day keeps
// its pace because the previous handler is still called once per 65,536 input clocks.
// ClockRestore sets the DOS date and time from the real-time clock.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/machine.h"

namespace qv {

struct Pc;

// A routine the timer interrupt calls: a function and the context it is called with.
// The service refers to it by one pointer, replaced in one indivisible store.
struct TimerRoutine {
  void (*call)(void* context) = nullptr;
  void* context = nullptr;
};

class TimerService {
 public:
  static constexpr int kTimerVector = 8;  // IRQ 0
  static constexpr uint32_t kPitInputClocksHz = 1'193'182;

  TimerService() = default;
  ~TimerService();  // unhooks the interrupt if it is still hooked
  TimerService(const TimerService&) = delete;
  TimerService& operator=(const TimerService&) = delete;

  // Hooks interrupt 8 at the standard rate with the empty routine; nothing when hooked.
  void TimerInstall(Machine& m);
  // Unhooks it and puts the timer back to its standard rate; nothing when not hooked.
  void TimerRemove(Machine& m);
  // Ignored when not hooked. Rates below 19 Hz do not give a 16-bit count; they leave
  // the timer at its standard rate.
  void TimerSetRate(Machine& m, uint16_t rate_hz);
  // Effective at once, hooked or not. The routine must live as long as it is set.
  void TimerSetCallback(const TimerRoutine* routine);

  bool installed() const { return installed_ != 0; }
  uint16_t divisor() const { return divisor_.load(std::memory_order_relaxed); }
  uint16_t busy() const { return busy_; }
  const TimerRoutine* routine() const { return routine_.load(); }
  const InterruptVector& previous_handler() const { return previous_; }

 private:
  static void Handler(Machine& m, void* self);
  static void ProgramChannel0(Machine& m, uint16_t count);

  InterruptVector previous_{};
  std::atomic<const TimerRoutine*> routine_{nullptr};
  uint16_t busy_ = 0;
  uint16_t installed_ = 0;
  std::atomic<uint16_t> divisor_{0};
  uint16_t accumulator_ = 0;  // sum of divisors, wrapping
  Machine* machine_ = nullptr;
};

// Sets the DOS time and date from the real-time clock's BCD registers (the year as
// 1900 plus the year register; DOS keeps its date when it refuses the year).
void ClockRestore(Pc& pc);

}  // namespace qv
