/*
 * Changes the rate of interleaved stereo sound with a windowed sinc filter, tabulated for a set of
 * fractional positions. Configure builds the table and sets the ratio and filter width that the
 * other methods use. Push appends frames to in_; Pull moves pos_, a fractional frame index into
 * in_, by one step per output frame and then drops the input it has passed.
 */
#include "host/resampler.h"

#include <algorithm>
#include <cmath>

namespace qv {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kKaiserBeta = 7.0;
constexpr double kCutoff = 0.95;  // of the lower rate's half

// Sums the power series of the modified Bessel function I0, which shapes the Kaiser window, until
// a term no longer matters.
double BesselI0(double x) {
  double sum = 1, term = 1;
  for (int k = 1; k < 40; ++k) {
    term *= (x / (2 * k)) * (x / (2 * k));
    sum += term;
    if (term < sum * 1e-12) break;
  }
  return sum;
}

}  // namespace

void Resampler::Configure(int in_rate, int out_rate) {
  ratio_ = static_cast<double>(in_rate) / out_rate;
  // When the rate goes down, the cutoff falls and the filter widens by the same factor: 48000 to
  // 24000 gives ratio 2, fc 0.475, half_ 16 and 32 taps.
  const double fc = kCutoff / std::max(1.0, ratio_);
  half_ = static_cast<int>(std::ceil(8 * std::max(1.0, ratio_)));
  const int taps = 2 * half_;
  // The extra row stands for a fraction of 1, which Pull reaches when it rounds the phase up.
  table_.assign(static_cast<size_t>(kPhases + 1) * taps, 0.0f);
  const double i0b = BesselI0(kKaiserBeta);
  for (int p = 0; p <= kPhases; ++p) {
    const double f = static_cast<double>(p) / kPhases;
    double sum = 0;
    std::vector<double> row(static_cast<size_t>(taps));
    for (int k = 0; k < taps; ++k) {
      const double t = (k - half_ + 1) - f;  // input frame k - half_ + 1 relative to the centre
      const double x = fc * t;
      const double sinc = std::abs(x) < 1e-12 ? 1.0 : std::sin(kPi * x) / (kPi * x);
      const double r = t / half_;
      const double w = std::abs(r) >= 1 ? 0.0 : BesselI0(kKaiserBeta * std::sqrt(1 - r * r)) / i0b;
      row[static_cast<size_t>(k)] = sinc * w;
      sum += row[static_cast<size_t>(k)];
    }
    // Each row is scaled to sum to 1, so a constant signal keeps its level at every phase.
    for (int k = 0; k < taps; ++k)
      table_[static_cast<size_t>(p) * taps + k] = static_cast<float>(row[static_cast<size_t>(k)] / sum);
  }
  Reset();
}

void Resampler::Reset() {
  // History of silence before the first frame, so that it can be the first centre.
  in_.assign(static_cast<size_t>(half_ - 1) * 2, 0.0f);
  pos_ = half_ - 1;
}

size_t Resampler::InputWanted(size_t out_frames, double correction) const {
  if (out_frames == 0) return 0;
  const double step = ratio_ * (1 + correction);
  const double last = pos_ + step * static_cast<double>(out_frames - 1);
  // Index of the last frame the filter reads, plus one: the same bound at which Pull stops.
  const size_t need = static_cast<size_t>(std::floor(last)) + static_cast<size_t>(half_) + 1;
  const size_t have = in_.size() / 2;
  return need > have ? need - have : 0;
}

void Resampler::Push(const int16_t* frames, size_t count) {
  const size_t at = in_.size();
  in_.resize(at + count * 2);
  for (size_t i = 0; i < count * 2; ++i) in_[at + i] = frames[i];
}

size_t Resampler::Pull(int16_t* out, size_t out_frames, double correction) {
  const double step = ratio_ * (1 + correction);
  const size_t have = in_.size() / 2;
  const int taps = 2 * half_;
  size_t made = 0;
  for (; made < out_frames; ++made) {
    const double whole = std::floor(pos_);
    const size_t i = static_cast<size_t>(whole);
    if (i + static_cast<size_t>(half_) >= have) break;
    const int phase = static_cast<int>(std::lround((pos_ - whole) * kPhases));
    const float* h = &table_[static_cast<size_t>(phase) * taps];
    // The first tap lies half_ - 1 frames before i; Reset and the drop below keep that much
    // history.
    const float* x = &in_[(i + 1 - static_cast<size_t>(half_)) * 2];
    float l = 0, r = 0;
    for (int k = 0; k < taps; ++k) {
      l += h[k] * x[2 * k];
      r += h[k] * x[2 * k + 1];
    }
    // The filter can overshoot the 16-bit range on loud input.
    out[2 * made] = static_cast<int16_t>(std::clamp(std::lround(l), -32768L, 32767L));
    out[2 * made + 1] = static_cast<int16_t>(std::clamp(std::lround(r), -32768L, 32767L));
    pos_ += step;
  }
  // Drop what no later output reaches.
  const double whole = std::floor(pos_);
  const size_t keep_from = static_cast<size_t>(std::max(0.0, whole - (half_ - 1)));
  const size_t drop = std::min(keep_from, have);
  if (drop > 0) {
    in_.erase(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(drop * 2));
    // pos_ counts from the start of in_, so it moves back with the erased frames.
    pos_ -= static_cast<double>(drop);
  }
  return made;
}

double Resampler::held() const { return std::max(0.0, static_cast<double>(in_.size()) / 2 - pos_); }

}  // namespace qv
