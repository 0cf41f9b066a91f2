#include "shell/music_menu.h"

#include <array>
#include <vector>

#include "kit/kit.h"
#include "platform/pc.h"
#include "shell/menus.h"
#include "shell/shell_state.h"
#include "sound/sound_system.h"

namespace qv {
namespace {

using S = ScreenStep;

// Built like the main menu, on its backdrop and at its place; the box is blue.
constexpr std::array kMusicSteps = {S::kClear,        S::kBackdrop, S::kStatusPanel,
                                    S::kMarqueeSetUp, S::kSlide,    S::kColourBlue};

// The kit starts anew at full volume, so a song change always plays at 255. A failed
// start leaves its message on row 24, sound off, and the title naming the chosen song.
// A song the card has no room for is not tried: the song that plays goes on, its title
// stays, and the end of the run tells why.
void ChangeSong(MagazineState& state, const SongEntry& song) {
  if (!RoomForSongChange(state.pc, state.sound, song.file)) return;
  StopSound(state.pc, state.sound);
  state.sound.ModuleFileName = song.file;
  state.MusicTitle = LenString(song.music_title);
  StartSound(state.pc, state.sound);
}

}  // namespace

void MusicMenu(MagazineState& state) {
  Kit& kit = *state.pc.kit;
  const Issue& issue = *state.issue;
  // The songs' items, then silence (issue 2's ends in three h, its title in two), the
  // three volumes and the way back.
  std::vector<MenuEntry> items;
  for (const SongEntry& song : issue.songs) items.push_back({song.item});
  for (std::string_view text : issue.sound_items) items.push_back({text});
  const MenuScreen screen = {
      "MusicMenu", Backdrop::kMain, issue.sound_marquee,      issue.sound_marquee_column, issue.sound_marquee_stop,
      kMusicSteps, items,           issue.menus.front().image};
  const auto songs = static_cast<int16_t>(issue.songs.size());
  // Silence and the volumes show the screen again: a loop, never a nested call.
  for (;;) {
    const int16_t choice = ShowMenuScreen(state, screen);  // leaves the cursor on row 24
    if (choice >= 1 && choice <= songs) {
      ChangeSong(state, issue.songs[static_cast<size_t>(choice - 1)]);
      if (issue.sound_stays) continue;  // the screen again, with the new title
      return;
    }
    switch (choice - songs) {
      case 1:
        state.MusicTitle = LenString(issue.silence_title);
        kit.KitStopMusic();
        break;
      case 2:
        kit.KitSetMusicVolume(kVolumeLow);
        break;
      case 3:
        kit.KitSetMusicVolume(kVolumeMedium);
        break;
      case 4:
        kit.KitSetMusicVolume(kVolumeHigh);
        break;
      default:  // " ..\" and Escape: sound and titles as they are
        return;
    }
  }
}

}  // namespace qv
