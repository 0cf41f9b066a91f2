// TEMPORARY stand-ins for parts of the magazine that have not landed yet, so that the
// shell links and its menus can be walked. Each definition is weak and stands back as
// soon as the real one is there; delete this file when all of them have landed.
#include "platform/pc.h"
#include "shell/shell_state.h"

#if !__has_include("music_menu.cpp")
#if __has_include("shell/music_menu.h")
#include "shell/music_menu.h"
#endif
namespace qv {
// The sound-options screen: until it lands, a key loop that Escape leaves.
[[gnu::weak]] void MusicMenu(MagazineState& state) {
  state.pc.console.ClearScreen();
  state.pc.console.Write("Sound options");
  while (state.pc.console.ReadKey() != 27) {
  }
}
}  // namespace qv
#endif
