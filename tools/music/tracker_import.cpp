#include "tracker_import.h"

#include <xmp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <tuple>

#include "card_memory.h"
#include "common/module_effects.h"
#include "common/module_records.h"
#include "mod_import.h"

namespace qv::music {
namespace {

// libxmp's effect numbers (its own numbering, shared by all the formats it reads).
enum XmpEffect : uint8_t {
  kXArpeggio = 0x00,
  kXPortaUp = 0x01,
  kXPortaDown = 0x02,
  kXTonePorta = 0x03,
  kXVibrato = 0x04,
  kXToneVolSlide = 0x05,
  kXVibVolSlide = 0x06,
  kXTremolo = 0x07,
  kXSetPan = 0x08,
  kXOffset = 0x09,
  kXVolSlide = 0x0a,
  kXJump = 0x0b,
  kXVolSet = 0x0c,
  kXBreak = 0x0d,
  kXExtended = 0x0e,
  kXSpeed = 0x0f,
  kXGlobalVol = 0x10,
  kXGlobalVolSlide = 0x11,
  kXKeyOff = 0x14,
  kXEnvPos = 0x15,
  kXPanSlide = 0x19,
  kXMultiRetrig = 0x1b,
  kXTremor = 0x1d,
  kXExtraFinePorta = 0x21,
  kXChannelVol = 0x80,
  kXChannelVolSlide = 0x81,
  kXChannelVolFineSlide = 0x82,
  kXInstrumentControl = 0x83,
  kXFilterCutoff = 0x84,
  kXFilterResonance = 0x85,
  kXItTempo = 0x87,
  kXRowDelay = 0x88,
  kXItPanSlide = 0x89,
  kXPanbrello = 0x8a,
  kXPanbrelloWave = 0x8b,
  kXHighOffset = 0x8c,
  kXSurround = 0x8d,
  kXItBreak = 0x8e,
  kXVolSlideUp = 0xa0,
  kXVolSlideDown = 0xa1,
  kXS3mSpeed = 0xa3,
  kXVolSlide2 = 0xa4,
  kXFinetune = 0xa6,
  kXS3mTempo = 0xab,
  kXFineVibrato = 0xac,
  kXS3mArpeggio = 0xb4,
  kXPanSlideNoMemory = 0xb5,
  kXVolColSlideUp = 0xc0,
  kXVolColSlideDown = 0xc1,
  kXVolColFineUp = 0xc2,
  kXVolColFineDown = 0xc3,
};

enum class Family { kMod, kS3m, kXm, kIt, kOther };

Family FamilyOf(const std::vector<uint8_t>& b) {
  if (b.size() >= 48 && std::memcmp(&b[44], "SCRM", 4) == 0) return Family::kS3m;
  if (b.size() >= 17 && std::memcmp(b.data(), "Extended Module:", 16) == 0) return Family::kXm;
  if (b.size() >= 4 && std::memcmp(b.data(), "IMPM", 4) == 0) return Family::kIt;
  if (b.size() >= 1084) return Family::kMod;  // or one of the many other kinds: played as ProTracker plays
  return Family::kOther;
}

// Slides counted in sixty-fourths of a semitone (FastTracker 2's and Impulse Tracker's
// linear frequency mode) rather than in Amiga periods.
bool LinearSlides(const std::vector<uint8_t>& b, Family f) {
  if (f == Family::kXm) return b.size() > 74 && (b[74] & 1);
  if (f == Family::kIt) return b.size() > 0x2c && (b[0x2c] & 8);
  return false;
}

// The highest rate the kit plays a sample at (its shortest period, 28), with room for a
// vibrato or slide above the note.
constexpr double kHighestHz = 3579364.0 / 28 / 1.06;

uint16_t Rate16(double hz) { return static_cast<uint16_t>(std::clamp<long>(std::lround(hz), 1, 65535)); }

// The period (in the player's units, before its sixteenths) of our note n at a rate.
double OurPeriod(int note, double rate) { return 428.0 * std::pow(2.0, (49 - note) / 12.0) * 8363.0 / rate; }

class Losses {
 public:
  void Add(const std::string& what, int pattern, int row, int n = 1) {
    auto it = index_.find(what);
    if (it == index_.end()) {
      index_[what] = list_.size();
      list_.push_back({what, n, pattern, row});
    } else {
      list_[it->second].count += n;
    }
  }
  std::vector<ImportLoss> take() { return std::move(list_); }

 private:
  std::map<std::string, size_t> index_;
  std::vector<ImportLoss> list_;
};

// A sample as the song plays it: which of the module's samples, at which finetune, with
// which of its volumes baked in, an octave up or down.
struct SampleKey {
  int sid = -1;
  int fin = 0;
  int scale = 64;  // sample and instrument global volume, 0..64
  int octave = 0;
  int thinned = 0;  // times the data are halved at least, for notes above what the kit plays
  int tuning = -1;  // the semitone (0..11) of the notes a copy is tuned for; -1 all
  auto operator<=>(const SampleKey&) const = default;  // NOLINT(modernize-use-nullptr): the analyser misreads it
};

double EnvelopeValue(const xmp_envelope& e, int tick);

struct ConvertedSample {
  std::vector<int8_t> data;
  bool loop = false;
  uint32_t loop_start = 0, loop_end = 0;
  int halvings = 0;  // times the data were halved to fit 65,535 bytes
};

struct Channel {
  int ins = -1;        // libxmp instrument index last named
  int xmp_note = 61;   // last note (libxmp's counting, from 1)
  int sample = 0;      // our sample number last named (0: none)
  SampleKey key;       // what it plays
  int note = 49;       // our last note
  double rate = 8363;  // of its sample
  int halvings = 0;
  int volume = 64;  // as far as known
  int pan = 64;
  // Effect memory of the source tracker.
  uint8_t mem_volume = 0, mem_porta = 0, mem_up = 0, mem_down = 0, mem_tone = 0, mem_arpeggio = 0, mem_retrig = 0;
  uint8_t mem_fine_up = 0, mem_fine_down = 0, mem_xfine_up = 0, mem_xfine_down = 0, mem_fine_vol_up = 0,
          mem_fine_vol_down = 0, mem_volcol = 0;
  // What our player remembers, so that merged effects can use it.
  int our_tone_speed = 0;
  bool keyed_off = false;
  // What scales the note's volume in the source: channel volume, the instrument's volume
  // envelope and its fade-out after a key-off. While any of them is not at full, the
  // volume the player should have is written at every row where it changes.
  int channel_volume = 64;
  const xmp_envelope* envelope = nullptr;
  int envelope_tick = 0;
  bool released = false;
  int fade = 65536, fadeout = 0;
  bool scaled = false;
  int written_volume = -1;
  int nna = XMP_INST_NNA_CUT;       // what the sounding note does when the next one starts
  int voice = -1;                   // the kit channel that plays the channel's notes now
  int ticks_left = -1;              // until its sample ends (-1: it loops, or is not known)
  bool following_envelope = false;  // this row's volume slide follows the envelope
};

// A kit channel. Each source channel has one; when a note's instrument lets it sound on
// under the next note (an Impulse Tracker new note action), the next note goes to a free
// kit channel and this one goes on in the background, its volume written row by row from
// its envelope and fade-out until it is silent.
struct Voice {
  int foreground = -1;  // the source channel whose notes it plays now, -1: none
  bool background = false;
  int volume = 0, channel_volume = 64;
  const xmp_envelope* envelope = nullptr;
  int envelope_tick = 0;
  bool released = false, fading = false;
  int fade = 65536, fadeout = 0;
  int written_volume = -1;
  int Level(double global = 1.0) const {
    double f = volume * channel_volume / 64.0 * global * fade / 65536.0;
    if (envelope) f *= EnvelopeValue(*envelope, envelope_tick) / 64.0;
    return std::clamp<int>(static_cast<int>(std::lround(f)), 0, 64);
  }
};

// The envelope's value (0..64) at a tick.
double EnvelopeValue(const xmp_envelope& e, int tick) {
  const int n = std::clamp(e.npt, 1, XMP_MAX_ENV_POINTS);
  if (tick <= e.data[0]) return e.data[1];
  for (int i = 1; i < n; ++i) {
    const int x0 = e.data[2 * (i - 1)], x1 = e.data[2 * i];
    if (tick <= x1) {
      const double y0 = e.data[2 * (i - 1) + 1], y1 = e.data[2 * i + 1];
      return x1 > x0 ? y0 + (y1 - y0) * (tick - x0) / (x1 - x0) : y1;
    }
  }
  return e.data[2 * (n - 1) + 1];
}

// One tick on: held at the sustain point (or in the sustain loop) until released, round
// the loop while it has one.
void EnvelopeStep(const xmp_envelope& e, int& tick, bool released) {
  const int n = std::clamp(e.npt, 1, XMP_MAX_ENV_POINTS);
  auto x = [&](int i) { return e.data[2 * std::clamp(i, 0, n - 1)]; };
  ++tick;
  if (!released && (e.flg & XMP_ENVELOPE_SUS)) {
    if (e.flg & XMP_ENVELOPE_SLOOP) {
      if (tick > x(e.sue)) tick = x(e.sus);
    } else if (tick > x(e.sus)) {
      tick = x(e.sus);
    }
    return;
  }
  if ((e.flg & XMP_ENVELOPE_LOOP) && tick > x(e.lpe)) tick = x(e.lps);
  if (tick > x(n - 1)) tick = x(n - 1) + 1;
}

// The level (0..64) of a note `ticks` on: its volume through channel volume, envelope
// and fade-out.
int LevelAfter(const xmp_envelope* envelope, int tick, bool released, int fade, int fadeout, int volume,
               double channel_volume, int ticks) {
  for (int t = 0; t < ticks; ++t) {
    if (envelope) EnvelopeStep(*envelope, tick, released);
    fade = std::max(0, fade - fadeout);
  }
  double f = volume * channel_volume / 64.0 * fade / 65536.0;
  if (envelope) f *= EnvelopeValue(*envelope, tick) / 64.0;
  return std::clamp<int>(static_cast<int>(std::lround(f)), 0, 64);
}

struct Fx {
  int cmd = -1;
  int param = 0;
  bool global = false;  // may stand on any channel of the row
  bool none() const { return cmd < 0; }
};

class Importer {
 public:
  Importer(const std::vector<uint8_t>& bytes, const std::string& name, const TrackerImportOptions& options,
           bool tune_semitones = false)
      : bytes_(bytes), name_(name), options_(options), tune_semitones_(tune_semitones) {}
  TrackerImport Run();

