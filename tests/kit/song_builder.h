// Songs built in code for the kit's tests and benchmarks: the same song as in-memory
// Module records (what the module loader would make) and as a four-or-more-channel MOD
// file image for other players; and a module file read back into records.
#pragma once
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/module_records.h"

namespace qv::kit_test {

// Holds a song as plain cells, samples and an order list, and turns that one description into two
// forms: records in memory through BuiltModule and a MOD byte image through BuildMod. A test fills
// the song first, adding patterns and then setting cells with At, because both builders copy what
// they need and keep no link to it. ParseDsmf fills the same kind of records from the chunks of a
// DSMF file. BuiltModule and LoadedDsmf give their Module raw pointers into storage they own, so
// the holder must outlive every use of its Module.
struct Cell {
  int note = 0;     // 1..96, 0 none
  int sample = 0;   // 1..100, 0 none
  int volume = -1;  // 0..64, -1 none
  int cmd = -1;     // effect command, -1 none
  int param = 0;
};

struct SampleSpec {
  std::vector<int8_t> data;  // signed
  bool loop = false;
  uint32_t loop_start = 0, loop_end = 0;
  int volume = 64;
  uint16_t rate = 8363;
};

struct SongSpec {
  int channels = 4;
  int speed = 6;
  int tempo = 125;
  uint8_t master = 255;
  std::vector<uint8_t> orders{0};
  std::vector<std::vector<Cell>> patterns;  // each 64 * channels cells, row-major
  std::vector<SampleSpec> samples;
  std::array<uint8_t, 16> pan{0, 128, 128, 0, 0, 128, 128, 0, 0, 128, 128, 0, 0, 128, 128, 0};

  // The size comes from channels at the time of the call, so set channels before the first
  // pattern; a later change makes At and the builders index with the wrong stride. A later call
  // may move the patterns and leave the returned reference dangling.
  std::vector<Cell>& AddPattern() {
    patterns.emplace_back(64 * channels);
    return patterns.back();
  }
  Cell& At(int pattern, int row, int ch) { return patterns[pattern][row * channels + ch]; }
};

inline std::vector<int8_t> SquareWave(size_t length, int period, int amp = 100) {
  std::vector<int8_t> d(length);
  // With period 40, samples 0..19 are amp and 20..39 are -amp. An odd period gives the extra
  // sample to the low part, and period 0 would divide by zero.
  for (size_t i = 0; i < length; ++i)
    d[i] = static_cast<int8_t>((i % period) < static_cast<size_t>(period / 2) ? amp : -amp);
  return d;
}
inline std::vector<int8_t> SineWave(size_t length, int period, int amp = 100) {
  std::vector<int8_t> d(length);
  for (size_t i = 0; i < length; ++i)
    d[i] = static_cast<int8_t>(std::lround(amp * std::sin(2 * 3.14159265358979 * static_cast<double>(i) / period)));
  return d;
}

// The song as Module records. The builder owns everything the Module refers to.
class BuiltModule {
 public:
  // unsigned_data: store sample bytes unsigned (flag clear), as many files do.
  explicit BuiltModule(const SongSpec& s, bool unsigned_data = false) {
    auto& h = module.header.raw;
    PutLe16(&h[36], static_cast<uint16_t>(s.orders.size()));
    PutLe16(&h[42], static_cast<uint16_t>(s.channels));
    h[45] = s.master;
    h[46] = static_cast<uint8_t>(s.speed);
    h[47] = static_cast<uint8_t>(s.tempo);
    for (int c = 0; c < 16; ++c) h[48 + c] = s.pan[c];
    for (size_t i = 0; i < s.orders.size() && i < 128; ++i) h[64 + i] = s.orders[i];
    for (size_t i = 0; i < s.samples.size(); ++i) {
      const SampleSpec& in = s.samples[i];
      auto rec = std::make_unique<SampleHeader>();
      // When data grows, its inner vectors are moved but keep their heap buffers, so the pointers
      // handed to the records hold as long as no inner vector is resized.
      data.emplace_back(in.data.size());
      auto& bytes = data.back();
      // Flipping the top bit turns signed into unsigned: -128 becomes 0, 0 becomes 128 and 127
      // becomes 255.
      for (size_t k = 0; k < in.data.size(); ++k)
        bytes[k] = static_cast<uint8_t>(in.data[k]) ^ (unsigned_data ? 0x80 : 0);
      rec->set_flags(
          static_cast<uint16_t>((in.loop ? SampleHeader::kLoop : 0) | (unsigned_data ? 0 : SampleHeader::kSigned)));
      rec->set_volume(static_cast<uint8_t>(in.volume));
      rec->set_length(static_cast<uint32_t>(in.data.size()));
      rec->set_loop(in.loop_start, in.loop_end);
      rec->set_rate(in.rate);
      // Rate 8363 gives period 428 exactly. The rate must not be 0, and below 55 the quotient no
      // longer fits 16 bits.
      rec->set_period(static_cast<uint16_t>(3579364 / in.rate));
      rec->data = bytes.data();
      rec->system_block = bytes.data();
      module.samples[i] = rec.get();
      records.push_back(std::move(rec));
    }
    for (size_t p = 0; p < s.patterns.size(); ++p) {
      // The first two bytes are kept free for the packed length, which is known only after the
      // last row and counts these two bytes as well.
      std::vector<uint8_t> b{0, 0};
      for (int r = 0; r < 64; ++r) {
        for (int c = 0; c < s.channels; ++c) {
          const Cell& e = s.patterns[p][r * s.channels + c];
          // The low four bits hold the channel and the high four tell which fields follow. Note
          // 49, sample 1, command 15 with parameter 2 on channel 0 packs as D0 31 01 0F 02. A
          // channel above 15 would spill into the flags.
          uint8_t head = static_cast<uint8_t>(c);
          if (e.note) head |= 0x80;
          if (e.sample) head |= 0x40;
          if (e.volume >= 0) head |= 0x20;
          if (e.cmd >= 0) head |= 0x10;
          // An empty cell writes nothing; on channel 0 its head would be 0, the same byte that
          // ends a row.
          if ((head & 0xF0) == 0) continue;
          b.push_back(head);
          if (e.note) b.push_back(static_cast<uint8_t>(e.note));
          if (e.sample) b.push_back(static_cast<uint8_t>(e.sample));
          if (e.volume >= 0) b.push_back(static_cast<uint8_t>(e.volume));
          if (e.cmd >= 0) {
            b.push_back(static_cast<uint8_t>(e.cmd));
            b.push_back(static_cast<uint8_t>(e.param));
          }
        }
        // Empty rows get their end byte too, so a pattern without any cells is 2 + 64 = 66 bytes
        // long.
        b.push_back(0);
      }
      PutLe16(b.data(), static_cast<uint16_t>(b.size()));
      patterns.push_back(std::move(b));
      module.patterns[p] = patterns.back().data();
    }
  }
  // A copied Module would still point into the buffers of the object it was copied from.
  BuiltModule(const BuiltModule&) = delete;
  BuiltModule& operator=(const BuiltModule&) = delete;

