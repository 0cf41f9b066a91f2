// Any bytes as a ProTracker MOD for mod2dsmf: the importer either refuses them with a
// reason or makes a song that the module writer lays out within the format's limits.
// Built as a libFuzzer target with clang, else with the shared driver (fuzz_driver.cpp).
#include <cstdint>
#include <string>
#include <vector>

#include "dsmf_writer.h"
#include "mod_import.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // mod2dsmf refuses a larger file unread.
  if (size > qv::music::kMaxModBytes) return 0;
  const std::vector<uint8_t> mod(data, data + size);
  qv::music::Song song;
  const std::string error = qv::music::ModToSong(mod, &song);
  if (!error.empty()) return 0;
  if (song.channels < 1 || song.channels > qv::music::kMaxChannels) __builtin_trap();
  for (uint8_t order : song.orders)
    if (order < 0x80 && order >= song.patterns.size()) __builtin_trap();
  std::vector<uint8_t> file;
  if (qv::music::BuildDsmf(song, {}, &file).empty() && (file.size() < 12 || file.size() > qv::music::kMaxModuleBytes))
    __builtin_trap();
  const qv::music::ModImportResult imported = qv::music::ImportMod(mod);
  if (imported.ok() && imported.dsmf != file) __builtin_trap();
  return 0;
}
