// Songs of an issue from the files a maker has: tracker modules of any kind libxmp reads
// (MOD, S3M, XM, IT and more) and the song sources of issue/music (FORMAT.md).
#pragma once
#include <string>
#include <vector>

#include "dsmf_writer.h"

namespace qv::build {

// Reads the song file at `path` into `song`: a song source (".txt") or a tracker module.
// Empty on success, else what is wrong. `notes` gains what the maker may want to know of
// an imported module: its kind, what could not be carried over (once per kind, with its
// count and where it first occurs) and the cards of the set-up that hold it.
std::string ImportSong(const std::string& path, music::Song* song, std::vector<std::string>* notes = nullptr);

}  // namespace qv::build