  SampleHeader* sample(int i) { return records[i].get(); }
  size_t sample_count() const { return records.size(); }

  Module module;
  std::vector<std::unique_ptr<SampleHeader>> records;
  std::vector<std::vector<uint8_t>> data;
  std::vector<std::vector<uint8_t>> patterns;
};

// ProTracker periods of notes 37..72 (its three octaves, finetune 0).
inline int ModPeriod(int note) {
  static const int kPt[36] = {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, 428, 404, 381, 360, 339, 320,
                              302, 285, 269, 254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};
  // A note outside the table gives period 0, which a MOD cell reads as no note; BuildMod still
  // writes the cell's sample and effect.
  return (note >= 37 && note <= 72) ? kPt[note - 37] : 0;
}

// The song as a MOD file (samples at 8363 Hz, notes 37..72, no volume column: a cell
// with a volume and no effect becomes Cxx). Speed and tempo other than 6/125 must be set
// by the song's own Fxx effects.
inline std::vector<uint8_t> BuildMod(const SongSpec& s) {
  std::vector<uint8_t> f(20, 0);
  std::memcpy(f.data(), "kit test", 8);
  // The format has a fixed place for 31 sample records, so unused ones are written as zeros to
  // keep the later offsets right.
  for (int i = 0; i < 31; ++i) {
    uint8_t rec[30] = {};
    if (i < static_cast<int>(s.samples.size())) {
      const SampleSpec& in = s.samples[i];
      // MOD stores lengths in 16-bit words, high byte first: 4000 bytes are 2000 words, written 07
      // D0.
      const uint32_t words = static_cast<uint32_t>(in.data.size() / 2);
      rec[22] = static_cast<uint8_t>(words >> 8);
      rec[23] = static_cast<uint8_t>(words);
      rec[25] = static_cast<uint8_t>(in.volume);
      // An unlooped sample is marked by start 0 and a loop length of one word.
      uint32_t ls = in.loop ? in.loop_start / 2 : 0, ll = in.loop ? (in.loop_end - in.loop_start) / 2 : 1;
      rec[26] = static_cast<uint8_t>(ls >> 8);
      rec[27] = static_cast<uint8_t>(ls);
      rec[28] = static_cast<uint8_t>(ll >> 8);
      rec[29] = static_cast<uint8_t>(ll);
    }
    f.insert(f.end(), rec, rec + 30);
  }
  f.push_back(static_cast<uint8_t>(s.orders.size()));
  f.push_back(127);
  for (int i = 0; i < 128; ++i) f.push_back(i < static_cast<int>(s.orders.size()) ? s.orders[i] : 0);
  // The tag must be four characters: 6 channels give 6CHN and 12 give 12CH.
  std::string tag = s.channels == 4
                        ? "M.K."
                        : (s.channels < 10 ? std::to_string(s.channels) + "CHN" : std::to_string(s.channels) + "CH");
  f.insert(f.end(), tag.begin(), tag.end());
  // A MOD holds no pattern count; readers take the highest number in the order table. The last
  // pattern must therefore appear in the orders, or its cells would be read as sample data.
  for (const auto& pat : s.patterns) {
    for (int r = 0; r < 64; ++r)
      for (int c = 0; c < s.channels; ++c) {
        const Cell& e = pat[r * s.channels + c];
        const int period = e.note ? ModPeriod(e.note) : 0;
        int cmd = e.cmd, param = e.param;
        // When a cell has both a volume and an effect, the effect wins and the volume is not
        // written.
        if (cmd < 0 && e.volume >= 0) {
          cmd = 12;
          param = e.volume;
        }
        if (cmd < 0) {
          cmd = 0;
          param = 0;
        }
        // The sample number is split around the 12-bit period: sample 18, period 428, command 12
        // and parameter 40 become 11 AC 2C 28.
        f.push_back(static_cast<uint8_t>((e.sample & 0xF0) | (period >> 8)));
        f.push_back(static_cast<uint8_t>(period & 0xFF));
        f.push_back(static_cast<uint8_t>(((e.sample & 15) << 4) | (cmd & 15)));
        f.push_back(static_cast<uint8_t>(param));
      }
  }
  // An odd last byte is left out to agree with the word count in the record; otherwise every
  // following sample would start one byte late.
  for (const auto& smp : s.samples)
    for (size_t k = 0; k + 1 < smp.data.size() + 1 && k < (smp.data.size() & ~size_t{1}); ++k)
      f.push_back(static_cast<uint8_t>(smp.data[k]));
  return f;
}

// A module file's records, read the way the module loader reads them.
struct LoadedDsmf {
  Module module;
  std::vector<std::unique_ptr<SampleHeader>> samples;
  std::vector<std::vector<uint8_t>> blocks;
};

// Expects a fresh out, since slots are filled from 0. On failure, the records read so far stay in
// it.
inline bool ParseDsmf(const std::vector<uint8_t>& f, LoadedDsmf* out) {
  if (f.size() < 12 || std::memcmp(f.data(), "RIFF", 4) != 0 || std::memcmp(&f[8], "DSMF", 4) != 0) return false;
  size_t at = 12;
  int ns = 0, np = 0;
  while (at + 8 <= f.size()) {
    const uint32_t len = Le32(&f[at + 4]);
    const uint8_t* c = &f[at + 8];
    if (at + 8 + len > f.size()) return false;
    if (std::memcmp(&f[at], "SONG", 4) == 0) {
      // A longer chunk is cut to the header's size, and a shorter one leaves the remaining header
      // bytes as they were.
      std::memcpy(out->module.header.raw.data(), c, std::min<size_t>(len, SongHeader::kBytes));
    } else if (std::memcmp(&f[at], "INST", 4) == 0 && ns < Module::kSamples) {
      auto h = std::make_unique<SampleHeader>();
      std::memcpy(h->raw.data(), c, SampleHeader::kBytes);
      if (h->length() > 0) {
        out->blocks.emplace_back(c + 64, c + 64 + h->length());
        h->data = out->blocks.back().data();
      }
      // Empty samples take a slot too, so sample numbers follow the order of the chunks.
      out->module.samples[ns++] = h.get();
      out->samples.push_back(std::move(h));
    } else if (std::memcmp(&f[at], "PATT", 4) == 0 && np < Module::kPatterns) {
      out->blocks.emplace_back(c, c + len);
      out->module.patterns[np++] = out->blocks.back().data();
    }
    // The next chunk starts directly behind this one, with no pad byte after an odd length.
    // Unknown chunks are stepped over here as well.
    at += 8 + len;
  }
  return true;
}

}  // namespace qv::kit_test
