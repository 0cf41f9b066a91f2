// Converts the kit's 16-bit stereo frames to a device's rate, by a ratio that may change a
// little from one call to the next (RateControl's correction): a windowed-sinc filter of
// 16 taps (Kaiser window) in 512 phases, each phase's taps summing to one, so that silence
// stays exact silence and a constant stays constant. A device slower than the kit's rate
// gets the filter widened to its own band.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qv {

class Resampler {
 public:
  // From in_rate to out_rate; the history is cleared.
  void Configure(int in_rate, int out_rate);
  // Clears the history: the next input starts a new stream.
  void Reset();

  // Input frames still needed to make out_frames more at this correction (0 when enough
  // are held). The correction reads 1 + correction times as many input frames.
  size_t InputWanted(size_t out_frames, double correction) const;
  // Takes input frames.
  void Push(const int16_t* frames, size_t count);
  // Makes up to out_frames output frames; fewer when the input runs out.
  size_t Pull(int16_t* out, size_t out_frames, double correction);
  // Input frames held and not yet passed (the centre of the filter not past them).
  double held() const;
  // Input frames per output frame without correction.
  double ratio() const { return ratio_; }

 private:
  int half_ = 8;  // taps each side of the centre
  static constexpr int kPhases = 512;
  double ratio_ = 1;
  std::vector<float> table_;  // kPhases + 1 rows of 2 * half_ taps
  std::vector<float> in_;     // interleaved stereo
  double pos_ = 0;            // the next output's centre, in input frames from in_[0]
};

}  // namespace qv