 private:
  // Effects
  Fx ConvertEffect(uint8_t t, uint8_t p, Channel& ch, int* volume, int pat, int row);
  uint8_t SlideParam(int units, const Channel& ch, bool fine_units_quarter = false) const;
  uint8_t VolumeSlideParam(uint8_t p, Channel& ch, Fx* fine);
  // Samples
  int SampleFor(const SampleKey& key, int pat, int row);
  const ConvertedSample& Converted(int sid, int scale, int min_halvings = 0);
  void Lose(const std::string& what, int pat, int row) { losses_.Add(what, pat, row); }
  double RefRate() const { return family_ == Family::kMod ? 8287.0 : 8363.0; }

  const std::vector<uint8_t>& bytes_;
  std::string name_;
  TrackerImportOptions options_;
  bool tune_semitones_ = false;  // a copy of each sample for each semitone it plays
  Family family_ = Family::kOther;
  bool linear_ = false;
  const xmp_module* m_ = nullptr;
  int vol_base_ = 64;
  Losses losses_;
  Song song_;
  std::map<SampleKey, int> sample_of_;
  std::map<std::tuple<int, int, int>, ConvertedSample> converted_;
  int silence_ = 0;  // our sample number that plays nothing
};

uint8_t Importer::SlideParam(int units, const Channel& ch, bool quarter) const {
  if (units <= 0) return 0;
  double v;
  if (linear_) {
    // Sixteenths of a semitone (quarter: sixty-fourths) at the channel's pitch.
    const double semis = units / (quarter ? 64.0 : 16.0);
    v = OurPeriod(ch.note, ch.rate) * (1.0 - std::pow(2.0, -semis / 12.0));
  } else {
    v = (quarter ? units / 4.0 : units) * std::pow(2.0, ch.halvings);
  }
  return static_cast<uint8_t>(std::clamp<long>(std::lround(v), 1, 255));
}

// A volume slide parameter with the source's memory and fine variants (S3M and IT write
// DxF and DFx for fine slides): the player's Axy, or a fine slide in `fine`.
uint8_t Importer::VolumeSlideParam(uint8_t p, Channel& ch, Fx* fine) {
  const bool memory = family_ != Family::kMod;
  if (p == 0 && memory) p = ch.mem_volume;
  if (p != 0) ch.mem_volume = p;
  const int hi = p >> 4, lo = p & 15;
  if (family_ == Family::kS3m || family_ == Family::kIt) {
    if (lo == 0xF && hi != 0) {
      *fine = {fx::kExtended, fx::ExtendedParam(fx::kFineVolumeUp, hi), false};
      return 0;
    }
    if (hi == 0xF && lo != 0) {
      *fine = {fx::kExtended, fx::ExtendedParam(fx::kFineVolumeDown, lo), false};
      return 0;
    }
    if (hi && lo) return static_cast<uint8_t>(lo);  // both: Scream Tracker slides down
  }
  return p;
}

Fx Importer::ConvertEffect(uint8_t t, uint8_t p, Channel& ch, int* volume, int pat, int row) {
  const bool memory = family_ != Family::kMod;
  const int hi = p >> 4, lo = p & 15;
  auto ext = [](fx::Extended e, int x) { return Fx{fx::kExtended, fx::ExtendedParam(e, std::clamp(x, 0, 15)), false}; };
  switch (t) {
    case kXArpeggio:
      if (p == 0) return {};
      return {fx::kArpeggio, p, false};
    case kXS3mArpeggio:
      if (p == 0) p = ch.mem_arpeggio;
      ch.mem_arpeggio = p;
      if (p == 0) return {};
      return {fx::kArpeggio, p, false};
    case kXPortaUp:
    case kXPortaDown: {
      const bool up = t == kXPortaUp;
      if (family_ == Family::kS3m || family_ == Family::kIt) {
        if (p == 0) p = ch.mem_porta;
        ch.mem_porta = p;
        if (family_ == Family::kIt && !(bytes_.size() > 0x2c && (bytes_[0x2c] & 0x20))) ch.mem_tone = p;
      } else if (memory) {
        uint8_t& mem = up ? ch.mem_up : ch.mem_down;
        if (p == 0) p = mem;
        mem = p;
      }
      if (p == 0) return {};
      if ((family_ == Family::kS3m || family_ == Family::kIt) && p >= 0xE0) {
        const bool extra = p < 0xF0;
        const int x = p & 15;
        const int v = SlideParam(x, ch, extra);
        if (v == 0) return {};
        return ext(up ? fx::kFinePortaUp : fx::kFinePortaDown, std::min(v, 15));
      }
      return {up ? fx::kPortaUp : fx::kPortaDown, SlideParam(p, ch), false};
    }
    case kXExtraFinePorta: {
      const bool up = hi == 1;
      if (hi != 1 && hi != 2) return {};
      uint8_t& mem = up ? ch.mem_xfine_up : ch.mem_xfine_down;
      int x = lo ? lo : mem;
      mem = static_cast<uint8_t>(x);
      const int v = x ? SlideParam(x, ch, true) : 0;
      if (v == 0) return {};
      return ext(up ? fx::kFinePortaUp : fx::kFinePortaDown, std::min(v, 15));
    }
    case kXTonePorta: {
      if (p == 0) p = (family_ == Family::kMod) ? 0 : ch.mem_tone;
      if (p != 0) {
        ch.mem_tone = p;
        if (family_ == Family::kIt && !(bytes_.size() > 0x2c && (bytes_[0x2c] & 0x20))) ch.mem_porta = p;
      }
      const int speed = p ? SlideParam(p, ch) : 0;
      if (speed) ch.our_tone_speed = speed;
      return {fx::kTonePorta, speed, false};
    }
    case kXVibrato:
      return {fx::kVibrato, p, false};
    case kXFineVibrato:
      return {fx::kVibrato, (hi << 4) | (lo ? std::max(1, lo / 4) : 0), false};
    case kXTremolo:
      return {fx::kTremolo, p, false};
    case kXToneVolSlide:
    case kXVibVolSlide: {
      Fx fine;
      const uint8_t v = VolumeSlideParam(p, ch, &fine);
      if (!fine.none()) {
        Lose("fine volume slides beside a portamento or vibrato", pat, row);
        return {t == kXToneVolSlide ? fx::kTonePorta : fx::kVibrato, 0, false};
      }
      return {t == kXToneVolSlide ? fx::kTonePortaVolumeSlide : fx::kVibratoVolumeSlide, v, false};
    }
    case kXVolSlide:
    case kXVolSlide2: {
      if (t == kXVolSlide2 || (family_ == Family::kXm && p != 0) || family_ == Family::kMod) {
        if (t == kXVolSlide) {
          if (p == 0 && memory) p = ch.mem_volume;
          if (p) ch.mem_volume = p;
        }
        if (p == 0) return {};
        return {fx::kVolumeSlide, p, false};
      }
      Fx fine;
      const uint8_t v = VolumeSlideParam(p, ch, &fine);
      if (!fine.none()) return fine;
      if (v == 0) return {};
      return {fx::kVolumeSlide, v, false};
    }
    case kXVolSlideUp:
      return lo ? Fx{fx::kVolumeSlide, lo << 4, false} : Fx{};
    case kXVolSlideDown:
      return lo ? Fx{fx::kVolumeSlide, lo, false} : Fx{};
    case kXVolColSlideUp:
    case kXVolColSlideDown: {
      int x = p ? p : ch.mem_volcol;
      ch.mem_volcol = static_cast<uint8_t>(x);
      if (x == 0) return {};
      x = std::min(x, 15);
      return {fx::kVolumeSlide, t == kXVolColSlideUp ? x << 4 : x, false};
    }
    case kXVolColFineUp:
    case kXVolColFineDown:
      if (p == 0) return {};
      return ext(t == kXVolColFineUp ? fx::kFineVolumeUp : fx::kFineVolumeDown, std::min<int>(p, 15));
    case kXSetPan:
      ch.pan = (p + 1) / 2;
      return {fx::kSetPanning, (p + 1) / 2, false};
    case kXOffset:
      return {fx::kSampleOffset, p, false};
    case kXJump:
      return {fx::kPositionJump, p, true};
    case kXBreak:
      return {fx::kPatternBreak, hi * 10 + lo, true};  // the row; written out by the caller
    case kXItBreak:
      return {fx::kPatternBreak, p, true};
    case kXVolSet:
      *volume = std::min(64, p * 64 / vol_base_);
      return {};
    case kXSpeed:
      if (p == 0) return {};
      return {fx::kSpeedTempo, p, true};
    case kXS3mSpeed:
      if (p == 0) return {};
      if (p > 31) {
        Lose("speeds above 31 ticks a row (played at 31)", pat, row);
        p = 31;
      }
      return {fx::kSpeedTempo, p, true};
    case kXS3mTempo:
    case kXItTempo:
      if (p < 32) {
        Lose("tempo slides", pat, row);
        return {};
      }
      return {fx::kSpeedTempo, p, true};
    case kXExtended: {
      switch (hi) {
        case fx::kFinePortaUp:
        case fx::kFinePortaDown: {
          uint8_t& mem = hi == fx::kFinePortaUp ? ch.mem_fine_up : ch.mem_fine_down;
          int x = lo;
          if (x == 0 && family_ == Family::kXm) x = mem;
          mem = static_cast<uint8_t>(x);
          if (x == 0) return {};
          return ext(static_cast<fx::Extended>(hi), std::min<int>(SlideParam(x, ch), 15));
        }
        case fx::kFineVolumeUp:
        case fx::kFineVolumeDown: {
          uint8_t& mem = hi == fx::kFineVolumeUp ? ch.mem_fine_vol_up : ch.mem_fine_vol_down;
          int x = lo;
          if (x == 0 && family_ == Family::kXm) x = mem;
          mem = static_cast<uint8_t>(x);
          if (x == 0) return {};
          return ext(static_cast<fx::Extended>(hi), x);
        }
        case fx::kRetrigger: {
          int x = lo ? lo : (family_ == Family::kMod ? 0 : ch.mem_retrig & 15);
          if (lo) ch.mem_retrig = static_cast<uint8_t>(lo);
          if (x == 0) return {};
          return ext(fx::kRetrigger, x);
        }
        case fx::kInvertLoop:
          Lose("inverted loops (EFx)", pat, row);
          return {};
        case fx::kFinePanning:
          ch.pan = (lo * 128 + 7) / 15;
          return {fx::kExtended, p, false};
        case fx::kPatternDelay:
          return {fx::kExtended, p, true};
        default:
          return {fx::kExtended, p, false};
      }
    }
    case kXKeyOff:
      return ext(fx::kNoteCut, std::min<int>(p, 15));
    case kXMultiRetrig: {
      if (p == 0) p = ch.mem_retrig;
      ch.mem_retrig = p;
      if ((p & 15) == 0) return {};
      if (hi != 0 && hi != 8) Lose("volume changes of multi-retriggers", pat, row);
      return ext(fx::kRetrigger, lo);
    }
    case kXGlobalVol:
    case kXGlobalVolSlide:
      return {};  // every channel's volume follows it (the row loop)
    case kXChannelVol:
      ch.channel_volume = std::min<int>(p, 64);
      return {};
    case kXChannelVolSlide:
    case kXChannelVolFineSlide:
      Lose("channel volume slides (Nxy)", pat, row);
      return {};
    case kXTremor:
      Lose("tremor", pat, row);
      return {};
    case kXPanSlide:
    case kXItPanSlide:
    case kXPanSlideNoMemory:
      if (p) Lose("panning slides", pat, row);
      return {};
    case kXPanbrello:
    case kXPanbrelloWave:
      Lose("panbrello", pat, row);
      return {};
    case kXFilterCutoff:
    case kXFilterResonance:
      Lose("resonant filters", pat, row);
      return {};
    case kXInstrumentControl:
      Lose("instrument controls (S7x: new note actions, envelopes on and off)", pat, row);
      return {};
    case kXRowDelay:
      Lose("fine pattern delays (S6x)", pat, row);
      return {};
    case kXHighOffset:
      if (p) Lose("sample offsets beyond 64 KiB (SAx)", pat, row);
      return {};
    case kXSurround:
      Lose("surround (S9x)", pat, row);
      return {};
    case kXEnvPos:
      Lose("envelope positions (Lxx)", pat, row);
      return {};
    case kXFinetune:
      Lose("finetune changes", pat, row);
      return {};
    default: {
      char what[64];
      std::snprintf(what, sizeof what, "effects the player lacks (libxmp's %02Xh)", t);
      Lose(what, pat, row);
      return {};
    }
  }
}

// Sample data as 8-bit signed bytes, with the volume scale applied; 16-bit data dithered
// (triangular, from a fixed seed so that a build is repeatable); ping-pong loops unrolled
// into forward ones; over 65,535 bytes halved (each pair averaged) until it fits.
const ConvertedSample& Importer::Converted(int sid, int scale, int min_halvings) {
  auto found = converted_.find({sid, scale, min_halvings});
  if (found != converted_.end()) return found->second;
  const xmp_sample& xs = m_->xxs[sid];
  ConvertedSample out;
  const int len = xs.data != nullptr ? std::max(0, xs.len) : 0;  // a sample without data has none to read
  const bool wide = (xs.flg & XMP_SAMPLE_16BIT) != 0;
  std::vector<double> v(static_cast<size_t>(len));
  for (int i = 0; i < len; ++i) {
    if (wide) {
      int16_t s;
      std::memcpy(&s, xs.data + 2 * i, 2);
      v[i] = s / 256.0;
    } else {
      v[i] = static_cast<int8_t>(xs.data[i]);
    }
  }
  uint32_t ls = 0, le = 0;
  bool loop = false, bidi = false;
  if ((xs.flg & XMP_SAMPLE_SLOOP) && xs.lpe > xs.lps) {
    // A sustain loop holds the note until its key is released, which here cuts it.
    loop = true;
    bidi = (xs.flg & XMP_SAMPLE_SLOOP_BIDIR) != 0;
    ls = static_cast<uint32_t>(xs.lps), le = static_cast<uint32_t>(std::min(xs.lpe, len));
  }
  if ((xs.flg & XMP_SAMPLE_LOOP) && xs.lpe > xs.lps) {
    loop = true;
    bidi = (xs.flg & XMP_SAMPLE_LOOP_BIDIR) != 0;
    ls = static_cast<uint32_t>(xs.lps), le = static_cast<uint32_t>(std::min(xs.lpe, len));
  }
  if (loop && le > static_cast<uint32_t>(len)) le = static_cast<uint32_t>(len);
  if (loop && ls >= le) loop = false;
  if (loop) {
    v.resize(le);
    if (bidi && le - ls > 2) {
      for (uint32_t i = le - 2; i > ls; --i) v.push_back(v[i]);
      le = static_cast<uint32_t>(v.size());
    }
  }
  while (v.size() > 0xFFFF || out.halvings < min_halvings) {
    std::vector<double> half(v.size() / 2);
    for (size_t k = 0; k < half.size(); ++k) half[k] = (v[2 * k] + v[2 * k + 1]) / 2;
    v.swap(half);
    ls /= 2;
    le /= 2;
    ++out.halvings;
  }
  const double gain = scale / 64.0;
  uint32_t seed = 0x9E3779B9u ^ static_cast<uint32_t>(sid * 131 + scale);
  auto uniform = [&] {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) / 16777216.0;
  };
  out.data.resize(v.size());
  const bool dither = wide || scale != 64 || out.halvings > 0;
  for (size_t i = 0; i < v.size(); ++i) {
    double x = v[i] * gain;
    if (dither) x += uniform() - uniform();
    out.data[i] = static_cast<int8_t>(std::clamp<long>(std::lround(x), -128, 127));
  }
  out.loop = loop && le > ls;
  out.loop_start = out.loop ? ls : 0;
  out.loop_end = out.loop ? le : 0;
  return converted_[{sid, scale, min_halvings}] = std::move(out);
}

int Importer::SampleFor(const SampleKey& key, int pat, int row) {
  auto it = sample_of_.find(key);
  if (it != sample_of_.end()) return it->second;
  if (song_.instruments.size() >= kMaxSamples) {
    Lose("samples beyond the 100 a module holds (their notes are silent)", pat, row);
    return silence_;
  }
  const ConvertedSample& c = Converted(key.sid, key.scale, key.thinned);
  Instrument inst;
  inst.name = m_->xxs[key.sid].name;
  inst.data = c.data;
  inst.loop = c.loop;
  inst.loop_start = c.loop_start;
  inst.loop_end = c.loop_end;
  inst.volume = 64;  // the note's volume is written with each note
  inst.rate = Rate16(RefRate() * std::pow(2.0, key.fin / 1536.0 + key.octave - c.halvings));
  song_.instruments.push_back(std::move(inst));
  const int n = static_cast<int>(song_.instruments.size());
  sample_of_[key] = n;
  return n;
}

std::string Trimmed(const char* s, size_t n) {
  std::string t;
  for (size_t i = 0; i < n && s[i]; ++i) t += (s[i] >= 32 && s[i] < 127) ? s[i] : ' ';
  while (!t.empty() && t.back() == ' ') t.pop_back();
  size_t a = t.find_first_not_of(' ');
  return a == std::string::npos ? std::string() : t.substr(a);
}

struct XmpContext {
  xmp_context ctx = xmp_create_context();
  bool loaded = false;
  ~XmpContext() {
    if (loaded) xmp_release_module(ctx);
    xmp_free_context(ctx);
  }
};

TrackerImport Importer::Run() {
  TrackerImport r;
  XmpContext x;
  if (xmp_load_module_from_memory(x.ctx, const_cast<uint8_t*>(bytes_.data()), static_cast<long>(bytes_.size())) != 0) {
    Song probe;
    std::string why = ModToSong(bytes_, &probe);
    r.error = name_ + ": " + (why.empty() ? std::string("not a MOD libxmp can read") : why) +
              ", and no tracker module of another kind libxmp reads (S3M, XM, IT and others): found " +
              DescribeUnknownFile(bytes_);
    return r;
  }
  x.loaded = true;
  xmp_module_info info;
  xmp_get_module_info(x.ctx, &info);
  m_ = info.mod;
  vol_base_ = info.vol_base > 0 ? info.vol_base : 64;
  family_ = FamilyOf(bytes_);
  linear_ = LinearSlides(bytes_, family_);
  r.report.format = Trimmed(m_->type, XMP_NAME_SIZE);
  r.report.source_channels = m_->chn;
  song_.title = Trimmed(m_->name, XMP_NAME_SIZE);

  // The order list: libxmp's, up to an end mark; each pattern in pieces of 64 rows.
  struct Piece {
    int pattern, first_row, rows;
  };
  std::vector<int> pieces_of_pattern_start(static_cast<size_t>(m_->pat), -1);
  std::vector<Piece> pieces;
  std::vector<int> order_first;  // our first order of each libxmp order (-1: skipped)
  std::vector<int> xmp_orders;   // libxmp order index of each occurrence
  std::vector<uint8_t> orders;
  for (int o = 0; o < m_->len; ++o) {
    const int p = m_->xxo[o];
    order_first.push_back(static_cast<int>(orders.size()));
    if (p == 0xFF) break;
    if (p >= m_->pat || m_->xxp[p]->rows == 0) continue;
    if (pieces_of_pattern_start[p] < 0) {
      pieces_of_pattern_start[p] = static_cast<int>(pieces.size());
      for (int first = 0; first < m_->xxp[p]->rows; first += kRows)
        pieces.push_back({p, first, std::min(kRows, m_->xxp[p]->rows - first)});
    }
    const int n = (m_->xxp[p]->rows + kRows - 1) / kRows;
    for (int k = 0; k < n; ++k) orders.push_back(static_cast<uint8_t>(pieces_of_pattern_start[p] + k));
    xmp_orders.push_back(o);
  }
  while (order_first.size() < static_cast<size_t>(m_->len) + 1) order_first.push_back(static_cast<int>(orders.size()));
  if (pieces.size() > kMaxPatterns) {
    losses_.Add("patterns beyond the 128 a module holds (left out of the order list)", -1, -1,
                static_cast<int>(pieces.size() - kMaxPatterns));
    std::vector<uint8_t> kept;
    for (uint8_t o : orders)
      if (o < kMaxPatterns) kept.push_back(o);
    orders.swap(kept);
    pieces.resize(kMaxPatterns);
  }
  if (orders.size() > kMaxOrders) {
    losses_.Add("orders beyond the 128 a module holds", -1, -1, static_cast<int>(orders.size() - kMaxOrders));
    orders.resize(kMaxOrders);
  }
  if (orders.empty()) {
    r.error = name_ + ": the " + r.report.format + " has no pattern in its order list: nothing to play";
    return r;
  }

  // Channels: all of them when the kit mixes as many; else those with notes, the busiest.
  const int chn = std::min(m_->chn, XMP_MAX_CHANNELS);
  std::vector<int> notes_on(static_cast<size_t>(chn), 0), events_on(static_cast<size_t>(chn), 0);
  for (size_t p = 0; p < pieces_of_pattern_start.size(); ++p) {
    if (pieces_of_pattern_start[p] < 0) continue;
    const xmp_pattern* xp = m_->xxp[p];
    for (int c = 0; c < chn; ++c) {
      const xmp_track* t = m_->xxt[xp->index[c]];
      for (int row = 0; row < t->rows; ++row) {
        const xmp_event& e = t->event[row];
        if (e.note > 0 && e.note < XMP_KEY_OFF) ++notes_on[c];
        if (e.note || e.ins || e.vol || e.fxt || e.fxp || e.f2t || e.f2p) ++events_on[c];
      }
    }
  }
  // More channels with notes than the kit mixes: every note takes a kit channel of its
  // own while it sounds (the song's channels share the kit's 16 as their notes come and
  // go), and a note that finds all 16 sounding is dropped.
  std::vector<int> kept;
  bool shared = false;
  if (chn <= kMaxChannels) {
    for (int c = 0; c < chn; ++c) kept.push_back(c);
  } else {
    for (int c = 0; c < chn; ++c)
      if (events_on[c]) kept.push_back(c);
    if (kept.empty()) kept.push_back(0);
    shared = kept.size() > kMaxChannels;
    if (!shared) {
      // as many as the kit mixes: each keeps a channel of its own
    }
  }
  std::vector<int> slot_of(static_cast<size_t>(chn), -1);
  for (size_t k = 0; k < kept.size(); ++k) slot_of[kept[k]] = shared ? 0 : static_cast<int>(k);
  song_.channels = shared ? 0 : static_cast<int>(kept.size());

  // Speed, tempo, panning and the master volume.
  song_.speed = static_cast<uint8_t>(std::clamp(m_->spd, 1, 31));
  if (m_->spd > 31) r.report.adapted.push_back("initial speed " + std::to_string(m_->spd) + " played at 31");
  song_.tempo = static_cast<uint8_t>(std::clamp(m_->bpm, 32, 255));
  if (m_->bpm < 32 || m_->bpm > 255)
    r.report.adapted.push_back("initial tempo " + std::to_string(m_->bpm) + " played at " +
                               std::to_string(song_.tempo));
  int surround = 0;
  std::vector<uint8_t> source_pan(static_cast<size_t>(chn), 64);
  for (size_t k = 0; k < kept.size(); ++k) {
    const xmp_channel& xc = m_->xxc[kept[k]];
    int pan;
    if (family_ == Family::kMod) {
      pan = (kept[k] % 4 == 0 || kept[k] % 4 == 3) ? 32 : 96;  // Amiga L R R L, softened
    } else {
      pan = 64 + static_cast<int>(std::lround((std::clamp(xc.pan, 0, 255) - 128) * 0.7 / 2));
    }
    if (xc.flg & XMP_CHANNEL_SURROUND) {
      ++surround;
      pan = 64;
    }
    source_pan[kept[k]] = static_cast<uint8_t>(std::clamp(pan, 0, 128));
    if (!shared) song_.panning[k] = source_pan[kept[k]];
  }
  if (surround) losses_.Add("surround channels (played centred)", -1, -1, surround);
  const int global_max = family_ == Family::kIt ? 128 : 64;
  const double global = std::clamp(m_->gvl, 0, global_max) / static_cast<double>(global_max);
  // The master volume amplifies (64 is unity): these songs' samples and volumes are mixed
  // for more channels than a MOD's and come out quieter, so they get twice a MOD's level,
  // which still leaves their peaks below full scale.
  const int headroom = song_.channels <= 8 ? 96 : 64;
  song_.master_volume = static_cast<uint8_t>(std::clamp<long>(std::lround(headroom * global), 1, 255));

  // An empty sample: notes that name nothing play it and fall silent.
  {
    Instrument none;
    none.name = "(none)";
    song_.instruments.push_back(none);
    silence_ = 1;
  }

  std::vector<Pattern> out_patterns(pieces.size());
  std::vector<bool> written(pieces.size(), false);
  std::vector<Channel> chans(static_cast<size_t>(chn));
  for (int c = 0; c < chn; ++c) chans[c].pan = 64;
  std::array<Voice, kMaxChannels> voices{};
  for (int c = 0; c < chn; ++c)
    if (slot_of[c] >= 0 && !shared) {
      chans[c].voice = slot_of[c];
      voices[slot_of[c]].foreground = c;
    }
  int crowded_notes = 0, crowded_pat = -1, crowded_row = -1;
  int tempo = song_.tempo;
  int voice_moves = 0;
  int envelope_notes = 0, envelope_pat = -1, envelope_row = -1;
  int range_notes = 0, range_pat = -1, range_row = -1;
  int dropped_notes = 0, dropped_pat = -1, dropped_row = -1;
  int cell_conflicts = 0, conflict_pat = -1, conflict_row = -1;
  int keyoffs = 0;
  int speed = song_.speed;
  const int global_start = std::clamp(m_->gvl, 0, global_max);  // in the master volume
  int global_volume = global_start, global_changes = 0;
  uint8_t global_memory = 0;
  double global_ratio = 1.0;

  for (size_t occ = 0; occ < xmp_orders.size(); ++occ) {
    const int o = xmp_orders[occ];
    const int p = m_->xxo[o];
    const xmp_pattern* xp = m_->xxp[p];
    const int first_piece = pieces_of_pattern_start[p];
    const int next_order_ours = occ + 1 < xmp_orders.size() ? order_first[xmp_orders[occ + 1]] : 0;
    for (int row = 0; row < xp->rows; ++row) {
      const int piece = first_piece + row / kRows;
      const bool emit = piece < static_cast<int>(pieces.size()) && !written[piece];
      std::array<Cell, kMaxChannels> cells{};
      // Global volume: set at the row, slid over its ticks; every note's volume follows it.
      int global_slide = 0;
      for (int c = 0; c < chn; ++c) {
        const xmp_track* t = m_->xxt[xp->index[c]];
        if (row >= t->rows) continue;
        const xmp_event& e = t->event[row];
        for (auto [fxt, fxp] : {std::pair{e.fxt, e.fxp}, std::pair{e.f2t, e.f2p}}) {
          if (fxt == kXGlobalVol) {
            global_volume = std::min<int>(fxp, global_max);
            ++global_changes;
          } else if (fxt == kXGlobalVolSlide) {
            const uint8_t p = fxp ? fxp : global_memory;
            global_memory = p;
            global_slide = (p >> 4) ? (p >> 4) : -(p & 15);
            ++global_changes;
          }
        }
      }
      global_ratio = global_start > 0 ? std::min(1.0, global_volume / static_cast<double>(global_start)) : 1.0;
      std::vector<Fx> globals;
      int jump = -1, break_row = -1;
      for (int c = 0; c < chn; ++c) {
        const xmp_track* t = m_->xxt[xp->index[c]];
        if (row >= t->rows) continue;
        xmp_event solo_event = t->event[row];
        if (options_.solo_channel >= 0 && c != options_.solo_channel) {
          // Only what moves the song on stays of the other channels.
          auto flow = [](uint8_t fxt, uint8_t fxp) {
            return fxt == kXJump || fxt == kXBreak || fxt == kXItBreak || fxt == kXSpeed || fxt == kXS3mSpeed ||
                   fxt == kXS3mTempo || fxt == kXItTempo || (fxt == kXExtended && (fxp >> 4) == fx::kPatternDelay);
          };
          solo_event.note = solo_event.ins = solo_event.vol = 0;
          if (!flow(solo_event.fxt, solo_event.fxp)) solo_event.fxt = solo_event.fxp = 0;
          if (!flow(solo_event.f2t, solo_event.f2p)) solo_event.f2t = solo_event.f2p = 0;
        }
        const xmp_event& e = solo_event;
        Channel& ch = chans[c];
        const int slot = slot_of[c];
        Cell cell;
        int volume = -1;
        int sample_pan = -1;  // the panning the note's sample or instrument sets
        int shared_pan = -1;  // the channel's panning, on a kit channel it shares
        if (e.vol) volume = std::min(64, (e.vol - 1) * 64 / vol_base_);
        // The effects first: they tell whether the note slides to its pitch.
        Fx f1 = ConvertEffect(e.fxt, e.fxp, ch, &volume, p, row);
        Fx f2 = ConvertEffect(e.f2t, e.f2p, ch, &volume, p, row);
        if (e.fxt == 0 && e.fxp == 0) f1 = {};
        if (e.f2t == 0 && e.f2p == 0) f2 = {};
        const bool porta = f1.cmd == fx::kTonePorta || f2.cmd == fx::kTonePorta ||
                           f1.cmd == fx::kTonePortaVolumeSlide || f2.cmd == fx::kTonePortaVolumeSlide;
        // The note and its sample.
        if (e.ins && e.ins <= m_->ins) ch.ins = e.ins - 1;
        bool named = false;
        if (e.note >= XMP_KEY_OFF) {
          ch.keyed_off = true;
          const bool fades = e.note != XMP_KEY_CUT && (ch.envelope != nullptr || ch.fadeout > 0);
          if (fades) {
            ch.released = true;
            if (ch.fadeout == 0 && ch.envelope && !(ch.envelope->flg & XMP_ENVELOPE_LOOP)) {
              // released into the envelope's tail
            }
          } else {
            ++keyoffs;
            if (volume < 0) volume = 0;
          }
        } else if (e.note > 0 || e.ins) {
          const int xn = e.note > 0 ? e.note : ch.xmp_note;
          if (shared && e.note > 0 && !porta && ch.voice < 0 && slot >= 0) {
            int free = -1;
            for (int k = 0; k < song_.channels && free < 0; ++k)
              if (voices[k].foreground < 0 && (!voices[k].background || voices[k].written_volume == 0)) free = k;
            if (free < 0 && song_.channels < kMaxChannels) {
              free = song_.channels++;
              song_.panning[free] = source_pan[c];
            }
            if (free >= 0) {
              voices[free] = Voice{};
              voices[free].foreground = c;
              ch.voice = free;
              ch.sample = 0;
              ch.written_volume = -1;
              if (song_.panning[free] != source_pan[c]) shared_pan = source_pan[c];
            } else if (++crowded_notes == 1) {
              crowded_pat = p, crowded_row = row;
            }
          }
          // The sounding note goes on under this one when its instrument says so: this note
          // moves to a free kit channel, the other stays in the background.
          if (e.note > 0 && !porta && ch.voice >= 0 && ch.nna != XMP_INST_NNA_CUT && ch.written_volume > 0 &&
              ch.sample != silence_ && ch.sample != 0) {
            int free = -1;
            for (int k = 0; k < song_.channels && free < 0; ++k)
              if (voices[k].foreground < 0 && (!voices[k].background || voices[k].written_volume == 0)) free = k;
            if (free < 0 && song_.channels < kMaxChannels) {
              free = song_.channels++;
              song_.panning[free] = song_.panning[ch.voice];
            }
            if (free >= 0) {
              Voice& old = voices[ch.voice];
              old.foreground = -1;
              old.background = true;
              old.volume = ch.volume;
              old.channel_volume = ch.channel_volume;
              old.envelope = ch.envelope;
              old.envelope_tick = ch.envelope_tick;
              old.released = ch.released || ch.nna == XMP_INST_NNA_OFF;
              old.fading = ch.released || ch.nna == XMP_INST_NNA_FADE;
              old.fade = ch.fade;
              old.fadeout = ch.fadeout;
              old.written_volume = ch.written_volume;
              if (!old.envelope && old.fadeout == 0) old.fadeout = 1024;  // would sound for ever
              voices[free] = Voice{};
              voices[free].foreground = c;
              ch.voice = free;
              ch.sample = 0;  // the new channel is told its sample
              ch.written_volume = -1;
              ++voice_moves;
            }
          }
          int number = silence_;
          SampleKey key;
          int our_note = 0;
          if (ch.ins >= 0 && ch.ins < m_->ins && xn >= 1 && xn <= XMP_MAX_KEYS) {
            const xmp_instrument& xi = m_->xxi[ch.ins];
            const int sub = xi.map[xn - 1].ins;
            if (xi.nsm > 0 && sub != 0xFF && sub < xi.nsm) {
              const xmp_subinstrument& xs = xi.sub[sub];
              if (xs.sid >= 0 && xs.sid < m_->smp && m_->xxs[xs.sid].len > 0 && m_->xxs[xs.sid].data != nullptr) {
                key.sid = xs.sid;
                key.fin = xs.fin;
                key.scale = std::clamp(xs.gvl * std::clamp(xi.vol, 0, 64) / 64, 0, 64);
                const int k = xn - 1 + xi.map[xn - 1].xpo + xs.xpo;
                const double base = RefRate() * std::pow(2.0, xs.fin / 1536.0);
                // The kit plays a sample at most at 3,579,364 / 28 Hz (its shortest period):
                // a note above that plays data halved as often as it takes.
                const double hz = base * std::pow(2.0, (k - 60) / 12.0);
                key.thinned = hz > kHighestHz ? static_cast<int>(std::ceil(std::log2(hz / kHighestHz))) : 0;
                if (porta && e.ins == 0 && ch.key.sid == key.sid) {
                  key.octave = ch.key.octave;  // slide within the sample that sounds
                  key.thinned = ch.key.thinned;
                  key.tuning = ch.key.tuning;
                }
                const int halvings = Converted(key.sid, key.scale, key.thinned).halvings;
                if (porta && e.ins == 0 && ch.key.sid == key.sid) {
                } else {
                  int oct = 0;
                  auto rate_at = [&](int o2) { return base * std::pow(2.0, o2 - halvings); };
                  while (rate_at(oct) > 65535) --oct;
                  while (k - 11 - 12 * oct > 96 && rate_at(oct + 1) <= 65535) ++oct;
                  while (k - 11 - 12 * oct < 1 && rate_at(oct - 1) >= 64) --oct;
                  key.octave = oct;
                }
                our_note = k - 11 - 12 * key.octave;
                if (our_note < 1 || our_note > 96) {
                  if (++range_notes == 1) range_pat = p, range_row = row;
                  our_note = std::clamp(our_note, 1, 96);
                }
                if (tune_semitones_ && !(porta && e.ins == 0 && ch.key.sid == key.sid))
                  key.tuning = (our_note - 1) % 12;
                number = SampleFor(key, p, row);
                if (e.ins || ch.sample != number) {
                  if (e.ins && xs.vol >= 0) ch.volume = std::min(64, xs.vol);
                  if (e.ins && xs.pan >= 0 && (family_ == Family::kXm || family_ == Family::kIt)) {
                    const int pan = (xs.pan + 1) / 2;
                    if (pan != ch.pan) {
                      ch.pan = pan;
                      sample_pan = pan;  // set below where the cell's effect is free
                    }
                  }
                }
                if (e.note > 0) {
                  ch.envelope = (xi.aei.flg & XMP_ENVELOPE_ON) && xi.aei.npt > 0 ? &xi.aei : nullptr;
                  ch.envelope_tick = 0;
                  ch.released = false;
                  ch.fade = 65536;
                  ch.fadeout = family_ == Family::kXm || family_ == Family::kIt ? std::max(0, xi.rls) : 0;
                  if (ch.envelope && ++envelope_notes == 1) envelope_pat = p, envelope_row = row;
                }
                if (e.note > 0) ch.nna = family_ == Family::kIt ? xs.nna : XMP_INST_NNA_CUT;
                ch.rate = base * std::pow(2.0, key.octave - halvings);
                ch.halvings = halvings;
              }
            }
          }
          if (e.note > 0) {
            ch.xmp_note = e.note;
            if (our_note) ch.note = our_note;
            cell.note = static_cast<uint8_t>(our_note ? our_note : 49);
          }
          // A sample number resets the volume to the sample's: written when the source
          // names an instrument, and when the note changes sample within one.
          if (e.ins || number != ch.sample || (ch.keyed_off && e.note > 0 && family_ == Family::kIt)) {
            cell.sample = static_cast<uint8_t>(number);
            named = true;
            if (volume < 0) volume = ch.volume;
          }
          ch.sample = number;
          ch.key = key;
          if (e.note > 0) ch.keyed_off = false;
        }
        if (volume >= 0) ch.volume = volume;
        (void)named;
        int envelope_slide = 0;  // per tick, when the row's effect is free
        {
          double factor = ch.channel_volume / 64.0 * global_ratio * ch.fade / 65536.0;
          if (ch.envelope) factor *= EnvelopeValue(*ch.envelope, ch.envelope_tick) / 64.0;
          if (factor < 0.999 || ch.scaled || ch.envelope) {
            const int v = std::clamp<int>(static_cast<int>(std::lround(ch.volume * factor)), 0, 64);
            if (volume >= 0 || cell.sample || v != ch.written_volume) volume = v;
            ch.scaled = factor < 0.999 || ch.envelope;
            if (speed > 1) {
              const int last =
                  LevelAfter(ch.envelope, ch.envelope_tick, ch.released, ch.fade, ch.released ? ch.fadeout : 0,
                             ch.volume, ch.channel_volume * global_ratio, speed - 1);
              envelope_slide = static_cast<int>(std::lround((last - v) / static_cast<double>(speed - 1)));
              if (envelope_slide != 0 && volume < 0) volume = v;
            }
          }
          if (volume >= 0) ch.written_volume = volume;
        }
        // Offsets count in the sample's bytes, which halving made fewer.
        for (Fx* f : {&f1, &f2})
          if (f->cmd == fx::kSampleOffset && ch.halvings > 0) f->param >>= ch.halvings;
        // Two effects in one cell: a volume slide merges with a portamento or vibrato.
        auto is_slide = [](const Fx& f) { return f.cmd == fx::kVolumeSlide; };
        if (!f1.none() && !f2.none()) {
          Fx* slide = is_slide(f1) ? &f1 : (is_slide(f2) ? &f2 : nullptr);
          Fx* other = slide == &f1 ? &f2 : &f1;
          if (slide && other->cmd == fx::kTonePorta && (other->param == 0 || other->param == ch.our_tone_speed)) {
            f1 = {fx::kTonePortaVolumeSlide, slide->param, false};
            f2 = {};
          } else if (slide && other->cmd == fx::kVibrato && other->param == 0) {
            f1 = {fx::kVibratoVolumeSlide, slide->param, false};
            f2 = {};
          } else if (f1.global && !f2.global) {
            globals.push_back(f1);
            f1 = f2;
            f2 = {};
          } else if (f2.global) {
            globals.push_back(f2);
            f2 = {};
          } else {
            if (++cell_conflicts == 1) conflict_pat = p, conflict_row = row;
            f2 = {};
          }
        } else if (f1.none()) {
          std::swap(f1, f2);
        }
        // Jumps and breaks are written once the row is read.
        if (f1.cmd == fx::kPositionJump || f1.cmd == fx::kPatternBreak) {
          if (f1.cmd == fx::kPositionJump)
            jump = f1.param;
          else
            break_row = f1.param;
          f1 = {};
        }
        for (const Fx& g : globals) {
          if (g.cmd == fx::kPositionJump) jump = g.param;
          if (g.cmd == fx::kPatternBreak) break_row = g.param;
        }
        globals.erase(
            std::remove_if(globals.begin(), globals.end(),
                           [](const Fx& g) { return g.cmd == fx::kPositionJump || g.cmd == fx::kPatternBreak; }),
            globals.end());
        if (slot < 0 || ch.voice < 0) {
          if (f1.global) globals.push_back(f1);
          if (e.note > 0 && e.note < XMP_KEY_OFF && !shared) {
            if (++dropped_notes == 1) dropped_pat = p, dropped_row = row;
          }
          continue;
        }
        if (sample_pan < 0) sample_pan = shared_pan;
        if (sample_pan >= 0) {
          if (f1.none())
            f1 = {fx::kSetPanning, sample_pan, false};
          else if (f1.cmd != fx::kSetPanning)
            Lose("sample and instrument panning beside an effect", p, row);
        }
        // An envelope between two rows: a volume slide that follows it tick by tick.
        ch.following_envelope = false;
        if (f1.none() && envelope_slide != 0 && ch.written_volume >= 0) {
          const int d = std::clamp(envelope_slide, -15, 15);
          f1 = {fx::kVolumeSlide, d > 0 ? d << 4 : -d, false};
          ch.written_volume = std::clamp(ch.written_volume + d * (speed - 1), 0, 64);
          ch.following_envelope = true;  // the note's own volume does not slide
        }
        if (!f1.none()) {
          cell.effect = static_cast<int16_t>(f1.cmd);
          cell.param = static_cast<uint8_t>(std::clamp(f1.param, 0, 255));
        }
        if (volume >= 0) cell.volume = static_cast<int16_t>(volume);
        cells[ch.voice] = cell;
      }
      // The notes that go on in the background: their volume where it changed.
      for (int k = 0; k < song_.channels; ++k) {
        Voice& v = voices[k];
        if (!v.background || v.written_volume == 0) continue;
        const int level = v.Level(global_ratio);
        if (cells[k].volume >= 0 || cells[k].note != 0) continue;
        if (level != v.written_volume) {
          cells[k].volume = static_cast<int16_t>(level);
          v.written_volume = level;
        }
        if (speed > 1 && cells[k].effect < 0) {
          const int last = LevelAfter(v.envelope, v.envelope_tick, v.released, v.fade, v.fading ? v.fadeout : 0,
                                      v.volume, v.channel_volume * global_ratio, speed - 1);
          const int d = std::clamp<int>(static_cast<int>(std::lround((last - level) / double(speed - 1))), -15, 15);
          if (d != 0) {
            if (cells[k].volume < 0) cells[k].volume = static_cast<int16_t>(level);
            cells[k].effect = fx::kVolumeSlide;
            cells[k].param = static_cast<uint8_t>(d > 0 ? d << 4 : -d);
            v.written_volume = std::clamp(level + d * (speed - 1), 0, 64);
          }
        }
      }
      // The row's ticks pass: volume slides, envelopes and fades move on.
      if (global_slide) global_volume = std::clamp(global_volume + global_slide * (speed - 1), 0, global_max);
      for (const Fx& g : globals) {
        if (g.cmd == fx::kSpeedTempo && g.param > 0 && g.param < 32) speed = g.param;
        if (g.cmd == fx::kSpeedTempo && g.param >= 32) tempo = g.param;
      }
      for (int c = 0; c < chn; ++c) {
        if (chans[c].voice < 0 || cells[chans[c].voice].effect != fx::kSpeedTempo) continue;
        const int v = cells[chans[c].voice].param;
        if (v > 0 && v < 32) speed = v;
        if (v >= 32) tempo = v;
      }
      for (Voice& v : voices)
        if (v.background)
          for (int t = 0; t < speed; ++t) {
            if (v.envelope) EnvelopeStep(*v.envelope, v.envelope_tick, v.released);
            if (v.fading && v.fadeout > 0) v.fade = std::max(0, v.fade - v.fadeout);
          }
      for (int c = 0; c < chn; ++c) {
        Channel& ch = chans[c];
        const Cell& cell = ch.voice >= 0 ? cells[ch.voice] : Cell{};
        const int hi = cell.param >> 4, lo = cell.param & 15;
        if ((cell.effect == fx::kVolumeSlide && !ch.following_envelope) || cell.effect == fx::kTonePortaVolumeSlide ||
            cell.effect == fx::kVibratoVolumeSlide)
          ch.volume = std::clamp(ch.volume + (hi ? hi : -lo) * (speed - 1), 0, 64);
        if (cell.effect == fx::kExtended && hi == fx::kFineVolumeUp) ch.volume = std::min(64, ch.volume + lo);
        if (cell.effect == fx::kExtended && hi == fx::kFineVolumeDown) ch.volume = std::max(0, ch.volume - lo);
        if (cell.effect == fx::kExtended && hi == fx::kNoteCut && lo < speed) ch.volume = 0;
        for (int t = 0; t < speed; ++t) {
          if (ch.envelope) EnvelopeStep(*ch.envelope, ch.envelope_tick, ch.released);
          if (ch.released && ch.fadeout > 0) ch.fade = std::max(0, ch.fade - ch.fadeout);
        }
        // A kit channel shared among the song's channels is given back once its note is
        // over: silent, or past the end of a sample that does not loop.
        if (shared && ch.voice >= 0) {
          if (cell.note) {
            const Instrument* inst = ch.sample > 0 && ch.sample <= static_cast<int>(song_.instruments.size())
                                         ? &song_.instruments[ch.sample - 1]
                                         : nullptr;
            ch.ticks_left = -1;
            if (inst && !inst->loop) {
              const double hz = inst->rate * std::pow(2.0, (cell.note - 49) / 12.0);
              ch.ticks_left = static_cast<int>(inst->data.size() / hz / (2.5 / tempo)) + 1;
            }
          }
          if (ch.ticks_left > 0) ch.ticks_left = std::max(0, ch.ticks_left - speed);
          const bool over = ch.sample == silence_ || ch.ticks_left == 0 ||
                            (ch.keyed_off && ch.written_volume == 0 && (ch.envelope == nullptr || ch.fade == 0));
          if (over) {
            voices[ch.voice].foreground = -1;
            voices[ch.voice].background = false;
            voices[ch.voice].written_volume = 0;
            ch.voice = -1;
          }
        }
      }
      // Flow: a jump goes to our first order of its target; a break to a row past the
      // first piece of the next pattern, or from a piece that is not the pattern's last,
      // becomes a jump to that piece's order and a break to the row within it.
      const bool last_piece = row / kRows == (xp->rows - 1) / kRows;
      if (jump >= 0 || break_row >= 0) {
        int target_order = jump >= 0 ? (jump < static_cast<int>(order_first.size()) ? order_first[jump] : 0) : -1;
        int target_row = std::max(break_row, 0);
        int target_xmp_order = jump >= 0 ? jump : (occ + 1 < xmp_orders.size() ? xmp_orders[occ + 1] : 0);
        if (target_xmp_order < m_->len && m_->xxo[target_xmp_order] < m_->pat) {
          const int rows_there = m_->xxp[m_->xxo[target_xmp_order]]->rows;
          if (target_row >= rows_there) target_row = 0;
        }
        if (target_row >= kRows || (!last_piece && target_order < 0)) {
          if (target_order < 0) target_order = next_order_ours;
          target_order += target_row / kRows;
          target_row %= kRows;
        }
        if (target_order >= 0) globals.push_back({fx::kPositionJump, std::min(target_order, 127), true});
        if (break_row >= 0 || target_row > 0)
          globals.push_back({fx::kPatternBreak, ((target_row / 10) << 4) | (target_row % 10), true});
      } else if (!last_piece && row % kRows == kRows - 1) {
        // nothing: the next piece follows in the order list
      }
      // A piece shorter than 64 rows ends with a break at its last row.
      const Piece* pc = piece < static_cast<int>(pieces.size()) ? &pieces[piece] : nullptr;
      if (pc && row == pc->first_row + pc->rows - 1 && pc->rows < kRows && jump < 0 && break_row < 0)
        globals.push_back({fx::kPatternBreak, 0, true});
      if (!emit) continue;
      auto& out_row = out_patterns[piece].rows[row % kRows];
      for (int k = 0; k < song_.channels; ++k) out_row[k] = cells[k];
      for (const Fx& g : globals) {
        bool placed = false;
        for (int k = 0; k < song_.channels && !placed; ++k) {
          if (out_row[k].effect < 0) {
            out_row[k].effect = static_cast<int16_t>(g.cmd);
            out_row[k].param = static_cast<uint8_t>(g.param);
            placed = true;
          }
        }
        if (!placed && song_.channels < kMaxChannels) {
          const int k = song_.channels++;  // a channel of its own for what has no room
          song_.panning[k] = 64;
          out_row[k].effect = static_cast<int16_t>(g.cmd);
          out_row[k].param = static_cast<uint8_t>(g.param);
          placed = true;
        }
        if (!placed) Lose("speed, tempo and flow effects with no free effect in their row", p, row);
      }
      if (row % kRows == kRows - 1 || row == xp->rows - 1) written[piece] = true;
    }
  }

  if (crowded_notes)
    losses_.Add("notes that found the kit's 16 channels all sounding (" + std::to_string(kept.size()) +
                    " channels in the song share them)",
                crowded_pat, crowded_row, crowded_notes);
  if (shared)
    r.report.adapted.push_back("the song's " + std::to_string(kept.size()) +
                               " channels share the kit's 16, each note taking a free one while it sounds");
  if (dropped_notes)
    losses_.Add("notes on channels beyond the kit's 16 (" + std::to_string(chn) + " in the song)", dropped_pat,
                dropped_row, dropped_notes);
  if (envelope_notes)
    losses_.Add("instrument volume envelopes (followed row by row, not tick by tick)", envelope_pat, envelope_row,
                envelope_notes);
  if (voice_moves)
    r.report.adapted.push_back(std::to_string(voice_moves) +
                               " notes that sound on under the next (new note actions) kept on channels of their own");
  if (range_notes) losses_.Add("notes outside the kit's eight octaves", range_pat, range_row, range_notes);
  if (cell_conflicts)
    losses_.Add("second effects of a cell (volume column) with no place", conflict_pat, conflict_row, cell_conflicts);
  if (global_changes)
    r.report.adapted.push_back(std::to_string(global_changes) +
                               " global volume changes followed row by row in every channel's volume");
  if (keyoffs) r.report.adapted.push_back(std::to_string(keyoffs) + " key-offs and note cuts played as volume 0");

  // The kit takes a note's period from ProTracker's table, whose semitones stand up to 4
  // cents off the equal-tempered pitches the source trackers compute. Each sample's rate
  // is moved by the mean of those errors over the notes it plays, so that a sample played
  // in a few keys sounds at its tracker's pitch within a cent or two (two channels in
  // unison then keep the phase they had).
  {
    static constexpr int32_t kTable[12] = {6848, 6464, 6096, 5760, 5424, 5120, 4832, 4560, 4304, 4064, 3840, 3624};
    std::vector<double> cents_sum(song_.instruments.size() + 1, 0.0);
    std::vector<int> notes(song_.instruments.size() + 1, 0);
    for (size_t o = 0; o < orders.size(); ++o) {
      const Pattern& pat = out_patterns[orders[o]];
      std::array<int, kMaxChannels> current{};
      for (const auto& row : pat.rows)
        for (int c = 0; c < song_.channels; ++c) {
          if (row[c].sample) current[c] = row[c].sample;
          if (row[c].note == 0 || current[c] == 0) continue;
          const int k = (row[c].note - 1) % 12;
          cents_sum[current[c]] += 1200.0 * std::log2(6848.0 * std::pow(2.0, -k / 12.0) / kTable[k]);
          ++notes[current[c]];
        }
    }
    for (size_t i = 1; i < notes.size(); ++i)
      if (notes[i] > 0) {
        Instrument& inst = song_.instruments[i - 1];
        inst.rate = Rate16(inst.rate * std::pow(2.0, -cents_sum[i] / notes[i] / 1200.0));
      }
  }
  song_.patterns = std::move(out_patterns);
  song_.orders = std::move(orders);
  int wide = 0, halved = 0, bidi = 0;
  int thinned = 0;
  for (auto& [k, c] : converted_) {
    const xmp_sample& xs = m_->xxs[std::get<0>(k)];
    thinned += std::get<2>(k) > 0;
    wide += (xs.flg & XMP_SAMPLE_16BIT) != 0;
    halved += c.halvings > 0;
    bidi += (xs.flg & (XMP_SAMPLE_LOOP_BIDIR | XMP_SAMPLE_SLOOP_BIDIR)) != 0;
  }
  if (thinned)
    r.report.adapted.push_back(std::to_string(thinned) +
                               " samples played above the kit's highest rate given at half rate (or less)");
  if (wide) r.report.adapted.push_back(std::to_string(wide) + " 16-bit samples made 8-bit with dither");
  if (bidi) r.report.adapted.push_back(std::to_string(bidi) + " ping-pong loops unrolled");
  if (halved)
    r.report.adapted.push_back(std::to_string(halved) +
                               " samples longer than 65,535 bytes halved (played at half rate)");
  bool any_sound = false;
  for (const Instrument& inst : song_.instruments) any_sound = any_sound || !inst.data.empty();
  if (!any_sound) {
    r.error = name_ + ": the " + r.report.format + " has no sample that plays: nothing playable is left";
    return r;
  }
  r.report.lost = losses_.take();
  r.report.sample_bytes = SampleBytes(song_);
  r.report.module_bytes = ModuleBytesInSystemMemory(song_);
  r.song = std::move(song_);
  return r;
}

// The ProTracker MOD path of the importer: the file read as the player reads MODs, with
// the effects the player lacks reported.
TrackerImport ImportProTracker(const std::vector<uint8_t>& bytes, Song song, const TrackerImportOptions& options) {
  if (options.solo_channel >= 0)
    for (Pattern& p : song.patterns)
      for (auto& row : p.rows)
        for (int c = 0; c < song.channels; ++c) {
          if (c == options.solo_channel) continue;
          Cell& cell = row[c];
          const bool flow = cell.effect == fx::kPositionJump || cell.effect == fx::kPatternBreak ||
                            cell.effect == fx::kSpeedTempo ||
                            (cell.effect == fx::kExtended && (cell.param >> 4) == fx::kPatternDelay);
          cell = flow ? Cell{0, 0, -1, cell.effect, cell.param} : Cell{};
        }
  TrackerImport r;
  r.report.format = "ProTracker MOD";
  r.report.source_channels = song.channels;
  Losses losses;
  for (size_t p = 0; p < song.patterns.size(); ++p)
    for (int row = 0; row < kRows; ++row)
      for (int c = 0; c < song.channels; ++c) {
        const Cell& cell = song.patterns[p].rows[row][c];
        if (cell.effect == fx::kExtended && (cell.param >> 4) == fx::kInvertLoop)
          losses.Add("inverted loops (EFx)", static_cast<int>(p), row);
      }
  int halved = 0;
  for (int i = 0; i < 31 && 20 + i * 30 + 30 <= static_cast<int>(bytes.size()); ++i)
    halved += ((bytes[20 + i * 30 + 22] << 8 | bytes[20 + i * 30 + 23]) * 2u) > 0xFFFF;
  if (halved)
    r.report.adapted.push_back(std::to_string(halved) +
                               " samples longer than 65,535 bytes halved (played at half rate)");
  r.report.lost = losses.take();
  r.report.sample_bytes = SampleBytes(song);
  r.report.module_bytes = ModuleBytesInSystemMemory(song);
  r.song = std::move(song);
  return r;
}

}  // namespace

