// Any text as the value of QV_SOUND_CARDS and of QV_RTC: each parser refuses it or gives
// values inside the ranges the emulated machine takes. Built as a libFuzzer target with
// clang, else with the shared driver (fuzz_driver.cpp).
#include <cstdint>
#include <string>

#include "platform/settings.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (auto cards = qv::Settings::ParseCards(text)) {
    for (const qv::SoundCardSpec& c : *cards) Check(c.irq <= 15 && c.dma <= 7);
  }
  if (auto t = qv::Settings::ParseTime(text)) {
    Check(t->year >= 1900 && t->year <= 2999 && t->month >= 1 && t->month <= 12 && t->day >= 1 && t->day <= 31);
    Check(t->hour >= 0 && t->hour <= 23 && t->minute >= 0 && t->minute <= 59 && t->second >= 0 && t->second <= 59);
  }
  return 0;
}
