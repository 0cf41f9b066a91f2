// SoundConfig: the 8-byte record of SOUND.CFG, the same bytes on disk and in memory.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace qv {

struct SoundConfig {
  uint8_t CardKind = 0;  // 0 none, 1 SB, 2 SB 2.01, 3 SB Pro, 4 SB16, 5 GUS
  uint8_t Reserved = 0;
  uint16_t Port = 0;  // I/O base
  uint8_t Irq = 0;
  uint8_t Dma = 0;
  uint16_t Rate = 0;  // mixing rate in Hz

  static constexpr size_t kBytes = 8;
  // The record of a card of this kind at that port, IRQ, DMA and mixing rate.
  static constexpr SoundConfig Of(uint8_t kind, uint16_t port, uint8_t irq, uint8_t dma, uint16_t rate) {
    SoundConfig c;
    c.CardKind = kind;
    c.Port = port;
    c.Irq = irq;
    c.Dma = dma;
    c.Rate = rate;
    return c;
  }
  std::array<uint8_t, kBytes> ToBytes() const {
    return {CardKind, Reserved, static_cast<uint8_t>(Port & 0xFF), static_cast<uint8_t>(Port >> 8),
            Irq,      Dma,      static_cast<uint8_t>(Rate & 0xFF), static_cast<uint8_t>(Rate >> 8)};
  }
  static SoundConfig FromBytes(const uint8_t* b) {
    SoundConfig c;
    c.CardKind = b[0];
    c.Reserved = b[1];
    c.Port = static_cast<uint16_t>(b[2] | (b[3] << 8));
    c.Irq = b[4];
    c.Dma = b[5];
    c.Rate = static_cast<uint16_t>(b[6] | (b[7] << 8));
    return c;
  }
  bool operator==(const SoundConfig&) const = default;
};

}  // namespace qv
