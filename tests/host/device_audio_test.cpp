// The road from the kit to a sound device, on virtual time: the rate control that follows the
// device's clock, the resampler, the gaps counted and said at the end of a run, the device
// that goes away and is opened again, and the wait loop that polls the kit only as often as
// the device needs, a period at a time.
#include "host/device_audio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "host/audio_latency.h"
#include "host/rate_control.h"
#include "host/resampler.h"
#include "platform/host_interface.h"
#include "platform/machine.h"
#include "support/fake_host.h"
#include "support/machine_timer.h"

namespace qv {
namespace {

constexpr int64_t kMs = 1'000'000;
constexpr int64_t kS = 1'000'000'000;

// --- The rate control alone: a producer at the kit's rate, a device reading at its own.

struct DriftCase {
  const char* name;
  double device_error;  // the device reads this much faster than it should
  double jitter_ms;     // each pull this much early or late, at random
};

class RateControlFollows : public testing::TestWithParam<DriftCase> {};

TEST_P(RateControlFollows, TheLagStaysNearItsTargetAndTheCorrectionWithinItsLimit) {
  const DriftCase& c = GetParam();
  RateControl rc;
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> jitter(-c.jitter_ms / 1000, c.jitter_ms / 1000);
  const double period = 0.030, target = 0.037;
  double consumed = period;  // seconds of sound the device has read: started at the target
  double lowest = 1, highest = -1, biggest_step = 0, previous = 0;
  for (int k = 1; k <= 20000; ++k) {  // ten minutes of pulls
    const double t = k * period / (1 + c.device_error);
    const double lag = (t + jitter(rng)) + target - consumed;  // the producer mixes a target ahead
    const double correction = rc.Update(lag, target, period);
    consumed += period * (1 + correction);
    EXPECT_LE(std::abs(correction), RateControl::kMaxCorrection + 1e-12);
    biggest_step = std::max(biggest_step, std::abs(correction - previous));
    previous = correction;
    if (t > 30) {  // settled
      lowest = std::min(lowest, lag - target);
      highest = std::max(highest, lag - target);
    }
  }
  // Within a few milliseconds of the target, so the device never runs short.
  EXPECT_GT(lowest, -0.004) << "lag short of its target by " << -lowest * 1000 << " ms";
  EXPECT_LT(highest, 0.004) << "lag over its target by " << highest * 1000 << " ms";
  // Smoothed: from one pull to the next the pitch moves by half a cent at most (0.03 %).
  EXPECT_LT(biggest_step, 0.0003);
}

INSTANTIATE_TEST_SUITE_P(Cases, RateControlFollows,
                         testing::Values(DriftCase{"on_time", 0, 0}, DriftCase{"fast", 0.0045, 0},
                                         DriftCase{"slow", -0.0045, 0}, DriftCase{"fast_jittered", 0.0045, 1.0},
                                         DriftCase{"slow_jittered", -0.0045, 1.0},
                                         DriftCase{"slightly_off_jittered", 0.0001, 2.0}),
                         [](const testing::TestParamInfo<DriftCase>& i) { return std::string(i.param.name); });

TEST(RateControl, ADeviceFurtherOffThanItsLimitGetsTheLimitAndNoMore) {
  RateControl rc;
  double consumed = 0;
  for (int k = 1; k <= 3000; ++k) {
    const double t = k * 0.03 / 1.02;  // 2 % fast
    rc.Update(t + 0.037 - consumed, 0.037, 0.03);
    consumed += 0.03 * (1 + rc.correction());
  }
  EXPECT_NEAR(rc.correction(), -RateControl::kMaxCorrection, 1e-12);
  EXPECT_NEAR(rc.lowest(), -RateControl::kMaxCorrection, 1e-12);
}

TEST(RateControl, ALongExcessAtTheLimitDoesNotOvershootAfterwards) {
  // 60 ms too much lag at the start: the correction stays at its limit while that goes,
  // and the integral does not grow meanwhile, so the lag comes back without going short.
  RateControl rc;
  double lag = 0.097;
  double shortest = 1;
  for (int k = 0; k < 4000; ++k) {
    const double c = rc.Update(lag, 0.037, 0.03);
    lag -= 0.03 * c;
    shortest = std::min(shortest, lag);
  }
  EXPECT_NEAR(lag, 0.037, 0.0005);
  EXPECT_GT(shortest, 0.037 - 0.002);
}

// --- The resampler.

std::vector<int16_t> Sine(size_t frames, double cycles_per_frame, double amplitude) {
  std::vector<int16_t> v(frames * 2);
  for (size_t i = 0; i < frames; ++i)
    v[2 * i] = v[2 * i + 1] = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * cycles_per_frame * i)));
  return v;
}

