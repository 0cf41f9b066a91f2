// Programs the emulated PC's timer channel 0 (mode 3, low byte then high byte).
#pragma once

#include <cstdint>

#include "platform/machine.h"

namespace qv::test {

inline void ProgramTimer(Machine& m, uint16_t count) {
  m.out8(0x43, 0x36);
  m.out8(0x40, count & 0xFF);
  m.out8(0x40, count >> 8);
}

}  // namespace qv::test
