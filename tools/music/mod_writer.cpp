#include "mod_writer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>

#include "common/module_effects.h"

namespace qv::music {
namespace {

constexpr int kRows = 64;
constexpr int kModSamples = 31;
// ProTracker's three octaves, C-1 (period 856) to B-3 (113): players hold MOD notes to
// them, whatever the channel count.
constexpr int kLowestNote = 37;
constexpr int kHighestNote = 72;
constexpr double kC2Hz = 3546894.6 / 428;  // what C-2 at finetune 0 plays a sample at (PAL)

struct ModCell {
  int note = 0;  // our counting, 0 none
  int sample = 0;
  int volume = -1;
  int cmd = -1, param = 0;
};
using ModPattern = std::array<std::array<ModCell, 32>, kRows>;

// The pattern block as the player reads it: rows of events, each row ended by 0.
ModPattern DecodePattern(const uint8_t* block, int channels) {
  ModPattern p{};
  if (block == nullptr) return p;
  const uint32_t len = Le16(block);
  const uint8_t* d = block + 2;
  const uint32_t n = len > 2 ? len - 2 : 0;
  uint32_t at = 0;
  for (int row = 0; row < kRows && at < n; ++row) {
    while (at < n) {
      const uint8_t head = d[at++];
      if (head == 0) break;
      ModCell c;
      auto next = [&]() -> int { return at < n ? d[at++] : 0; };
      if (head & 0x80) c.note = next();
      if (head & 0x40) c.sample = next();
      if (head & 0x20) c.volume = std::min(next(), 64);
      if (head & 0x10) {
        c.cmd = next();
        c.param = next();
      }
      const int ch = head & 15;
      if (ch < channels) p[row][ch] = c;
    }
  }
  return p;
}

void PutBe16(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  out[at] = static_cast<uint8_t>(v >> 8);
  out[at + 1] = static_cast<uint8_t>(v);
}

// How a DSMF sample becomes a MOD sample.
struct SampleMap {
  int transpose = 0;  // semitones added to every note
  int finetune = 0;   // -8..7
  int octave = 0;     // +1: data doubled (played an octave higher), -1: halved
  std::vector<int8_t> data;
  uint32_t loop_start = 0, loop_end = 0;
  bool loop = false;
};

}  // namespace

int ModPeriod(int note, int finetune) {
  // ProTracker's periods: 856 * 2^(-(semitones from C-1 + finetune/8) / 12), rounded.
  const double semis = (note - 37) + finetune / 8.0;
  return static_cast<int>(std::lround(856.0 * std::pow(2.0, -semis / 12.0)));
}

ModWriteResult WriteProTrackerMod(const Module& m) {
  ModWriteResult r;
  const SongHeader& h = m.header;
  const int channels = h.channel_count();
  if (channels < 1 || channels > 32) {
    r.error = "a MOD holds 1 to 32 channels, not " + std::to_string(channels);
    return r;
  }

  // The order list without the entries the player skips; jumps follow the new places.
  std::vector<int> orders;
  std::array<int, 128> order_at{};
  const int order_count = std::min<int>(h.order_count(), 128);
  for (int i = 0; i < order_count; ++i) {
    order_at[i] = static_cast<int>(orders.size());
    if (h.order(i) < 128) orders.push_back(h.order(i));
  }
  for (int i = order_count; i < 128; ++i) order_at[i] = static_cast<int>(orders.size());
  if (orders.empty()) {
    r.error = "the order list names no pattern";
    return r;
  }
  const int pattern_count = *std::max_element(orders.begin(), orders.end()) + 1;
  std::vector<ModPattern> patterns;
  patterns.reserve(static_cast<size_t>(pattern_count));
  for (int p = 0; p < pattern_count; ++p) patterns.push_back(DecodePattern(m.patterns[p], channels));

  // Sample numbers stay as they are, so at most 31 may be used.
  int last_sample = 0;
  for (int s = 0; s < Module::kSamples; ++s)
    if (m.samples[s] != nullptr && m.samples[s]->length() > 0) last_sample = s + 1;
  for (const auto& p : patterns)
    for (const auto& row : p)
      for (int c = 0; c < channels; ++c) last_sample = std::max(last_sample, row[c].sample);
  if (last_sample > kModSamples) {
    r.error = "sample " + std::to_string(last_sample) + " is used, and a MOD holds 31";
    return r;
  }

  // The notes each sample plays, in playing order (a note without a sample plays the
  // channel's last one).
  std::array<int, 32> lowest{}, highest{};
  std::array<std::pair<int, int>, 32> highest_at{};  // pattern and row of each sample's highest note
  lowest.fill(1000);
  highest.fill(-1000);
  {
    std::array<int, 32> current{};
    std::vector<bool> seen(patterns.size());
    for (int p : orders) {
      if (seen[p]) continue;
      seen[p] = true;
      for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < channels; ++c) {
          const ModCell& cell = patterns[p][r][c];
          if (cell.sample) current[c] = cell.sample;
          if (cell.note && current[c]) {
            lowest[current[c]] = std::min(lowest[current[c]], cell.note);
            if (cell.note > highest[current[c]]) highest_at[current[c]] = {p, r};
            highest[current[c]] = std::max(highest[current[c]], cell.note);
          }
        }
    }
  }