std::string DescribeUnknownFile(const std::vector<uint8_t>& b) {
  auto starts = [&](const char* s, size_t at = 0) {
    const size_t n = std::strlen(s);
    return b.size() >= at + n && std::memcmp(&b[at], s, n) == 0;
  };
  const std::string size = " of " + std::to_string(b.size()) + " bytes";
  if (b.empty()) return "an empty file";
  if (starts("RIFF") && starts("DSMF", 8)) return "a DSMF module" + size + " (already the magazine's own format)";
  if (starts("RIFF") && starts("WAVE", 8)) return "a RIFF WAVE file" + size;
  if (starts("GIF8")) return "a GIF picture" + size;
  if (starts("\x89PNG")) return "a PNG picture" + size;
  if (starts("OggS")) return "an Ogg stream" + size;
  if (starts("ID3") || (b.size() > 1 && b[0] == 0xFF && (b[1] & 0xE0) == 0xE0)) return "an MP3 stream" + size;
  if (starts("PK\x03\x04")) return "a zip archive" + size;
  if (starts("\x1f\x8b")) return "a gzip stream" + size;
  if (starts("MThd")) return "a MIDI file" + size;
  if (std::all_of(b.begin(), b.end(), [](uint8_t c) { return c == 0; }))
    return std::to_string(b.size()) + " zero bytes";
  const size_t probe = std::min<size_t>(b.size(), 512);
  if (std::all_of(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(probe),
                  [](uint8_t c) { return c == '\n' || c == '\r' || c == '\t' || (c >= 32 && c < 127); }))
    return "text" + size;
  std::string hex;
  for (size_t i = 0; i < std::min<size_t>(b.size(), 8); ++i) {
    char h[4];
    std::snprintf(h, sizeof h, "%02x ", b[i]);
    hex += h;
  }
  hex.pop_back();
  return "no known signature" + size + " (it begins " + hex + ")";
}

