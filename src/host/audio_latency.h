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
  int64_t guard_ns;   // the kit is polled at least this long before the device needs the sound
  // Pulls a poll of the kit mixes for while nobody is at the keys (one while somebody is):
  // the program then wakes once for that many wake-ups of the device's thread.
  int idle_pulls;
};

// low: a period of 16 ms and a guard of 5 (a song starts about 16 to 32 ms after its key
// plus the device's own buffer; about 62 wake-ups a second each for the device's thread and
// the program); normal: 20 ms and 9, the kit mixing for three pulls at a time while nobody
// is at the keys (50 wake-ups a second for the device's thread and 17 for the program at
// the idle menu; a song starts 20 to 40 ms after its key on a device that buffers one
// period); high: 60 ms and 25, for a computer busy with other work (about 17 a second
// each). A period is never shorter than the timer's tick (1/70 s), which is when the kit can
// be polled, and a guard covers a pull that comes a quarter of a period early, as a sound
// server's may. The guard grows on a computer whose wake-ups come late (device_audio.h).
LatencyPlan PlanFor(AudioLatency latency);
const char* LatencyName(AudioLatency latency);
// "low", "normal" or "high", in any case.
std::optional<AudioLatency> ParseLatency(const std::string& text);

}  // namespace qv
