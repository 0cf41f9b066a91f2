#include "picture/lzw_decoder.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>

#include "picture/picture_stream.h"
#include "platform/pc.h"

namespace qv {

namespace {

constexpr uint16_t kNoCode = 0xFFFF;
constexpr uint16_t kSlots = 4096;
constexpr uint8_t kMaxCodeSize = 12;
constexpr size_t kStackBytes = 1024;
constexpr uint32_t kWindowBytes = 65536;  // the output position wraps at the window's end
// The window's bytes are kept, as they were, in steps of kAheadStep before the output
// reaches them, in a ring of kAheadBytes that reaches back past the longest string.
constexpr uint32_t kAheadStep = 256;
constexpr uint32_t kAheadBytes = 2048;
static_assert(kAheadBytes >= kStackBytes + 8 + kAheadStep);

// The dictionary, the decode stack and the window's bytes ahead of the output: about
// 55 KB that live for one image.
//
// Every string the dictionary holds has been drawn once already: the string of a slot is
// the string of the code before it followed by the first pixel of the code after it, so
// it stands in the window where that earlier code was drawn. The decoder keeps that place
// and the string's length for each slot and copies the string from there, eight bytes at
// a time. The up to seven bytes that a copy writes past its string are drawn over by the
// next string; those past the last one are put back as they were, from the window's bytes
// that the decoder keeps just before the output reaches them.
//
// A code that the data should not hold (above the next free slot, or the next free slot
// with no string before it), a string longer than the stack, or a string that would reach
// the window's end hands the rest of the image to the stack decoder, which follows the
// prefix chains and draws exactly what they say from then on, the output position
// wrapping at the window's end.
struct Tables {
  std::array<const uint8_t*, kSlots> source;  // where the slot's string stands
  std::array<uint16_t, kSlots> length;        // 0 for the clear and the end code
  std::array<uint16_t, kSlots> prefix;
  std::array<uint8_t, kSlots> suffix;  // filled only for the stack decoder
  std::array<uint8_t, kStackBytes> stack;
  std::array<uint8_t, kAheadBytes> ahead;  // window bytes up to ahead_end, as they were
};

// Each root's pixel, with room for an eight-byte read from any of them.
struct Roots {
  std::array<uint8_t, 256 + 8> pixel{};
  constexpr Roots() {
    for (size_t i = 0; i < pixel.size(); ++i) pixel[i] = uint8_t(i);
  }
};
constexpr Roots kRoots;

// Four bytes of CodeBuffer from `pos`, least significant first. Bytes behind the
// 32,768-byte buffer read as zero; bytes between CodeEnd and the buffer's end are never
// part of an accepted code.
static_assert(std::endian::native == std::endian::little, "codes are read four bytes at a time");
inline uint32_t Window(const uint8_t* buffer, uint32_t pos) {
  if (pos + 4 <= kBlockBytes) {
    uint32_t w;
    std::memcpy(&w, buffer + pos, 4);
    return w;
  }
  uint32_t w = 0;
  for (uint32_t i = 0; i < 4 && pos + i < kBlockBytes; ++i) w |= uint32_t(buffer[pos + i]) << (8 * i);
  return w;
}

// Copies the n bytes at `from`, which all lie before `to`, in steps of eight bytes: up to
// seven bytes behind to + n get whatever followed them.
inline void CopyString(uint8_t* to, const uint8_t* from, uint32_t n) {
  uint64_t w;
  std::memcpy(&w, from, 8);
  std::memcpy(to, &w, 8);
  for (uint32_t i = 8; i < n; i += 8) {
    std::memcpy(&w, from + i, 8);
    std::memcpy(to + i, &w, 8);
  }
}

class Decoder {
 public:
  Decoder(PictureStream& s, uint8_t min_code_size, uint8_t* screen)
      : s_(s), screen_(screen), clear_(uint16_t(1u << min_code_size)), initial_size_(uint8_t(min_code_size + 1)) {
    for (uint16_t c = 0; c < clear_; ++c) {
      t_.source[c] = &kRoots.pixel[c & 0xFF];
      t_.length[c] = 1;
    }
    t_.length[clear_] = t_.length[clear_ + 1] = 0;
  }

