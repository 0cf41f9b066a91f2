#include "mod_import.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qv::music {

// Pitch mapping.
//
// A MOD note at Amiga period p sounds at 7093789.2 / (2 p) Hz (PAL clock); period 428
// is ProTracker's C-2 and plays the sample at 3546894.6 / 428 = 8287 Hz. Our player
// plays note n at period P(n) * 8363 / rate (3579364 Hz clock), where P(49) = 428, so
// note 49 plays the sample at exactly `rate` Hz. We therefore map period 428 to note
// 49 and give every sample rate = 8287 * 2^(finetune / 96) (finetune -8..7 in eighths
// of a semitone). Other periods map to the nearest semitone:
//   n = 49 + round(12 * log2(428 / p)),
// so ProTracker's C-1 (856) is note 37, C-2 (428) note 49 and B-3 (113) note 72; the
// extended octaves (1712 .. 57) land on 25 .. 84. Our period scale is within 1 % of the
// Amiga's (3579364 / 3546894.6), so the slide parameters of effects 1, 2 and 3 carry over
// unchanged.
uint8_t NoteFromAmigaPeriod(int period) {
  if (period <= 0) return 0;
  int n = 49 + static_cast<int>(std::lround(12.0 * std::log2(428.0 / period)));
  return static_cast<uint8_t>(std::clamp(n, 1, 96));
}

