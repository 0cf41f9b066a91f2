// How qv-build writes: every file through WriteOutput (one place, to be switched to the
// house's safe-write library), whole folders made beside their target and renamed into
// place, so that a failed build leaves nothing at the target.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qv::build {

// Writes the bytes to `path` through a temporary file beside it that is renamed over it;
// false with `why` (naming the file) on failure, the old file left as it was.
bool WriteOutput(const std::filesystem::path& path, const std::vector<uint8_t>& bytes, std::string* why);
bool WriteOutput(const std::filesystem::path& path, const std::string& bytes, std::string* why);

// A new empty folder beside `target` (same file system, so that it can be renamed to it),
// named after it; empty with `why` on failure.
std::filesystem::path TemporaryFolderBeside(const std::filesystem::path& target, std::string* why);

// A new empty folder in the system's temporary folder.
std::filesystem::path TemporaryFolder(const std::string& name, std::string* why);

// Puts the finished folder `built` at `target`. A target that exists must be a folder
// that is empty or that qv-build wrote before (it holds `marker`); what it holds that the
// new folder does not (SOUND.CFG, a program copied in) moves into the new one, then the
// old folder goes. False with `why`, and then the target is as it was.
bool PutFolderInPlace(const std::filesystem::path& built, const std::filesystem::path& target,
                      const std::string& marker, std::string* why);

}  // namespace qv::build
