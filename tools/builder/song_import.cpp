/*
 * Loads a song file and chooses the reader by the file's extension. A ".txt" file goes to the song
 * text parser; any other extension is treated as a tracker module, with its size limit passed to
 * ReadFile. Both paths return an empty string for success and a message for failure, and a tracker
 * module that fails to import leaves `song` as it was.
 */
#include "song_import.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "card_memory.h"
#include "file_io.h"
#include "song_text.h"
#include "tracker_import.h"

namespace qv::build {

std::string ImportSong(const std::string& path, music::Song* song, std::vector<std::string>* notes) {
  std::string ext = std::filesystem::path(path).extension().string();
  // The unsigned char parameter keeps bytes above 7Fh from reaching tolower as negative numbers,
  // which it does not allow.
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::vector<uint8_t> bytes;
  std::string why;
  if (ext == ".txt") {
    if (!music::ReadFile(path, &bytes, &why)) return why;
    // A bare "tune.txt" has an empty parent path, so the parser gets "."; "music/tune.txt" gives
    // "music".
    const std::string dir = std::filesystem::path(path).parent_path().string();
    return music::ParseSongText(std::string(bytes.begin(), bytes.end()), dir.empty() ? "." : dir, song);
  }
  if (!music::ReadFile(path, &bytes, &why, music::kMaxTrackerBytes, "a tracker module")) return why;
  music::TrackerImport imported = music::ImportTracker(bytes, std::filesystem::path(path).filename().string());
  if (!imported.ok()) return imported.error;
  *song = std::move(imported.song);
  // Only tracker modules add notes, and a null `notes` skips the report without affecting the
  // import.
  if (notes) {
    const music::ImportReport& r = imported.report;
    notes->push_back(r.format + ", " + std::to_string(r.source_channels) + " channels, samples of " +
                     music::Grouped(r.sample_bytes) + " bytes");
    for (const music::ImportLoss& loss : r.lost) {
      std::string where =
          loss.pattern >= 0 ? ", first in pattern " + std::to_string(loss.pattern) + " row " + std::to_string(loss.row)
                            : std::string();
      notes->push_back("not carried over: " + loss.what + " (" + std::to_string(loss.count) + where + ")");
    }
    for (const std::string& a : r.adapted) notes->push_back(a);
    bool any = false;
    notes->push_back(music::CardFitText(music::CardRooms(r.sample_bytes, r.module_bytes), &any));
  }
  return {};
}

}  // namespace qv::build
