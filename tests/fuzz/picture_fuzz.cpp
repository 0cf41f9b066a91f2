// Any bytes as the picture stream of the intro picture: ShowPicture must stay inside
// its buffers and the graphics window and give back both buffers, whatever it reads.
// Built as a libFuzzer target with clang, else with the shared driver (fuzz_driver.cpp).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz_support.h"
#include "host/headless_host.h"
#include "picture/picture_stream.h"
#include "platform/pc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string dir = qv::fuzz::MakeScratchDir("picture-fuzz");
  static const qv::PictureSource source = qv::PictureSourceFor(0);
  static const std::string path = dir + "/" + source.file_name;
  static const bool filled = [] {
    std::ofstream o(path, std::ios::binary | std::ios::trunc);
    std::string filler(size_t(source.offset), '\0');
    o.write(filler.data(), static_cast<std::streamsize>(filler.size()));
    return true;
  }();
  (void)filled;
  {
    // The input is the stream, at its offset; the file ends with it.
    std::fstream o(path, std::ios::binary | std::ios::in | std::ios::out);
    o.seekp(source.offset);
    o.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  std::filesystem::resize_file(path, uintmax_t(source.offset) + size);
  qv::Settings s;
  qv::HeadlessHost host(s);
  qv::Pc pc(host, s.machine);
  pc.dos.set_directory(dir);
  size_t used = pc.heap.used();
  try {
    qv::ShowPicture(pc, 0);
  } catch (const qv::ProgramExit&) {
  }
  if (pc.heap.used() != used) std::abort();
  return 0;
}
