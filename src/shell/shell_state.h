// The magazine's shared state: one clearly named place for what several screens read.
#pragma once
#include <cstdint>
#include <string>

#include "common/len_string.h"
#include "issue/issue.h"
#include "platform/pc.h"
#include "shell/light_bar_menu.h"
#include "shell/menus.h"
#include "sound/sound_system.h"
#include "text/ansi_writer.h"
#include "text/text_screen.h"

namespace qv {

struct MagazineState {
  explicit MagazineState(Pc& p) : pc(p), screen(p), writer(p), ShellMenu(p) {}
  Pc& pc;
  TextScreen screen;
  AnsiWriter writer;
  SoundState sound;
  LightBarMenu ShellMenu;
  // The issue played: the built-in one, or the one the issue folder's description gives.
  const Issue* issue = &kBuiltInIssue;

  uint8_t RunCount = 0;
  int32_t FreeMemory = 0;
  LenString MusicTitle;
  LenString MagicWord;
  int32_t PictureNumber = 0;

  LenString MarqueeText;
  int16_t MarqueeColumn = 0;
  int16_t MarqueeStop = 0;

  // Set once the shut-down has stopped sound, so that the program's exit hook, which
  // stops it on every other way out, leaves it alone.
  bool sound_stopped = false;
};

}  // namespace qv
