/*
 * Works out how much memory each sound card leaves for a song and words the result. CardRooms
 * pairs each card's room with the song's need of it; CardFitText turns that list into one
 * sentence, relying on cards with equal room standing next to each other.
 */
#include "card_memory.h"

namespace qv::music {
namespace {

// The heap counts blocks in 8-byte units.
uint32_t Rounded(uint32_t n) { return (n + 7) / 8 * 8; }

}  // namespace

std::vector<CardRoom> CardRooms(uint32_t sample_bytes, uint32_t module_bytes, uint32_t startup_sample_bytes) {
  // Both blocks are rounded up on their own, as the heap would: with the default 65,535 bytes this
  // is 64 + 65,536 = 65,600, which leaves 573,440 - 65,536 - 65,600 = 442,304 for the song.
  const uint32_t startup_system = Rounded(64) + Rounded(startup_sample_bytes);
  // Compared before subtracting, since the unsigned difference would otherwise wrap to a huge room
  // instead of 0.
  const uint32_t system_room = kDefaultHeapBytes > kPictureBufferBytes + startup_system
                                   ? kDefaultHeapBytes - kPictureBufferBytes - startup_system
                                   : 0;
  std::vector<CardRoom> rooms;
  for (const char* sb : {"Sound Blaster", "Sound Blaster 2.01", "Sound Blaster Pro", "Sound Blaster 16"})
    rooms.push_back({sb, system_room, false, module_bytes});
  const uint32_t card_room =
      kDefaultCardMemoryBytes > startup_sample_bytes ? kDefaultCardMemoryBytes - startup_sample_bytes : 0;
  rooms.push_back({"Gravis Ultrasound", card_room, true, sample_bytes});
  return rooms;
}

std::string Grouped(uint64_t n) {
  std::string s = std::to_string(n);
  // Works from the right so that the positions still to come stay valid: 1234567 gets a comma at
  // 4, then at 1. Stopping above 0 avoids a leading comma.
  for (int i = static_cast<int>(s.size()) - 3; i > 0; i -= 3) s.insert(static_cast<size_t>(i), ",");
  return s;
}

std::string CardFitText(const std::vector<CardRoom>& rooms, bool* any) {
  // Cards with the same room are named together: "Sound Blaster, ... and Sound Blaster 16 (...)".
  auto describe = [&](bool holding) {
    std::string out;
    for (size_t i = 0; i < rooms.size(); ++i) {
      const CardRoom& r = rooms[i];
      if (r.holds() != holding) continue;
      // A group is a run of neighbours with the same room, memory and verdict. need is not
      // compared; the last card's figure is printed for the whole group.
      const bool last_of_group = i + 1 == rooms.size() || rooms[i + 1].room != r.room ||
                                 rooms[i + 1].on_card != r.on_card || rooms[i + 1].holds() != holding;
      const bool first_of_group =
          i == 0 || rooms[i - 1].room != r.room || rooms[i - 1].on_card != r.on_card || rooms[i - 1].holds() != holding;
      // The first-of-group test comes first, so a group of one card is set off by a semicolon, not
      // by "and".
      if (!out.empty()) out += first_of_group ? "; " : (last_of_group ? " and " : ", ");
      out += r.card;
      if (last_of_group)
        out += " (" + Grouped(r.need) + " of " + Grouped(r.room) + " bytes " +
               (r.on_card ? "of the card's memory" : "of system memory") + ")";
    }
    return out;
  };
  const std::string yes = describe(true), no = describe(false);
  *any = !yes.empty();
  if (no.empty()) return "fits every card: " + yes;
  if (yes.empty()) return "fits no card: " + no;
  return "fits the " + yes + "; not the " + no;
}

}  // namespace qv::music