  void Run() {
    Reset();
    uint8_t* const screen = screen_;
    const uint16_t end = uint16_t(clear_ + 1);
    // The code reader's and the dictionary's state, kept here while the loop runs.
    const uint8_t* buffer = s_.CodeBuffer;
    uint32_t code_end = s_.CodeEnd, pos = 0, bit = 0;
    uint16_t next_free = next_free_, limit = limit_, previous = kNoCode;
    uint8_t size = size_;
    uint32_t out = 0;          // where the next string goes
    uint32_t last_start = 0;   // where the previous code's string stands
    uint32_t last_length = 0;  // its length (0: no string drawn yet)
    uint32_t ahead_end = 0;    // the window's bytes are kept up to here
    auto save = [&] {
      pos_ = pos, bit_ = bit, size_ = size, limit_ = limit, next_free_ = next_free, previous_ = previous;
    };
    auto put_back_tail = [&] {
      for (uint32_t i = out; i < out + 8 && i < ahead_end; ++i) screen[i] = t_.ahead[i % kAheadBytes];
    };
    for (;;) {
      uint16_t code;
      const uint32_t t = bit + size;
      if (pos + (t >> 3) < code_end) [[likely]] {
        code = uint16_t((Window(buffer, pos) >> bit) & (limit - 1u));
        pos += t >> 3;
        bit = t & 7;
      } else {
        save();
        const bool more = Next(code);
        pos = pos_, bit = bit_, code_end = s_.CodeEnd;
        if (!more) return put_back_tail();
      }
      const uint8_t* from;
      uint32_t n;
      if (code < next_free) [[likely]] {
        n = t_.length[code];
        if (n == 0) [[unlikely]] {
          if (code == end) return put_back_tail();
          Reset();
          size = size_, limit = limit_, next_free = next_free_, previous = kNoCode;
          continue;
        }
        from = t_.source[code];
      } else if (code == next_free && previous != kNoCode) {
        // The previous string followed by its own first pixel.
        n = last_length + 1;
        from = nullptr;
      } else {
        put_back_tail();
        save();
        return Slow(code, out, last_start, last_length);
      }
      if (n > kStackBytes || out + n + 8 > kWindowBytes) [[unlikely]] {
        put_back_tail();
        save();
        return Slow(code, out, last_start, last_length);
      }
      while (out + n + 8 > ahead_end) {
        std::memcpy(&t_.ahead[ahead_end % kAheadBytes], screen + ahead_end, kAheadStep);
        ahead_end += kAheadStep;
      }
      // The slot after the previous code: its string and the first pixel of this one,
      // which lands right behind it.
      if (previous != kNoCode && next_free < kSlots) [[likely]] {
        t_.source[next_free] = screen + last_start;
        t_.length[next_free] = uint16_t(last_length + 1);
        t_.prefix[next_free] = previous;
        ++next_free;
        if (next_free >= limit && size < kMaxCodeSize) {
          ++size;
          limit = uint16_t(limit << 1);
        }
      }
      if (from) {
        CopyString(screen + out, from, n);
      } else {
        CopyString(screen + out, screen + last_start, last_length);
        screen[out + last_length] = screen[last_start];
      }
      last_start = out;
      last_length = n;
      out += n;
      previous = code;
    }
  }

 private:
  void Reset() {
    size_ = initial_size_;
    limit_ = uint16_t(1u << size_);
    next_free_ = uint16_t(clear_ + 2);
    previous_ = kNoCode;
  }

  // The rest of the image from `code` on, by the prefix chains. The window holds every
  // slot's string so far, so each slot's last pixel is read from there.
  void Slow(uint16_t code, uint32_t out_pos, uint32_t last_start, uint32_t last_length) {
    for (uint32_t slot = uint32_t(clear_) + 2; slot < next_free_; ++slot)
      t_.suffix[slot] = t_.source[slot][t_.length[slot] - 1];
    // The first pixel of the last string drawn (0 before any), kept across clear codes.
    uint8_t first = last_length ? screen_[last_start] : 0;
    uint16_t out = uint16_t(out_pos);  // 16-bit from here: wraps from 65,535 to 0
    const uint16_t end = uint16_t(clear_ + 1);
    do {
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
    } while (Next(code));
  }

  // Takes the next code; false when the data are exhausted.
  bool Next(uint16_t& code) {
    const uint32_t t = bit_ + size_;
    if (pos_ + (t >> 3) < s_.CodeEnd) [[likely]] {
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
    // Not value-initialised: the tables are filled before they are read.
    std::unique_ptr<Decoder> decoder(new Decoder(s, min_code_size, s.pc.machine.graphics.data()));
    decoder->Run();
  }
  s.CodeBuffer = nullptr;
}

}  // namespace qv
