// Whole-file reads and writes for the music tools; on failure they say why.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv::music {

// The most any input of the music tools may hold, unless its reader names less.
inline constexpr uint64_t kMaxInputBytes = 64ull << 20;

// Reads the file whole when it holds at most `max_bytes` (asked of the file system before
// anything is read); `what` names the input in the reason ("a song source").
bool ReadFile(const std::string& path, std::vector<uint8_t>* out, std::string* why, uint64_t max_bytes = kMaxInputBytes,
              std::string_view what = "an input of the music tools");

// Written through the safe write (files/safe_write.h): whole or not at all, never through
// a link; a failed write leaves the old file as it was.
bool WriteFile(const std::string& path, const std::vector<uint8_t>& data, std::string* why);

}  // namespace qv::music
