/*
 * Builds an instrument sample from a type name and key=value settings, or loads it from a WAV
 * file, and makes the start-up jingle. Synthesize reads its settings through Params, which
 * remembers the keys asked for so that a misspelt one becomes an error. Generated sounds are
 * computed sample by sample as doubles, from oscillator through filters and drive to envelope, and
 * only then scaled to signed 8-bit data. The oscillator phases and filter states carry over from
 * sample to sample, so the samples must be computed in order. The jingle shares the filter, and
 * MakeWav8 wraps it as unsigned 8-bit PCM.
 */
#include "synth.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>

#include "common/module_records.h"
#include "file_io.h"

namespace qv::music {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Keeps a reference to the map, which must outlive it. num and str note a key as used only when it
// is present; has does not note it, so a key that is merely tested for still counts as unknown.
// Call unknown after the last read, or valid keys are reported.
class Params {
 public:
  explicit Params(const std::map<std::string, std::string>& kv) : kv_(kv) {}
  bool has(const std::string& k) const { return kv_.count(k) != 0; }
  double num(const std::string& k, double def) const {
    auto it = kv_.find(k);
    if (it == kv_.end()) return def;
    used_.push_back(k);
    return std::strtod(it->second.c_str(), nullptr);
  }
  std::string str(const std::string& k, const std::string& def) const {
    auto it = kv_.find(k);
    if (it == kv_.end()) return def;
    used_.push_back(k);
    return it->second;
  }
  // The first key that no generator asked for, or "".
  std::string unknown() const {
    for (const auto& [k, v] : kv_)
      if (std::find(used_.begin(), used_.end(), k) == used_.end()) return k;
    return {};
  }

 private:
  const std::map<std::string, std::string>& kv_;
  mutable std::vector<std::string> used_;
};

// A parameter as a whole number from lo to hi: a value outside is taken as the nearer end,
// one that is not a number as lo (a double converted outside its type's range is undefined).
template <typename T>
T Whole(double v, T lo, T hi) {
  if (!(v >= static_cast<double>(lo))) return lo;
  if (v >= static_cast<double>(hi)) return hi;
  return static_cast<T>(v);
}

// One value, from -1 to 1, of a waveform at a phase counted in cycles. Only the fraction of the
// phase matters: 2.25 gives the same as 0.25, which for "tri" is 4 * 0.25 - 1 = 0. A type with no
// waveform gives silence.
double Wave(const std::string& type, double phase, double duty) {
  double p = phase - std::floor(phase);
  if (type == "sine") return std::sin(2 * kPi * p);
  if (type == "square") return p < 0.5 ? 1.0 : -1.0;
  if (type == "pulse") return p < duty ? 1.0 : -1.0;
  if (type == "saw") return 1.0 - 2.0 * p;
  if (type == "tri") return p < 0.5 ? 4.0 * p - 1.0 : 3.0 - 4.0 * p;
  return 0.0;
}

// Chamberlin state-variable filter.
struct Svf {
  // State kept between calls: each signal needs an Svf of its own, fed in order.
  double low = 0, band = 0;
  double Run(double in, double cutoff, double res, double rate, const std::string& mode) {
    // The cut-off is held to 0.16 of the rate, 2560 Hz at 16000, which bounds the coefficient f
    // below 1.
    double f = 2.0 * std::sin(kPi * std::min(cutoff, rate * 0.16) / rate);
    // Damping falls as resonance rises: res 0 gives 1.4, and from 0.95 up it stays at 0.07, so it
    // never reaches zero and the filter does not ring for ever.
    double q = std::clamp(1.0 - res, 0.05, 1.0) * 1.4;
    // Two passes per sample keep the filter stable at higher cut-offs.
    double high = 0;
    for (int i = 0; i < 2; ++i) {
      low += 0.5 * f * band;
      high = in - low - q * band;
      band += 0.5 * f * high;
    }
    if (mode == "hp") return high;
    if (mode == "bp") return band;
    // Reached for "lp" and also for a mode name that is not known.
    return low;
  }
};

std::string LoadWav(const std::string& path, Instrument* out) {
  // A sample holds at most 65,535 bytes; a WAV file of many times that is refused unread,
  // and a name in the source that is not a file (a device, a pipe) is not read at all.
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return path + ": not a file";
  std::vector<uint8_t> b;
  std::string why;
  if (!ReadFile(path, &b, &why, 16u << 20, "a WAV instrument")) return path + ": " + why;
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0)
    return path + ": not a WAVE file";
  size_t at = 12;
  int channels = 0, bits = 0;
  uint32_t rate = 0;
  // Walks the chunks until "data" is met. The "fmt " chunk has to come before it: otherwise
  // channels and bits are still 0 and the file is refused as not mono.
  while (at + 8 <= b.size()) {
    uint32_t len = Le32(&b[at + 4]);
    const uint8_t* c = &b[at + 8];
    // A length that runs past the end of the file is cut to the bytes present, so the reads below
    // stay inside the buffer.
    if (at + 8 + len > b.size()) len = static_cast<uint32_t>(b.size() - at - 8);
    if (!std::memcmp(&b[at], "fmt ", 4) && len >= 16) {
      if (Le16(c) != 1) return path + ": not PCM";
      channels = Le16(c + 2);
      rate = Le32(c + 4);
      bits = Le16(c + 14);
    } else if (!std::memcmp(&b[at], "data", 4)) {
      if (channels != 1 || (bits != 8 && bits != 16)) return path + ": must be mono, 8 or 16 bits";
      out->data.clear();
      if (bits == 8) {
        // WAV stores 8-bit samples unsigned around 128, the instrument signed around 0: 128
        // becomes 0 and 255 becomes 127.
        for (uint32_t i = 0; i < len; ++i) out->data.push_back(static_cast<int8_t>(c[i] - 128));
      } else {
        // Keeps the high byte of each 16-bit sample; an odd byte at the end is left out.
        for (uint32_t i = 0; i + 1 < len; i += 2)
          out->data.push_back(static_cast<int8_t>(static_cast<int16_t>(Le16(c + i)) >> 8));
      }
      out->rate = static_cast<uint16_t>(std::min<uint32_t>(rate, 65535));
      return {};
    }
    // RIFF chunks start on even offsets, so an odd length is followed by a pad byte that it does
    // not count.
    at += 8 + len + (len & 1);
  }
  return path + ": no data chunk";
}

}  // namespace