TEST(Resampler, SilenceStaysSilentAndAConstantStaysConstant) {
  for (int16_t level : {int16_t(0), int16_t(1000), int16_t(-32768)}) {
    Resampler r;
    r.Configure(16000, 16000);
    std::vector<int16_t> in(4000 * 2, level), out(3000 * 2, 123);
    r.Push(in.data(), 4000);
    ASSERT_EQ(r.Pull(out.data(), 3000, 0.004), 3000u);
    for (size_t i = 20 * 2; i < out.size(); ++i) ASSERT_EQ(out[i], level) << i;
  }
}

struct RateCase {
  const char* name;
  int in_rate, out_rate;
  double correction;
};

class ResamplerRates : public testing::TestWithParam<RateCase> {};

TEST_P(ResamplerRates, ReadsTheInputItsRatioSaysAndKeepsATonesLevel) {
  const RateCase& c = GetParam();
  Resampler r;
  r.Configure(c.in_rate, c.out_rate);
  const double step = static_cast<double>(c.in_rate) / c.out_rate * (1 + c.correction);
  // 1 kHz at half scale.
  const std::vector<int16_t> in = Sine(static_cast<size_t>(c.in_rate), 1000.0 / c.in_rate, 16384);
  size_t fed = 0, made = 0;
  std::vector<int16_t> out;
  std::vector<int16_t> chunk(512 * 2);
  while (made < static_cast<size_t>(c.out_rate) / 2) {
    const size_t want = r.InputWanted(512, c.correction);
    ASSERT_LE(fed + want, in.size() / 2);
    r.Push(in.data() + 2 * fed, want);
    fed += want;
    ASSERT_EQ(r.Pull(chunk.data(), 512, c.correction), 512u);
    out.insert(out.end(), chunk.begin(), chunk.end());
    made += 512;
  }
  // What it read is what 'made' frames at this ratio take, less what it still holds.
  EXPECT_NEAR(static_cast<double>(fed) - r.held(), made * step, 20);
  double peak = 0;
  for (size_t i = 200; i < made; ++i) peak = std::max(peak, std::abs(static_cast<double>(out[2 * i])));
  EXPECT_NEAR(20 * std::log10(peak / 16384), 0.0, 0.3) << "dB";
}

INSTANTIATE_TEST_SUITE_P(Cases, ResamplerRates,
                         testing::Values(RateCase{"same_rate_fast", 16000, 16000, 0.005},
                                         RateCase{"same_rate_slow", 44100, 44100, -0.005},
                                         RateCase{"up_to_48k", 16000, 48000, 0.002},
                                         RateCase{"down_to_22k", 44100, 22050, -0.001}),
                         [](const testing::TestParamInfo<RateCase>& i) { return std::string(i.param.name); });

// --- The device's side: a fake device, a virtual clock, and the wait loop polling a
// producer that mixes as the kit does (by machine time, its output's lead ahead).

class FakeDevice final : public AudioDevice {
 public:
  bool Open(int rate_hz, int period_frames, PullFn pull, void* owner, Format& got, std::string& why) override {
    ++opens;
    if (fail_opens > 0) {
      --fail_opens;
      why = "no such device";
      return false;
    }
    asked_rate = rate_hz;
    pull_ = pull;
    owner_ = owner;
    got.rate_hz = rate_hz;
    got.period_frames = period_frames;
    period = period_frames;
    open = true;
    lost = false;
    return true;
  }
  void Start() override { started = true; }
  void Close() override { open = false; }
  bool Lost() override { return lost; }
  void Lock() override {}
  void Unlock() override {}
  // The device's thread: one pull of a period. Returns the frames, and keeps the stream.
  void PullOnce() {
    std::vector<int16_t> buf(static_cast<size_t>(period) * 2);
    pull_(owner_, buf.data(), buf.size() / 2);
    stream.insert(stream.end(), buf.begin(), buf.end());
  }

