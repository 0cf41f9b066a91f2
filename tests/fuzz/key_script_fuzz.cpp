// Any text as the key script (QV_KEYS): the parser either refuses it with a message or
// gives a script that a program can then run through, its waits, keys, breaks and
// captures handled as the program tests and reads the keyboard. Built as a libFuzzer
// target with clang, else with the shared driver (fuzz_driver.cpp).
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "host/headless_host.h"
#include "platform/pc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string dir = qv::fuzz::MakeScratchDir("key-script-fuzz");
  qv::Settings s;
  s.keys.assign(reinterpret_cast<const char*>(data), size);
  s.capture_dir = dir;
  qv::HeadlessHost host(s);
  std::string error;
  if (!host.SetUpScript(s, error)) {
    if (error.empty()) __builtin_trap();  // a refusal always says why
    return 0;
  }
  qv::Pc pc(host, s.machine);
  try {
    // A program polling and reading the keyboard for a few seconds of machine time.
    for (int i = 0; i < 100; ++i) {
      while (pc.machine.BiosKeyAvailable()) pc.machine.BiosReadKey();
      pc.machine.ctrl_break = false;
      pc.machine.Delay(qv::kNsPerSecond / 20);
    }
  } catch (const qv::ProgramExit&) {
  }
  return 0;
}
