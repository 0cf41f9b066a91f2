// The kit's sound on a device that pulls it (a sound card through SDL), kept in time with
// the device's own clock.
//
// The kit mixes by machine time into a lock-free single-producer/single-consumer ring; the
// device's thread pulls from it through a Resampler whose ratio RateControl corrects, so
// that the lag between what the kit has mixed and what the device has read stays at its
// target (the device's period and a guard, see audio_latency.h) whether the device's clock
// runs fast or slow. The kit need not be polled at every timer tick: poll_slack_ns() tells
// the wait loop how long it may leave the kit alone, which is until a guard's time before
// the device's next pull finds the ring short; the kit then mixes a whole period at once.
//
// A pull that finds too little plays silence for the rest and counts a gap (one gap for a
// run of short pulls) and its length; report() says so at the end of the run. A device
// that goes away is opened again on the default device; when none opens, the run goes on
// silently and trouble() says why. Close() stops the stream and keeps the device for the
// next Open() at the same rate (a song change does not reopen it); Release() lets it go.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/audio_latency.h"
#include "host/rate_control.h"
#include "host/resampler.h"
#include "kit/audio_out.h"

namespace qv {

// A sound device that calls its pull function from a thread of its own, for 16-bit stereo
// frames at the rate it opened with.
class AudioDevice {
 public:
  using PullFn = void (*)(void* owner, int16_t* frames, size_t count);
  struct Format {
    int rate_hz = 0;
    int period_frames = 0;  // frames a pull asks for
  };
  virtual ~AudioDevice() = default;
  // Opens the default device, paused, at about rate_hz with about period_frames a pull.
  virtual bool Open(int rate_hz, int period_frames, PullFn pull, void* owner, Format& got, std::string& why) = 0;
  virtual void Start() = 0;
  virtual void Close() = 0;
  // True once an open device has gone (unplugged, or its sound server ended).
  virtual bool Lost() = 0;
  // While held, the pull function does not run.
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
};

class DeviceAudioOut final : public AudioOut {
 public:
  using Clock = std::function<int64_t()>;  // monotonic nanoseconds
  static int64_t SteadyNs();

  DeviceAudioOut(std::unique_ptr<AudioDevice> device, AudioLatency latency, bool stats, Clock clock = &SteadyNs);
  ~DeviceAudioOut() override;
  DeviceAudioOut(const DeviceAudioOut&) = delete;
  DeviceAudioOut& operator=(const DeviceAudioOut&) = delete;

  void Open(int rate_hz) override;
  void Write(const int16_t* frames, size_t frame_count) override;
  void Close() override;
  void Release() override;
  // The target lag, less what has been taken off it to put the lag right at once.
  int64_t lead_ns() const override {
    return target_ns_.load(std::memory_order_relaxed) - shift_ns_.load(std::memory_order_relaxed);
  }
  int64_t poll_slack_ns() const override;
  std::string trouble() const override { return trouble_; }
  std::string report() const override;

  // What the device's side has seen; for the report, the benchmark's stats and tests.
  struct Stats {
    uint64_t pulls = 0;
    uint64_t gaps = 0;
    uint64_t gap_frames = 0;      // device frames of silence in the gaps
    uint64_t dropped_frames = 0;  // kit frames dropped: no room in the ring, or a lag far too long
    double lowest_correction = 0, highest_correction = 0;
    double lowest_lag_s = 0, highest_lag_s = 0;  // once started
    int device_rate_hz = 0;
    int period_frames = 0;
    int reopened = 0;  // times the device went away and another opened
    // How late the kit was polled after the time poll_slack_ns() gave: counts over 2, 5,
    // 10, 20 and 40 ms, and the latest.
    uint64_t late_over[5] = {};
    double latest_poll_ms = 0;
    double lowest_guard_ms = 0, highest_guard_ms = 0;  // the guard's range (it follows how late polls come)
    double guard_ms = 0;                               // and where it stands
  };
  // The guard grows to four times a poll's lateness when that is over half the guard, up to this
  // much; it holds for kGuardHoldNs after the last such poll, then falls back to the
  // setting's with a time constant of kGuardFallS.
  static constexpr int64_t kMostGuardNs = 40'000'000;
  static constexpr int64_t kGuardHoldNs = 600'000'000'000;
  static constexpr double kGuardFallS = 60;
  // A key within this long: somebody is at the keys (a poll mixes for one pull).
  static constexpr int64_t kAtTheKeysNs = 2'000'000'000;
  Stats stats() const;

  // The device's thread: fills `count` device frames.
  void Pull(int16_t* out, size_t count);

