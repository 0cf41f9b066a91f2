// The software mixer of the sound kit: voices that play 8-bit signed sample data at a
// given step, with volume and panning changes ramped over a few output samples so that
// the mixer adds no clicks of its own. A restarted or stopped voice fades out on a tail
// slot of its own while the new sound fades in.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qv::kit {

struct SampleData {
  const int8_t* data = nullptr;
  uint32_t length = 0;
  bool loop = false;
  uint32_t loop_start = 0, loop_end = 0;
  // Where the data came from; voices are stopped by it when a sample is released.
  const void* owner = nullptr;
};

enum class Interpolation { kNearest, kLinear };

// The code that mixes the frames a voice reads inside its data: plain C++, SSE2 (eight
// frames at a time), and byte shuffles built for SSSE3 or AVX2. The best path the
// processor runs is chosen at start; every path gives the same output to the bit.
enum class MixPath { kPlain, kSse2, kSsse3, kAvx2 };
// The best path of this build on this processor.
MixPath BestMixPath();
// The path every mixer takes from now on, at most the best one (a better one asked for
// gives the best); returns the path taken. For tests and benchmarks.
MixPath UseMixPath(MixPath path);
MixPath CurrentMixPath();

class Mixer {
 public:
  // Gains run 0..kMaxGain per side (kUnity plays a sample at its own level); output is
  // the sum of sample * gain >> kOutShift, so one full-scale voice at unity gain makes a
  // quarter of full scale.
  static constexpr int32_t kUnity = 256;
  static constexpr int32_t kMaxGain = 4 * kUnity;
  static constexpr int kOutShift = 10;

  Mixer() = default;
  void Configure(uint32_t rate, size_t voices, Interpolation interp);
  uint32_t rate() const { return rate_; }

  // Starts a voice from offset (in sample bytes), fading out what it played before.
  void Start(size_t voice, const SampleData& s, uint32_t offset);
  // Sets the pitch as a frequency in Hz * 2^16 (0 keeps the voice silent in place).
  void SetFrequency(size_t voice, uint64_t hz_q16);
  // New gains are reached by a short ramp.
  void SetGain(size_t voice, int32_t left, int32_t right);
  // Fades the voice out and frees it.
  void Stop(size_t voice);
  // Stops at once every voice (and tail) playing data of this owner; no ramp, since the
  // data are about to go away.
  void Kill(const void* owner);
  void KillAll();
  bool active(size_t voice) const;
  bool any_active() const;

  // Adds `frames` stereo frames into acc (interleaved, zeroed by the caller). A null acc
  // advances the voices without producing sound.
  void Render(int32_t* acc, size_t frames);
  // Turns `count` accumulated values into output samples: acc >> kOutShift, clamped to
  // 16 bits.
  static void ToPcm16(const int32_t* acc, int16_t* out, size_t count);

 private:
  struct Voice {
    bool active = false;
    bool fading = false;  // frees itself when its ramp reaches silence
    SampleData s;
    uint32_t end = 0;        // loop end or length
    uint64_t pos = 0;        // 32.32 position in the data
    uint64_t step = 0;       // 32.32 advance per output frame
    int64_t gl = 0, gr = 0;  // current gains, kUnity << 16 scale
    int32_t tl = 0, tr = 0;  // target gains, kUnity scale
    int64_t dl = 0, dr = 0;
    uint32_t ramp = 0;  // frames left on the ramp
  };
  void RenderVoice(Voice& v, int32_t* acc, size_t frames);
  template <bool kLinear, bool kRamp>
  size_t Run(Voice& v, int32_t* acc, size_t frames);
  void BeginRamp(Voice& v);

  uint32_t rate_ = 44100;
  uint32_t ramp_len_ = 64;
  Interpolation interp_ = Interpolation::kLinear;
  std::vector<Voice> voices_;  // each voice's slot is followed by its tail slot
};

}  // namespace qv::kit
