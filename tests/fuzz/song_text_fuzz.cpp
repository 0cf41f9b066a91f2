// Any text as a song source for mksong: the parser either names the line and what is
// wrong with it, or gives a song that the module writer lays out within the format's
// limits. WAV instruments are looked for in a folder of the target's own (empty), and
// only as regular files. Built as a libFuzzer target with clang, else with the shared
// driver (fuzz_driver.cpp).
#include <cstdint>
#include <string>
#include <vector>

#include "dsmf_writer.h"
#include "fuzz_support.h"
#include "song_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string dir = qv::fuzz::MakeScratchDir("song-text-fuzz");
  if (size > qv::music::kMaxSongSourceBytes) return 0;
  qv::music::Song song;
  const std::string error =
      qv::music::ParseSongText(std::string(reinterpret_cast<const char*>(data), size), dir, &song);
  if (!error.empty()) return 0;
  if (song.patterns.size() > qv::music::kMaxPatterns || song.instruments.size() > qv::music::kMaxSamples)
    __builtin_trap();
  std::vector<uint8_t> file;
  if (qv::music::BuildDsmf(song, {}, &file).empty() && (file.size() < 12 || file.size() > qv::music::kMaxModuleBytes))
    __builtin_trap();
  return 0;
}
