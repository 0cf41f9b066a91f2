// Any text as a settings file, and as the value of every QV_* variable (QV_SOUND_CARDS
// and QV_RTC among them): whatever is refused is noted, and what is taken lies inside
// the ranges the emulated machine and the hosts work with. Built as a libFuzzer target
// with clang, else with the shared driver (fuzz_driver.cpp).
#include <cstdint>
#include <string>
#include <vector>

#include "host/settings.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

void CheckTime(const qv::CivilTime& t) {
  Check(t.year >= 1900 && t.year <= 2999 && t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31);
  Check(t.hour >= 0 && t.hour <= 23 && t.minute >= 0 && t.minute <= 59 && t.second >= 0 && t.second <= 59);
}

void CheckCards(const std::vector<qv::SoundCardSpec>& cards) {
  for (const qv::SoundCardSpec& c : cards) Check(c.irq <= 15 && c.dma <= 7);
}

void CheckSettings(const qv::Settings& s) {
  Check(s.machine.cpu == 86 || s.machine.cpu == 186 || s.machine.cpu == 286 || s.machine.cpu == 386 ||
        s.machine.cpu == 486);
  Check(s.machine.heap_bytes <= (1ull << 32) && s.machine.card_memory_bytes <= (64u << 20));
  Check(s.renderer == "auto" || s.renderer == "gpu" || s.renderer == "software");
  Check(s.scaling == "sharp" || s.scaling == "nearest" || s.scaling == "integer");
  Check((s.window_width == 0 && s.window_height == 0) ||
        (s.window_width >= 64 && s.window_width <= 16384 && s.window_height >= 64 && s.window_height <= 16384));
  if (s.machine.sound_cards) CheckCards(*s.machine.sound_cards);
  if (s.machine.rtc) CheckTime(*s.machine.rtc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (auto cards = qv::Settings::ParseCards(text)) CheckCards(*cards);
  if (auto t = qv::Settings::ParseTime(text)) CheckTime(*t);

  qv::Settings from_file = qv::Settings::FromEnvironment();
  std::vector<std::string> notes;
  from_file.ApplyFile(text, "settings.ini", notes);
  CheckSettings(from_file);

  // The environment holds C strings: the text up to its first NUL, in every variable.
  const std::string value = text.substr(0, text.find('\0'));
  qv::Settings from_environment = qv::Settings::FromEnvironment();
  notes.clear();
  from_environment.ApplyEnvironment(
      [&](const char* name) { return std::string(name).rfind("QV_", 0) == 0 ? value.c_str() : nullptr; }, notes);
  CheckSettings(from_environment);
  return 0;
}
