#include "sound/timer_service.h"

#include "platform/pc.h"

namespace qv {
namespace {

void Nothing(void*) {}
const TimerRoutine kEmptyRoutine{&Nothing, nullptr};

uint8_t FromBcd(uint8_t v) { return static_cast<uint8_t>((v >> 4) * 10 + (v & 0x0F)); }

uint8_t ReadRtc(Machine& m, uint8_t reg) {
  m.out8(0x70, reg & 0x7F);  // bit 7 clear
  return FromBcd(m.in8(0x71));
}

}  // namespace

TimerService::~TimerService() {
  if (installed_ && machine_) {
    // The service is going while hooked: leave the vector and the timer as they were.
    Machine& m = *machine_;
    ProgramChannel0(m, 0);
    m.vectors[kTimerVector] = previous_;
    installed_ = 0;
  }
}

// Control byte 36h: channel 0, low byte then high byte, mode 3, binary. The machine
// delivers interrupts only from its wait loop, so the three writes are never split by one.
void TimerService::ProgramChannel0(Machine& m, uint16_t count) {
  m.out8(0x43, 0x36);
  m.out8(0x40, static_cast<uint8_t>(count & 0xFF));
  m.out8(0x40, static_cast<uint8_t>(count >> 8));
}

void TimerService::TimerInstall(Machine& m) {
  if (installed_ != 0) return;
  routine_.store(&kEmptyRoutine);
  previous_ = m.vectors[kTimerVector];
  busy_ = 0;
  m.vectors[kTimerVector] = InterruptVector{&TimerService::Handler, this};
  machine_ = &m;
  ProgramChannel0(m, 0);
  divisor_.store(65535);  // the standard count, 65,536, does not fit in 16 bits
  ++installed_;
}

void TimerService::TimerSetRate(Machine& m, uint16_t rate_hz) {
  if (installed_ == 0) return;
  const uint32_t count = rate_hz == 0 ? 0x10000u : kPitInputClocksHz / rate_hz;
  if (count > 0xFFFF) {
    divisor_.store(65535);
    ProgramChannel0(m, 0);
    return;
  }
  divisor_.store(static_cast<uint16_t>(count));
  ProgramChannel0(m, static_cast<uint16_t>(count));
}

void TimerService::TimerSetCallback(const TimerRoutine* routine) { routine_.store(routine); }

void TimerService::TimerRemove(Machine& m) {
  if (installed_ == 0) return;
  ProgramChannel0(m, 0);
  m.vectors[kTimerVector] = previous_;
  --installed_;
  // The routine and the accumulator stay as they are.
}

void TimerService::Handler(Machine& m, void* self) {
  auto& t = *static_cast<TimerService*>(self);
  // Should the interrupt come back while the routine runs, the routine is not called
  // again; only the time-of-day part below happens.
  if (t.busy_ == 0) {
    ++t.busy_;
    const TimerRoutine* r = t.routine_.load();
    if (r && r->call) r->call(r->context);
    --t.busy_;
  }
  const uint16_t before = t.accumulator_;
  t.accumulator_ = static_cast<uint16_t>(before + t.divisor_.load(std::memory_order_relaxed));
  if (t.accumulator_ < before) {
    // Wrapped past 65,535: the previous handler's turn. It acknowledges the interrupt
    // controller itself and advances the BIOS time of day.
    if (t.previous_.routine) t.previous_.routine(m, t.previous_.context);
  } else {
    m.out8(0x20, 0x20);  // non-specific end of interrupt
  }
}

void ClockRestore(Pc& pc) {
  Machine& m = pc.machine;
  // The status registers are not consulted: no wait for an update in progress, no test
  // of binary or 12-hour mode.
  const uint8_t seconds = ReadRtc(m, 0);
  const uint8_t minutes = ReadRtc(m, 2);
  const uint8_t hours = ReadRtc(m, 4);
  pc.dos.SetTime(hours, minutes, seconds, 0);
  const uint8_t day = ReadRtc(m, 7);
  const uint8_t month = ReadRtc(m, 8);
  const uint8_t year = ReadRtc(m, 9);
  pc.dos.SetDate(1900 + year, month, day);
}

}  // namespace qv
