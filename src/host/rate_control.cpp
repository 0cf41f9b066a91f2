/*
 * Each Update passes a lag measurement through the integral, the limited sum of both terms and the
 * smoothing, in that order.
 */
#include "host/rate_control.h"

#include <algorithm>

namespace qv {

void RateControl::Reset() { *this = RateControl{}; }

double RateControl::Update(double lag_s, double target_s, double dt_s) {
  // The negated test also catches NaN; the state stays as it was.
  if (!(dt_s > 0)) return correction_;
  dt_s = std::min(dt_s, 1.0);
  const double error = lag_s - target_s;
  const double limit = kMaxCorrection;
  const double proportional = kProportional * error;
  // The integral moves only while the output is not held at its limit in the same direction.
  const double unclamped = proportional + kIntegral * integral_;
  const bool pushing_up = unclamped >= limit && error > 0;
  const bool pushing_down = unclamped <= -limit && error < 0;
  if (!pushing_up && !pushing_down) integral_ += error * dt_s;
  // The bound is 0.005 / 0.25 = 0.02, where the integral term alone gives the full correction.
  integral_ = std::clamp(integral_, -limit / kIntegral, limit / kIntegral);
  const double wanted = std::clamp(proportional + kIntegral * integral_, -limit, limit);
  // A dt_s of 0.1 closes a fifth of the gap.
  correction_ += (wanted - correction_) * std::min(1.0, dt_s / kSmoothingS);
  correction_ = std::clamp(correction_, -limit, limit);
  lowest_ = std::min(lowest_, correction_);
  highest_ = std::max(highest_, correction_);
  return correction_;
}

}  // namespace qv
