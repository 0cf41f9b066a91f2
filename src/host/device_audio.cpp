#include "host/device_audio.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace qv {
namespace {

constexpr int64_t kNsPerS = 1'000'000'000;
constexpr int64_t kCheckEveryNs = 100'000'000;    // how often the producer looks whether the device is there
constexpr int64_t kRetryEveryNs = 2'000'000'000;  // after a device went, how often another is tried
constexpr int64_t kLongestSlackNs = 250'000'000;
constexpr int64_t kShortestSlackNs = 1'000'000;  // as much as the millisecond over that a poll mixes
constexpr int64_t kRingExtraNs = 250'000'000;    // room beyond the target, for the kit's longest work between polls
constexpr int64_t kSnapNs = 10'000'000;          // a lag further off its target than this is put right at once
constexpr int64_t kLateWriteNs = 5'000'000;      // a poll this much later than the device needs is not on time
// The lag's target holds this much over its pulls and guard: the resampler's filter reaches
// a few frames past what a pull plays, and the kit mixes whole frames, so that a poll a
// guard before a pull covers every pull it is meant to.
constexpr int64_t kReachNs = 2'000'000;

// "40 s", "12 min", "1 h 5 min".
std::string Span(double s) {
  char buf[48];
  if (s < 59.5) {
    std::snprintf(buf, sizeof buf, "%.0f s", std::max(0.0, s));
  } else if (s < 3570) {
    std::snprintf(buf, sizeof buf, "%.0f min", s / 60);
  } else {
    const long minutes = std::lround(s / 60);
    std::snprintf(buf, sizeof buf, "%ld h %ld min", minutes / 60, minutes % 60);
  }
  return buf;
}

}  // namespace

std::string GapLine(uint64_t gaps, double silent_ms, double run_s, AudioLatency latency) {
  if (gaps == 0) return "";
  char buf[160];
  std::snprintf(buf, sizeof buf, "sound: %llu gap%s, %.0f ms in all, in %s", static_cast<unsigned long long>(gaps),
                gaps == 1 ? "" : "s", silent_ms, Span(run_s).c_str());
  std::string line = buf;
  if (latency == AudioLatency::kLow) line += "; try audio_latency=normal";
  if (latency == AudioLatency::kNormal) line += "; try audio_latency=high";
  return line;
}

int64_t DeviceAudioOut::SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

DeviceAudioOut::DeviceAudioOut(std::unique_ptr<AudioDevice> device, AudioLatency latency, bool stats, Clock clock)
    : device_(std::move(device)),
      latency_(latency),
      plan_(PlanFor(latency)),
      print_stats_(stats),
      clock_(std::move(clock)),
      guard_ns_(plan_.guard_ns),
      lowest_guard_ns_(plan_.guard_ns),
      highest_guard_ns_(plan_.guard_ns),
      pulls_a_poll_(std::max(1, plan_.idle_pulls)),
      target_ns_(pulls_a_poll_ * plan_.period_ns + plan_.guard_ns + kReachNs),
      guard_now_ns_(plan_.guard_ns),
      pulls_now_(pulls_a_poll_) {
  gaps_seen_.reserve(kGapsSeen);
  set_mixes_a_song_at_its_start();
}

DeviceAudioOut::~DeviceAudioOut() { Release(); }

void DeviceAudioOut::Open(int rate_hz) {
  if (rate_hz <= 0) rate_hz = 44100;
  const int64_t now = clock_();
  if (first_open_ns_ < 0) first_open_ns_ = now;
  released_ns_ = -1;
  if (device_open_ && rate_hz == kit_rate_) {
    // The same stream format: the device plays on, the stream starts again.
    device_->Lock();
    ResetStream();
    streaming_.store(true, std::memory_order_release);
    device_->Unlock();
    return;
  }
  if (device_open_) {
    device_->Close();
    device_open_ = false;
  }
  kit_rate_ = rate_hz;
  streaming_.store(true, std::memory_order_release);
  if (lost_ns_ >= 0) return;  // the device went earlier and none came back: Write tries again
  std::string why;
  if (!OpenDevice(why)) trouble_ = "the audio device could not be opened (" + why + ")";
}

