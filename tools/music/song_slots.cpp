/*
 * Turns a slot number into a file name and picture offset, and cuts a picture out of a byte buffer
 * by walking its GIF blocks to find where it ends. PictureForSlot asks GifStreamLength about two
 * places, the start of the buffer and then the slot's offset, and copies exactly the length it
 * reports. Nothing is kept between calls.
 */
#include "song_slots.h"

#include <cstring>

#include "picture/picture_stream.h"

namespace qv::music {

std::optional<SongSlot> SongSlotByNumber(int number) {
  // The picture offsets are the viewer's own: a slot's picture must sit where the
  // viewer goes to read it.
  const PictureSource intro = PictureSourceFor(0), hidden = PictureSourceFor(1);
  switch (number) {
    case 1:
      return SongSlot{1, "qv-02.003", "intro", static_cast<uint32_t>(intro.offset)};
    case 2:
      return SongSlot{2, "QV-02.004", "hidden", static_cast<uint32_t>(hidden.offset)};
    case 3:
      return SongSlot{3, "qv-02.005", nullptr, 0};
    default:
      return std::nullopt;
  }
}

std::optional<size_t> GifStreamLength(const std::vector<uint8_t>& b, size_t offset) {
  // Gives -1 past the end of the buffer. No block type or size matches that, so a truncated stream
  // ends as nullopt.
  auto at = [&](size_t i) -> int { return offset + i < b.size() ? b[offset + i] : -1; };
  if (offset + 13 > b.size() || std::memcmp(&b[offset], "GIF8", 4) != 0) return std::nullopt;
  size_t i = 13;
  // The low three bits k mean 2^(k+1) colours of 3 bytes each: k = 7 gives 3 << 8 = 768, so the
  // blocks start at 781.
  if (at(10) & 0x80) i += 3u << ((at(10) & 7) + 1);
  // Sub-blocks: length bytes and data up to a zero length.
  auto skip_sub_blocks = [&]() {
    for (;;) {
      int n = at(i);
      if (n < 0) return false;
      ++i;
      if (n == 0) return true;
      i += static_cast<size_t>(n);
    }
  };
  for (;;) {
    int introducer = at(i);
    if (introducer == 0x3B) return i + 1;
    if (introducer == 0x2C) {
      int packed = at(i + 9);
      if (packed < 0) return std::nullopt;
      // An image descriptor takes 10 bytes counting its introducer; its last byte flags a local
      // colour table, sized like the global one.
      i += 10;
      if (packed & 0x80) i += 3u << ((packed & 7) + 1);
      if (at(i) < 0) return std::nullopt;
      ++i;  // LZW minimum code size
      if (!skip_sub_blocks()) return std::nullopt;
    } else if (introducer == 0x21) {
      i += 2;
      if (!skip_sub_blocks()) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
}

std::vector<uint8_t> PictureForSlot(const std::vector<uint8_t>& bytes, const SongSlot& slot, std::string* why) {
  for (size_t offset : {size_t{0}, size_t{slot.picture_offset}}) {
    if (auto n = GifStreamLength(bytes, offset))
      return std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                                  bytes.begin() + static_cast<std::ptrdiff_t>(offset + *n));
  }
  *why = "neither a GIF stream nor a file with the " + std::string(slot.picture) + " picture at offset " +
         std::to_string(slot.picture_offset);
  return {};
}

}  // namespace qv::music
