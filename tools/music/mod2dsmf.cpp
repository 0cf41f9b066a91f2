// mod2dsmf: converts a ProTracker MOD file into a DSMF module.
//   mod2dsmf IN.mod OUT
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "mod_import.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: mod2dsmf IN.mod OUT\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "mod2dsmf: cannot read %s\n", argv[1]);
    return 1;
  }
  std::vector<uint8_t> mod((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  qv::music::ModImportResult r = qv::music::ImportMod(mod);
  if (!r.ok()) {
    std::fprintf(stderr, "mod2dsmf: %s: %s\n", argv[1], r.error.c_str());
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(r.dsmf.data()), static_cast<std::streamsize>(r.dsmf.size()));
  if (!out) {
    std::fprintf(stderr, "mod2dsmf: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
