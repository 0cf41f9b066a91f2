// The sound-options screen: one of the songs, silence, or one of three music
// volumes.
#pragma once
#include <cstdint>
#include <string_view>

namespace qv {

struct MagazineState;

// The music volumes of the items "Set volume to low", "medium" and "high".
inline constexpr uint8_t kVolumeLow = 30, kVolumeMedium = 120, kVolumeHigh = 255;

// Shows the screen until a song is chosen (when the issue says so; else the screen shows
// again), " ..\" or Escape; silence and the volume
// items show it again (as a loop). A song change is StopSound, the new module file and
// title, StartSound, whose messages appear on row 24. The items are the songs,
// then silence, the three volumes and " ..\" (issue 2: three songs, eight items).
void MusicMenu(MagazineState& state);

}  // namespace qv
