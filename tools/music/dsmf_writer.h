// Song model of the music tools and the writer of RIFF "DSMF" module files.
//
// Both the song compiler (mksong) and the MOD importer fill a `Song`; `BuildDsmf`
// lays it out as the module loader reads it: "RIFF", length, "DSMF", then a "SONG"
// chunk (the 192-byte song header), one "INST" chunk per sample (64-byte sample
// header + data) and one "PATT" chunk per pattern (16-bit length counting itself +
// packed rows). Foreign byte streams (the pictures) can be embedded at exact file
// offsets inside "PICT" chunks, which the loader skips; "PAD " chunks fill the gaps.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qv::music {

constexpr int kRows = 64;
constexpr int kMaxChannels = 16;
constexpr int kMaxSamples = 100;
constexpr int kMaxPatterns = 128;
constexpr int kMaxOrders = 128;
// The largest module file: its song header, 100 samples of 65,535 bytes and 128 patterns of
// 65,535 bytes fit in 14,950,416 bytes; embedded data must end within this many.
constexpr uint32_t kMaxModuleBytes = 16u << 20;

// One cell of a pattern: what a channel gets in one row.
struct Cell {
  uint8_t note = 0;     // 1..96, 0 none
  uint8_t sample = 0;   // 1..100, 0 none
  int16_t volume = -1;  // 0..64, -1 none
  int16_t effect = -1;  // command 0..15, -1 none
  uint8_t param = 0;
  bool empty() const { return note == 0 && sample == 0 && volume < 0 && effect < 0; }
};

struct Pattern {
  std::array<std::array<Cell, kMaxChannels>, kRows> rows{};
};

struct Instrument {
  std::string name;
  std::vector<int8_t> data;  // signed 8-bit mono
  bool loop = false;
  uint32_t loop_start = 0;
  uint32_t loop_end = 0;  // exclusive
  uint8_t volume = 64;
  uint16_t rate = 8363;  // note 49 plays the data at this rate
};

struct Song {
  std::string title;
  uint8_t speed = 6;
  uint8_t tempo = 125;
  uint8_t master_volume = 64;
  int channels = 4;
  std::array<uint8_t, kMaxChannels> panning{};  // 0 left, 64 centre, 128 right
  std::vector<uint8_t> orders;
  std::vector<Instrument> instruments;  // instruments[0] is sample 1
  std::vector<Pattern> patterns;
  Song() { panning.fill(64); }
};

// Bytes to place at an exact offset of the written file.
struct Embed {
  std::vector<uint8_t> bytes;
  uint32_t offset = 0;
};

// The packed pattern data of 64 rows (without the length word).
std::vector<uint8_t> EncodePatternData(const Pattern& pattern, int channels);

// The 192-byte song header of a song.
std::array<uint8_t, 192> EncodeSongHeader(const Song& song);

// The 64-byte sample header of an instrument (signed data, rate and period set).
std::array<uint8_t, 64> EncodeSampleHeader(const Instrument& inst);

// Writes the whole module file into `out`. Returns an empty string on success, else
// what is wrong (limits exceeded, an embed that cannot be placed).
std::string BuildDsmf(const Song& song, const std::vector<Embed>& embeds, std::vector<uint8_t>* out);

}  // namespace qv::music
