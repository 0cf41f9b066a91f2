#include "song_import.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "file_io.h"
#include "mod_import.h"
#include "song_text.h"

namespace qv::build {

std::string ImportSong(const std::string& path, music::Song* song) {
  std::vector<uint8_t> bytes;
  std::string why;
  if (!music::ReadFile(path, &bytes, &why)) return why;
  std::string ext = std::filesystem::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (ext == ".txt") {
    const std::string dir = std::filesystem::path(path).parent_path().string();
    return music::ParseSongText(std::string(bytes.begin(), bytes.end()), dir.empty() ? "." : dir, song);
  }
  if (ext == ".xm" || ext == ".s3m" || ext == ".it")
    return "a " + ext.substr(1) + " module: this builder reads ProTracker MOD files (.mod) and song sources (.txt)";
  return music::ModToSong(bytes, song);
}

}  // namespace qv::build