 private:
  static void PullThunk(void* self, int16_t* out, size_t count) {
    static_cast<DeviceAudioOut*>(self)->Pull(out, count);
  }
  bool OpenDevice(std::string& why);
  void ResetStream();
  void CheckDevice(int64_t now);
  // Kit frames a poll at t_ns mixes up to (in the ring's count).
  double Produced(int64_t t_ns) const;
  // The first write after a planned poll: how late it came moves the guard.
  void PollCame(int64_t now, int64_t late);
  // The lag's target from the guard and the pulls a poll mixes for.
  void Retarget() const;
  // A key came since the last look (AudioOut::InputArrived): somebody is at the keys.
  void FollowInput() const;
  int64_t period_ns() const {
    return device_rate_ > 0 ? static_cast<int64_t>(period_frames_) * 1'000'000'000 / device_rate_ : plan_.period_ns;
  }

  std::unique_ptr<AudioDevice> device_;
  AudioLatency latency_;
  LatencyPlan plan_;
  bool print_stats_;
  Clock clock_;

  // Main thread.
  bool device_open_ = false;
  int kit_rate_ = 0;
  int64_t guard_ns_;  // the guard now (see kMostGuardNs)
  int64_t lowest_guard_ns_, highest_guard_ns_;
  int64_t guard_moved_ns_ = -1;
  int64_t guard_held_until_ns_ = -1;
  mutable int64_t last_input_ns_ = -1;
  mutable uint64_t keys_followed_ = 0;  // keys_arrived() at the last look
  mutable int pulls_a_poll_;            // plan_.idle_pulls, or one while somebody is at the keys
  int64_t first_open_ns_ = -1;
  int64_t next_check_ns_ = 0;
  int64_t released_ns_ = -1;
  int64_t lost_ns_ = -1;  // when the device went and none came back (-1: it plays)
  int64_t retry_ns_ = 0;
  std::string trouble_;
  std::string device_note_;  // a device that went and the one that took over, for the report

  // Shared.
  std::atomic<bool> streaming_{false};
  std::vector<uint32_t> ring_;  // frames as two int16 in one uint32; capacity a power of two
  size_t mask_ = 0;
  std::atomic<size_t> head_{0};  // written by the producer
  std::atomic<size_t> tail_{0};  // written by the device's thread
  // Where the kit's mixing stands: the ring's head less the frames of the clock and the
  // lead at the last Write, so that Produced(t) is where a poll at t mixes up to.
  std::atomic<double> origin_{0};
  mutable std::atomic<int64_t> target_ns_;   // the lag's target: a period and the guard
  std::atomic<int64_t> guard_now_ns_;        // guard_ns_ for the device's thread
  mutable std::atomic<int> pulls_now_;       // pulls_a_poll_ for the device's thread
  std::atomic<int64_t> shift_ns_{0};         // taken off the lead (see Pull)
  std::atomic<int64_t> last_write_ns_{-1};   // the producer's last Write
  std::atomic<int64_t> last_pull_ns_{-1};    // the device's last pull
  std::atomic<int64_t> period_est_ns_{0};    // the device's pull interval, smoothed
  std::atomic<double> next_need_{0};         // kit frames the next pull takes from the ring
  std::atomic<double> per_pull_{0};          // kit frames a pull reads
  std::atomic<bool> started_{false};         // the device has begun reading this stream
  mutable std::atomic<bool> waited_{false};  // the program has waited since the stream opened
  std::atomic<uint64_t> pulls_{0}, gaps_{0}, gap_frames_{0}, dropped_{0};
  std::atomic<int> reopened_{0};
  mutable std::atomic<int64_t> planned_ns_{-1};  // when the kit should next be polled (poll_slack_ns)
  // The first gaps, for the stats line: when, the guard then, how long the planned poll had
  // been due, how long since the kit last wrote, and the pull's interval.
  struct GapSeen {
    int64_t at_ns, guard_ns, due_ns, since_write_ns, interval_ns;
  };
  // Written by the device's thread (under the device's lock), at most kGapsSeen of them; its
  // room is kept from the start, so that a gap never allocates on that thread.
  static constexpr size_t kGapsSeen = 8;
  std::vector<GapSeen> gaps_seen_;
  std::atomic<uint64_t> late_over_[5] = {};
  std::atomic<int64_t> latest_poll_ns_{0};

  // Device's thread (and the main thread only with the device locked).
  int device_rate_ = 0;
  int period_frames_ = 0;
  Resampler resampler_;
  RateControl rate_;
  bool in_gap_ = false;
  double lowest_lag_s_ = 0, highest_lag_s_ = 0;
  bool lag_seen_ = false;
  std::vector<int16_t> scratch_;
};

// The end-of-run line for the gaps a run had (without the "qv: " before it): "sound: 3
// gaps, 98 ms in all, in 12 min; try audio_latency=high"; empty without gaps.
std::string GapLine(uint64_t gaps, double silent_ms, double run_s, AudioLatency latency);

}  // namespace qv
