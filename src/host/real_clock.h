// Machine time for the hosts that run in real time: the monotonic clock since start.
#pragma once
#include <chrono>
#include <cstdint>
#include <thread>

namespace qv {

class RealClock {
 public:
  RealClock() : start_(std::chrono::steady_clock::now()) {}
  int64_t now_ns() const {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start_).count();
  }
  // Sleeps (never spins) until machine time t_ns.
  void SleepUntil(int64_t t_ns) const { std::this_thread::sleep_until(start_ + std::chrono::nanoseconds(t_ns)); }

 private:
  std::chrono::steady_clock::time_point start_;
};

}  // namespace qv