  int opens = 0, fail_opens = 0, period = 0, asked_rate = 0;
  bool open = false, started = false, lost = false;
  std::vector<int16_t> stream;

 private:
  PullFn pull_ = nullptr;
  void* owner_ = nullptr;
};

// A real-time host as the wait loop sees it, on a virtual clock that the device's pulls
// share: the device pulls at its own pace (its clock off by device_error, each pull
// jittered), the machine sleeps between, and its timer polls the producer.
struct DeviceHost : test::FakeHost {
  DeviceHost(AudioLatency latency, double device_error, double jitter_ms)
      : device_error_(device_error), jitter_(-jitter_ms * kMs, jitter_ms * kMs) {
    auto dev = std::make_unique<FakeDevice>();
    device = dev.get();
    out = std::make_unique<DeviceAudioOut>(std::move(dev), latency, false, [this] { return now; });
    audio_out = out.get();
    wants = [](const Machine&) { return false; };
    join = kMs;
    before_sleep = [this](Machine&, int64_t t) {
      ++sleeps;
      RunDevice(t);
    };
    timer_wake = [this](int64_t due) {
      const int64_t slack = out->poll_slack_ns();
      return slack <= 0 ? due : std::max(due, now + slack);
    };
  }

  // The device's pulls up to t, each at its own time.
  void RunDevice(int64_t t) {
    if (!device->open || !device->started) return;
    if (device->opens != opens_seen_) next_pull_ = -1;  // a device opened again starts anew
    opens_seen_ = device->opens;
    for (;;) {
      if (next_pull_ < 0) next_pull_ = now;
      const int64_t due = next_pull_ + static_cast<int64_t>(jitter_(rng_));
      if (std::max(due, now) > t) return;
      now = std::max(due, now);
      device->PullOnce();
      ++pulls;
      next_pull_ +=
          static_cast<int64_t>(static_cast<double>(device->period) * kS / device->asked_rate / (1 + device_error_));
    }
  }
  // A loaded computer: each wake-up of the program comes, with this chance, late by up to
  // `most_ns` (at random), the device's pulls going on meanwhile.
  void LateWakes(double chance, int64_t most_ns) {
    on_sleep = [this, chance, most_ns](Machine&) {
      if (late_(rng_) >= chance) return;
      const auto by = static_cast<int64_t>(late_(rng_) * static_cast<double>(most_ns));
      RunDevice(now + by);
      now += by;
    };
  }
  // The foreground works for `ns` without a wait: the kit is not polled meanwhile.
  void Busy(int64_t ns) {
    const int64_t end = now + ns;
    RunDevice(end);
    now = end;
  }

  FakeDevice* device;
  std::unique_ptr<DeviceAudioOut> out;
  int sleeps = 0, pulls = 0;

 private:
  int64_t next_pull_ = -1;
  int opens_seen_ = 0;
  double device_error_;
  std::mt19937 rng_{11};
  std::uniform_real_distribution<double> jitter_;
  std::uniform_real_distribution<double> late_{0, 1};
};

// The kit's way of mixing, at 70 polls a second from the timer: up to machine time and the
// output's lead, a tone so that silence in the stream can only be a gap.
struct Producer {
  static constexpr int kRate = 16000;
  AudioOut* out = nullptr;
  int64_t t0 = 0;
  uint64_t done = 0;
  uint32_t phase = 0;
  static void Poll(Machine& m, void* self) {
    auto& p = *static_cast<Producer*>(self);
    const int64_t t = m.now_ns() + p.out->lead_ns() - p.t0;
    if (t <= 0) return;
    const auto target = static_cast<uint64_t>(static_cast<__int128>(t) * kRate / kS);
    if (target <= p.done) return;
    std::vector<int16_t> frames((target - p.done) * 2);
    for (size_t i = 0; i < frames.size(); i += 2, ++p.phase)
      frames[i] = frames[i + 1] = static_cast<int16_t>(3000 + (p.phase % 40) * 100);
    p.out->Write(frames.data(), target - p.done);
    p.done = target;
  }
};