  std::array<SampleMap, 32> maps{};
  for (int s = 1; s <= last_sample; ++s) {
    const SampleHeader* sh = m.samples[s - 1];
    SampleMap& map = maps[s];
    if (sh == nullptr || sh->length() == 0) continue;
    if (sh->data == nullptr) {
      r.error = "sample " + std::to_string(s) + " has no data in memory";
      return r;
    }
    const uint32_t len = sh->length();
    map.data.assign(reinterpret_cast<const int8_t*>(sh->data), reinterpret_cast<const int8_t*>(sh->data) + len);
    if (!(sh->flags() & SampleHeader::kSigned))
      for (auto& b : map.data) b = static_cast<int8_t>(static_cast<uint8_t>(b) ^ 0x80);
    map.loop = (sh->flags() & SampleHeader::kLoop) && sh->loop_end() > sh->loop_start();
    map.loop_start = map.loop ? std::min(sh->loop_start(), len) : 0;
    map.loop_end = map.loop ? std::min(sh->loop_end(), len) : 0;
    const double rate = sh->rate() ? sh->rate() : 8363;
    const int eighths = static_cast<int>(std::lround(96.0 * std::log2(rate / kC2Hz)));
    map.transpose = static_cast<int>(std::lround(eighths / 8.0));
    map.finetune = eighths - 8 * map.transpose;
    if (lowest[s] > highest[s]) continue;
    // Too low: the data doubled plays an octave higher at the same period.
    while (lowest[s] + map.transpose < kLowestNote && highest[s] + map.transpose + 12 <= kHighestNote &&
           map.data.size() * 2 <= 131070) {
      std::vector<int8_t> twice;
      for (int8_t b : map.data) twice.insert(twice.end(), 2, b);
      map.data.swap(twice);
      map.loop_start *= 2;
      map.loop_end *= 2;
      map.transpose += 12;
      map.octave += 1;
    }
    // Too high: every second byte plays an octave lower at the same period.
    while (highest[s] + map.transpose > kHighestNote && lowest[s] + map.transpose - 12 >= kLowestNote) {
      std::vector<int8_t> half;
      for (size_t k = 0; k + 1 < map.data.size(); k += 2) half.push_back(map.data[k]);
      map.data.swap(half);
      map.loop_start /= 2;
      map.loop_end /= 2;
      map.transpose -= 12;
      map.octave -= 1;
    }
    if (map.data.size() > 131070) {
      r.error = "sample " + std::to_string(s) + " is longer than a MOD sample can be";
      return r;
    }
    if (map.octave < 0) {
      // Every second byte dropped, once per octave: what sounded above half the rate the
      // data are then played at is gone.
      const SampleHeader* named = sh;
      const bool full = named->raw[36] != 0;
      std::string name;
      for (int i = 0; i < (full ? 28 : 12) && named->raw[(full ? 36 : 0) + i]; ++i)
        name += static_cast<char>(named->raw[(full ? 36 : 0) + i]);
      r.notes.push_back("sample " + std::to_string(s) + (name.empty() ? "" : " \"" + name + "\"") + " sounds above " +
                        "ProTracker's three octaves (up to pattern " + std::to_string(highest_at[s].first) + ", row " +
                        std::to_string(highest_at[s].second) + "): its data are halved " +
                        (map.octave == -1 ? "once" : std::to_string(-map.octave) + " times") +
                        " to play lower, and what sounded in their upper half is lost");
    }
  }