bool DeviceAudioOut::OpenDevice(std::string& why) {
  const int period = static_cast<int>((plan_.period_ns * kit_rate_ + kNsPerS - 1) / kNsPerS);
  AudioDevice::Format got;
  if (!device_->Open(kit_rate_, period, &PullThunk, this, got, why)) return false;
  device_open_ = true;
  device_rate_ = got.rate_hz > 0 ? got.rate_hz : kit_rate_;
  period_frames_ = got.period_frames > 0 ? got.period_frames : period;
  Retarget();
  resampler_.Configure(kit_rate_, device_rate_);
  const int64_t longest_target =
      std::max(1, plan_.idle_pulls) * period_ns() + 2 * std::max(kMostGuardNs, plan_.guard_ns) + kReachNs;
  const size_t want = static_cast<size_t>((4 * longest_target + kRingExtraNs) * kit_rate_ / kNsPerS);
  size_t cap = 1;
  while (cap < want + 1) cap <<= 1;
  ring_.assign(cap, 0);
  mask_ = cap - 1;
  scratch_.assign(static_cast<size_t>(period_frames_ * resampler_.ratio() * 1.02 + 64) * 2, 0);
  period_est_ns_.store(static_cast<int64_t>(period_frames_) * kNsPerS / device_rate_);
  ResetStream();
  device_->Start();
  return true;
}

void DeviceAudioOut::ResetStream() {
  head_.store(0);
  tail_.store(0);
  origin_.store(0);
  shift_ns_.store(0);
  last_write_ns_.store(-1);
  last_pull_ns_.store(-1);
  started_.store(false);
  waited_.store(false);
  in_gap_ = false;
  planned_ns_.store(-1);
  resampler_.Reset();
  next_need_.store(period_frames_ * resampler_.ratio());
}

void DeviceAudioOut::Write(const int16_t* frames, size_t n) {
  if (!streaming_.load(std::memory_order_relaxed)) return;
  const int64_t now = clock_();
  if (now >= next_check_ns_) CheckDevice(now);
  if (!device_open_ || ring_.empty()) return;
  if (const int64_t planned = planned_ns_.exchange(-1, std::memory_order_relaxed); planned >= 0)
    PollCame(now, std::max<int64_t>(0, now - planned));
  FollowInput();
  if (pulls_a_poll_ != plan_.idle_pulls && (last_input_ns_ < 0 || now - last_input_ns_ >= kAtTheKeysNs)) {
    pulls_a_poll_ = std::max(1, plan_.idle_pulls);  // nobody at the keys: the program wakes less
    Retarget();
  }
  const size_t head = head_.load(std::memory_order_relaxed);
  const size_t tail = tail_.load(std::memory_order_acquire);
  const size_t room = mask_ - std::min(mask_, head - tail);
  const size_t take = std::min(n, room);
  for (size_t i = 0; i < take; ++i) {
    uint32_t packed;
    std::memcpy(&packed, frames + 2 * i, 4);
    ring_[(head + i) & mask_] = packed;
  }
  head_.store(head + take, std::memory_order_release);
  dropped_.fetch_add(n - take, std::memory_order_relaxed);
  // Where the kit's mixing stands against the clock: it mixes by machine time, a lead
  // ahead, so this moves only when the device's reading should follow it (or when the kit
  // skipped ahead after a long stall).
  origin_.store(static_cast<double>(head + take) - static_cast<double>(now + lead_ns()) * kit_rate_ / kNsPerS,
                std::memory_order_relaxed);
  last_write_ns_.store(now, std::memory_order_release);
}

