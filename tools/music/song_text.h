// The readable song source of the issue (issue/music/FORMAT.md describes it).
#pragma once
#include <string>

#include "dsmf_writer.h"

namespace qv::music {

// The largest song source the compiler reads: far more than 128 patterns of 64 rows of 16
// channels take, comments and all.
inline constexpr uint64_t kMaxSongSourceBytes = 16ull << 20;

// Parses a song source into `song`; WAV instrument files are found relative to
// `base_dir`. Returns an empty string or "line N: what is wrong".
std::string ParseSongText(const std::string& text, const std::string& base_dir, Song* song);

// Note names: "C-4" is note 49, "C-0" note 1, "B-7" note 96; "---" or "..." is none.
// Returns -1 for a text that is not a note.
int ParseNoteName(const std::string& s);

}  // namespace qv::music