namespace {

uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

std::string Trim(const uint8_t* p, size_t n) {
  std::string s;
  for (size_t i = 0; i < n && p[i]; ++i) s += (p[i] >= 32 && p[i] < 127) ? static_cast<char>(p[i]) : ' ';
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

std::string ModToSong(const std::vector<uint8_t>& mod, Song* song) {
  constexpr size_t kHeader = 1084;
  if (mod.size() < kHeader) return "file too short for a 31-sample MOD";
  const uint8_t* m = mod.data();
  char tag[5] = {};
  std::memcpy(tag, m + 1080, 4);
  int channels = 0;
  bool flt8 = false;
  if (!std::strcmp(tag, "M.K.") || !std::strcmp(tag, "M!K!") || !std::strcmp(tag, "4CHN") || !std::strcmp(tag, "FLT4"))
    channels = 4;
  else if (!std::strcmp(tag, "6CHN"))
    channels = 6;
  else if (!std::strcmp(tag, "8CHN"))
    channels = 8;
  else if (!std::strcmp(tag, "FLT8")) {
    channels = 8;
    flt8 = true;
  } else {
    return std::string("unknown MOD signature \"") + Trim(m + 1080, 4) + "\"";
  }

  Song s;
  s.title = Trim(m, 20);
  s.channels = channels;
  s.speed = 6;
  s.tempo = 125;
  s.master_volume = channels > 4 ? 48 : 64;
  // Amiga panning L R R L per group of four, softened to 32 / 96 so that headphones
  // do not get fully separated voices.
  for (int ch = 0; ch < kMaxChannels; ++ch) s.panning[ch] = (ch % 4 == 0 || ch % 4 == 3) ? 32 : 96;

  int song_length = m[950];
  if (song_length < 1 || song_length > 128) return "song length out of range";
  // FLT8 stores each 8-channel pattern as two consecutive 4-channel patterns (channels
  // 0-3, then 4-7) and the order list names the first of the pair (an even number).
  int max_pattern = 0;
  for (int i = 0; i < 128; ++i) {
    int p = m[952 + i];
    if (flt8) p /= 2;
    if (p > 127) return "pattern number out of range";
    if (i < song_length) s.orders.push_back(static_cast<uint8_t>(p));
    max_pattern = std::max(max_pattern, p);
  }
  int patterns = max_pattern + 1;
  size_t pattern_bytes = static_cast<size_t>(64) * channels * 4;
  size_t sample_at = kHeader + patterns * pattern_bytes;
  if (mod.size() < sample_at) return "file ends inside the pattern data";

  for (int p = 0; p < patterns; ++p) {
    Pattern pat;
    const uint8_t* base = m + kHeader + p * pattern_bytes;
    for (int row = 0; row < kRows; ++row) {
      for (int ch = 0; ch < channels; ++ch) {
        const uint8_t* e;
        if (flt8)
          e = base + (ch / 4) * (64 * 16) + row * 16 + (ch % 4) * 4;
        else
          e = base + (row * channels + ch) * 4;
        int sample = (e[0] & 0xF0) | (e[2] >> 4);
        int period = ((e[0] & 0x0F) << 8) | e[1];
        int effect = e[2] & 0x0F;
        int param = e[3];
        Cell& c = pat.rows[row][ch];
        c.note = NoteFromAmigaPeriod(period);
        c.sample = static_cast<uint8_t>(sample <= 31 ? sample : 0);
        if (effect == 0 && param == 0) continue;                  // no effect
        if (effect == 8) param = std::min(128, (param + 1) / 2);  // 00..FF onto 0..128
        c.effect = static_cast<int16_t>(effect);
        c.param = static_cast<uint8_t>(param);
      }
    }
    s.patterns.push_back(pat);
  }

  // The samples follow the patterns, in header order.
  size_t at = sample_at;
  int last_used = 0;
  for (int i = 0; i < 31; ++i) {
    const uint8_t* h = m + 20 + i * 30;
    Instrument inst;
    inst.name = Trim(h, 22);
    uint32_t len = Be16(h + 22) * 2u;
    int finetune = h[24] & 0x0F;
    if (finetune > 7) finetune -= 16;
    inst.volume = static_cast<uint8_t>(std::min<int>(h[25], 64));
    uint32_t loop_start = Be16(h + 26) * 2u;
    uint32_t loop_len = Be16(h + 28) * 2u;
    double rate = 8287.0 * std::pow(2.0, finetune / 96.0);
    size_t avail = at < mod.size() ? mod.size() - at : 0;
    uint32_t take = static_cast<uint32_t>(std::min<size_t>(len, avail));  // truncated files keep what is there
    std::vector<int8_t> data(take);
    if (take) std::memcpy(data.data(), m + at, take);
    at += len;
    bool loop = loop_len > 2 && loop_start < take;
    uint32_t loop_end = std::min<uint32_t>(loop_start + loop_len, take);
    // Our loader reads a sample in one piece of at most 65535 bytes: longer samples
    // (MOD allows 128 KiB) are halved, at half the rate, which keeps their pitch.
    while (data.size() > 0xFFFF) {
      std::vector<int8_t> half(data.size() / 2);
      for (size_t k = 0; k < half.size(); ++k) half[k] = static_cast<int8_t>((data[2 * k] + data[2 * k + 1]) / 2);
      data.swap(half);
      rate /= 2;
      loop_start /= 2;
      loop_end /= 2;
    }
    inst.data = std::move(data);
    inst.rate = static_cast<uint16_t>(std::lround(rate));
    inst.loop = loop && loop_end > loop_start;
    inst.loop_start = inst.loop ? loop_start : 0;
    inst.loop_end = inst.loop ? loop_end : 0;
    if (!inst.data.empty()) last_used = i + 1;
    s.instruments.push_back(std::move(inst));
  }
  // Keep sample numbers: drop only the empty samples after the last one with data,
  // unless a pattern names them.
  for (const Pattern& p : s.patterns)
    for (const auto& row : p.rows)
      for (int ch = 0; ch < channels; ++ch) last_used = std::max<int>(last_used, row[ch].sample);
  s.instruments.resize(last_used);
  *song = std::move(s);
  return {};
}

ModImportResult ImportMod(const std::vector<uint8_t>& mod) {
  ModImportResult r;
  Song song;
  r.error = ModToSong(mod, &song);
  if (!r.ok()) return r;
  r.error = BuildDsmf(song, {}, &r.dsmf);
  if (!r.ok()) r.dsmf.clear();
  return r;
}

}  // namespace qv::music
