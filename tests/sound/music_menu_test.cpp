// The sound-options screen driven by keys: song changes, silence, volumes, leaving it.
#include "shell/music_menu.h"

#include <gtest/gtest.h>

#include "shell/shell_state.h"
#include "sound/module_loader.h"
#include "sound_fixture.h"

namespace qv::sound_test {
namespace {

// Runs the music menu on scripted keys in an emulated PC and checks what it leaves on the screen
// and in the shell's state. The fixture writes a configuration, three songs and a start-up sample,
// then starts sound with the second song; its destructor stops sound again. A test first collects
// keys in one string, then runs the menu on them, and only then looks at rows, titles, the loaded
// module, the timer and the kit.
Bytes SongFile(uint16_t channels) {
  return Dsmf(Chunk("SONG", SongHeaderBytes(channels)) + Chunk("INST", Instrument(200)) + Chunk("PATT", Pattern()));
}

struct MusicMenuTest : ::testing::Test {
  MusicMenuTest() {
    auto cfg = Config(0).ToBytes();
    m.Write("SOUND.CFG", Bytes(cfg.begin(), cfg.end()));
    // Written in capitals but asked for as "qv-02.003", so the song loads only if the DOS side
    // ignores case in file names.
    m.Write("QV-02.003", SongFile(4));
    m.Write("QV-02.004", SongFile(6));
    m.Write("qv-02.005", SongFile(8));
    m.Write("qv-02.006", Wave{}.ToBytes());
    state.sound.ModuleFileName = "qv-02.004";
    state.sound.SampleFileName = "qv-02.006";
    state.MusicTitle = LenString("Smash! (c) Driftglass");
    StartSound(m.pc, state.sound);
  }
  ~MusicMenuTest() override { StopSound(m.pc, state.sound); }
  // Chooses item n (from 1) with the arrow keys and Enter.
  void Choose(int n) {
    // Counts from item 1, so it relies on the highlight starting there each time the screen is
    // shown. Choose(3) adds "Down Down Enter ".
    for (int i = 1; i < n; ++i) keys += "Down ";
    keys += "Enter ";
  }
  void Escape() { keys += "Esc "; }
  // Runs the screen on the keys of the script; true when it returned by itself.
  bool RunMenu() {
    Settings s;
    s.keys = keys;
    // Emptied here so that a second run in the same test starts with a script of its own.
    keys.clear();
    std::string error;
    if (!m.host.SetUpScript(s, error)) return false;
    // Run gives -1 only when the menu returned without ending the program. The empty keyboard then
    // proves that the menu did not return early and leave keys unread.
    return m.Run([&] { MusicMenu(state); }) == -1 && m.pc.machine.keyboard.empty();
  }
  bool ScreenShows(const std::string& text) const {
    // Row cuts trailing blanks, so a text that ends in a blank may not be found although it is on
    // the screen.
    for (int row = 1; row <= 25; ++row)
      if (m.Row(row).find(text) != std::string::npos) return true;
    return false;
  }
  SoundPc m;
  MagazineState state{m.pc};
  std::string keys;
};

TEST_F(MusicMenuTest, ShowsTheEightItemsAndItsMarquee) {
  Escape();
  ASSERT_TRUE(RunMenu());
  for (const char* item :
       {" Suprise Attack (c) Tidewater", " Smash!         (c) Driftglass", " Coven          (c) Saltmarsh",
        " Silence        (z) sshhh", " Set volume to low", " Set volume to medium", " Set volume to high", " ..\\"})
    EXPECT_TRUE(ScreenShows(item)) << item;
  // Offset 23 is column 24, as Row's string counts from 0. Row cuts trailing blanks, so the two
  // blanks at the end match only while something else stands further right on the row.
  EXPECT_EQ(m.Row(23).substr(23, 36), "Found a bug? Mail pell@example.org  ") << "35 characters, the last a blank";
  EXPECT_EQ(state.MarqueeColumn, 23);
}

struct SongCase {
  int item;
  const char* file;
  std::string_view title;
  uint16_t channels;
};

class SongChangeTest : public MusicMenuTest, public ::testing::WithParamInterface<SongCase> {};

TEST_P(SongChangeTest, RestartsSoundWithTheChosenModule) {
  const SongCase& c = GetParam();
  const Module* before = state.sound.CurrentModule;
  ASSERT_NE(before, nullptr);
  // A volume item shows the screen again with the first item highlighted, so the next Choose can
  // count from 1.
  Choose(5);  // volume to low first
  Choose(c.item);
  ASSERT_TRUE(RunMenu());  // a song change returns to the caller
  EXPECT_EQ(state.sound.ModuleFileName.view(), c.file);
  EXPECT_EQ(state.MusicTitle.view(), c.title);
  ASSERT_NE(state.sound.CurrentModule, nullptr);
  EXPECT_EQ(state.sound.CurrentModule->header.channel_count(), c.channels);
  EXPECT_TRUE(state.sound.timer.installed());
  // 1193182 / 70 = 17045.45, cut to 17045: the timer runs at 70 Hz again after the restart.
  EXPECT_EQ(m.pc.machine.pit_count(), 17045u);
  EXPECT_EQ(m.Row(24), "");
  // Exactly one module and one start-up sample are held.
  EXPECT_EQ(m.pc.kit->samples_held(), 2u);
  // The same total holds for 4, 6 and 8 channels; a module left over from before the change would
  // raise it.
  EXPECT_EQ(m.pc.heap.used(), 1104u + 64 + 72 + 64);
}

INSTANTIATE_TEST_SUITE_P(Songs, SongChangeTest,
                         ::testing::Values(SongCase{1, "qv-02.003", "Suprise Attack (c) Tidewater", 4},
                                           // the one playing: restarts
                                           SongCase{2, "qv-02.004", "Smash! (c) Driftglass", 6},
                                           SongCase{3, "qv-02.005", "Coven (c) Saltmarsh", 8}),
                         [](const auto& info) { return "item_" + std::to_string(info.param.item); });

TEST_F(MusicMenuTest, SilenceAndVolumesShowTheScreenAgainUntilEscape) {
  Choose(4);
  // Goes through items 5, 6 and 7 a hundred times, 5 + 6 + 7 = 18 keys a round. With the 4 keys
  // for Silence and the final Esc that makes 1805 keys, and RunMenu demands that the menu read
  // them all.
  for (int i = 0; i < 300; ++i) Choose(5 + i % 3);
  Escape();
  ASSERT_TRUE(RunMenu());
  // One h fewer than in the menu's own line, so the title cannot be checked against the item's
  // text.
  EXPECT_EQ(state.MusicTitle.view(), "Silence (z) sshh");
  // Silent: the song stays loaded, kit and timer service go on.
  EXPECT_NE(state.sound.CurrentModule, nullptr);
  EXPECT_TRUE(state.sound.timer.installed());
  EXPECT_TRUE(m.pc.kit->initialised());
}

TEST_F(MusicMenuTest, EscapeAndBackLeaveSoundAndTitleAlone) {
  for (bool escape : {true, false}) {
    const Module* song = state.sound.CurrentModule;
    if (escape)
      Escape();
    else
      Choose(8);
    ASSERT_TRUE(RunMenu());
    EXPECT_EQ(state.sound.CurrentModule, song);
    EXPECT_EQ(state.MusicTitle.view(), "Smash! (c) Driftglass");
    EXPECT_EQ(state.sound.ModuleFileName.view(), "qv-02.004");
  }
}

TEST_F(MusicMenuTest, FailedSongChangeShowsItsLineOnRow24AndLeavesSoundOff) {
  // This call goes to the host's file system, so the name must be spelled in the same case as in
  // the constructor.
  std::filesystem::remove(m.dir + "/qv-02.005");
  Choose(3);
  ASSERT_TRUE(RunMenu());
  EXPECT_EQ(m.Row(24), "File not found.");
  // The title changes even though the song did not load, so it does not tell whether anything
  // plays.
  EXPECT_EQ(state.MusicTitle.view(), "Coven (c) Saltmarsh");
  EXPECT_EQ(state.sound.CurrentModule, nullptr);
  EXPECT_FALSE(state.sound.timer.installed());
  EXPECT_FALSE(m.pc.kit->initialised());
  EXPECT_NE(state.sound.StartupSample, nullptr);  // released by the next StopSound
}

}  // namespace
}  // namespace qv::sound_test
