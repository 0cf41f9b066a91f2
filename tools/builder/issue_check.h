// Checks of a written issue folder through the magazine's own loaders, on emulated PCs:
// that every song loads with the start-up sample on each kind of card the set-up program
// offers, and that a picture decodes.
#pragma once
#include <cstdint>
#include <string>

namespace qv::build {

// Empty when the song (and the start-up sample beside it) loads on the Sound Blaster
// cards (which play from system memory) and on the Gravis Ultrasound (which keeps copies
// in its own memory); else which cards cannot and which can.
std::string CheckSongLoads(const std::string& dir, const std::string& module_file, const std::string& sample_file);

// Empty when the start-up sample loads; else why not.
std::string CheckSampleLoads(const std::string& dir, const std::string& sample_file);

// Empty when the picture stream at `offset` of the file decodes to the screen.
std::string CheckPictureShows(const std::string& dir, const std::string& file, int64_t offset);

}  // namespace qv::build
