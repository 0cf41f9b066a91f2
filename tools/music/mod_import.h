// Conversion of ProTracker MOD files (4, 6 or 8 channels) into DSMF modules.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "dsmf_writer.h"

namespace qv::music {

// The largest MOD file: the 1,084-byte header, 128 patterns of 64 rows of 8 channels and
// 31 samples of 131,070 bytes.
inline constexpr uint64_t kMaxModBytes = 1084 + 128 * 64 * 8 * 4 + 31 * 131070;

struct ModImportResult {
  std::vector<uint8_t> dsmf;  // the module file, empty on failure
  std::string error;          // empty on success
  bool ok() const { return error.empty(); }
};

// Reads the MOD bytes into a song (`error` set when they are not a MOD we know).
std::string ModToSong(const std::vector<uint8_t>& mod, Song* song);

// MOD bytes in, DSMF bytes out.
ModImportResult ImportMod(const std::vector<uint8_t>& mod);

// The note number (1..96) nearest to an Amiga period, 0 for period 0.
uint8_t NoteFromAmigaPeriod(int period);

}  // namespace qv::music
