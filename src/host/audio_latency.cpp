/*
 * Turns the latency setting into its timing figures and converts it to and from its text.
 */
#include "host/audio_latency.h"

namespace qv {

LatencyPlan PlanFor(AudioLatency latency) {
  switch (latency) {
    case AudioLatency::kLow:
      return {16'000'000, 5'000'000, 1};
    case AudioLatency::kNormal:
      break;
    case AudioLatency::kHigh:
      return {60'000'000, 25'000'000, 1};
  }
  // Normal breaks out of the switch to reach this line, so a value outside the enum gets the
  // normal plan too.
  return {20'000'000, 9'000'000, 3};
}

const char* LatencyName(AudioLatency latency) {
  switch (latency) {
    case AudioLatency::kLow:
      return "low";
    case AudioLatency::kNormal:
      break;
    case AudioLatency::kHigh:
      return "high";
  }
  return "normal";
}

std::optional<AudioLatency> ParseLatency(const std::string& text) {
  std::string v = text;
  // Folds ASCII letters by hand, so the result does not depend on the locale.
  for (char& c : v)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (v == "low") return AudioLatency::kLow;
  if (v == "normal") return AudioLatency::kNormal;
  if (v == "high") return AudioLatency::kHigh;
  return std::nullopt;
}

}  // namespace qv
