// How far ahead of the speaker the sound is made: the audio_latency setting. A device takes
// its sound a period at a time, and the kit is polled a guard's time before each period, so
// the sound of a key reaches the device about a period and a guard after the key.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace qv {

enum class AudioLatency { kLow, kNormal, kHigh };

struct LatencyPlan {
  int64_t period_ns;  // the device takes this much sound at a time (one wake-up of its thread)
  int64_t guard_ns;   // the kit is polled this long before the device needs the sound
};

// low: a period of 16 ms and a guard of 5 (the sound about 21 ms behind; about 62 wake-ups
// a second each for the device's thread and the program); normal: 29 ms, about two display
// frames, and 9 (38 ms; about 34 a second each); high: 60 ms and 25, for a computer busy
// with other work (85 ms; about 17 a second each). A period is never shorter than the
// timer's tick (1/70 s), which is when the kit can be polled, and a guard covers a pull
// that comes a quarter of a period early, as a sound server's may.
LatencyPlan PlanFor(AudioLatency latency);
const char* LatencyName(AudioLatency latency);
// "low", "normal" or "high", in any case.
std::optional<AudioLatency> ParseLatency(const std::string& text);

}  // namespace qv
