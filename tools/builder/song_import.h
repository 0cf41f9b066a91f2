// Songs of an issue from the files a maker has: tracker modules and the song sources of
// issue/music (FORMAT.md). The one place that knows the formats, so that a wider importer
// can take over by changing only this function.
#pragma once
#include <string>

#include "dsmf_writer.h"

namespace qv::build {

// Reads the song file at `path` into `song`: a ProTracker MOD (4, 6 or 8 channels), or a
// song source (".txt"). Empty on success, else what is wrong.
std::string ImportSong(const std::string& path, music::Song* song);

}  // namespace qv::build
