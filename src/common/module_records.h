// The in-memory records of a loaded tracker module, shared by the module and sample
// loaders (which build them) and the sound kit (which plays them in place).
#pragma once
#include <array>
#include <cstdint>
#include <cstring>

namespace qv {

inline uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
inline void PutLe16(uint8_t* p, uint16_t v) {
  p[0] = v & 0xFF;
  p[1] = v >> 8;
}
inline void PutLe32(uint8_t* p, uint32_t v) {
  p[0] = v & 0xFF;
  p[1] = (v >> 8) & 0xFF;
  p[2] = (v >> 16) & 0xFF;
  p[3] = v >> 24;
}

// Song header: 192 bytes, as in the file.
struct SongHeader {
  static constexpr size_t kBytes = 192;
  std::array<uint8_t, kBytes> raw{};
  uint16_t order_count() const { return Le16(&raw[36]); }
  uint16_t channel_count() const { return Le16(&raw[42]); }
  uint8_t master_volume() const { return raw[45]; }
  uint8_t initial_speed() const { return raw[46]; }
  uint8_t initial_tempo() const { return raw[47]; }
  uint8_t panning(int ch) const { return raw[48 + ch]; }  // ch 0..15
  uint8_t order(int i) const { return raw[64 + i]; }      // i 0..127
};

// Sample header: the 64 bytes of the file record, plus what memory adds to it.
struct SampleHeader {
  static constexpr size_t kBytes = 64;
  enum Flags : uint16_t { kLoop = 1, kSigned = 2, kDelta = 4 };

  std::array<uint8_t, kBytes> raw{};
  // The data reference: the sample's bytes in system memory, or null for none.
  uint8_t* data = nullptr;
  // A kit that keeps its own copy may set this instead of (or besides) data; nonzero
  // means the record refers to kit memory. Only the kit interprets it.
  uint32_t kit_ref = 0;
  // The system-memory block this record holds, released by length(); null when the
  // record holds none (no data, or the kit took its own copy).
  uint8_t* system_block = nullptr;

  bool has_data() const { return data != nullptr || kit_ref != 0; }
  uint16_t flags() const { return Le16(&raw[13]); }
  uint8_t volume() const { return raw[15]; }
  uint32_t length() const { return Le32(&raw[16]); }
  uint32_t loop_start() const { return Le32(&raw[20]); }
  uint32_t loop_end() const { return Le32(&raw[24]); }
  uint16_t rate() const { return Le16(&raw[32]); }
  uint16_t period() const { return Le16(&raw[34]); }
  void set_flags(uint16_t v) { PutLe16(&raw[13], v); }
  void set_volume(uint8_t v) { raw[15] = v; }
  void set_length(uint32_t v) { PutLe32(&raw[16], v); }
  void set_loop(uint32_t start, uint32_t end) {
    PutLe32(&raw[20], start);
    PutLe32(&raw[24], end);
  }
  void set_rate(uint16_t v) { PutLe16(&raw[32], v); }
  void set_period(uint16_t v) { PutLe16(&raw[34], v); }
};

// A loaded module. Pattern blocks are the file's PATT content: a 16-bit length L that
// counts itself, then L - 2 bytes of pattern data.
struct Module {
  static constexpr int kSamples = 100;
  static constexpr int kPatterns = 128;
  SongHeader header;
  std::array<SampleHeader*, kSamples> samples{};  // samples[0] is sample number 1
  std::array<uint8_t*, kPatterns> patterns{};
};

}  // namespace qv