  // The first order starts at the song's speed and tempo: effects on its first row, in a
  // pattern of its own when the pattern is played again.
  if (h.initial_speed() != 6 || h.initial_tempo() != 125) {
    int first = orders[0];
    if (std::count(orders.begin(), orders.end(), first) > 1 && patterns.size() < 128) {
      patterns.push_back(patterns[first]);
      first = orders[0] = static_cast<int>(patterns.size()) - 1;
    }
    std::vector<std::pair<int, int>> wanted;
    if (h.initial_speed() != 6 && h.initial_speed() > 0 && h.initial_speed() < 32)
      wanted.emplace_back(fx::kSpeedTempo, h.initial_speed());
    if (h.initial_tempo() != 125 && h.initial_tempo() >= 32) wanted.emplace_back(fx::kSpeedTempo, h.initial_tempo());
    auto& row0 = patterns[first][0];
    for (auto [cmd, param] : wanted) {
      bool placed = false;
      for (int c = 0; c < channels && !placed; ++c) {
        // Row 0 may set speed or tempo itself; the song's own setting then stands.
        if (row0[c].cmd == fx::kSpeedTempo && (row0[c].param < 32) == (param < 32)) placed = true;
      }
      for (int c = 0; c < channels && !placed; ++c) {
        ModCell& cell = row0[c];
        if (cell.cmd < 0 || (cell.cmd == fx::kArpeggio && cell.param == 0)) {
          if (cell.volume >= 0) continue;  // keep the slot for the volume column
          cell.cmd = cmd;
          cell.param = param;
          placed = true;
        }
      }
      if (!placed) ++r.speed_tempo_lost;
    }
  }

  // The channels' panning, which MOD players otherwise set left and right in turns: set
  // in each channel's own cells of the first order, at the first free one up to its first
  // note.
  {
    auto& first = patterns[orders[0]];
    for (int c = 0; c < channels && c < 16; ++c) {
      const int pan = h.panning(c) > 128 ? 64 : h.panning(c);
      bool placed = false;
      for (int r = 0; r < kRows && !placed; ++r) {
        ModCell& cell = first[r][c];
        if (cell.cmd == fx::kSetPanning) break;  // the song sets it itself
        if (cell.cmd < 0 || (cell.cmd == fx::kArpeggio && cell.param == 0)) {
          cell.cmd = fx::kSetPanning;
          cell.param = pan;  // scaled to 00..FF below
          placed = true;
        } else if (cell.note) {
          break;
        }
      }
      if (!placed && first[0][c].cmd != fx::kSetPanning)
        r.notes.push_back("channel " + std::to_string(c + 1) + "'s panning (" + std::to_string(pan) +
                          " of 128) has no place: its cells hold effects up to its first note");
    }
  }

  // A volume beside an effect: the volume a sample starts at does the job, so such cells
  // name a copy of their sample (same data) that starts at their volume.
  std::array<int, 32> volume_of{};  // each MOD sample's starting volume
  std::array<int, 32> source_of{};  // the DSMF sample each MOD sample is made from
  for (int s = 1; s <= last_sample; ++s) {
    source_of[s] = s;
    volume_of[s] = m.samples[s - 1] ? std::min<int>(m.samples[s - 1]->volume(), 64) : 0;
  }
  int sample_slots = last_sample;
  std::map<std::pair<int, int>, int> variants;
  auto variant = [&](int s, int volume) -> int {
    auto it = variants.find({s, volume});
    if (it != variants.end()) return it->second;
    if (sample_slots >= kModSamples) return 0;
    const int v = ++sample_slots;
    maps[v] = maps[source_of[s]];
    source_of[v] = source_of[s];
    volume_of[v] = volume;
    variants[{s, volume}] = v;
    return v;
  };