struct DeviceRun {
  DeviceHost host;
  Machine machine;
  Producer producer;
  DeviceRun(AudioLatency latency, double device_error, double jitter_ms)
      : host(latency, device_error, jitter_ms), machine(host, MachineConfig{}) {
    test::ProgramTimer(machine, 17045);  // 70 Hz
    producer.out = host.out.get();
    host.out->Open(Producer::kRate);
    producer.t0 = machine.now_ns();
    machine.vectors[8] = {&Producer::Poll, &producer};
  }
  void WaitFor(int64_t ns) { machine.WaitUntil(machine.now_ns() + ns, nullptr); }
};

struct DeviceCase {
  const char* name;
  AudioLatency latency;
  double device_error;
  double jitter_ms;
  double wakes_per_pull;  // at most: a pull late by more than a millisecond moves the kit's poll
  bool at_the_keys;       // a key every second (else nobody is at the keys)
};

class DeviceFollowed : public testing::TestWithParam<DeviceCase> {};

TEST_P(DeviceFollowed, NoGapAfterTheStartAndTheProgramWakesOnceAPull) {
  const DeviceCase& c = GetParam();
  DeviceRun run(c.latency, c.device_error, c.jitter_ms);
  auto wait = [&](int seconds) {
    for (int i = 0; i < seconds; ++i) {
      if (c.at_the_keys) run.host.out->InputArrived();
      run.WaitFor(kS);
    }
  };
  wait(3);
  const int sleeps = run.host.sleeps, pulls = run.host.pulls;
  wait(60);
  const DeviceAudioOut::Stats s = run.host.out->stats();
  // The device reads a pull and a guard behind what the kit has mixed while somebody is at
  // the keys (what a key does is heard that soon), idle_pulls pulls and a guard behind
  // while nobody is.
  const LatencyPlan plan = PlanFor(c.latency);
  const int64_t target = (c.at_the_keys ? 1 : plan.idle_pulls) * plan.period_ns + plan.guard_ns;
  EXPECT_LT(s.highest_lag_s * kS, static_cast<double>(target + 15 * kMs));
  EXPECT_GT(s.lowest_lag_s * kS, static_cast<double>(target - 4 * kMs));
  EXPECT_EQ(s.gaps, 0u);
  EXPECT_EQ(s.dropped_frames, 0u);
  EXPECT_GE(s.lowest_correction, -RateControl::kMaxCorrection);
  EXPECT_LE(s.highest_correction, RateControl::kMaxCorrection);
  // One wake-up of the program for each of the device's pulls, or very nearly: the timer's
  // 70 interrupts a second wait for them.
  const double wakes = run.host.sleeps - sleeps, pulled = run.host.pulls - pulls;
  EXPECT_LT(wakes, pulled * c.wakes_per_pull + 10) << wakes << " wake-ups for " << pulled << " pulls";
  // The stream is the tone throughout, after the first pull that had sound.
  const auto& st = run.host.device->stream;
  size_t first = 0;
  while (first < st.size() && st[first] == 0) ++first;
  for (size_t i = first; i < st.size(); i += 2) ASSERT_NE(st[i], 0) << "silence at frame " << i / 2;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceFollowed,
    testing::Values(DeviceCase{"normal_on_time", AudioLatency::kNormal, 0, 0, 0.36, false},
                    DeviceCase{"normal_fast_jittered", AudioLatency::kNormal, 0.005, 0.7, 0.4, false},
                    DeviceCase{"normal_slow_jittered", AudioLatency::kNormal, -0.005, 0.7, 0.4, false},
                    DeviceCase{"normal_at_the_keys", AudioLatency::kNormal, 0, 0, 1.02, true},
                    DeviceCase{"normal_at_the_keys_fast_jittered", AudioLatency::kNormal, 0.005, 0.7, 1.1, true},
                    DeviceCase{"low_fast", AudioLatency::kLow, 0.005, 0.3, 1.1, false},
                    DeviceCase{"high_slow_jittered", AudioLatency::kHigh, -0.005, 3.0, 1.5, false}),
    [](const testing::TestParamInfo<DeviceCase>& i) { return std::string(i.param.name); });