void DeviceAudioOut::PollCame(int64_t now, int64_t late) {
  static constexpr int64_t kOver[5] = {2'000'000, 5'000'000, 10'000'000, 20'000'000, 40'000'000};
  for (int i = 0; i < 5; ++i)
    if (late > kOver[i]) late_over_[i].fetch_add(1, std::memory_order_relaxed);
  if (late > latest_poll_ns_.load(std::memory_order_relaxed)) latest_poll_ns_.store(late, std::memory_order_relaxed);
  // A poll late by over half the guard was near a gap (or made one): the guard grows to
  // four times that lateness, so that a loaded computer's wake-ups, whose lateness has a
  // long tail, settle within it before they make a gap. Lateness no
  // guard can cover (the program busy for longer, a stopped process) leaves it alone. While
  // the polls come on time, the guard falls back to the setting's, slowly.
  int64_t guard = guard_ns_;
  const int64_t base = plan_.guard_ns, most = std::max(kMostGuardNs, base);
  if (late > guard / 2 && late <= 2 * most) {
    guard = std::min(most, std::max(guard, 4 * late));
    guard_held_until_ns_ = now + kGuardHoldNs;
  } else if (guard > base && guard_moved_ns_ >= 0 && now > guard_held_until_ns_) {
    const double dt = static_cast<double>(now - std::max(guard_moved_ns_, guard_held_until_ns_)) / kNsPerS;
    guard -= static_cast<int64_t>(static_cast<double>(guard - base) * std::min(1.0, dt / kGuardFallS));
  }
  guard_moved_ns_ = now;
  if (guard == guard_ns_) return;
  guard_ns_ = guard;
  lowest_guard_ns_ = std::min(lowest_guard_ns_, guard);
  highest_guard_ns_ = std::max(highest_guard_ns_, guard);
  guard_now_ns_.store(guard, std::memory_order_relaxed);
  Retarget();
}

// The lead follows at once, and the lag with it: the kit mixes the difference ahead at its
// next poll (or waits it out), and the rate control sees no error.
void DeviceAudioOut::Retarget() const {
  pulls_now_.store(pulls_a_poll_, std::memory_order_relaxed);
  // A poll mixing for several pulls: half a guard more, which is as far as the lag goes
  // short of its target before it is put right (Pull), so that it still covers them all.
  const int64_t spare = pulls_a_poll_ > 1 ? guard_ns_ / 2 : 0;
  target_ns_.store(pulls_a_poll_ * period_ns() + guard_ns_ + kReachNs + spare, std::memory_order_relaxed);
}

void DeviceAudioOut::FollowInput() const {
  if (keys_arrived() == keys_followed_) return;
  keys_followed_ = keys_arrived();
  last_input_ns_ = clock_();
  if (pulls_a_poll_ == 1) return;
  // Somebody is at the keys: from now on the kit mixes for one pull at a time, so that
  // what a key does reaches the device within a period and a guard. What the ring already
  // holds plays out first.
  pulls_a_poll_ = 1;
  Retarget();
}

void DeviceAudioOut::CheckDevice(int64_t now) {
  next_check_ns_ = now + kCheckEveryNs;
  const double after_s = static_cast<double>(now - first_open_ns_) / kNsPerS;
  if (device_open_ && device_->Lost()) {
    device_->Close();
    device_open_ = false;
    std::string why;
    if (OpenDevice(why)) {
      reopened_.fetch_add(1);
      device_note_ = "sound: the audio device went away after " + Span(after_s) + "; the default device took over";
      return;
    }
    lost_ns_ = now;
    retry_ns_ = now + kRetryEveryNs;
    trouble_ = "the audio device went away after " + Span(after_s) + " and no other could be opened (" + why + ")";
    return;
  }
  if (!device_open_ && lost_ns_ >= 0 && now >= retry_ns_) {
    std::string why;
    if (OpenDevice(why)) {
      reopened_.fetch_add(1);
      device_note_ =
          "sound: the audio device went away after " + Span(static_cast<double>(lost_ns_ - first_open_ns_) / kNsPerS) +
          "; the default device took over after " + Span(static_cast<double>(now - lost_ns_) / kNsPerS) + " of silence";
      lost_ns_ = -1;
      trouble_.clear();
      return;
    }
    retry_ns_ = now + kRetryEveryNs;
  }
}

void DeviceAudioOut::Close() {
  if (!device_open_) {
    streaming_.store(false);
    return;
  }
  device_->Lock();
  streaming_.store(false);
  device_->Unlock();
}

