// Any bytes as the picture stream of the intro picture: ShowPicture must stay inside
// its buffers and the graphics window and give back both buffers, whatever it reads.
// Built as a libFuzzer target with clang, else as a driver that runs over the files
// given on its command line.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "host/headless_host.h"
#include "picture/picture_stream.h"
#include "platform/pc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string dir = [] {
    char tmpl[] = "/tmp/qv-picture-fuzz-XXXXXX";
    return std::string(mkdtemp(tmpl));
  }();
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
  qv::Pc pc(host, s);
  pc.dos.set_directory(dir);
  size_t used = pc.heap.used();
  try {
    qv::ShowPicture(pc, 0);
  } catch (const qv::ProgramExit&) {
  }
  if (pc.heap.used() != used) std::abort();
  return 0;
}

#ifndef QV_LIBFUZZER
int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    std::printf("%s: ok\n", argv[i]);
  }
  return 0;
}
#endif