uint32_t SampleBytes(const Song& song) {
  uint64_t n = 0;
  for (const Instrument& i : song.instruments) n += i.data.size();
  return static_cast<uint32_t>(std::min<uint64_t>(n, 0xFFFFFFFFu));
}

uint32_t ModuleBytesInSystemMemory(const Song& song) {
  auto rounded = [](uint64_t n) { return (n + 7) / 8 * 8; };
  uint64_t n = rounded(SongHeader::kBytes + Module::kSamples * 4 + Module::kPatterns * 4);
  for (const Instrument& i : song.instruments) n += rounded(SampleHeader::kBytes) + rounded(i.data.size());
  for (const Pattern& p : song.patterns) n += rounded(EncodePatternData(p, song.channels).size() + 2);
  return static_cast<uint32_t>(std::min<uint64_t>(n, 0xFFFFFFFFu));
}

TrackerImport ImportTracker(const std::vector<uint8_t>& bytes, const std::string& name,
                            const TrackerImportOptions& options) {
  // ProTracker's own layouts (4, 6 and 8 channels) are read as the kit plays them.
  Song mod;
  if (ModToSong(bytes, &mod).empty()) return ImportProTracker(bytes, std::move(mod), options);
  TrackerImport r = Importer(bytes, name, options).Run();
  if (!r.ok()) return r;
  // The period table's errors differ from semitone to semitone: a copy of a sample for
  // each semitone it plays in sounds at the tracker's pitch exactly, which keeps the phase
  // of two channels in unison. Taken when the copies fit every card the song fits.
  std::map<int, std::set<int>> semitones;
  for (uint8_t o : r.song.orders) {
    std::array<int, kMaxChannels> current{};
    for (const auto& row : r.song.patterns[o].rows)
      for (int c = 0; c < r.song.channels; ++c) {
        if (row[c].sample) current[c] = row[c].sample;
        if (row[c].note && current[c]) semitones[current[c]].insert((row[c].note - 1) % 12);
      }
  }
  bool several = false;
  for (const auto& [sample, set] : semitones) several = several || set.size() > 1;
  if (!several) return r;
  TrackerImport tuned = Importer(bytes, name, options, true).Run();
  if (!tuned.ok()) return r;
  for (const ImportLoss& l : tuned.report.lost)
    if (l.what.find("beyond the 100") != std::string::npos) return r;
  const std::vector<CardRoom> before = CardRooms(r.report.sample_bytes, r.report.module_bytes);
  const std::vector<CardRoom> after = CardRooms(tuned.report.sample_bytes, tuned.report.module_bytes);
  for (size_t i = 0; i < before.size(); ++i)
    if (before[i].holds() && !after[i].holds()) return r;
  tuned.report.adapted.push_back("samples copied for each semitone they play in (" +
                                 std::to_string(tuned.song.instruments.size()) + " in all), each tuned to the " +
                                 "tracker's pitch");
  return tuned;
}

}  // namespace qv::music
