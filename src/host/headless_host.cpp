#include "host/headless_host.h"

#include <cstdio>

#include "platform/machine.h"

namespace qv {

namespace {
// A program that only polls the keyboard (the reader gliding) with the script used up
// is taken as waiting for a key once this much machine time has passed.
constexpr int64_t kIdlePollLimitNs = 30 * kNsPerSecond;
}  // namespace

void HeadlessHost::keyboard_test(Machine& m) {
  Host::keyboard_test(m);
  if (!script_.exhausted() || !m.keyboard.empty()) {
    idle_since_ = -1;
    return;
  }
  if (idle_since_ < 0) idle_since_ = now_;
  if (now_ - idle_since_ > kIdlePollLimitNs) {
    std::fprintf(stderr, "qv: the key script is used up and the program waits for keys; ending the run\n");
    m.Exit(124);
  }
}

bool HeadlessHost::input_exhausted(Machine&) {
  if (!script_.exhausted()) return false;
  std::fprintf(stderr, "qv: the key script is used up and the program waits for a key; ending the run\n");
  return true;
}

}  // namespace qv