void DeviceAudioOut::Release() {
  Close();
  if (released_ns_ < 0 && first_open_ns_ >= 0) released_ns_ = clock_();
  if (device_open_) {
    device_->Close();
    device_open_ = false;
  }
}

void DeviceAudioOut::Pull(int16_t* out, size_t count) {
  const int64_t now = clock_();
  pulls_.fetch_add(1, std::memory_order_relaxed);
  auto silence = [&](size_t from) { std::memset(out + 2 * from, 0, (count - from) * 4); };
  if (!streaming_.load(std::memory_order_acquire)) return silence(0);
  const int64_t nominal = static_cast<int64_t>(count) * kNsPerS / device_rate_;
  const int64_t last = last_pull_ns_.load(std::memory_order_relaxed);
  if (last >= 0) {
    const int64_t interval = std::clamp(now - last, nominal / 2, nominal * 2);
    const int64_t est = period_est_ns_.load(std::memory_order_relaxed);
    period_est_ns_.store(est + (interval - est) / 8, std::memory_order_relaxed);
  }
  last_pull_ns_.store(now, std::memory_order_release);
  const int64_t written = last_write_ns_.load(std::memory_order_acquire);
  if (written < 0) return silence(0);  // nothing mixed yet
  size_t tail = tail_.load(std::memory_order_relaxed);
  const size_t head = head_.load(std::memory_order_acquire);
  const double rate = kit_rate_;
  double correction = rate_.correction();
  if (!started_.load(std::memory_order_relaxed)) {
    // The stream begins once a whole pull can be made and the program has come to a wait
    // (before that it may be busy starting up, and no poll would come in time); until then
    // its silence is no gap.
    if (!waited_.load(std::memory_order_acquire)) return silence(0);
    if (head - tail < resampler_.InputWanted(count, correction)) return silence(0);
    started_.store(true, std::memory_order_relaxed);
  }
  // How far the device's reading lags behind where the kit's mixing stands now. That is
  // known while the kit is polled on time (it wrote within about a period and a guard);
  // while the program works for longer without a wait, or the ring has just run short,
  // the lag says nothing of the device's clock, and nothing is changed by it.
  const double held = resampler_.held();
  double lag = Produced(now) - static_cast<double>(tail) + held;
  const double target = static_cast<double>(target_ns_.load(std::memory_order_relaxed)) * rate / kNsPerS;
  const int64_t guard = guard_now_ns_.load(std::memory_order_relaxed);
  const int64_t on_time_ns =
      pulls_now_.load(std::memory_order_relaxed) * period_est_ns_.load(std::memory_order_relaxed) + guard +
      kLateWriteNs;
  if (now - written <= on_time_ns && !in_gap_) {
    // A lag far off its target (the stream's start, the sound the kit mixed late after a
    // gap, a device that stalled) is put right at once by moving the kit's lead: the kit
    // then waits, or mixes ahead, by the difference; no sound is lost and the pitch does
    // not move. A lag too long is taken off only as far as the sound is really here.
    // Short by half the guard is too near a gap to wait for the rate control.
    const double too_long = std::max<double>(kSnapNs, static_cast<double>(guard)) * rate / kNsPerS;
    const double too_short = static_cast<double>(guard) / 2 * rate / kNsPerS;
    const double here = static_cast<double>(head - tail) + held;
    if ((lag - target > too_long && here - target > too_long) || lag - target < -too_short) {
      const int64_t by_ns = static_cast<int64_t>((lag - target) / rate * kNsPerS);
      shift_ns_.fetch_add(by_ns, std::memory_order_relaxed);
      lag = target;
    }
    // The slow drift of the device's clock is the rate control's.
    correction = rate_.Update(lag / rate, target / rate, static_cast<double>(count) / device_rate_);
    const double lag_s = lag / rate;
    if (!lag_seen_) lowest_lag_s_ = highest_lag_s_ = lag_s;
    lag_seen_ = true;
    lowest_lag_s_ = std::min(lowest_lag_s_, lag_s);
    highest_lag_s_ = std::max(highest_lag_s_, lag_s);
  }
  const size_t take = std::min({resampler_.InputWanted(count, correction), head - tail, scratch_.size() / 2});
  for (size_t i = 0; i < take; ++i) std::memcpy(&scratch_[2 * i], &ring_[(tail + i) & mask_], 4);
  resampler_.Push(scratch_.data(), take);
  tail_.store(tail + take, std::memory_order_release);
  const size_t made = resampler_.Pull(out, count, correction);
  if (made < count) {
    silence(made);
    if (!in_gap_) {
      gaps_.fetch_add(1, std::memory_order_relaxed);
      const int64_t planned = planned_ns_.load(std::memory_order_relaxed);
      if (gaps_seen_.size() < kGapsSeen)
        gaps_seen_.push_back({now - first_open_ns_, guard_now_ns_.load(std::memory_order_relaxed),
                              planned >= 0 ? now - planned : -1, now - written, last >= 0 ? now - last : -1});
    }
    in_gap_ = true;
    gap_frames_.fetch_add(count - made, std::memory_order_relaxed);
  } else {
    in_gap_ = false;
  }
  next_need_.store(static_cast<double>(resampler_.InputWanted(count, correction)), std::memory_order_relaxed);
  per_pull_.store(static_cast<double>(count) * resampler_.ratio() * (1 + correction), std::memory_order_relaxed);
}

