// The sound-options screen: one of the three songs, silence, or one of three
// music volumes.
#pragma once
#include <cstdint>
#include <string_view>

namespace qv {

struct MagazineState;

// The screen's marquee: a request for problem reports, 35 characters ending in a blank.
inline constexpr std::string_view kMusicMarquee = "Found a bug? Mail pell@example.org ";
static_assert(kMusicMarquee.size() == 35 && kMusicMarquee.ends_with(' '));

// The music volumes of the items "Set volume to low", "medium" and "high".
inline constexpr uint8_t kVolumeLow = 30, kVolumeMedium = 120, kVolumeHigh = 255;

// Shows the screen until a song is chosen, " ..\" or Escape; silence and the volume
// items show it again (as a loop). A song change is StopSound, the new module file and
// title, StartSound, whose messages appear on row 24.
void MusicMenu(MagazineState& state);

}  // namespace qv
