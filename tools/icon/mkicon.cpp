// mkicon: writes the programs' icon (the one the window shows) as a PNG file.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/png_writer.h"
#include "host/program_icon.h"

namespace {

void Usage(std::FILE* to) {
  std::fprintf(to,
               "usage: mkicon [--size N] OUT.png\n"
               "Writes the programs' icon as an N x N PNG (N a multiple of 32; default 32).\n");
}

}  // namespace

int main(int argc, char** argv) {
  int size = qv::kProgramIconSize;
  std::string out;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      Usage(stdout);
      return 0;
    }
    if (!std::strcmp(argv[i], "--size") && i + 1 < argc) {
      char* end = nullptr;
      long n = std::strtol(argv[++i], &end, 10);
      if (*end || n < qv::kProgramIconSize || n > 1024 || n % qv::kProgramIconSize) {
        std::fprintf(stderr, "mkicon: the size must be a multiple of %d up to 1024\n", qv::kProgramIconSize);
        return 2;
      }
      size = static_cast<int>(n);
    } else if (out.empty() && argv[i][0] != '-') {
      out = argv[i];
    } else {
      Usage(stderr);
      return 2;
    }
  }
  if (out.empty()) {
    Usage(stderr);
    return 2;
  }
  errno = 0;
  if (!qv::WritePng(qv::ProgramIcon(size / qv::kProgramIconSize), out)) {
    std::fprintf(stderr, "mkicon: %s: cannot write: %s\n", out.c_str(), errno ? std::strerror(errno) : "write error");
    return 1;
  }
  std::printf("mkicon: wrote %s (%dx%d)\n", out.c_str(), size, size);
  return 0;
}
