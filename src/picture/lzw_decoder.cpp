#include "picture/lzw_decoder.h"

#include <array>
#include <cstdint>
#include <memory>

#include "picture/picture_stream.h"
#include "platform/pc.h"

namespace qv {

namespace {

constexpr uint16_t kNoCode = 0xFFFF;
constexpr uint16_t kSlots = 4096;
constexpr uint8_t kMaxCodeSize = 12;
constexpr size_t kStackBytes = 1024;

// The dictionary and the decode stack: about 13 KB that live for one image.
struct Tables {
  std::array<uint8_t, kSlots> suffix;
  std::array<uint16_t, kSlots> prefix;
  std::array<uint8_t, kStackBytes> stack;
};

// Four bytes of CodeBuffer from `pos`, least significant first. Bytes behind the
// 32,768-byte buffer read as zero; bytes between CodeEnd and the buffer's end are never
// part of an accepted code.
inline uint32_t Window(const uint8_t* buffer, uint32_t pos) {
  if (pos + 4 <= kBlockBytes)
    return uint32_t(buffer[pos]) | uint32_t(buffer[pos + 1]) << 8 | uint32_t(buffer[pos + 2]) << 16 |
           uint32_t(buffer[pos + 3]) << 24;
  uint32_t w = 0;
  for (uint32_t i = 0; i < 4 && pos + i < kBlockBytes; ++i) w |= uint32_t(buffer[pos + i]) << (8 * i);
  return w;
}

class Decoder {
 public:
  Decoder(PictureStream& s, uint8_t min_code_size, uint8_t* screen)
      : s_(s), screen_(screen), clear_(uint16_t(1u << min_code_size)), initial_size_(uint8_t(min_code_size + 1)) {}

  void Run() {
    Reset();
    uint8_t first = 0;  // not reset by a clear code
    uint16_t out = 0;   // 16-bit: wraps from 65,535 to 0
    const uint16_t end = uint16_t(clear_ + 1);
    uint16_t code;
    while (Next(code)) {
      if (code == clear_) {
        Reset();
        continue;
      }
      if (code == end) return;
      size_t top = 0;
      uint8_t* stack = t_.stack.data();
      const uint16_t this_code = code;
      if (code >= next_free_) {
        // A string followed by its own first character (or bad data, treated alike).
        stack[top++] = first;
        code = previous_;
      }
      while (code >= clear_) {
        if (code >= next_free_) return;  // invalid data
        if (top == kStackBytes) return;  // a string the stack cannot hold: stop
        stack[top++] = t_.suffix[code];
        code = t_.prefix[code];
      }
      if (top == kStackBytes) return;
      first = uint8_t(code);
      stack[top++] = first;
      if (previous_ != kNoCode && next_free_ < kSlots) {
        t_.suffix[next_free_] = first;
        t_.prefix[next_free_] = previous_;
        ++next_free_;
        if (next_free_ >= limit_ && size_ < kMaxCodeSize) {
          ++size_;
          limit_ = uint16_t(limit_ << 1);
        }
      }
      previous_ = this_code;
      while (top) screen_[out++] = stack[--top];
    }
  }

 private:
  void Reset() {
    size_ = initial_size_;
    limit_ = uint16_t(1u << size_);
    next_free_ = uint16_t(clear_ + 2);
    previous_ = kNoCode;
  }

  // Takes the next code; false when the data are exhausted.
  bool Next(uint16_t& code) {
    const uint32_t t = bit_ + size_;
    if (pos_ + (t >> 3) < s_.CodeEnd) {
      code = uint16_t((Window(s_.CodeBuffer, pos_) >> bit_) & (limit_ - 1u));
      pos_ += t >> 3;
      bit_ = t & 7;
      return true;
    }
    // Refill: keep the 0 to 2 bytes not yet consumed, join the next block behind them.
    const uint32_t rem = s_.CodeEnd - pos_;
    uint8_t kept[2] = {0, 0};
    for (uint32_t i = 0; i < rem; ++i) kept[i] = s_.CodeBuffer[pos_ + i];
    if (s_.LastBlock) return false;
    s_.ReadBlock();
    s_.JoinSubBlocks();
    // A block whose joined data cannot complete the code (which image data never
    // produce) ends the image rather than read what is not there.
    const uint32_t needed = (t + 7) >> 3;
    if (needed - rem > s_.CodeEnd) return false;
    uint32_t window = 0;
    for (uint32_t i = 0; i < rem; ++i) window |= uint32_t(kept[i]) << (8 * i);
    window |= Window(s_.CodeBuffer, 0) << (8 * rem);
    code = uint16_t((window >> bit_) & (limit_ - 1u));
    pos_ = (t >> 3) - rem;
    bit_ = t & 7;
    return true;
  }

  PictureStream& s_;
  uint8_t* screen_;
  const uint16_t clear_;
  const uint8_t initial_size_;
  uint8_t size_ = 0;
  uint16_t limit_ = 0;
  uint16_t next_free_ = 0;
  uint16_t previous_ = kNoCode;
  uint32_t pos_ = 0;  // byte position in CodeBuffer
  uint32_t bit_ = 0;  // bit offset 0..7
  Tables t_;
};

}  // namespace

void DecodeImage(PictureStream& s) {
  const uint8_t min_code_size = s.BlockBuffer[s.ReadPos++];
  HeapBuffer code_buffer(s.pc, kBlockBytes);
  if (!code_buffer) {
    s.ReadPos = s.BlockEnd;  // nothing decoded without the buffer
    return;
  }
  s.CodeBuffer = code_buffer.data();
  s.JoinSubBlocks();
  // Code sizes above 12 do not occur in GIF data; such a stream draws nothing.
  if (min_code_size <= 11) {
    auto decoder = std::make_unique<Decoder>(s, min_code_size, s.pc.machine.graphics.data());
    decoder->Run();
  }
  s.CodeBuffer = nullptr;
}

}  // namespace qv