double DeviceAudioOut::Produced(int64_t t_ns) const {
  return origin_.load(std::memory_order_relaxed) + static_cast<double>(t_ns + lead_ns()) * kit_rate_ / kNsPerS;
}

int64_t DeviceAudioOut::poll_slack_ns() const {
  // Only the wait loop asks: the program waits.
  waited_.store(true, std::memory_order_release);
  FollowInput();
  if (!device_open_ || !streaming_.load(std::memory_order_relaxed) || !started_.load(std::memory_order_relaxed))
    return 0;
  const int64_t now = clock_();
  const int64_t last = last_pull_ns_.load(std::memory_order_acquire);
  const int64_t period = period_est_ns_.load(std::memory_order_relaxed);
  if (last < 0 || period <= 0) return 0;
  // A poll that is due, or late (the device may have pulled meanwhile and found the ring
  // short), comes now: no new plan puts it off.
  const int64_t planned = planned_ns_.load(std::memory_order_relaxed);
  if (planned >= 0 && now >= planned && now - planned < period) return 0;
  // The next pull; one that is late may come at any moment.
  const int64_t next = std::max(last + period, now);
  const double rate = kit_rate_;
  const double tail = static_cast<double>(tail_.load(std::memory_order_acquire));
  const double ring = static_cast<double>(head_.load(std::memory_order_relaxed)) - tail;
  const double first = next_need_.load(std::memory_order_relaxed);
  const double each = std::max(1.0, per_pull_.load(std::memory_order_relaxed));
  // The first pull that would find the ring short, and what the ring must hold by then.
  const double covered = ring < first ? 0 : 1 + std::floor((ring - first) / each);
  const int64_t short_at = next + static_cast<int64_t>(covered) * period;
  // (and a millisecond over, for the kit's whole frames and the filter's reach).
  const double needed = tail + first + covered * each + 1 + rate / 1000;
  // A poll at time t mixes up to Produced(t): the earliest that is enough...
  const int64_t enough_at = now + static_cast<int64_t>(std::ceil((needed - Produced(now)) / rate * kNsPerS));
  // ...and a guard's time before the pull, so that a late wake-up is still in time.
  int64_t deadline = std::max(enough_at, short_at - guard_ns_);
  deadline = std::min(deadline, short_at - guard_ns_ / 8);
  // Within a millisecond of it is now: no wake-up that short.
  const int64_t slack = deadline - now;
  planned_ns_.store(deadline, std::memory_order_relaxed);
  return slack < kShortestSlackNs ? 0 : std::min(slack, kLongestSlackNs);
}

