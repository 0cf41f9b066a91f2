// PNG files for the web build's captures, without a compression library: the image data
// goes into stored (uncompressed) deflate blocks, which every PNG reader takes.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "host/png_writer.h"

namespace qv {
namespace {

// Works bit by bit without a table: `0u - (crc & 1)` is all ones when the low bit is set, so the
// polynomial is applied only then. The inversions on entry and exit let an earlier result be
// passed as crc to carry on.
uint32_t Crc32(const uint8_t* p, size_t n, uint32_t crc = 0) {
  crc = ~crc;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}

// The length counts the data alone, but the CRC covers type and data, so start is taken after the
// length is written.
void Chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
  Put32(out, static_cast<uint32_t>(data.size()));
  size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  Put32(out, Crc32(&out[start], out.size() - start));
}

}  // namespace

// Returns false and leaves out untouched for an empty frame. frame.rgb must hold height * width *
// 3 bytes.
bool EncodePng(const RgbFrame& frame, std::vector<uint8_t>* out) {
  if (frame.width <= 0 || frame.height <= 0) return false;
  // The filtered scan lines: a filter byte of 0 before each row.
  size_t stride = static_cast<size_t>(frame.width) * 3;
  std::vector<uint8_t> raw;
  raw.reserve((stride + 1) * static_cast<size_t>(frame.height));
  for (int y = 0; y < frame.height; ++y) {
    raw.push_back(0);
    auto row = frame.rgb.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(y) * stride);
    raw.insert(raw.end(), row, row + static_cast<std::ptrdiff_t>(stride));
  }
  std::vector<uint8_t> z = {0x78, 0x01};
  size_t at = 0;
  do {
    // A stored block's length has 16 bits. A 640x400 frame gives 1921 * 400 = 768400 bytes: eleven
    // full blocks and one of 47515.
    size_t n = std::min<size_t>(65535, raw.size() - at);
    z.push_back(at + n == raw.size() ? 1 : 0);  // the last block
    z.push_back(static_cast<uint8_t>(n));
    z.push_back(static_cast<uint8_t>(n >> 8));
    // The length's complement follows it, low byte first too.
    z.push_back(static_cast<uint8_t>(~n));
    z.push_back(static_cast<uint8_t>(~n >> 8));
    z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(at), raw.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
  } while (at < raw.size());
  // Adler-32 covers the uncompressed bytes, not the block headers, and is stored high byte first.
  uint32_t a = 1, b = 0;
  for (uint8_t c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  Put32(z, (b << 16) | a);
  std::vector<uint8_t> header;
  Put32(header, static_cast<uint32_t>(frame.width));
  Put32(header, static_cast<uint32_t>(frame.height));
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, no interlace
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Chunk(png, "IHDR", header);
  Chunk(png, "IDAT", z);
  Chunk(png, "IEND", {});
  *out = std::move(png);
  return true;
}

}  // namespace qv
