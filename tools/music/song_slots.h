// The three song slots and the pictures two of them carry: which file each slot
// is, where its picture stream sits, and how a picture is found in a file that holds it.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qv::music {

struct SongSlot {
  int number;               // 1..3, as the sound-options menu counts the songs
  const char* file_name;    // as the programs spell it
  const char* picture;      // "intro", "hidden" or nullptr
  uint32_t picture_offset;  // where the picture stream starts in the file (0: none)
};

// Slot 1 to 3; nullopt for any other number.
std::optional<SongSlot> SongSlotByNumber(int number);

// The length of the GIF stream that starts at `offset` (header, colour table, blocks up
// to and with the trailer); nullopt when no whole stream starts there.
std::optional<size_t> GifStreamLength(const std::vector<uint8_t>& bytes, size_t offset);

// The picture a slot needs, taken from `bytes`: a GIF stream on its own (a picture file)
// or the stream at the slot's offset inside a module file that carries it. Empty with
// `why` set when neither is there.
std::vector<uint8_t> PictureForSlot(const std::vector<uint8_t>& bytes, const SongSlot& slot, std::string* why);

}  // namespace qv::music
