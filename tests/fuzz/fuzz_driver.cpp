// Runs a fuzz target without libFuzzer: every file given on the command line (folders
// recursively), and with --mutate N also N mutations of each, made mostly where formats
// keep their structure (the first bytes and the last quarter). Without files it runs a
// few plain inputs: empty, one byte, and runs of a byte of typical sizes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

void Run(const std::vector<uint8_t>& b) { LLVMFuzzerTestOneInput(b.data(), b.size()); }

std::vector<uint8_t> Mutated(const std::vector<uint8_t>& original, std::mt19937& rng) {
  std::vector<uint8_t> b = original;
  if (b.empty()) return b;
  int edits = 1 + static_cast<int>(rng() % 64);
  for (int e = 0; e < edits; ++e) {
    size_t len = b.size(), at;
    switch (rng() % 3) {
      case 0:
        at = rng() % std::min<size_t>(len, 700);
        break;
      case 1:
        at = len - 1 - rng() % std::max<size_t>(1, len / 4);
        break;
      default:
        at = rng() % len;
        break;
    }
    switch (rng() % 4) {
      case 0:
        b[at] = static_cast<uint8_t>(rng());
        break;  // any byte
      case 1:
        b[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
        break;  // one bit
      case 2:
        b[at] = (rng() & 1) ? 0xFF : 0x00;
        break;  // extremes
      default:
        b[at] = static_cast<uint8_t>(b[at] + (rng() % 3) - 1);
        break;  // off by one
    }
  }
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  int mutations = 0;
  std::vector<std::filesystem::path> files;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--mutate") == 0 && i + 1 < argc) {
      mutations = std::atoi(argv[++i]);
    } else if (std::filesystem::is_directory(argv[i])) {
      for (const auto& e : std::filesystem::recursive_directory_iterator(argv[i]))
        if (e.is_regular_file()) files.push_back(e.path());
    } else {
      files.emplace_back(argv[i]);
    }
  }
  if (files.empty()) {
    for (size_t n : {0u, 1u, 13u, 3584u, 40000u}) Run(std::vector<uint8_t>(n, 0x5A));
    std::printf("plain inputs: ok\n");
    return 0;
  }
  std::mt19937 rng(1997);
  for (const auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    Run(bytes);
    for (int n = 0; n < mutations; ++n) Run(Mutated(bytes, rng));
    std::printf("%s: ok, %d mutations\n", f.string().c_str(), mutations);
  }
  return 0;
}