std::string Synthesize(const std::string& type, const std::map<std::string, std::string>& kv,
                       const std::string& base_dir, Instrument* out) {
  Params p(kv);
  out->volume = static_cast<uint8_t>(std::clamp(p.num("vol", 64), 0.0, 64.0));
  if (type == "wav") {
    std::string file = p.str("file", "");
    if (file.empty()) return "wav instrument without file=";
    if (!base_dir.empty() && file[0] != '/') file = base_dir + "/" + file;
    std::string err = LoadWav(file, out);
    if (!err.empty()) return err;
    // loop_end is read only along with loop_start; given alone it is reported as an unknown
    // parameter.
    if (p.has("loop_start")) {
      out->loop = true;
      out->loop_start = Whole<uint32_t>(p.num("loop_start", 0), 0, UINT32_MAX);
      out->loop_end = Whole<uint32_t>(p.num("loop_end", static_cast<double>(out->data.size())), 0, UINT32_MAX);
    }
    if (p.has("rate")) out->rate = Whole<uint16_t>(p.num("rate", out->rate), 0, 65535);
    std::string u = p.unknown();
    return u.empty() ? std::string() : "unknown parameter " + u;
  }
  static const char* kTypes[] = {"sine", "square", "pulse", "saw", "tri", "noise", "fm", "ks"};
  if (std::find(std::begin(kTypes), std::end(kTypes), type) == std::end(kTypes))
    return "unknown instrument type " + type;

  // Pitch and rate: either whole samples per cycle of middle C, or a rate and a freq.
  int cycle = Whole<int>(p.num("cycle", 0), 0, 65535);
  double rate, f0;
  if (cycle > 0) {
    rate = std::round(kMiddleC * cycle);
    f0 = rate / cycle;
  } else {
    rate = p.num("rate", 16000);
    f0 = p.num("freq", kMiddleC);
  }
  if (!(rate >= 1000 && rate <= 60000)) return "rate out of range";
  size_t n = Whole<size_t>(p.num("len", 0.5) * rate, 16, 65535);
  int loop_cycles = Whole<int>(p.num("loop", 0), 0, 65535);
  size_t loop_len = 0;
  if (loop_cycles > 0) {
    if (cycle <= 0) return "loop= needs cycle=";
    loop_len = static_cast<size_t>(loop_cycles) * cycle;
    // A sample too short for its loop is lengthened to twice the loop, as far as the 65,535-byte
    // limit allows.
    if (loop_len >= n) n = std::min<size_t>(loop_len * 2, 65535);
    if (loop_len >= n) return "loop longer than the sample";
  }
  // The loop is the tail of the sample. With cycle=64, loop=4 and len=0.5, n is 8372, the loop
  // takes 256 samples and starts at 8116. Envelopes and sweeps hold still from there on, so that
  // the loop's end meets its start at the same level.
  size_t loop_start = loop_len ? n - loop_len : n;
  double t_freeze = static_cast<double>(loop_start) / rate;  // time-varying settings stop here

  double duty = p.num("duty", 0.5);
  double sweep_to = p.num("sweep_to", f0), sweep = p.num("sweep", 0);
  // The second oscillator is heard only when mix2 is not 0, so detune= needs mix2= beside it,
  // while beat= turns it on by itself.
  double beat = p.num("beat", 0), mix2 = p.num("mix2", beat != 0 ? 1.0 : 0.0);
  double detune = p.num("detune", 0);  // cents, for unlooped second oscillator
  double sub = p.num("sub", 0);
  double ratio = p.num("ratio", 2), index0 = p.num("index", 2), index1 = p.num("index_end", index0);
  double idecay = p.num("idecay", 0.2);
  double damp = p.num("damp", 0.996);
  double noise = p.num("noise", type == "noise" ? 1.0 : 0.0), ndecay = p.num("ndecay", 0);
  double attack = p.num("attack", 0.002), decay = p.num("decay", 0);
  double sustain = p.num("sustain", decay > 0 ? 0.0 : 1.0);
  double cutoff = p.num("cutoff", 0), fenv = p.num("fenv", 0), fdecay = p.num("fdecay", 0.1);
  double res = p.num("res", 0);
  std::string fmode = p.str("filter", "lp");
  double hp = p.num("hp", 0);
  double drive = p.num("drive", 0);
  double vib_rate = p.num("vib_rate", 0), vib_depth = p.num("vib_depth", 0);  // Hz, semitones
  double gain = p.num("gain", 1.0);
  // chord=: voices stacked on the note, each "a/b" (an exact ratio, which keeps long
  // loops seamless) or a number of semitones.
  std::vector<double> voices;
  {
    std::string chord = p.str("chord", "0");
    size_t pos = 0;
    // Each pass adds one voice, so there is at least one and ph1[0] below exists. "0,7" gives the
    // ratios 1 and about 1.498, "3/2" gives 1.5.
    while (pos <= chord.size()) {
      size_t comma = chord.find(',', pos);
      std::string tok = chord.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
      size_t slash = tok.find('/');
      if (slash != std::string::npos)
        voices.push_back(std::strtod(tok.c_str(), nullptr) / std::strtod(tok.c_str() + slash + 1, nullptr));
      else
        voices.push_back(std::pow(2.0, std::strtod(tok.c_str(), nullptr) / 12.0));
      if (comma == std::string::npos) break;
      pos = comma + 1;
    }
  }
  std::mt19937 rng(Whole<uint32_t>(p.num("seed", 1), 0, UINT32_MAX));
  std::uniform_real_distribution<double> uni(-1.0, 1.0);
  out->name = out->name.empty() ? type : out->name;
  // Has to stay below the last p.num or p.str. Every generated type reads all of these settings,
  // so one it has no use for is accepted and ignored.
  std::string u = p.unknown();
  if (!u.empty()) return "unknown parameter " + u;

  double f2_ratio = 1.0;
  if (beat != 0 && loop_len)
    f2_ratio = (loop_cycles + beat) / loop_cycles;
  else if (detune != 0)
    f2_ratio = std::pow(2.0, detune / 1200.0);

  std::vector<double> buf(n);
  std::vector<double> ph1(voices.size(), 0.0), ph2(voices.size(), 0.0);
  double phs = 0, phm = 0;
  Svf svf;
  double hp_state = 0, hp_prev = 0;
  std::vector<double> ks;
  size_t ks_pos = 0;
  if (type == "ks") {
    // A delay line longer than the sample would never sound.
    size_t len = Whole<size_t>(std::round(rate / f0), 2, 65535);
    // A plucked string: one cycle of noise goes round a delay line whose length sets the pitch, 61
    // samples for 16000 Hz at middle C.
    ks.resize(len);
    for (double& v : ks) v = uni(rng);
  }
  for (size_t i = 0; i < n; ++i) {
    double t = std::min(static_cast<double>(i) / rate, t_freeze);
    // The pitch approaches sweep_to exponentially; after `sweep` seconds about 37% of the distance
    // is left.
    double f = sweep > 0 ? sweep_to + (f0 - sweep_to) * std::exp(-t / sweep) : f0;
    if (vib_rate > 0 && vib_depth > 0) f *= std::pow(2.0, vib_depth / 12.0 * std::sin(2 * kPi * vib_rate * t));
    double x = 0;
    if (type == "fm") {
      double index = index1 + (index0 - index1) * std::exp(-t / idecay);
      // Uses the first voice only, so further chord= voices are not heard with "fm".
      x = std::sin(2 * kPi * ph1[0] + index * std::sin(2 * kPi * phm));
      phm += f * ratio / rate;
    } else if (type == "ks") {
      double a = ks[ks_pos], b = ks[(ks_pos + 1) % ks.size()];
      x = a;
      // Averaging neighbours dulls the tone a little on each round, and damp below 1 makes it die
      // away. Sweep and vibrato do not reach this branch.
      ks[ks_pos] = damp * 0.5 * (a + b);
      ks_pos = (ks_pos + 1) % ks.size();
    } else if (type != "noise") {
      for (size_t v = 0; v < voices.size(); ++v) {
        double y = Wave(type, ph1[v], duty);
        // Dividing by the sum of the weights keeps the pair within -1 to 1.
        if (mix2 != 0) y = (y + mix2 * Wave(type, ph2[v], duty)) / (1.0 + std::fabs(mix2));
        x += y / static_cast<double>(voices.size());
      }
      // The sub-oscillator runs an octave down, at half the note's cycles, so a loop needs an even
      // number of cycles for it to close without a jump.
      if (sub != 0) x += sub * Wave("square", phs, 0.5);
    }
    if (noise != 0) {
      double nenv = ndecay > 0 ? std::exp(-t / ndecay) : 1.0;
      x += noise * nenv * uni(rng);
    }
    // Phases are accumulated rather than computed from t, so a changing pitch causes no jump and
    // the oscillators go on running through the loop, where t stands still.
    for (size_t v = 0; v < voices.size(); ++v) {
      ph1[v] += f * voices[v] / rate;
      ph2[v] += f * voices[v] * f2_ratio / rate;
      ph1[v] -= std::floor(ph1[v]);
      ph2[v] -= std::floor(ph2[v]);
    }
    phs += f * 0.5 / rate;
    phs -= std::floor(phs);
    phm -= std::floor(phm);
    // fenv lifts the cut-off at the start: 800 with fenv 2000 begins at 2800 Hz and is near 1536
    // after fdecay seconds. With cutoff 0 the filter is skipped, fenv included.
    if (cutoff > 0) x = svf.Run(x, cutoff + fenv * std::exp(-t / fdecay), res, rate, fmode);
    if (hp > 0) {
      double a = 1.0 / (1.0 + 2 * kPi * hp / rate);
      hp_state = a * (hp_state + x - hp_prev);
      hp_prev = x;
      x = hp_state;
    }
    // Dividing by tanh(drive) keeps an input of 1 at 1, whatever the drive.
    if (drive > 0) x = std::tanh(x * drive) / std::tanh(drive);
    // A linear attack, then an exponential fall to sustain. With decay 0 the level stays at 1 and
    // sustain has no effect; an attack of 0 never reaches the division.
    double env =
        t < attack ? t / attack : (decay > 0 ? sustain + (1 - sustain) * std::exp(-(t - attack) / decay) : 1.0);
    buf[i] = x * env;
  }
  // Unlooped samples end in silence without a click.
  if (!loop_len) {
    // The last 10 ms, 160 samples at 16000 Hz, fall linearly to exactly 0.
    size_t fade = std::min<size_t>(n, static_cast<size_t>(rate * 0.01));
    for (size_t i = 0; i < fade; ++i) buf[n - 1 - i] *= static_cast<double>(i) / fade;
  }
  // Starts above zero so that a silent buffer is not divided by 0. The loudest sample then lands
  // on 127 times gain; a gain above 1 clips.
  double peak = 1e-9;
  for (double v : buf) peak = std::max(peak, std::fabs(v));
  out->data.resize(n);
  for (size_t i = 0; i < n; ++i)
    out->data[i] = static_cast<int8_t>(std::clamp(std::lround(buf[i] / peak * 127.0 * gain), -128L, 127L));
  out->rate = static_cast<uint16_t>(rate);
  out->loop = loop_len != 0;
  out->loop_start = out->loop ? static_cast<uint32_t>(loop_start) : 0;
  // The end is exclusive: one past the last sample.
  out->loop_end = out->loop ? static_cast<uint32_t>(n) : 0;
  return {};
}

