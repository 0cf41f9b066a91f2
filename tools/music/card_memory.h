// Which of the set-up program's sound cards can hold a song's samples.
//
// The Sound Blasters play samples from the magazine's own memory (its DOS heap), which the
// song shares with the picture viewer's two 32 KiB buffers and the start-up sample; the
// Gravis Ultrasound keeps its copies in its 1 MiB on the card, beside the start-up sample.
// "None" plays nothing and holds any song.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qv::music {

// The magazine's heap and the Ultrasound's memory as the programs have them by default.
inline constexpr uint32_t kDefaultHeapBytes = 573440;
inline constexpr uint32_t kDefaultCardMemoryBytes = 1u << 20;
// What the rest of the magazine takes from the heap while a song plays: the picture
// viewer's two buffers.
inline constexpr uint32_t kPictureBufferBytes = 2 * 32768;
// The largest start-up sample (the loader reads at most 65,535 bytes) and its record,
// taken when the issue's own is not known.
inline constexpr uint32_t kLargestStartupSample = 65535;

struct CardRoom {
  std::string card;      // as the set-up program names it
  uint32_t room = 0;     // bytes left for the song
  bool on_card = false;  // counts the song's sample bytes (else its system-memory bytes)
  uint32_t need = 0;     // what the song needs of it
  bool holds() const { return need <= room; }
};

// The set-up's cards (but "None") with the room each leaves a song whose samples take
// `sample_bytes` on a card and `module_bytes` in system memory, when the issue's
// start-up sample has `startup_sample_bytes` of data.
std::vector<CardRoom> CardRooms(uint32_t sample_bytes, uint32_t module_bytes,
                                uint32_t startup_sample_bytes = kLargestStartupSample);

// "fits the Sound Blaster, ... (441,000 of 442,304 bytes of system memory), not the
// Gravis Ultrasound (...)"; `any` tells whether some card holds it.
std::string CardFitText(const std::vector<CardRoom>& rooms, bool* any);

// 1234567 as "1,234,567".
std::string Grouped(uint64_t n);

}  // namespace qv::music