// The guard follows how late the program's wake-ups come: a loaded computer's grow it (a
// near miss is enough, so that the gaps stop), an idle one keeps the setting's, and it falls
// back once the load has gone; a foreground busy for longer than any guard leaves it alone.
struct GuardCase {
  const char* name;
  AudioLatency latency;
  double late_chance;      // of each wake-up
  int64_t late_most_ns;    // late by up to this much, at random
  int64_t stall_ns;        // the foreground busy once this long, after the first 5 s
  int64_t quiet_after_ns;  // the wake-ups on time again after this long (0: never)
  double highest_guard_ms_at_least, highest_guard_ms_at_most;
  double guard_ms_at_end_at_most;
};

class GuardFollows : public testing::TestWithParam<GuardCase> {};

TEST_P(GuardFollows, TheLoadAndNoGapOnceItHasGrown) {
  const GuardCase& c = GetParam();
  DeviceRun run(c.latency, 0.004, 0.7);
  const double base_ms = PlanFor(c.latency).guard_ns / 1e6;
  if (c.late_chance > 0) run.host.LateWakes(c.late_chance, c.late_most_ns);
  run.WaitFor(5 * kS);
  if (c.stall_ns > 0) run.host.Busy(c.stall_ns);
  run.WaitFor(5 * kS);
  // Settled: from here on, no gap.
  const uint64_t gaps = run.host.out->stats().gaps;
  const int64_t rest = c.quiet_after_ns > 0 ? c.quiet_after_ns : 50 * kS;
  run.WaitFor(rest);
  EXPECT_EQ(run.host.out->stats().gaps, gaps) << "gaps after the guard had grown";
  if (c.quiet_after_ns > 0) {
    run.host.on_sleep = nullptr;
    run.WaitFor(DeviceAudioOut::kGuardHoldNs + 8 * 60 * kS);
    EXPECT_EQ(run.host.out->stats().gaps, gaps);
  }
  const DeviceAudioOut::Stats s = run.host.out->stats();
  EXPECT_DOUBLE_EQ(s.lowest_guard_ms, base_ms);
  EXPECT_GE(s.highest_guard_ms, c.highest_guard_ms_at_least);
  EXPECT_LE(s.highest_guard_ms, c.highest_guard_ms_at_most);
  EXPECT_LE(s.guard_ms, c.guard_ms_at_end_at_most);
  EXPECT_GE(s.guard_ms, base_ms);
  // The lag follows the guard: never short of the setting's target by more than a few ms.
  EXPECT_GT(s.lowest_lag_s * 1000, PlanFor(c.latency).period_ns / 1e6 + base_ms - 5);
}

constexpr double kMostMs = DeviceAudioOut::kMostGuardNs / 1e6;

INSTANTIATE_TEST_SUITE_P(
    Cases, GuardFollows,
    testing::Values(GuardCase{"on_time_keeps_the_setting", AudioLatency::kNormal, 0, 0, 0, 0, 9, 9, 9},
                    GuardCase{"loaded_grows", AudioLatency::kNormal, 0.05, 15 * kMs, 0, 0, 15, kMostMs, kMostMs},
                    GuardCase{"heavily_loaded_grows_to_its_most", AudioLatency::kNormal, 0.1, 30 * kMs, 0, 0, kMostMs,
                              kMostMs, kMostMs},
                    GuardCase{"low_loaded_grows", AudioLatency::kLow, 0.05, 10 * kMs, 0, 0, 10, kMostMs, kMostMs},
                    GuardCase{"falls_back_when_the_load_goes", AudioLatency::kNormal, 0.05, 15 * kMs, 0, 20 * kS, 15,
                              kMostMs, 9.5},
                    GuardCase{"a_stall_leaves_it", AudioLatency::kNormal, 0, 0, 300 * kMs, 0, 9, 9, 9}),
    [](const testing::TestParamInfo<GuardCase>& i) { return std::string(i.param.name); });

