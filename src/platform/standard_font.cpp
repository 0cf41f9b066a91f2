#include <array>
#include <cstdint>

#include "platform/machine.h"

namespace qv {

extern const std::array<uint8_t, 256 * 16> kStandardFont8x16;  // generated from a console font

const std::array<uint8_t, 256 * 16>& Machine::StandardFont() { return kStandardFont8x16; }

}  // namespace qv
