// Any bytes as the font file: the load must stay within the font buffer and the
// character generator. Built as a libFuzzer target with clang, else as a driver that
// runs over the files given on its command line.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "host/headless_host.h"
#include "platform/pc.h"
#include "text/text_screen.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string dir = [] {
    char tmpl[] = "/tmp/qv-font-fuzz-XXXXXX";
    return std::string(mkdtemp(tmpl));
  }();
  {
    std::ofstream o(dir + "/QV-02.002", std::ios::binary | std::ios::trunc);
    o.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  qv::Settings s;
  qv::HeadlessHost host(s);
  qv::Pc pc(host, s);
  pc.dos.set_directory(dir);
  qv::TextScreen screen(pc);
  try {
    screen.ResetTextScreen();
    screen.LoadFont("QV-02.002", static_cast<uint8_t>(size ? data[0] % 33 : 14));
  } catch (const qv::ProgramExit&) {
  }
  return 0;
}

#ifndef QV_LIBFUZZER
int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  if (argc == 1) {
    // A few built-in shapes: empty, short, exact, oversize.
    for (size_t n : {0u, 1u, 3583u, 3584u, 4096u, 5000u}) {
      std::string b(n, '\x5A');
      LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(b.data()), b.size());
    }
  }
  return 0;
}
#endif
