// Any bytes as a tracker module for the importer (libxmp's loaders, then the conversion):
// it either names the file in an error or gives a song within what the module format
// holds, which the DSMF writer writes.
#include <cstdint>
#include <vector>

#include "dsmf_writer.h"
#include "tracker_import.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  const qv::music::TrackerImport r = qv::music::ImportTracker(bytes, "fuzz.mod");
  if (!r.ok()) {
    if (r.error.rfind("fuzz.mod: ", 0) != 0) __builtin_trap();
    return 0;
  }
  const qv::music::Song& s = r.song;
  if (s.channels < 1 || s.channels > qv::music::kMaxChannels) __builtin_trap();
  if (s.instruments.size() > qv::music::kMaxSamples || s.patterns.size() > qv::music::kMaxPatterns ||
      s.orders.empty() || s.orders.size() > qv::music::kMaxOrders)
    __builtin_trap();
  for (const auto& inst : s.instruments)
    if (inst.data.size() > 0xFFFF ||
        (inst.loop && (inst.loop_start >= inst.loop_end || inst.loop_end > inst.data.size())))
      __builtin_trap();
  for (const auto& p : s.patterns)
    for (const auto& row : p.rows)
      for (int c = 0; c < s.channels; ++c) {
        const qv::music::Cell& cell = row[c];
        if (cell.note > 96 || cell.sample > s.instruments.size() || cell.volume > 64 || cell.effect > 15)
          __builtin_trap();
      }
  std::vector<uint8_t> dsmf;
  if (!qv::music::BuildDsmf(s, {}, &dsmf).empty()) __builtin_trap();
  return 0;
}
