// What the emulated PC is made of: its memory for programs, processor, clock, sound cards
// and disk. The host core makes it from the user's settings; the PC sees nothing else.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "kit/sound_card.h"

namespace qv {

struct CivilTime {
  int year = 1997, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

struct MachineConfig {
  size_t heap_bytes = 573440;    // 560 KiB, what a lean DOS leaves a program
  int cpu = 386;                 // processor class the run-time reports
  std::optional<CivilTime> rtc;  // a fixed real-time clock reading (unset: the host's clock)
  // The PC's cards. Unset: the PC has the card that SOUND.CFG names, at its port, IRQ and
  // DMA, whichever set-up answer it holds.
  std::optional<std::vector<SoundCardSpec>> sound_cards;
  uint32_t card_memory_bytes = 1u << 20;    // the Ultrasound's on-board memory
  std::optional<uint64_t> disk_free_bytes;  // bytes the emulated disk still takes (unset: no limit)
};

}  // namespace qv