TEST(DeviceAudio, TheLagIsTheTargetFromTheStartOfAStream) {
  DeviceRun run(AudioLatency::kNormal, 0.003, 0.5);
  run.WaitFor(20 * kS);
  const DeviceAudioOut::Stats s = run.host.out->stats();
  // Nobody at the keys: the kit mixes for idle_pulls pulls at a time.
  const LatencyPlan plan = PlanFor(AudioLatency::kNormal);
  const double target = static_cast<double>(plan.idle_pulls * plan.period_ns + plan.guard_ns) / 1e9;
  EXPECT_GT(s.lowest_lag_s, target - 0.004);
  EXPECT_LT(s.highest_lag_s, target + 0.011);
}

TEST(DeviceAudio, AStallOfTheProgramIsOneGapCountedWithItsSilenceAndSaidAtTheEnd) {
  DeviceRun run(AudioLatency::kNormal, 0, 0);
  run.WaitFor(1500 * kMs);
  run.host.out->InputArrived();  // somebody at the keys: the ring holds a period and a guard
  run.WaitFor(500 * kMs);
  run.host.Busy(130 * kMs);  // the foreground works without a wait: no poll
  run.WaitFor(2 * kS);
  const DeviceAudioOut::Stats s = run.host.out->stats();
  EXPECT_EQ(s.gaps, 1u);
  // The pulls that came in the stall, less what the ring held (a guard to a period and a
  // guard), were silent: the stall, give or take a period.
  const double silent_ms = 1000.0 * static_cast<double>(s.gap_frames) / s.device_rate_hz;
  const double period_ms = PlanFor(AudioLatency::kNormal).period_ns / 1e6;
  const double guard_ms = PlanFor(AudioLatency::kNormal).guard_ns / 1e6;
  EXPECT_GT(silent_ms, 130 - period_ms - guard_ms);
  EXPECT_LT(silent_ms, 130 + period_ms);
  run.host.out->Close();
  run.host.out->Release();
  const std::string report = run.host.out->report();
  EXPECT_EQ(report.rfind("sound: 1 gap, ", 0), 0u) << report;
  EXPECT_NE(report.find(" ms in all, in 4 s; try audio_latency=high"), std::string::npos) << report;
  // And the lag is back at its target at once: no second gap, no long latency after it.
  EXPECT_LT(run.host.out->lead_ns(), PlanFor(AudioLatency::kNormal).period_ns);
}

TEST(DeviceAudio, AProgramBusyRightAfterItsSoundStartsMakesNoGap) {
  // The kit mixes a song's first stretch when the song starts (before any wait); the
  // program then starts up (a picture decoded) without a wait. The device begins on the
  // stream at the program's first wait, so the start-up is no gap.
  DeviceRun run(AudioLatency::kNormal, 0, 0);
  run.machine.vectors[8] = {nullptr, nullptr};
  Producer::Poll(run.machine, &run.producer);
  run.host.Busy(300 * kMs);
  run.machine.vectors[8] = {&Producer::Poll, &run.producer};
  run.WaitFor(3 * kS);
  EXPECT_EQ(run.host.out->stats().gaps, 0u);
  EXPECT_GT(run.host.pulls, 100);
}

TEST(DeviceAudio, ASongChangeKeepsTheDeviceAndItsSilenceIsNoGap) {
  DeviceRun run(AudioLatency::kNormal, 0, 0);
  run.WaitFor(kS);
  run.host.out->Close();  // KitDone
  run.host.Busy(200 * kMs);
  run.host.out->Open(Producer::kRate);  // KitInit
  run.producer.t0 = run.machine.now_ns();
  run.producer.done = 0;
  run.WaitFor(2 * kS);
  EXPECT_EQ(run.host.device->opens, 1);
  EXPECT_EQ(run.host.out->stats().gaps, 0u);
}

