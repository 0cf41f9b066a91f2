// Any bytes from the terminal: the key-sequence parser gives the same keys whether the
// bytes come at once or in pieces (the first byte sets the piece size), holds nothing
// after a flush, and turns every byte into at most one key. Built as a libFuzzer target
// with clang, else with the shared driver (fuzz_driver.cpp).
#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "host/terminal/terminal_keys.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = 1 + data[0] % 8;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  std::vector<qv::TerminalInput> whole;
  qv::TerminalKeyParser at_once;
  at_once.Feed(bytes, whole);
  at_once.Flush(whole);
  Check(!at_once.pending());

  std::vector<qv::TerminalInput> pieces;
  qv::TerminalKeyParser in_pieces;
  for (size_t at = 0; at < bytes.size(); at += piece)
    in_pieces.Feed(bytes.substr(at, std::min(piece, bytes.size() - at)), pieces);
  in_pieces.Flush(pieces);
  Check(!in_pieces.pending());

  Check(whole == pieces);
  Check(whole.size() <= bytes.size());
  return 0;
}
