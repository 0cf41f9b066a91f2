#include "shell/music_menu.h"

#include <array>

#include "platform/kit.h"
#include "platform/pc.h"
#include "shell/menus.h"
#include "shell/shell_state.h"
#include "shell/song_titles.h"
#include "sound/sound_system.h"

namespace qv {
namespace {

using S = ScreenStep;

// Built like the main menu, on its backdrop and at its place; the box is blue.
constexpr std::array kMusicSteps = {S::kClear,        S::kBackdrop, S::kStatusPanel,
                                    S::kMarqueeSetUp, S::kSlide,    S::kColourBlue};

constexpr std::array<MenuEntry, 8> kMusicItems = {{
    {kSurpriseAttackItem},
    {kSmashItem},
    {kCovenItem},
    // The silence item ends in three h, its title (kSilenceTitle) in two.
    {" Silence        (z) sshhh"},
    {" Set volume to low"},
    {" Set volume to medium"},
    {" Set volume to high"},
    {" ..\\"},
}};

const MenuScreen kMusicMenuScreen = {"MusicMenu", Backdrop::kMain, kMusicMarquee, 42, 23, kMusicSteps, kMusicItems};

struct Song {
  const char* file;
  std::string_view title;
};
constexpr std::array<Song, 3> kSongs = {{
    {"qv-02.003", kSurpriseAttackTitle},
    {"qv-02.004", kSmashTitle},
    {"qv-02.005", kCovenTitle},
}};

// The kit starts anew at full volume, so a song change always plays at 255. A failed
// start leaves its message on row 24, sound off, and the title naming the chosen song.
// A song the card has no room for is not tried: the song that plays goes on, its title
// stays, and the end of the run tells why.
void ChangeSong(MagazineState& state, const Song& song) {
  if (!RoomForSongChange(state.pc, state.sound, song.file)) return;
  StopSound(state.pc, state.sound);
  state.sound.ModuleFileName = song.file;
  state.MusicTitle = LenString(song.title);
  StartSound(state.pc, state.sound);
}

}  // namespace

void MusicMenu(MagazineState& state) {
  Kit& kit = *state.pc.kit;
  // Silence and the volumes show the screen again: a loop, never a nested call.
  for (;;) {
    const int16_t choice = ShowMenuScreen(state, kMusicMenuScreen);  // leaves the cursor on row 24
    switch (choice) {
      case 1:
      case 2:
      case 3:
        ChangeSong(state, kSongs[choice - 1]);
        return;
      case 4:
        state.MusicTitle = LenString(kSilenceTitle);
        kit.KitStopMusic();
        break;
      case 5:
        kit.KitSetMusicVolume(kVolumeLow);
        break;
      case 6:
        kit.KitSetMusicVolume(kVolumeMedium);
        break;
      case 7:
        kit.KitSetMusicVolume(kVolumeHigh);
        break;
      default:  // " ..\" and Escape: sound and titles as they are
        return;
    }
  }
}

}  // namespace qv
