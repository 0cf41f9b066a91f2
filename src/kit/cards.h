// The emulated sound cards: which card of the PC a SoundConfig selects, and how that
// card makes sound (mixing rate, stereo, sample depth, interpolation, sample storage).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/sound_config.h"
#include "kit/mixer.h"
#include "kit/sound_card.h"

namespace qv::kit {

struct CardProfile {
  uint8_t kind = 0;
  bool output = false;    // false: no sound card, nothing is written
  uint32_t rate = 22050;  // the mixing rate the card really runs at
  bool stereo = true;
  bool eight_bit = false;  // output quantised to 8 bits
  Interpolation interp = Interpolation::kNearest;
  uint16_t storage = 1;      // 1 plays from system memory, 2 keeps its own copies
  bool card_memory = false;  // copies count against the card's memory
};

// Mixing-rate limits of the Sound Blaster kinds (Hz):
//   1 Sound Blaster        4000..22050, mono, 8-bit
//   2 Sound Blaster 2.01   4000..44100, mono, 8-bit (high-speed transfers)
//   3 Sound Blaster Pro    4000..22050, stereo, 8-bit (stereo halves the 44100 limit)
//   4 Sound Blaster 16     5000..44100, stereo, 16-bit, interpolating
// The Ultrasound (kind 5) mixes on the card at 44100 Hz, stereo, 16-bit, interpolating,
// whatever the Rate field says; "no sound" (kind 0) runs the song silently.
// Empty when the config names a card the PC lacks (or an unknown kind).
std::optional<CardProfile> SelectCard(const SoundConfig& config, const std::vector<SoundCardSpec>& cards);

// The resources a card can be set to: the ports 210h to 280h in steps of 10h, IRQ 2, 3,
// 5, 7, 10, 11, 12 and 15, DMA 0, 1 and 3 (the answers the set-up program offers).
bool SettableResources(uint16_t port, uint8_t irq, uint8_t dma);

// The card a record names, at its port, IRQ and DMA: a Sound Blaster (kinds 1 and 2), a
// Sound Blaster Pro (3), a Sound Blaster 16 (4) or an Ultrasound (5). None for kind 0, an
// unknown kind, or resources no card can be set to.
std::vector<SoundCardSpec> CardsNamedBy(const SoundConfig& config);

// Why a record finds no card: "SOUND.CFG names a Gravis Ultrasound at port 220h, IRQ 7,
// DMA 1, ..." and what the PC has (`cards` unset: the card each record names).
std::string MissingCardText(const SoundConfig& config, const std::optional<std::vector<SoundCardSpec>>& cards);

}  // namespace qv::kit
