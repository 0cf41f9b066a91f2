// The terminal host: the magazine in a text terminal, drawn with UTF-8 and colours.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "host/host.h"

namespace qv {

class Machine;

// What the terminal's picture is drawn from, as one frame found it: the machine's count of
// writes to the picture's memories and palette, the CRTC registers (the display start, the
// cursor) and the mode. The terminal wakes for the next frame only when it has changed;
// nothing on the terminal moves by itself (the terminal blinks and shows the cursor).
class TerminalFrameState {
 public:
  bool Same(const Machine& m) const;
  void Keep(const Machine& m);

 private:
  uint64_t generation_ = ~uint64_t{0};
  std::array<uint8_t, 0x19> crtc_{};
  uint8_t mode_ = 0xFF;
};

// A terminal host, or nullptr (with the reason) when standard input and output are
// not a usable terminal.
std::unique_ptr<Host> MakeTerminalHost(const Settings& settings, std::string& why);

}  // namespace qv
