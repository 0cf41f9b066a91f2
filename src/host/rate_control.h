// Following a sound device's clock: the device reads the kit's sound at its own pace, which
// is never exactly the machine's. From how far the device's reading lags behind what the
// kit has mixed (the lag, in seconds of sound), RateControl gives a small correction of the
// kit-to-device resampling ratio that holds the lag at its target: at most half a percent,
// and smoothed, so that the pitch moves by a few cents over seconds and is never heard to.
//
// The law is proportional and integral, with the integral carrying the device's own rate
// error once it is learnt; the integral stops growing while the correction is at its limit
// (so that a long start-up excess does not overshoot), and a first-order smoothing of
// kSmoothingS follows. With the gains below, the loop crosses over near 1 rad/s: a device
// 0.5 % off is followed within a few seconds, its lag never more than a few milliseconds
// off the target on the way.
#pragma once

namespace qv {

class RateControl {
 public:
  static constexpr double kMaxCorrection = 0.005;  // the ratio stays within 1 +- 0.5 %
  static constexpr double kProportional = 1.0;     // per second of lag error
  static constexpr double kIntegral = 0.25;        // per second of lag error and second
  static constexpr double kSmoothingS = 0.5;       // time constant of the smoothing

  // Starts again with no correction (the learnt rate error is forgotten).
  void Reset();
  // One measurement, dt_s seconds of sound after the previous one: the lag and its target.
  // Returns the correction: the device should read 1 + correction times as fast.
  double Update(double lag_s, double target_s, double dt_s);

  double correction() const { return correction_; }
  // The range of the correction since Reset (0 and 0 before any measurement).
  double lowest() const { return lowest_; }
  double highest() const { return highest_; }

 private:
  double integral_ = 0;  // seconds of lag error times seconds
  double correction_ = 0;
  double lowest_ = 0, highest_ = 0;
};

}  // namespace qv
