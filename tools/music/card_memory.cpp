#include "card_memory.h"

namespace qv::music {
namespace {

// The heap counts blocks in 8-byte units.
uint32_t Rounded(uint32_t n) { return (n + 7) / 8 * 8; }

}  // namespace

std::vector<CardRoom> CardRooms(uint32_t sample_bytes, uint32_t module_bytes, uint32_t startup_sample_bytes) {
  const uint32_t startup_system = Rounded(64) + Rounded(startup_sample_bytes);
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
  for (int i = static_cast<int>(s.size()) - 3; i > 0; i -= 3) s.insert(static_cast<size_t>(i), ",");
  return s;
}

std::string CardFitText(const std::vector<CardRoom>& rooms, bool* any) {
  std::string yes, no;
  auto describe = [](const CardRoom& r) {
    return r.card + " (" + Grouped(r.need) + " of " + Grouped(r.room) + " bytes " +
           (r.on_card ? "of its memory" : "of system memory") + ")";
  };
  for (const CardRoom& r : rooms) {
    std::string& list = r.holds() ? yes : no;
    list += (list.empty() ? "" : ", ") + describe(r);
  }
  *any = !yes.empty();
  if (no.empty()) return "fits every card: " + yes;
  if (yes.empty()) return "fits no card: " + no;
  return "fits the " + yes + "; not the " + no;
}

}  // namespace qv::music
