// A sound card fitted in the emulated PC: its family and the port, IRQ and DMA it is set to.
#pragma once
#include <cstdint>

namespace qv {

struct SoundCardSpec {
  enum class Family { SoundBlaster16, SoundBlasterPro, SoundBlaster, Ultrasound };
  Family family = Family::SoundBlaster16;
  uint16_t port = 0x220;
  uint8_t irq = 7;
  uint8_t dma = 1;
};

}  // namespace qv
