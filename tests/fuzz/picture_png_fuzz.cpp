// Any bytes as the PNG that mkpicture --png reads: the decoder either refuses them with a
// reason or gives a picture of the size the file declares, within the tool's limits, which
// the tool's scaling fits to the screen with every colour in range. (Debian's libpng is
// not instrumented: the fuzzer is guided by our side of it only.) Built
// as a libFuzzer target with clang, else with the shared driver (fuzz_driver.cpp).
#include <cstdint>
#include <string>
#include <vector>

#include "png_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > pictures::kMaxPngBytes) return 0;
  pictures::Image image;
  std::string why;
  if (!pictures::DecodePng(std::vector<uint8_t>(data, data + size), image, why)) {
    if (why.empty()) __builtin_trap();
    return 0;
  }
  if (image.width < 1 || image.height < 1 || static_cast<uint32_t>(image.width) > pictures::kMaxPngSide ||
      static_cast<uint32_t>(image.height) > pictures::kMaxPngSide ||
      static_cast<uint64_t>(image.width) * image.height > pictures::kMaxPngPixels ||
      image.px.size() != static_cast<size_t>(image.width) * image.height)
    __builtin_trap();
  auto in_range = [](const pictures::Image& im) {
    for (const pictures::Rgb& p : im.px)
      if (!(p.r >= 0 && p.r <= 1.0001f && p.g >= 0 && p.g <= 1.0001f && p.b >= 0 && p.b <= 1.0001f)) return false;
    return true;
  };
  if (!in_range(image)) __builtin_trap();
  // Then fitted to the screen, as the tool does (small pictures only, to keep the pace).
  if (image.px.size() <= 1u << 16) {
    const pictures::Image fitted = pictures::FitToScreen(image);
    if (fitted.width != pictures::kWidth || fitted.height != pictures::kHeight || !in_range(fitted)) __builtin_trap();
  }
  return 0;
}
