// Whole-file reads and writes for the music tools; on failure they say why.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qv::music {

bool ReadFile(const std::string& path, std::vector<uint8_t>* out, std::string* why);

// Written beside the target first and renamed over it, so that a failed write leaves the
// old file as it was.
bool WriteFile(const std::string& path, const std::vector<uint8_t>& data, std::string* why);

}  // namespace qv::music
