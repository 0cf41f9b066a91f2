// Any bytes as the article file: rendering a section must touch nothing outside the
// text buffer, whatever sequences, line lengths and counts the file brings. The first
// two bytes give the line count (signed, little-endian); the rest is the file, read
// for the section marked "a". The same bytes then go straight through the writer, with
// its cursor left wherever the page put it. Built as a libFuzzer target with clang,
// else as a driver that runs over the files and folders given on its command line.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "host/headless_host.h"
#include "platform/pc.h"
#include "text/ansi_writer.h"
#include "text/article_renderer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/qv-article-fuzz-XXXXXX";
    const char* d = mkdtemp(tmpl);
    return std::string(d ? d : "/tmp");
  }();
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
  qv::Pc pc(host, s);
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

#ifndef QV_LIBFUZZER
namespace {

void RunFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::filesystem::path p(argv[i]);
    if (std::filesystem::is_directory(p)) {
      for (const auto& e : std::filesystem::recursive_directory_iterator(p))
        if (e.is_regular_file()) RunFile(e.path());
    } else {
      RunFile(p);
    }
  }
  if (argc == 1) {
    // A few built-in shapes: long lines, many rows, unfinished sequences, huge numbers.
    const std::string shapes[] = {
        std::string("\xFF\x7F") +
            "\xFE"
            "a\xFE\r\n" +
            std::string(5000, 'x'),
        std::string("\xFF\x7F") +
            "\xFE"
            "a\xFE\r\n" +
            [] {
              std::string s;
              for (int i = 0; i < 400; ++i) s += "\x1b[99999B\x1b[32767C\x08\x1b[K\x1b[s\n\r\n";
              return s;
            }(),
        std::string("\x10\x00", 2) +
            "\xFE"
            "a\xFE\r\n\x1b[" +
            std::string(600, ';') + "\x1b",
        std::string("\x00\x80", 2) +
            "\xFE"
            "a\xFE",
    };
    for (const auto& b : shapes) LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(b.data()), b.size());
  }
  return 0;
}
#endif
