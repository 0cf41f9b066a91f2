// tracker_seeds DIR: writes the seed corpus of the tracker importer's fuzz target, small
// modules of each kind built in code (tests/tools/music/tracker_modules.h); scripts/fuzz-seeds.py
// runs it.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tracker_modules.h"

using namespace qv::tracker_test;

// Builds every module in memory first as a name and its bytes, then writes each to DIR under that
// name, so the names must be unique or a later seed would overwrite an earlier one. DIR must
// already exist, since opening a file creates no folder.
int main(int argc, char** argv) {
  if (argc != 2 || std::string(argv[1]) == "--help") {
    std::fputs("usage: tracker_seeds DIR\nWrites the tracker importer's fuzz seeds into DIR.\n",
               argc == 2 ? stdout : stderr);
    return argc == 2 ? 0 : 2;
  }
  std::vector<std::pair<std::string, std::vector<uint8_t>>> seeds;
  for (int channels : {4, 8, 32}) {
    SourceSong s;
    s.channels = channels;
    // Channel c goes to row c * 2, at most 62 for 32 channels, so each channel's cell has its own
    // row. The first value cycles through 428, 214 and 107; the last repeats c in both hex digits
    // up to c = 15 (5 gives 0x55), then wraps (16 gives 0x10).
    for (int c = 0; c < channels; ++c) s.At(0, c * 2 % 64, c) = {428 >> (c % 3), 1, -1, c % 16, c * 17 % 256};
    seeds.push_back({"mod-" + std::to_string(channels), BuildMod(s)});
  }
  {
    SourceSong s;
    s.orders = {0, 1};
    s.At(0, 0, 0) = {0x40, 1, 40, 1, 3};
    s.At(0, 1, 0) = {-1, -1, -1, 4, 0xF3};
    s.At(0, 2, 1) = {0x52, 2, -1, 22, 32};
    s.At(0, 3, 1) = {254, -1, -1, -1, 0};
    s.At(1, 0, 2) = {0x31, 1, -1, 17, 0x23};
    s.At(1, 8, 3) = {0x45, 2, 20, 19, 0xD2};
    seeds.push_back({"s3m", BuildS3m(s, false)});
    seeds.push_back({"s3m-16-bit", BuildS3m(s, true)});
  }
  {
    SourceSong s;
    s.rows = 48;
    s.At(0, 0, 0) = {49, 1, 0x30, -1, 0};
    s.At(0, 1, 0) = {-1, -1, 0x62, 1, 0x10};
    s.At(0, 2, 1) = {61, 1, -1, 0x19, 0x10};
    s.At(0, 5, 1) = {97, -1, -1, 14, 0x92};
    seeds.push_back({"xm", BuildXm(s, XmOptions{true, true, true, true})});
    seeds.push_back({"xm-amiga", BuildXm(s, XmOptions{false, false, false, false})});
  }
  {
    SourceSong s;
    // Rows 80 and 90 are filled below, so this count must stay above 90.
    s.rows = 100;
    s.At(0, 0, 0) = {60, 1, 30, -1, 0};
    s.At(0, 2, 0) = {64, 1, -1, 8, 0x44};
    s.At(0, 80, 1) = {67, 1, -1, 26, 0x40};
    s.At(0, 90, 0) = {255, -1, -1, -1, 0};
    seeds.push_back({"it-nna", BuildIt(s, ItOptions{3, 256, true, true})});
    seeds.push_back({"it-cut", BuildIt(s, ItOptions{0, 0, false, false})});
  }
  for (const auto& [name, bytes] : seeds) {
    const std::string path = std::string(argv[1]) + "/" + name;
    std::ofstream o(path, std::ios::binary | std::ios::trunc);
    o.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // The flush pushes out buffered bytes, so a failed open and a failed write both show here;
    // seeds already written stay in DIR.
    if (!o.flush()) {
      std::fprintf(stderr, "tracker_seeds: %s: cannot write\n", path.c_str());
      return 1;
    }
  }
  std::printf("tracker_seeds: %zu seeds in %s\n", seeds.size(), argv[1]);
  return 0;
}
