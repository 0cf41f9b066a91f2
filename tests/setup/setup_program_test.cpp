#include "setup/setup_program.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "setup_fixture.h"

namespace qv::setup_test {
namespace {

namespace fs = std::filesystem;

// --- the record

struct RecordCase {
  uint16_t card, port, irq, dma, rate;
  const char* hex;
};

TEST(BuildSoundConfig, PositionsToValuesWithTheRateClamp) {
  const RecordCase cases[] = {
      {1, 1, 3, 1, 2, "010020020701803e"},  // the initial choices
      {1, 1, 3, 1, 7, "0100200207012256"},  // Sound Blaster, 44100 -> 22050
      {1, 1, 3, 1, 5, "0100200207012256"},  // 28000 -> 22050
      {1, 1, 3, 1, 4, "010020020701f055"},  // 22000 stays (F0 55)
      {2, 1, 3, 1, 7, "02002002070144ac"},  // Sound Blaster 2.01 keeps 44100
      {3, 1, 3, 1, 4, "030020020701f055"},  // Sound Blaster Pro keeps 22000
      {3, 1, 3, 1, 6, "0300200207012256"},  // 36000 -> 22050
      {4, 1, 3, 1, 7, "04002002070144ac"},  // Sound Blaster 16 is not clamped
      {5, 1, 3, 1, 7, "05002002070144ac"},  // nor the Gravis Ultrasound
      {0, 7, 7, 2, 0, "000080020f03401f"},  // None still stores every other field
  };
  for (const RecordCase& c : cases) {
    SetupMenus m;
    m.card.Selected = c.card;
    m.port.Selected = c.port;
    m.irq.Selected = c.irq;
    m.dma.Selected = c.dma;
    m.rate.Selected = c.rate;
    auto b = BuildSoundConfig(m).ToBytes();
    EXPECT_EQ(Hex(std::string(b.begin(), b.end())), c.hex) << c.card << " " << c.rate;
  }
}

TEST(BuildSoundConfig, EveryPositionOfEveryMenu) {
  const uint16_t ports[] = {0x210, 0x220, 0x230, 0x240, 0x250, 0x260, 0x270, 0x280};
  const uint8_t irqs[] = {2, 3, 5, 7, 10, 11, 12, 15};
  const uint8_t dmas[] = {0, 1, 3};
  const uint16_t rates[] = {8000, 12000, 16000, 20000, 22000, 28000, 36000, 44100};
  for (uint16_t i = 0; i < 8; ++i) {
    SetupMenus m;
    m.card.Selected = 4;
    m.port.Selected = i;
    m.irq.Selected = i;
    m.dma.Selected = i % 3;
    m.rate.Selected = i;
    SoundConfig c = BuildSoundConfig(m);
    EXPECT_EQ(c.CardKind, 4);
    EXPECT_EQ(c.Reserved, 0);
    EXPECT_EQ(c.Port, ports[i]);
    EXPECT_EQ(c.Irq, irqs[i]);
    EXPECT_EQ(c.Dma, dmas[i % 3]);
    EXPECT_EQ(c.Rate, rates[i]);
  }
}

// --- saving

const std::string kOld = "KEEPME!!";
const std::string kDefaults("\x01\x00\x20\x02\x07\x01\x80\x3E", 8);

// The names in a folder, sorted.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}
using Names_ = std::vector<std::string>;

TEST(SaveSoundConfig, ReplacesTheOldFileAndLeavesNoTemporary) {
  SetupPc t;
  WriteFile(t.Path("SOUND.CFG"), kOld);
  ASSERT_TRUE(SaveSoundConfig(t.pc, BuildSoundConfig(SetupMenus{})));
  EXPECT_EQ(ReadFile(t.Path("SOUND.CFG")), kDefaults);
  EXPECT_EQ(Names(t.dir), Names_{"SOUND.CFG"});
}

// What a set-up killed while saving left (a temporary of its own name form, an hour old
// and more) goes at the next save; a younger one, perhaps another set-up's, stays.
TEST(SaveSoundConfig, RemovesItsOwnStaleTemporaries) {
  SetupPc t;
  WriteFile(t.Path("SOUND.CFG"), kOld);
  WriteFile(t.Path("0A1B2C3D.$$$"), "killed two hours ago");
  WriteFile(t.Path("DEADBEEF.$$$"), "being saved now");
  const time_t now = time(nullptr);
  struct timeval old_times[2] = {{now - 7200, 0}, {now - 7200, 0}};
  utimes(t.Path("0A1B2C3D.$$$").c_str(), old_times);
  ASSERT_TRUE(SaveSoundConfig(t.pc, BuildSoundConfig(SetupMenus{})));
  EXPECT_EQ(ReadFile(t.Path("SOUND.CFG")), kDefaults);
  EXPECT_EQ(Names(t.dir), (Names_{"DEADBEEF.$$$", "SOUND.CFG"}));
}

TEST(SaveSoundConfig, FilesOfTheTemporaryKindAreNeitherTrustedNorTouched) {
  // Whatever lies in the folder under a temporary-looking name (a read-only leftover, a
  // folder, a user's own file) is left as it was, and the save still goes through.
  const struct {
    const char* what;
    const char* name;
    const char* content;  // nullptr: a folder
    bool read_only;
  } cases[] = {
      {"a read-only leftover", "SOUND.$$$", "", true},
      {"a folder", "SOUND.$$$", nullptr, false},
      {"a user's file", "SOUND.$$$", "my own notes", false},
      {"a user's file in small letters", "sound.$$$", "my own notes", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetupPc t;
    WriteFile(t.Path("SOUND.CFG"), kOld);
    if (c.content)
      WriteFile(t.Path(c.name), c.content);
    else
      fs::create_directory(t.Path(c.name));
    if (c.read_only) chmod(t.Path(c.name).c_str(), 0444);
    ASSERT_TRUE(SaveSoundConfig(t.pc, BuildSoundConfig(SetupMenus{})));
    EXPECT_EQ(ReadFile(t.Path("SOUND.CFG")), kDefaults);
    Names_ want{"SOUND.CFG", c.name};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(Names(t.dir), want);
    if (c.content) {
      EXPECT_EQ(ReadFile(t.Path(c.name)), c.content);
    }
  }
}

TEST(SaveSoundConfig, EachSaveMakesAFreshTemporaryName) {
  // Two machines in one folder (two set-up runs at once): neither takes the other's file.
  SetupPc t;
  std::unique_ptr<DosFile> a, b;
  std::string name_a, name_b;
  ASSERT_EQ(t.pc.dos.CreateUnique("$$$", name_a, a), kOk);
  Pc other(t.host, MachineConfig{});
  other.dos.set_directory(t.dir);
  ASSERT_EQ(other.dos.CreateUnique("$$$", name_b, b), kOk);
  EXPECT_NE(name_a, name_b);
  EXPECT_EQ(name_a.size(), 12u) << name_a;  // eight hex digits, a dot and the extension
  EXPECT_EQ(name_a.substr(8), ".$$$");
  EXPECT_EQ(Names(t.dir).size(), 2u);
}

TEST(SaveSoundConfig, MatchesAnExistingFileWithoutRegardToCase) {
  SetupPc t;
  WriteFile(t.Path("sound.cfg"), kOld);
  ASSERT_TRUE(SaveSoundConfig(t.pc, BuildSoundConfig(SetupMenus{})));
  EXPECT_EQ(ReadFile(t.Path("sound.cfg")), kDefaults);
  EXPECT_EQ(Names(t.dir), Names_{"sound.cfg"});
}

TEST(SaveSoundConfig, ReadOnlyFileStaysAsItWas) {
  SetupPc t;
  WriteFile(t.Path("SOUND.CFG"), kOld);
  chmod(t.Path("SOUND.CFG").c_str(), 0444);
  EXPECT_FALSE(SaveSoundConfig(t.pc, BuildSoundConfig(SetupMenus{})));
  EXPECT_EQ(ReadFile(t.Path("SOUND.CFG")), kOld);
  EXPECT_EQ(Names(t.dir), Names_{"SOUND.CFG"});
}

TEST(SaveSoundConfig, ShortWriteKeepsTheOldFile) {
  for (uint64_t free_bytes : {0, 3, 7}) {
    Settings s;
    s.machine.disk_free_bytes = free_bytes;
    SetupPc t(s);
    WriteFile(t.Path("SOUND.CFG"), kOld);
    EXPECT_FALSE(SaveSoundConfig(t.pc, BuildSoundConfig(SetupMenus{}))) << free_bytes;
    EXPECT_EQ(ReadFile(t.Path("SOUND.CFG")), kOld) << free_bytes;
    EXPECT_EQ(Names(t.dir), Names_{"SOUND.CFG"}) << free_bytes;
  }
}

TEST(SaveSoundConfig, ShortWriteWithoutAnOldFileLeavesNoFile) {
  Settings s;
  s.machine.disk_free_bytes = 3;
  SetupPc t(s);
  EXPECT_FALSE(SaveSoundConfig(t.pc, BuildSoundConfig(SetupMenus{})));
  EXPECT_TRUE(fs::is_empty(t.dir));
}

TEST(SaveSoundConfig, ExactlyEightBytesFreeIsEnough) {
  Settings s;
  s.machine.disk_free_bytes = 8;
  SetupPc t(s);
  EXPECT_TRUE(SaveSoundConfig(t.pc, BuildSoundConfig(SetupMenus{})));
  EXPECT_EQ(ReadFile(t.Path("SOUND.CFG")), kDefaults);
}

// --- the hardware chain

TEST(RunHardwareChain, CompleteChainHighlightsSaveAndExit) {
  SetupPc t;
  SetupMenus m;
  t.Keys({kEnter, kDown, kEnter, kEnter, kEnter, kDown, kEnter});
  RunHardwareChain(t.pc, m);
  EXPECT_EQ(m.main.Selected, kMainSaveAndExit);
  EXPECT_EQ(m.port.Selected, 2);
  EXPECT_EQ(m.rate.Selected, 3);
  EXPECT_TRUE(t.pc.machine.keyboard.empty());
}

TEST(RunHardwareChain, NoneEndsTheChainAtOnce) {
  SetupPc t;
  SetupMenus m;
  t.Keys({kUp, kEnter});
  RunHardwareChain(t.pc, m);
  EXPECT_EQ(m.card.Selected, kCardNone);
  EXPECT_EQ(m.main.Selected, kMainSelectHardware);
  EXPECT_TRUE(t.pc.machine.keyboard.empty());
  // The card menu is the last one drawn: the port menu never came up.
  EXPECT_EQ(t.Char(27, 8), 0xDA);
}

TEST(RunHardwareChain, GravisUltrasoundSkipsTheRateMenu) {
  SetupPc t;
  SetupMenus m;
  m.rate.Selected = 6;
  t.Keys({kDown, kDown, kDown, kDown, kEnter, kEnter, kEnter, kEnter});
  RunHardwareChain(t.pc, m);  // a rate menu would wait for a key that never comes
  EXPECT_EQ(m.card.Selected, kCardGravisUltrasound);
  EXPECT_EQ(m.main.Selected, kMainSaveAndExit);
  EXPECT_EQ(BuildSoundConfig(m).Rate, 36000);
  // The DMA menu is the last one drawn.
  EXPECT_EQ(t.Char(27, 10), 0xDA);
  EXPECT_EQ(t.Chars(37, 12, 5), "DMA 1");
}

TEST(RunHardwareChain, EscKeepsEarlierChoices) {
  SetupPc t;
  SetupMenus m;
  t.Keys({kEnter, kDown, kEnter, kDown, kDown, kEsc});
  RunHardwareChain(t.pc, m);
  EXPECT_EQ(m.port.Selected, 2);
  EXPECT_EQ(m.irq.Selected, 3);
  EXPECT_EQ(m.main.Selected, kMainSelectHardware);
}

// --- the whole program in this process

TEST(RunSetup, EndsWithTheMessageAndTheCursorShown) {
  SetupPc t;
  t.Keys({kDown, kEnter});
  RunSetup(t.pc);  // returns normally: exit code 0
  EXPECT_EQ(t.Chars(0, 0, 18), "Setup file saved. ");
  EXPECT_EQ(t.Chars(0, 1, 80), std::string(80, ' '));
  EXPECT_EQ(t.pc.machine.cursor_row, 1);
  EXPECT_EQ(t.pc.machine.cursor_col, 0);
  EXPECT_TRUE(t.pc.machine.cursor_visible());
  EXPECT_EQ(ReadFile(t.Path("SOUND.CFG")), kDefaults);
}

TEST(RunSetup, HidesTheCursorWhileTheMenusRun) {
  SetupPc t;  // no keys: the program ends when it first waits for one
  try {
    RunSetup(t.pc);
    FAIL() << "ran without keys";
  } catch (const ProgramExit&) {
  }
  EXPECT_FALSE(t.pc.machine.cursor_visible());
  EXPECT_EQ(t.Chars(27, 1, 24), "Quorvalen #2 Sound Setup");
  EXPECT_EQ(t.Attr(32, 11), 0x71);  // "Select Hardware" on the bar
}

// --- the built program, headless

struct ExeRun {
  int status = -1;
  std::string out, err;
};

class SetupExe : public ::testing::Test {
 protected:
  // An issue folder (it holds the run counter), so set-up works on the folder it starts in.
  void SetUp() override {
    dir_ = MakeTempDir();
    WriteFile(dir_ + "/qv-02.cfg", std::string(1, '\0'));
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(Cfg(), fs::perms::owner_all, ec);
    fs::remove_all(dir_, ec);
  }
  std::string Cfg() const { return dir_ + "/SOUND.CFG"; }
  ExeRun Start(const std::string& keys, const std::string& env = "") {
    std::string cmd = "cd '" + dir_ + "' && env QV_HOST=headless QV_KEYS='" + keys + "' " + env + " '" + QV_SETUP_EXE +
                      "' >out.txt 2>err.txt";
    int rc = std::system(cmd.c_str());
    ExeRun r;
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    r.out = ReadFile(dir_ + "/out.txt");
    r.err = ReadFile(dir_ + "/err.txt");
    fs::remove(dir_ + "/out.txt");
    fs::remove(dir_ + "/err.txt");
    return r;
  }
  std::string dir_;
};

struct Chain {
  const char* name;
  const char* keys;
  const char* hex;
  friend void PrintTo(const Chain& c, std::ostream* os) { *os << c.keys; }
};

class SetupChains : public SetupExe, public ::testing::WithParamInterface<Chain> {};

TEST_P(SetupChains, StoresTheChosenRecord) {
  const Chain& c = GetParam();
  ExeRun r = Start(c.keys);
  EXPECT_EQ(r.status, 0) << r.err;
  // The one message, at the top-left of the cleared screen, shown once.
  EXPECT_EQ(r.out, "Setup file saved.\n");
  EXPECT_EQ(Hex(ReadFile(Cfg())), c.hex);
  EXPECT_EQ(Names(dir_), (Names_{"SOUND.CFG", "qv-02.cfg"}));  // no temporary left
}

INSTANTIATE_TEST_SUITE_P(
    SetupKeys, SetupChains,
    ::testing::Values(
        Chain{"SaveAtOnce", "Down Enter", "010020020701803e"},
        // A port chosen in a cancelled chain stays; None then keeps every other choice.
        Chain{"NoneKeepsCurrentChoices", "Enter Enter Down Enter Esc Enter Up Enter Down Enter", "000030020701803e"},
        Chain{"SoundBlaster44100Clamped", "Enter Enter Enter Enter Enter Down Down Down Down Down Enter Enter",
              "0100200207012256"},
        Chain{"SoundBlaster201Keeps44100", "Enter Down Enter Enter Enter Enter Down Down Down Down Down Enter Enter",
              "02002002070144ac"},
        Chain{"SoundBlasterPro22000", "Enter Down Down Enter Enter Enter Enter Down Down Enter Enter",
              "030020020701f055"},
        // 20000 Hz chosen in a first chain; the Gravis chain asks card, port, IRQ and DMA
        // only, so the last Enter lands on the main menu's "Save and Exit".
        Chain{"GravisStoresCurrentRate",
              "Enter Enter Enter Enter Enter Down Enter Up Enter Down Down Down Down Enter Enter Enter Enter Enter",
              "050020020701204e"},
        Chain{"DownOnDma3ChangesNothing", "Enter Enter Enter Enter Down Down Down Enter Enter Enter",
              "010020020703803e"},
        Chain{"UpOnDma0ChangesNothing", "Enter Enter Enter Enter Up Up Enter Enter Enter", "010020020700803e"},
        Chain{"EscInIrqKeepsNewPort", "Enter Enter Down Enter Down Esc Down Enter", "010030020701803e"},
        Chain{"CompleteChainThenEnterSaves", "Enter Enter Enter Enter Enter Enter Enter", "010020020701803e"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SetupExe, EscAbortsAndLeavesTheFileAlone) {
  WriteFile(Cfg(), kOld);
  ExeRun r = Start("Esc");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Setup aborted.\n");
  EXPECT_EQ(ReadFile(Cfg()), kOld);
}

TEST_F(SetupExe, EscWithoutAFileCreatesNone) {
  ExeRun r = Start("Enter Esc Esc");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Setup aborted.\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);  // the run counter
}

TEST_F(SetupExe, ReadOnlyFileGivesTheErrorMessage) {
  WriteFile(Cfg(), kOld);
  chmod(Cfg().c_str(), 0444);
  ExeRun r = Start("Down Enter");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Umm, error saving SOUND.CFG file.\n");
  EXPECT_EQ(ReadFile(Cfg()), kOld);
  EXPECT_EQ(Names(dir_), (Names_{"SOUND.CFG", "qv-02.cfg"}));  // no temporary left
}

TEST_F(SetupExe, ALeftoverReadOnlySoundDollarFileDoesNotStopASave) {
  WriteFile(dir_ + "/SOUND.$$$", "");
  chmod((dir_ + "/SOUND.$$$").c_str(), 0444);
  ExeRun r = Start("Down Enter");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Setup file saved.\n");
  EXPECT_EQ(Hex(ReadFile(Cfg())), "010020020701803e");
  EXPECT_EQ(Names(dir_), (Names_{"SOUND.$$$", "SOUND.CFG", "qv-02.cfg"}));
}

TEST_F(SetupExe, CtrlBreakIsAKeyOfNoMeaning) {
  // Set-up reads the BIOS, which gives Ctrl-Break as a keystroke of code 0000h.
  ExeRun r = Start("Ctrl-Break Down Ctrl-Break Enter");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Setup file saved.\n");
  EXPECT_EQ(Hex(ReadFile(Cfg())), "010020020701803e");
}

TEST_F(SetupExe, FullDiskGivesTheErrorMessage) {
  WriteFile(Cfg(), kOld);
  ExeRun r = Start("Down Enter", "QV_DISK_FREE=3");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Umm, error saving SOUND.CFG file.\n");
  EXPECT_EQ(ReadFile(Cfg()), kOld);
  EXPECT_EQ(Names(dir_), (Names_{"SOUND.CFG", "qv-02.cfg"}));  // no temporary left
}

}  // namespace
}  // namespace qv::setup_test