TEST(DeviceAudio, ADeviceThatGoesAwayIsOpenedAgainOnTheDefaultDevice) {
  DeviceRun run(AudioLatency::kNormal, 0, 0);
  run.WaitFor(61 * kS);
  run.host.device->lost = true;
  run.WaitFor(2 * kS);
  EXPECT_EQ(run.host.device->opens, 2);
  EXPECT_TRUE(run.host.device->open);
  EXPECT_EQ(run.host.out->trouble(), "");
  EXPECT_EQ(run.host.out->stats().reopened, 1);
  run.host.out->Release();
  EXPECT_EQ(run.host.out->report(), "sound: the audio device went away after 1 min; the default device took over");
}

TEST(DeviceAudio, WithNoDeviceToOpenAgainTheRunGoesOnSilentlySaysWhyAndTriesAgain) {
  DeviceRun run(AudioLatency::kNormal, 0, 0);
  run.WaitFor(30 * kS);
  run.host.device->lost = true;
  run.host.device->fail_opens = 2;
  run.WaitFor(kS);
  EXPECT_FALSE(run.host.device->open);
  EXPECT_EQ(run.host.out->trouble(),
            "the audio device went away after 30 s and no other could be opened (no such device)");
  EXPECT_EQ(run.host.out->poll_slack_ns(), 0);  // the timer keeps its time again
  // Tried again every two seconds: the second try finds one.
  run.WaitFor(5 * kS);
  EXPECT_EQ(run.host.device->opens, 4);
  EXPECT_TRUE(run.host.device->open);
  EXPECT_EQ(run.host.out->trouble(), "");
  run.host.out->Release();
  EXPECT_EQ(run.host.out->report(),
            "sound: the audio device went away after 30 s; the default device took over after 4 s of silence");
}

TEST(DeviceAudio, ADeviceThatCannotBeOpenedSaysWhy) {
  auto dev = std::make_unique<FakeDevice>();
  dev->fail_opens = 1;
  int64_t now = 0;
  DeviceAudioOut out(std::move(dev), AudioLatency::kNormal, false, [&now] { return now; });
  out.Open(44100);
  EXPECT_EQ(out.trouble(), "the audio device could not be opened (no such device)");
  EXPECT_EQ(out.poll_slack_ns(), 0);
  EXPECT_EQ(out.report(), "");
}

TEST(DeviceAudio, TheStatsLineNamesTheFiguresTheBenchmarkReads) {
  auto dev = std::make_unique<FakeDevice>();
  int64_t now = 0;
  DeviceAudioOut out(std::move(dev), AudioLatency::kHigh, true, [&now] { return now; });
  out.Open(16000);
  out.Release();
  const std::string r = out.report();
  for (const char* part : {"sound stats: latency high", "device 16000 Hz", "960 frames a pull", "ratio correction",
                           "0 gaps", "frames dropped"})
    EXPECT_NE(r.find(part), std::string::npos) << part << " in " << r;
}

struct GapLineCase {
  const char* name;
  uint64_t gaps;
  double silent_ms, run_s;
  AudioLatency latency;
  const char* line;
};

class GapLines : public testing::TestWithParam<GapLineCase> {};

TEST_P(GapLines, SayHowManyHowLongInWhatTimeAndWhatToTry) {
  const GapLineCase& c = GetParam();
  EXPECT_EQ(GapLine(c.gaps, c.silent_ms, c.run_s, c.latency), c.line);
}

INSTANTIATE_TEST_SUITE_P(Cases, GapLines,
                         testing::Values(GapLineCase{"none", 0, 0, 600, AudioLatency::kNormal, ""},
                                         GapLineCase{"three_in_twelve_minutes", 3, 98.4, 12 * 60 + 10,
                                                     AudioLatency::kNormal,
                                                     "sound: 3 gaps, 98 ms in all, in 12 min; try audio_latency=high"},
                                         GapLineCase{"one_in_seconds", 1, 12, 40, AudioLatency::kLow,
                                                     "sound: 1 gap, 12 ms in all, in 40 s; try audio_latency=normal"},
                                         GapLineCase{"at_high_nothing_to_try", 2, 60, 3600 + 5 * 60,
                                                     AudioLatency::kHigh, "sound: 2 gaps, 60 ms in all, in 1 h 5 min"}),
                         [](const testing::TestParamInfo<GapLineCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace qv