std::vector<uint8_t> MakeWav8(const std::vector<uint8_t>& pcm, uint32_t rate) {
  std::vector<uint8_t> w(44 + pcm.size());
  std::memcpy(&w[0], "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36 plus the data.
  PutLe32(&w[4], static_cast<uint32_t>(36 + pcm.size()));
  std::memcpy(&w[8], "WAVE", 4);
  std::memcpy(&w[12], "fmt ", 4);
  PutLe32(&w[16], 16);
  PutLe16(&w[20], 1);
  PutLe16(&w[22], 1);
  PutLe32(&w[24], rate);
  // Bytes per second equal the sample rate, as a mono 8-bit frame is one byte.
  PutLe32(&w[28], rate);
  PutLe16(&w[32], 1);
  PutLe16(&w[34], 8);
  std::memcpy(&w[36], "data", 4);
  PutLe32(&w[40], static_cast<uint32_t>(pcm.size()));
  std::copy(pcm.begin(), pcm.end(), w.begin() + 44);
  return w;
}

std::vector<uint8_t> MakeJingleWav() {
  constexpr double rate = 22050;
  const size_t n = static_cast<size_t>(1.7 * rate);
  std::vector<double> buf(n, 0.0);
  std::mt19937 rng(97);
  std::uniform_real_distribution<double> uni(-1.0, 1.0);
  // The whoosh: noise through a band-pass sweeping up and back down.
  Svf svf;
  for (size_t i = 0; i < n; ++i) {
    double t = i / rate;
    // The sweep rises from 250 Hz towards 4050 at 0.45 s and is back at 0.9 s; Svf holds it at
    // 3528 Hz, 0.16 of the rate, around the top.
    double cut = 250 + 3800 * std::sin(kPi * std::min(t / 0.9, 1.0));
    double env = t < 0.55 ? t / 0.55 : std::exp(-(t - 0.55) / 0.18);
    buf[i] += 0.55 * env * svf.Run(uni(rng), cut, 0.7, rate, "bp");
  }
  // The bells: FM chimes on a rising C major arpeggio, the last a full chord.
  const double notes[][2] = {{0.42, 523.25}, {0.52, 659.26}, {0.62, 783.99},
                             {0.72, 1046.5}, {0.72, 659.26}, {0.72, 392.00}};
  for (const auto& nt : notes) {
    size_t start = static_cast<size_t>(nt[0] * rate);
    // Each bell is added from its start time to the end of the buffer, so the notes ring over each
    // other and over the whoosh.
    for (size_t i = start; i < n; ++i) {
      double t = (i - start) / rate;
      double index = 0.4 + 2.6 * std::exp(-t / 0.15);
      double x = std::sin(2 * kPi * nt[1] * t + index * std::sin(2 * kPi * nt[1] * 3.5 * t));
      double env = std::min(t / 0.003, 1.0) * std::exp(-t / 0.35);
      buf[i] += 0.32 * env * x;
    }
  }
  double peak = 1e-9;
  for (double v : buf) peak = std::max(peak, std::fabs(v));
  std::vector<uint8_t> pcm(n);
  for (size_t i = 0; i < n; ++i) {
    // The last 50 ms fade out, and the final sample is exactly 128, silence in unsigned PCM.
    // Scaling the peak to 120 keeps the values within 8 to 248.
    double fade = std::min(1.0, (n - 1 - i) / (0.05 * rate));
    pcm[i] = static_cast<uint8_t>(std::clamp(128 + std::lround(buf[i] / peak * 120.0 * fade), 0L, 255L));
  }
  return MakeWav8(pcm, static_cast<uint32_t>(rate));
}

}  // namespace qv::music
