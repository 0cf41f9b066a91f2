// Any bytes as the font file: the load must stay within the font buffer and the
// character generator. Built as a libFuzzer target with clang, else with the shared
// driver (fuzz_driver.cpp).
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz_support.h"
#include "host/headless_host.h"
#include "platform/pc.h"
#include "text/text_screen.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string dir = qv::fuzz::MakeScratchDir("font-fuzz");
  {
    std::ofstream o(dir + "/QV-02.002", std::ios::binary | std::ios::trunc);
    o.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  qv::Settings s;
  qv::HeadlessHost host(s);
  qv::Pc pc(host, s.machine);
  pc.dos.set_directory(dir);
  qv::TextScreen screen(pc);
  try {
    screen.ResetTextScreen();
    screen.LoadFont("QV-02.002", static_cast<uint8_t>(size ? data[0] % 33 : 14));
  } catch (const qv::ProgramExit&) {
  }
  return 0;
}