DeviceAudioOut::Stats DeviceAudioOut::stats() const {
  Stats s;
  if (device_open_) device_->Lock();
  s.lowest_correction = rate_.lowest();
  s.highest_correction = rate_.highest();
  s.lowest_lag_s = lowest_lag_s_;
  s.highest_lag_s = highest_lag_s_;
  s.device_rate_hz = device_rate_;
  s.period_frames = period_frames_;
  if (device_open_) device_->Unlock();
  s.pulls = pulls_.load();
  s.gaps = gaps_.load();
  s.gap_frames = gap_frames_.load();
  s.dropped_frames = dropped_.load();
  s.reopened = reopened_.load();
  for (int i = 0; i < 5; ++i) s.late_over[i] = late_over_[i].load();
  s.latest_poll_ms = static_cast<double>(latest_poll_ns_.load()) / 1e6;
  s.lowest_guard_ms = static_cast<double>(lowest_guard_ns_) / 1e6;
  s.highest_guard_ms = static_cast<double>(highest_guard_ns_) / 1e6;
  s.guard_ms = static_cast<double>(guard_ns_) / 1e6;
  return s;
}

std::string DeviceAudioOut::report() const {
  const Stats s = stats();
  const int64_t end = released_ns_ >= 0 ? released_ns_ : clock_();
  const double run_s = first_open_ns_ < 0 ? 0 : static_cast<double>(end - first_open_ns_) / kNsPerS;
  std::string out;
  auto add = [&out](const std::string& line) {
    if (line.empty()) return;
    if (!out.empty()) out += '\n';
    out += line;
  };
  if (s.device_rate_hz > 0)
    add(GapLine(s.gaps, 1000.0 * static_cast<double>(s.gap_frames) / s.device_rate_hz, run_s, latency_));
  add(device_note_);
  if (print_stats_) {
    char buf[600];
    std::snprintf(buf, sizeof buf,
                  "sound stats: latency %s, target lag %.1f ms, device %d Hz, %d frames a pull, %llu pulls in %.1f s; "
                  "ratio correction %+.3f %% to %+.3f %%; lag %.1f to %.1f ms; %llu gaps, %.1f ms of silence; "
                  "%llu frames dropped; device reopened %d times; polls late by over 2/5/10/20/40 ms: "
                  "%llu/%llu/%llu/%llu/%llu, at most %.1f ms; guard %.1f to %.1f ms, at the end %.1f ms",
                  LatencyName(latency_), static_cast<double>(period_ns() + plan_.guard_ns + kReachNs) / 1e6,
                  s.device_rate_hz, s.period_frames, static_cast<unsigned long long>(s.pulls), run_s,
                  100 * s.lowest_correction, 100 * s.highest_correction, 1000 * s.lowest_lag_s, 1000 * s.highest_lag_s,
                  static_cast<unsigned long long>(s.gaps),
                  s.device_rate_hz > 0 ? 1000.0 * static_cast<double>(s.gap_frames) / s.device_rate_hz : 0.0,
                  static_cast<unsigned long long>(s.dropped_frames), s.reopened,
                  static_cast<unsigned long long>(s.late_over[0]), static_cast<unsigned long long>(s.late_over[1]),
                  static_cast<unsigned long long>(s.late_over[2]), static_cast<unsigned long long>(s.late_over[3]),
                  static_cast<unsigned long long>(s.late_over[4]), s.latest_poll_ms, s.lowest_guard_ms,
                  s.highest_guard_ms, s.guard_ms);
    add(buf);
    std::string seen;
    if (device_open_) device_->Lock();
    for (const GapSeen& g : gaps_seen_) {
      char one[160];
      std::snprintf(one, sizeof one, "%s%.1f s (guard %.1f, poll due %.1f, written %.1f, pull after %.1f ms)",
                    seen.empty() ? "sound gaps: " : "; ", static_cast<double>(g.at_ns) / 1e9,
                    static_cast<double>(g.guard_ns) / 1e6, static_cast<double>(g.due_ns) / 1e6,
                    static_cast<double>(g.since_write_ns) / 1e6, static_cast<double>(g.interval_ns) / 1e6);
      seen += one;
    }
    if (device_open_) device_->Unlock();
    add(seen);
  }
  return out;
}

}  // namespace qv
