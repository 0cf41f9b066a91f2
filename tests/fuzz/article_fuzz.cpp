// Any bytes as the article file: rendering a section must touch nothing outside the
// text buffer, whatever sequences, line lengths and counts the file brings. The first
// two bytes give the line count (signed, little-endian); the rest is the file, read
// for the section marked "a". The same bytes then go straight through the writer, with
// its cursor left wherever the page put it. Built as a libFuzzer target with clang,
// else with the shared driver (fuzz_driver.cpp).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz_support.h"
#include "host/headless_host.h"
#include "platform/pc.h"
#include "text/ansi_writer.h"
#include "text/article_renderer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string dir = qv::fuzz::MakeScratchDir("article-fuzz");
  int16_t count = 70;
  if (size >= 2) {
    count = static_cast<int16_t>(data[0] | (data[1] << 8));
    data += 2;
    size -= 2;
  }
  {
    std::ofstream o(dir + "/qv-02.001", std::ios::binary | std::ios::trunc);
    o.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  qv::Settings s;
  qv::HeadlessHost host(s);
  qv::Pc pc(host, s.machine);
  pc.dos.set_directory(dir);
  qv::AnsiWriter writer(pc);
  try {
    qv::RenderSection(pc, writer,
                      "\xFE"
                      "a\xFE",
                      count);
    for (size_t i = 0; i < size; ++i) writer.WriteChar(data[i]);
  } catch (const qv::ProgramExit&) {
  }
  // Whatever the sequences did, the cursor stays on the line.
  if (writer.Column < 1 || writer.Column > 80) __builtin_trap();
  return 0;
}
