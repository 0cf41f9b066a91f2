// The starter issue of "qv-build --new": a small complete source folder to edit.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qv::build {

// The starter's files by their paths in the folder (issue.toml, articles, a song source,
// two pictures as PNG files).
std::map<std::string, std::vector<uint8_t>> StarterFiles();

}  // namespace qv::build
