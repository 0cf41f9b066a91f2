// mkicon: writes the programs' icon (the one the window shows) as a PNG file.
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
  // Whole or not at all: a failed write leaves the old icon as it was.
  std::string why;
  if (!qv::WritePng(qv::ProgramIcon(size / qv::kProgramIconSize), out, &why)) {
    // why is "OUT: reason".
    const std::string reason = why.rfind(out + ": ", 0) == 0 ? why.substr(out.size() + 2) : why;
    std::fprintf(stderr, "mkicon: %s: cannot write: %s\n", out.c_str(), reason.c_str());
    return 1;
  }
  std::printf("mkicon: wrote %s (%dx%d)\n", out.c_str(), size, size);
  return 0;
}