  std::array<int, 32> current{};  // the channel's sample, for the transpose of bare notes
  std::vector<bool> written(patterns.size());
  std::vector<std::vector<uint8_t>> pattern_bytes(patterns.size());
  auto encode = [&](int p) {
    std::vector<uint8_t> bytes(static_cast<size_t>(kRows) * channels * 4, 0);
    for (int row = 0; row < kRows; ++row)
      for (int c = 0; c < channels; ++c) {
        ModCell cell = patterns[p][row][c];
        if (cell.sample) current[c] = cell.sample;
        int cmd = cell.cmd, param = cell.param;
        const bool no_effect = cmd < 0 || (cmd == fx::kArpeggio && param == 0);
        if (cell.volume >= 0) {
          const bool repeats_default = cell.note && cell.sample && volume_of[cell.sample] == cell.volume;
          if (repeats_default || cmd == fx::kSetVolume) {
          } else if (no_effect) {
            cmd = fx::kSetVolume, param = cell.volume;
          } else if (int v = current[c] ? variant(current[c], cell.volume) : 0) {
            cell.sample = v;
          } else {
            ++r.lost_volumes;
          }
        }
        int period = 0;
        if (cell.note >= 1 && cell.note <= 96) {
          const SampleMap& map = maps[cell.sample ? cell.sample : current[c]];
          int note = cell.note + map.transpose;
          if (note < kLowestNote || note > kHighestNote) {
            ++r.clamped_notes;
            note = std::clamp(note, kLowestNote, kHighestNote);
          }
          period = ModPeriod(note, 0);
        }
        if (cmd == fx::kSetPanning) param = std::min(255, param * 2);
        // A sample taken up or down an octave plays at periods half or twice ours:
        // slides and vibrato, which count in periods, and offsets, which count in sample
        // bytes, are scaled to match (held within what the parameter can say).
        const int octave = maps[cell.sample ? cell.sample : current[c]].octave;
        if (octave != 0) {
          auto scale = [&](int v, int limit) {
            return std::clamp(octave > 0 ? v >> octave : v << -octave, v ? 1 : 0, limit);
          };
          if (cmd == fx::kPortaUp || cmd == fx::kPortaDown || cmd == fx::kTonePorta) param = scale(param, 255);
          if (cmd == fx::kVibrato) param = (param & 0xF0) | scale(param & 15, 15);
          if (cmd == fx::kExtended && ((param >> 4) == fx::kFinePortaUp || (param >> 4) == fx::kFinePortaDown))
            param = (param & 0xF0) | scale(param & 15, 15);
          if (cmd == fx::kSampleOffset) param = octave > 0 ? std::min(255, param << octave) : param >> -octave;
        }
        if (cmd == fx::kPositionJump && param < 128) param = order_at[param];
        if (cmd == fx::kSpeedTempo && param == 0) cmd = -1;  // does nothing here; would end the song in a MOD
        if (cmd < 0 || cmd > fx::kSpeedTempo) cmd = fx::kArpeggio, param = 0;
        uint8_t* e = &bytes[(static_cast<size_t>(row) * channels + c) * 4];
        e[0] = static_cast<uint8_t>((cell.sample & 0xF0) | ((period >> 8) & 0x0F));
        e[1] = static_cast<uint8_t>(period);
        e[2] = static_cast<uint8_t>(((cell.sample & 0x0F) << 4) | cmd);
        e[3] = static_cast<uint8_t>(param);
      }
    pattern_bytes[p] = std::move(bytes);
  };
  // Patterns in playing order first, so that bare notes know their channel's sample.
  for (int p : orders)
    if (!written[p]) written[p] = true, encode(p);
  for (size_t p = 0; p < patterns.size(); ++p)
    if (!written[p]) encode(static_cast<int>(p));

  std::vector<uint8_t> out(1084, 0);
  std::memcpy(out.data(), h.raw.data(), 20);  // the title's first 20 bytes
  for (int i = 0; i < 20; ++i)
    if (out[i] != 0 && (out[i] < 32 || out[i] > 126)) out[i] = ' ';
  for (int s = 1; s <= kModSamples; ++s) {
    const size_t at = 20 + (s - 1) * 30;
    const SampleHeader* sh = source_of[s] ? m.samples[source_of[s] - 1] : nullptr;
    const SampleMap& map = maps[s];
    if (sh != nullptr) {
      // The full name is at byte 36 of the sample header, the short one at 0.
      const bool full = sh->raw[36] != 0;
      const uint8_t* name = full ? &sh->raw[36] : &sh->raw[0];
      for (int i = 0; i < 22 && i < (full ? 28 : 12) && name[i]; ++i)
        out[at + i] = (name[i] >= 32 && name[i] < 127) ? name[i] : ' ';
    }
    const uint32_t words = static_cast<uint32_t>((map.data.size() + 1) / 2);
    PutBe16(out, at + 22, words);
    out[at + 24] = static_cast<uint8_t>(map.finetune & 15);
    out[at + 25] = static_cast<uint8_t>(volume_of[s]);
    if (map.loop && map.loop_end > map.loop_start + 1) {
      const uint32_t ls = map.loop_start / 2, le = (map.loop_end + 1) / 2;
      PutBe16(out, at + 26, ls);
      PutBe16(out, at + 28, std::max<uint32_t>(le - ls, 1));
    } else {
      PutBe16(out, at + 26, 0);
      PutBe16(out, at + 28, 1);
    }
  }
  out[950] = static_cast<uint8_t>(orders.size());
  out[951] = 127;
  for (size_t i = 0; i < orders.size(); ++i) out[952 + i] = static_cast<uint8_t>(orders[i]);
  std::string tag;
  if (channels == 4)
    tag = patterns.size() > 64 ? "M!K!" : "M.K.";
  else if (channels < 10)
    tag = std::to_string(channels) + "CHN";
  else
    tag = std::to_string(channels) + "CH";
  std::memcpy(&out[1080], tag.data(), 4);
  for (const auto& bytes : pattern_bytes) out.insert(out.end(), bytes.begin(), bytes.end());
  for (int s = 1; s <= kModSamples; ++s) {
    const SampleMap& map = maps[s];
    out.insert(out.end(), reinterpret_cast<const uint8_t*>(map.data.data()),
               reinterpret_cast<const uint8_t*>(map.data.data()) + map.data.size());
    if (map.data.size() % 2) out.push_back(0);
  }
  r.bytes = std::move(out);
  return r;
}

}  // namespace qv::music
