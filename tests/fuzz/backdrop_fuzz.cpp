// Any text as a backdrop source for mkbackdrop: the first byte picks the backdrop ('a' the
// area backdrop, anything else the main one), the rest is the source. Either a failure
// names the source and what is wrong, or the byte image has the backdrop's exact size.
// Built as a libFuzzer target with clang, else with the shared driver (fuzz_driver.cpp).
#include <cstdint>
#include <string>
#include <vector>

#include "backdrop_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > backdrops::kMaxSourceBytes) return 0;
  const bool area = data[0] == 'a';
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  try {
    const std::vector<uint8_t> image =
        area ? backdrops::AreaImage("source", text) : backdrops::MainImage("source", text);
    if (image.size() != (area ? 1704u : 3680u)) __builtin_trap();
  } catch (const backdrops::Failure& f) {
    if (f.message.rfind("source", 0) != 0) __builtin_trap();
  }
  return 0;
}
