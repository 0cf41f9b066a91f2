// Sound start-up and shut-down: the processor check, the configuration file, the order
// of StartSound and StopSound, and the one line each failure writes.
#include "sound/sound_system.h"

#include <gtest/gtest.h>

#include "kit/kit.h"
#include "sound/module_loader.h"
#include "sound_fixture.h"

namespace qv::sound_test {
namespace {

// Drives StartSound and StopSound on an emulated PC and checks what they leave in the kit, the
// timer interrupt, the heap, the DOS clock and row 4 of the screen. A start reads the
// configuration, brings up the kit, loads song and sample, and puts the kit's polling on the
// timer; a failure on the way prints one line and leaves the timer alone. StopSound has to work
// after a full start, a failed one or none. SoundState carries the loaded records and the last
// load code between the two calls.
Bytes CfgBytes(const SoundConfig& c) {
  auto b = c.ToBytes();
  return Bytes(b.begin(), b.end());
}

// One 500-byte instrument and one pattern, enough for each kind of block a module owns to be
// allocated and released.
Bytes SongFile() {
  return Dsmf(Chunk("SONG", SongHeaderBytes(4, 48)) + Chunk("INST", Instrument(500)) + Chunk("PATT", Pattern()));
}

struct SoundSystemTest : ::testing::Test {
  explicit SoundSystemTest(Settings s = WithClock()) : m(std::move(s)) {
    sound.ModuleFileName = "qv-02.004";
    sound.SampleFileName = "qv-02.006";
    // The shell writes start-up messages on row 4 in dark grey.
    m.pc.console.GotoXY(1, 4);
    m.pc.console.SetForeground(8);
  }
  static Settings WithClock() {
    Settings s;
    s.machine.rtc = CivilTime{1997, 12, 31, 23, 59, 59};
    return s;
  }
  void WriteIssue(uint8_t kind = 4) {
    m.Write("SOUND.CFG", CfgBytes(Config(kind)));
    m.Write("QV-02.004", SongFile());
    m.Write("qv-02.006", Wave{}.ToBytes());
  }
  // Seconds are left out of the comparison, so only the date, hour and minute have to match the
  // machine's rtc setting.
  bool ClockRestored() {
    DosDateTime t = m.pc.dos.GetDateTime();
    return t.year == 1997 && t.month == 12 && t.day == 31 && t.hour == 23 && t.minute == 59;
  }
  // The state after every StopSound: no records, the original handler back on interrupt 8, the PIT
  // at its full count of 65536 (18.2 Hz), the kit closed and the heap empty.
  void ExpectOff() {
    EXPECT_EQ(sound.CurrentModule, nullptr);
    EXPECT_EQ(sound.StartupSample, nullptr);
    EXPECT_FALSE(sound.timer.installed());
    EXPECT_EQ(m.pc.machine.vectors[8], bios);
    EXPECT_EQ(m.pc.machine.pit_count(), 65536u);
    EXPECT_FALSE(m.pc.kit->initialised());
    EXPECT_EQ(m.pc.heap.used(), 0u);
  }
  SoundPc m;
  SoundState sound;
  // Read while the fixture is being built, before a start can replace the vector. It must stay
  // declared after m, because members are initialised in declaration order.
  InterruptVector bios = m.pc.machine.vectors[8];
};

TEST_F(SoundSystemTest, ProcessorOlderThan386EndsTheProgramWithItsMessage) {
  // Run gives -1 when the function returned, so the default processor passes. The refusal below
  // ends the program with status 0, not an error status.
  EXPECT_EQ(m.Run([&] { RequireProcessor386(m.pc); }), -1);
  Settings s;
  s.machine.cpu = 286;
  SoundPc old(s);
  EXPECT_EQ(old.Run([&] { RequireProcessor386(old.pc); }), 0);
  EXPECT_EQ(old.Row(1), "This program requires at least an 80386 processor.");
  EXPECT_EQ(old.pc.machine.cursor_row, 1);  // the line break followed
  EXPECT_EQ(old.pc.machine.cursor_col, 0);
}

TEST_F(SoundSystemTest, ConfigurationIsTheFirstEightBytesOfSoundCfg) {
  SoundConfig c;
  // ReadSoundConfig returns true when it fails, for a missing file as well as a short one.
  EXPECT_TRUE(ReadSoundConfig(m.pc, c));  // no file
  const Bytes eight("\x01\x00\x20\x02\x07\x01\x80\x3E", 8);
  m.Write("SOUND.CFG", eight.substr(0, 7));
  EXPECT_TRUE(ReadSoundConfig(m.pc, c));
  // Bytes beyond the eighth are ignored. Words are little-endian: 20 02 is port 220h, and 80 3E is
  // 3E80h, a rate of 16000.
  m.Write("SOUND.CFG", eight + "\x05\x05");
  ASSERT_FALSE(ReadSoundConfig(m.pc, c));
  EXPECT_EQ(c, SoundConfig::FromBytes(reinterpret_cast<const uint8_t*>(eight.data())));
  EXPECT_EQ(c.Port, 0x220);
  EXPECT_EQ(c.Rate, 16000);
}

TEST_F(SoundSystemTest, StartPlaysTheSongOnTheTimerAndStopUndoesEverything) {
  WriteIssue();
  StartSound(m.pc, sound);
  EXPECT_EQ(m.Row(4), "");  // no message
  ASSERT_NE(sound.CurrentModule, nullptr);
  ASSERT_NE(sound.StartupSample, nullptr);
  EXPECT_TRUE(sound.sound_started);
  EXPECT_TRUE(sound.timer.installed());
  // The PIT runs at 1193182 Hz, so a count of 17045 gives about 70 interrupts a second.
  EXPECT_EQ(m.pc.machine.pit_count(), 17045u);
  // The timer holds the address of a member of SoundState, so that object must stay in place until
  // StopSound.
  EXPECT_EQ(sound.timer.routine(), &sound.kit_poll);
  EXPECT_EQ(m.pc.kit->samples_held(), 2u);
  const uint32_t ticks = m.pc.machine.bios_ticks;
  m.pc.machine.Delay(10 * kNsPerSecond);
  // Ten seconds at 18.2 Hz are 182 BIOS ticks. The faster timer must therefore pass on only part
  // of its interrupts; passing on all of them would give about 700.
  EXPECT_NEAR(m.pc.machine.bios_ticks - ticks, 182, 1);
  StopSound(m.pc, sound);
  ExpectOff();
  EXPECT_FALSE(sound.sound_started);
  EXPECT_EQ(m.pc.kit->samples_held(), 0u);
  EXPECT_TRUE(ClockRestored());
  StopSound(m.pc, sound);  // a second time does nothing harmful
  ExpectOff();
}

TEST_F(SoundSystemTest, SongChangeThroughStopAndStartReleasesAndReloads) {
  WriteIssue(0);
  for (int i = 0; i < 3; ++i) {
    StartSound(m.pc, sound);
    ASSERT_NE(sound.CurrentModule, nullptr);
    // The module record, its sample header, the 66-byte pattern rounded up to 72, and the start-up
    // sample's header. An equal sum in each round shows that nothing builds up.
    EXPECT_EQ(m.pc.heap.used(), 1104u + 64 + 72 + 64);  // sample data only on the kit's side
    m.pc.kit->KitSetMusicVolume(30);
    StopSound(m.pc, sound);
    ExpectOff();
  }
  EXPECT_EQ(m.Row(4), "");
}

TEST_F(SoundSystemTest, StopWithoutStartStillRestoresTheClock) {
  // Puts the DOS date out of step with the rtc, so the check passes only if StopSound sets the
  // clock even when nothing was started.
  m.pc.dos.SetDate(1990, 1, 1);
  StopSound(m.pc, sound);
  ExpectOff();
  EXPECT_TRUE(ClockRestored());
}

struct StartFailure {
  const char* name;
  Bytes cfg;         // empty: no SOUND.CFG
  bool song;         // song file present
  Bytes sample;      // empty: no sample file
  const char* line;  // what row 4 shows
  bool kit_up;       // kit initialised afterwards
  bool sample_kept;  // StartupSample loaded
};

Bytes GoodCfg() { return CfgBytes(Config(4)); }

class StartFailureTest : public SoundSystemTest, public ::testing::WithParamInterface<StartFailure> {};

// In each case the kit ends up closed, even where it had started and only the song was missing. A
// sample that loaded stays in StartupSample all the same, so StopSound has to release it with the
// kit already down.
TEST_P(StartFailureTest, WritesOneLineAndLeavesSoundOff) {
  const StartFailure& c = GetParam();
  if (!c.cfg.empty()) m.Write("SOUND.CFG", c.cfg);
  if (c.song) m.Write("qv-02.004", SongFile());
  if (!c.sample.empty()) m.Write("qv-02.006", c.sample);
  StartSound(m.pc, sound);
  EXPECT_EQ(m.Row(4), c.line);
  EXPECT_EQ(m.Attribute(1, 4) & 0x0F, 8);  // in the current colour
  EXPECT_EQ(m.pc.console.WhereY(), 5);     // followed by a line break
  EXPECT_EQ(m.pc.console.WhereX(), 1);
  EXPECT_EQ(sound.CurrentModule, nullptr);
  EXPECT_EQ(sound.StartupSample != nullptr, c.sample_kept);
  EXPECT_EQ(m.pc.kit->initialised(), c.kit_up);
  EXPECT_FALSE(sound.timer.installed());
  EXPECT_EQ(m.pc.machine.vectors[8], bios);
  StopSound(m.pc, sound);  // releases the sample, if it loaded, exactly once
  ExpectOff();
  EXPECT_TRUE(ClockRestored());
}

// The song's load error survives a sample that loads, because success writes no code; a sample
// that fails replaces it. The cut sample keeps its 44-byte header but only 6 of 100 data bytes.
const StartFailure kStartFailures[] = {
    {"NoSoundCfg", "", true, Wave{}.ToBytes(), "Please run SETUP.EXE to configure.", false, false},
    {"SevenByteSoundCfg", GoodCfg().substr(0, 7), true, Wave{}.ToBytes(), "Please run SETUP.EXE to configure.", false,
     false},
    {"NoSuchCard", Bytes("\x01\x00\x30\x02\x07\x01\x80\x3E", 8), true, Wave{}.ToBytes(),
     "Error Initializing the Sound System.", false, false},
    {"SongMissingSamplePresent", GoodCfg(), false, Wave{}.ToBytes(), "File not found.", false, true},
    // The sample's code is the one shown when both loads fail.
    {"SongMissingSampleInvalid", GoodCfg(), false, Bytes(44, 'x'), "Invalid file format.", false, false},
    {"SongMissingSampleCut", GoodCfg(), false, Wave{}.ToBytes().substr(0, 50), "File damaged.", false, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, StartFailureTest, ::testing::ValuesIn(kStartFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SoundSystemTest, SampleFailingAloneIsNotReported) {
  WriteIssue();
  std::filesystem::remove(m.dir + "/qv-02.006");
  StartSound(m.pc, sound);
  EXPECT_EQ(m.Row(4), "");
  EXPECT_NE(sound.CurrentModule, nullptr);
  EXPECT_EQ(sound.StartupSample, nullptr);
  EXPECT_TRUE(sound.timer.installed());
  // The code is stored although no line is written: the message depends on the song being absent,
  // not on LoadError.
  EXPECT_EQ(sound.LoadError, kLoadFileNotFound);
  StopSound(m.pc, sound);
  ExpectOff();
}

// The heap size has to reach the base constructor, since the machine is built there. Of the 1000
// bytes the song record needs 1104, while the sample takes only 64 + 104.
class SmallHeapTest : public SoundSystemTest {
 public:
  SmallHeapTest() : SoundSystemTest(Small()) {}
  static Settings Small() {
    Settings s = WithClock();
    s.machine.heap_bytes = 1000;
    return s;
  }
};

TEST_F(SmallHeapTest, NoRoomForTheSongReportsSystemMemory) {
  WriteIssue();
  StartSound(m.pc, sound);
  EXPECT_EQ(m.Row(4), "Not enough system memory.");
  EXPECT_NE(sound.StartupSample, nullptr);  // the sample fitted and stays until StopSound
  StopSound(m.pc, sound);
  ExpectOff();
}

}  // namespace
}  // namespace qv::sound_test
