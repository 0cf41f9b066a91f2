// The headless host: a virtual clock that moves only when the program waits, keys from
// the script, captures to files, audio to a WAV file or nowhere.
#pragma once
#include "host/host.h"

namespace qv {

class HeadlessHost final : public Host {
 public:
  explicit HeadlessHost(const Settings& settings) : Host(settings) {}
  int64_t now_ns() override { return now_; }
  void sleep_until(Machine&, int64_t t_ns) override {
    if (t_ns > now_) now_ = t_ns;
  }
  // The virtual clock keeps every interrupt to its time, whatever the audio output: a run
  // is the same to the bit every time.
  int64_t timer_wake_ns(int64_t due_ns) override { return due_ns; }
  void keyboard_test(Machine& m) override;
  bool input_exhausted(Machine& m) override;

 private:
  int64_t now_ = 0;
  int64_t idle_since_ = -1;
};

}  // namespace qv
