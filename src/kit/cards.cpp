/*
 * Decides whether the PC has the sound card a set-up record asks for, and turns the answer into a
 * profile the mixer can run from. SelectCard decides against a list of cards; where the PC has no
 * fixed list, CardsNamedBy makes one from the record itself, so that only unsettable resources or
 * an unknown kind fail. After a failure MissingCardText words the reason from the same record and
 * list. No state is kept between calls.
 */
#include "kit/cards.h"

#include <algorithm>
#include <cstdio>

namespace qv::kit {
namespace {

using Family = SoundCardSpec::Family;

// The highest Sound Blaster kind a card of this family can serve (0: none).
int HighestSbKind(Family f) {
  // A card also serves the kinds below its own: a Sound Blaster 16 gives 4 and meets records of
  // kinds 1 to 4, while a Sound Blaster Pro gives 3 and fails a kind 4 record.
  switch (f) {
    case Family::SoundBlaster16:
      return 4;
    case Family::SoundBlasterPro:
      return 3;
    case Family::SoundBlaster:
      return 2;
    default:
      return 0;
  }
}

bool SameResources(const SoundCardSpec& card, const SoundConfig& c) {
  return card.port == c.Port && card.irq == c.Irq && card.dma == c.Dma;
}

}  // namespace

bool SettableResources(uint16_t port, uint8_t irq, uint8_t dma) {
  // The port must sit on a 10h step: 220h passes, 225h and 290h do not.
  const bool port_ok = port >= 0x210 && port <= 0x280 && port % 0x10 == 0;
  const bool irq_ok = irq == 2 || irq == 3 || irq == 5 || irq == 7 || irq == 10 || irq == 11 || irq == 12 || irq == 15;
  const bool dma_ok = dma == 0 || dma == 1 || dma == 3;
  return port_ok && irq_ok && dma_ok;
}

std::vector<SoundCardSpec> CardsNamedBy(const SoundConfig& c) {
  if (!SettableResources(c.Port, c.Irq, c.Dma)) return {};
  SoundCardSpec card;
  switch (c.CardKind) {
    case 1:
    case 2:
      card.family = Family::SoundBlaster;
      break;
    case 3:
      card.family = Family::SoundBlasterPro;
      break;
    case 4:
      card.family = Family::SoundBlaster16;
      break;
    case 5:
      card.family = Family::Ultrasound;
      break;
    // Kind 0 ends here too; SelectCard accepts it without looking at the list.
    default:
      return {};
  }
  card.port = c.Port;
  card.irq = c.Irq;
  card.dma = c.Dma;
  return {card};
}

std::string MissingCardText(const SoundConfig& c, const std::optional<std::vector<SoundCardSpec>>& cards) {
  static const char* const kNames[] = {"no card",           "Sound Blaster",    "Sound Blaster 2.01",
                                       "Sound Blaster Pro", "Sound Blaster 16", "Gravis Ultrasound"};
  char named[160];
  if (c.CardKind < 6)
    std::snprintf(named, sizeof named, "SOUND.CFG names a %s at port %Xh, IRQ %d, DMA %d", kNames[c.CardKind],
                  unsigned(c.Port), int(c.Irq), int(c.Dma));
  else
    std::snprintf(named, sizeof named, "SOUND.CFG names card kind %d, which no set-up answer gives", int(c.CardKind));
  std::string out = named;
  // With no list set, the one card tried was the card the record names, so a known kind can only
  // have failed on its port, IRQ or DMA.
  if (!cards) {
    if (c.CardKind < 6)
      out += ", which no set-up answer gives (ports 210h to 280h, IRQ 2, 3, 5, 7, 10, 11, 12 or 15, DMA 0, 1 or 3)";
    return out + "; run setup to choose the card again";
  }
  static const char* const kFamilies[] = {"sb16", "sbpro", "sb", "gus"};
  std::string list;
  for (const SoundCardSpec& card : *cards) {
    char one[48];
    std::snprintf(one, sizeof one, "%s%s:%X:%d:%d", list.empty() ? "" : ",", kFamilies[static_cast<int>(card.family)],
                  unsigned(card.port), int(card.irq), int(card.dma));
    list += one;
  }
  return out + ", and the PC's cards are " + (list.empty() ? std::string("none") : list) +
         " (sound_cards, QV_SOUND_CARDS)";
}

std::optional<CardProfile> SelectCard(const SoundConfig& config, const std::vector<SoundCardSpec>& cards) {
  CardProfile p;
  p.kind = config.CardKind;
  switch (config.CardKind) {
    case 0:
      // The rate matters even without output: the kit turns machine time into frames with it, so a
      // silent song keeps its tempo.
      p.output = false;
      p.rate = 22050;
      p.storage = 2;
      return p;
    case 1:
    case 2:
    case 3:
    case 4: {
      const bool present = std::any_of(cards.begin(), cards.end(), [&](const SoundCardSpec& card) {
        return HighestSbKind(card.family) >= config.CardKind && SameResources(card, config);
      });
      if (!present) return std::nullopt;
      // A rate out of range is moved to the nearest limit, not refused: 44100 on kind 3 runs at
      // 22050, and 3000 on kind 4 at 5000.
      static constexpr uint32_t kMin[5] = {0, 4000, 4000, 4000, 5000};
      static constexpr uint32_t kMax[5] = {0, 22050, 44100, 22050, 44100};
      p.output = true;
      p.rate = std::clamp<uint32_t>(config.Rate, kMin[config.CardKind], kMax[config.CardKind]);
      p.stereo = config.CardKind >= 3;
      p.eight_bit = config.CardKind <= 3;
      // The 8-bit kinds take the nearest sample; the Sound Blaster 16, with its 16-bit
      // output, interpolates between samples as the Ultrasound does, which keeps the
      // upper harmonics of samples played far from their rate from turning into noise.
      p.interp = config.CardKind == 4 ? Interpolation::kLinear : Interpolation::kNearest;
      p.storage = 1;
      return p;
    }
    case 5: {
      const bool present = std::any_of(cards.begin(), cards.end(), [&](const SoundCardSpec& card) {
        return card.family == Family::Ultrasound && SameResources(card, config);
      });
      if (!present) return std::nullopt;
      p.output = true;
      p.rate = 44100;
      p.stereo = true;
      p.eight_bit = false;
      p.interp = Interpolation::kLinear;
      p.storage = 2;
      // This flag needs storage 2: KitAllocSample adds to the memory count only when it copies a
      // sample, while KitFreeSample subtracts whenever the flag is set.
      p.card_memory = true;
      return p;
    }
    default:
      return std::nullopt;
  }
}

}  // namespace qv::kit
