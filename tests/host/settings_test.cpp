// The host settings: the settings file under the configuration folder, the environment
// over it, the commented default file, clear notes for bad values, and the window's state
// remembered in the file without losing the user's own lines.
#include "host/settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/test_files.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Points XDG_CONFIG_HOME at a fresh folder for one test, and puts it back afterwards.
class ConfigFolder {
 public:
  ConfigFolder() : dir_(test::MakeTempDir("qv-settings")) {
    // The value is copied before setenv, which may change or free the text getenv points to. The
    // optional also tells a variable that was not set from one set to nothing, so the destructor
    // can remove it again instead of leaving it empty.
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) old_ = old;
    setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
  }
  ~ConfigFolder() {
    if (old_)
      setenv("XDG_CONFIG_HOME", old_->c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(dir_);
  }
  // Gives the path without making its folder; a test that writes the file before the first Load
  // has to create the parent itself.
  std::string file() const { return dir_ + "/quorvalen2/settings.ini"; }

 private:
  std::string dir_;
  std::optional<std::string> old_;
};

// Stands in for getenv without touching the real environment, and gives null for a name not in the
// map. The lambda holds its own copy of the map, so the pointers it returns stay good for as long
// as that function object lives, even when the caller's map was a temporary.
std::function<const char*(const char*)> Environment(const std::map<std::string, std::string>& vars) {
  return [vars](const char* name) -> const char* {
    auto it = vars.find(name);
    return it == vars.end() ? nullptr : it->second.c_str();
  };
}

Settings FromFile(const std::string& text, std::vector<std::string>& notes) {
  Settings s;
  s.ApplyFile(text, "settings.ini", notes);
  return s;
}

TEST(SettingsFile, IsReadFromTheConfigFolderAndTheEnvironmentOverridesIt) {
  ConfigFolder folder;
  fs::create_directories(fs::path(folder.file()).parent_path());
  test::WriteFile(folder.file(),
                  "# mine\n"
                  "host = terminal\n"
                  "audio = none\n"
                  "sound_cards = sbpro:220:5:1\n"
                  "cpu = 286\n"
                  "fullscreen = yes\n"
                  "window = 1280x960\n"
                  "scaling = integer\n");
  // Two settings are given in both places: the file says 286 and 1280x960, the variables 486 and
  // 800x600, and the variables must win. The others come from the file alone.
  setenv("QV_CPU", "486", 1);
  setenv("QV_WINDOW", "800x600", 1);
  Settings s = Settings::Load();
  // The variables belong to the whole process. They are removed right after loading, because a
  // failing ASSERT below returns from the test and would leave them set for the tests that follow.
  unsetenv("QV_CPU");
  unsetenv("QV_WINDOW");
  EXPECT_EQ(s.file_path, folder.file());
  EXPECT_EQ(s.host, "terminal");
  EXPECT_EQ(s.audio, "none");
  ASSERT_TRUE(s.machine.sound_cards);
  ASSERT_EQ(s.machine.sound_cards->size(), 1u);
  EXPECT_EQ((*s.machine.sound_cards)[0].family, SoundCardSpec::Family::SoundBlasterPro);
  // In sbpro:220:5:1 the fields are family, port, IRQ and DMA, so the 5 is the IRQ.
  EXPECT_EQ((*s.machine.sound_cards)[0].irq, 5);
  EXPECT_EQ(s.machine.cpu, 486);
  EXPECT_TRUE(s.fullscreen);
  EXPECT_EQ(s.window_width, 800);
  EXPECT_EQ(s.window_height, 600);
  EXPECT_EQ(s.scaling, "integer");
}

TEST(SettingsFile, IsWrittenWithEverySettingCommentedTheFirstTimeAndThenGivesTheDefaults) {
  ConfigFolder folder;
  // The folder is empty at this point, so this Load is the one that writes the file.
  Settings first = Settings::Load();
  ASSERT_TRUE(fs::exists(folder.file()));
  std::string text = test::ReadFile(folder.file());
  EXPECT_EQ(text, Settings::DefaultFileText());
  // The newline in front of the # makes the match start a line, so a name mentioned inside an
  // explanation does not count.
  for (const char* name : {"host", "audio", "audio_latency", "sound_cards", "card_memory", "heap_bytes", "cpu",
                           "capture_dir", "renderer", "scaling", "fullscreen", "window"})
    EXPECT_NE(text.find(std::string("\n#") + name + " ="), std::string::npos) << name;

  // Commented out, the file changes nothing; with every line taken in as written, still
  // nothing: each commented line shows the default.
  Settings defaults = Settings::FromEnvironment();
  EXPECT_EQ(first.machine.cpu, defaults.machine.cpu);
  EXPECT_EQ(first.scaling, defaults.scaling);
  std::string uncommented;
  for (size_t i = 0; i < text.size(); ++i) {
    // A # is dropped when it starts a line and a character other than a space or newline follows.
    // So "#cpu = 386" becomes "cpu = 386", while "# Variable: ..." stays a comment. A new
    // explanation in the default text therefore needs the space after its #, or it would be read
    // as a setting here.
    bool setting_line = text[i] == '#' && (i == 0 || text[i - 1] == '\n') && i + 1 < text.size() &&
                        text[i + 1] != ' ' && text[i + 1] != '\n';
    if (!setting_line) uncommented += text[i];
  }
  std::vector<std::string> notes;
  Settings taken = FromFile(uncommented, notes);
  // The message is built only when the check fails, so front() is not reached on an empty list.
  EXPECT_TRUE(notes.empty()) << notes.front();
  EXPECT_EQ(taken.machine.heap_bytes, defaults.machine.heap_bytes);
  EXPECT_EQ(taken.machine.card_memory_bytes, defaults.machine.card_memory_bytes);
  EXPECT_FALSE(taken.machine.sound_cards) << "the default: the card SOUND.CFG names";
  EXPECT_EQ(taken.renderer, "auto");
  EXPECT_FALSE(taken.fullscreen);
  // A width of 0 is how "window = auto" is kept.
  EXPECT_EQ(taken.window_width, 0);
}

struct BadValue {
  const char* name;
  const char* line;      // in the file
  const char* variable;  // the same in the environment
  const char* note;      // what the note must say
};

class SettingsBadValue : public testing::TestWithParam<BadValue> {};

TEST_P(SettingsBadValue, KeepsTheDefaultAndSaysWhichSettingAndWhichValueIsUsed) {
  const BadValue& c = GetParam();
  std::vector<std::string> notes;
  Settings s = FromFile(std::string("\n") + c.line + "\n", notes);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("settings.ini line 2"), std::string::npos) << notes[0];
  EXPECT_NE(notes[0].find(c.note), std::string::npos) << notes[0];
  // These two are compared in all the cases, so a bad value for another setting must leave them
  // alone too.
  EXPECT_EQ(s.machine.cpu, 386);
  EXPECT_EQ(s.machine.heap_bytes, 573440u);

  // Splits at the first equals sign: "QV_HEAP_BYTES=-5" gives the name QV_HEAP_BYTES and the value
  // -5. The order matters, since name and value are both cut from var.
  std::string var = c.variable, name = var.substr(0, var.find('=')), value = var.substr(var.find('=') + 1);
  // Without this the note from the file would still be there and the count of one would be wrong.
  // The settings themselves are kept: they still hold the default, so the variable must bring the
  // same ending.
  notes.clear();
  s.ApplyEnvironment(Environment({{name, value}}), notes);
  ASSERT_EQ(notes.size(), 1u);
  // rfind with position 0 can match at the very start only, so this checks that the note begins
  // with the variable and its value.
  EXPECT_EQ(notes[0].rfind(name + "=" + value, 0), 0u) << notes[0];
  EXPECT_NE(notes[0].find(c.note), std::string::npos) << notes[0];
}

// The file and the variable often carry different mistakes, so that one case covers two. For the
// cards the file leaves out the DMA and the variable names an unknown family; for the window one
// has a size that is refused and the other a * in place of the x.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsBadValue,
    testing::Values(BadValue{"cpu", "cpu = 999", "QV_CPU=999", "using 386, the default"},
                    BadValue{"heap_negative", "heap_bytes = -5", "QV_HEAP_BYTES=-5", "using 573440, the default"},
                    BadValue{"heap_overflow", "heap_bytes = 99999999999999999999999", "QV_HEAP_BYTES=1e6",
                             "using 573440, the default"},
                    BadValue{"cards", "sound_cards = sb16:220:7", "QV_SOUND_CARDS=awe:220:7:1",
                             "using setup, the default"},
                    BadValue{"cards_trailing_field", "sound_cards = sb16:220:7:1:9", "QV_SOUND_CARDS=sb16:220:7:1:9",
                             "using setup, the default"},
                    BadValue{"host", "host = tty", "QV_HOST=tty", "using the default (choose)"},
                    BadValue{"audio", "audio = speakers", "QV_AUDIO=wav:", "using the default (host default)"},
                    BadValue{"fullscreen", "fullscreen = maybe", "QV_FULLSCREEN=2", "using no, the default"},
                    BadValue{"window", "window = 10x10", "QV_WINDOW=1280*960", "using auto, the default"},
                    BadValue{"scaling", "scaling = blurry", "QV_SCALING=blurry", "using sharp, the default"}),
    [](const testing::TestParamInfo<BadValue>& i) { return std::string(i.param.name); });

// audio_latency: the three words in any case, in the file and in QV_AUDIO_LATENCY; anything
// else keeps the value before it and says so.
struct LatencyCase {
  const char* name;
  const char* value;
  std::optional<AudioLatency> taken;  // none: refused
};

class AudioLatencySetting : public testing::TestWithParam<LatencyCase> {};

TEST_P(AudioLatencySetting, IsLowNormalOrHigh) {
  const LatencyCase& c = GetParam();
  std::vector<std::string> notes;
  Settings file = FromFile(std::string("audio_latency = ") + c.value + "\n", notes);
  Settings env;
  // High differs from the default, normal, so a refused value shows whether the earlier setting
  // was kept or the default was put back.
  env.audio_latency = AudioLatency::kHigh;  // what the file said
  std::vector<std::string> env_notes;
  env.ApplyEnvironment(Environment({{"QV_AUDIO_LATENCY", c.value}}), env_notes);
  if (c.taken) {
    EXPECT_TRUE(notes.empty()) << notes.front();
    EXPECT_TRUE(env_notes.empty()) << env_notes.front();
    EXPECT_EQ(file.audio_latency, *c.taken);
    EXPECT_EQ(env.audio_latency, *c.taken);
  } else {
    ASSERT_EQ(notes.size(), 1u);
    // The two notes end differently: the file's value falls back to normal and says "the default",
    // while the variable falls back to high and must not call it that.
    EXPECT_EQ(notes[0], std::string("settings.ini line 1: audio_latency = ") + c.value +
                            " is not low, normal or high; using normal, the default");
    EXPECT_EQ(file.audio_latency, AudioLatency::kNormal);
    ASSERT_EQ(env_notes.size(), 1u);
    EXPECT_EQ(env_notes[0], std::string("QV_AUDIO_LATENCY=") + c.value + " is not low, normal or high; using high");
    EXPECT_EQ(env.audio_latency, AudioLatency::kHigh);
  }
}

// The whole value has to be one of the words: "very low" is refused although it contains one, and
// so is a plain number.
INSTANTIATE_TEST_SUITE_P(Cases, AudioLatencySetting,
                         testing::Values(LatencyCase{"low", "low", AudioLatency::kLow},
                                         LatencyCase{"normal", "normal", AudioLatency::kNormal},
                                         LatencyCase{"high_in_capitals", "HIGH", AudioLatency::kHigh},
                                         LatencyCase{"mixed_case", "Low", AudioLatency::kLow},
                                         LatencyCase{"medium", "medium", std::nullopt},
                                         LatencyCase{"milliseconds", "40", std::nullopt},
                                         LatencyCase{"two_words", "very low", std::nullopt}),
                         [](const testing::TestParamInfo<LatencyCase>& i) { return std::string(i.param.name); });

TEST(SettingsFile, TheLatencyIsNormalWithoutASettingAndTheFileSaysWhatEachMeans) {
  EXPECT_EQ(Settings{}.audio_latency, AudioLatency::kNormal);
  const std::string text = Settings::DefaultFileText();
  // The search runs over two lines, so the variable's name must stand directly above its setting
  // in the file.
  EXPECT_NE(text.find("# Variable: QV_AUDIO_LATENCY\n#audio_latency = normal\n"), std::string::npos) << text;
}

TEST(SettingsFile, ABadVariableKeepsTheFilesValueAndSaysItIsNotTheDefault) {
  std::vector<std::string> notes;
  Settings s = FromFile("scaling = nearest\n", notes);
  // The order is that of a real load, file first and then variables. The fallback is whatever the
  // settings hold at that moment, here nearest, not the built-in sharp.
  s.ApplyEnvironment(Environment({{"QV_SCALING", "blurry"}}), notes);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0], "QV_SCALING=blurry is not sharp, nearest or integer; using nearest");
  EXPECT_EQ(s.scaling, "nearest");
}

TEST(SettingsFile, EmptyVariablesAndEmptyValuesKeepTheDefault) {
  std::vector<std::string> notes;
  // One value is missing altogether and the other is a single space after the equals sign. Both
  // steps add to the same list, so the one check below covers the file and the variables.
  Settings s = FromFile("cpu =\nscaling = \n", notes);
  s.ApplyEnvironment(Environment({{"QV_CPU", ""}, {"QV_HOST", ""}}), notes);
  EXPECT_TRUE(notes.empty());
  EXPECT_EQ(s.machine.cpu, 386);
  EXPECT_EQ(s.scaling, "sharp");
}

TEST(SettingsFile, WordsAreTakenInAnyCase) {
  std::vector<std::string> notes;
  Settings s =
      FromFile("fullscreen = Yes\nscaling = NEAREST\nhost = Terminal\nrenderer = Software\nwindow = 1280X960\n", notes);
  EXPECT_TRUE(notes.empty()) << notes.front();
  EXPECT_TRUE(s.fullscreen);
  EXPECT_EQ(s.scaling, "nearest");
  // Words are stored in small letters, not as typed, so other code can compare them with a single
  // spelling.
  EXPECT_EQ(s.host, "terminal");
  EXPECT_EQ(s.renderer, "software");
  EXPECT_EQ(s.window_width, 1280);
  EXPECT_EQ(s.window_height, 960);
}

TEST(SettingsFile, OneThatCannotBeReadIsNamedAndTheDefaultsAreUsed) {
  ConfigFolder folder;
  fs::create_directories(folder.file());  // a folder where the file should be
  // The variable shows that the environment is still applied when the file has to be passed over.
  setenv("QV_CPU", "286", 1);
  // Load takes no list of notes, so its message has to be caught on standard error.
  testing::internal::CaptureStderr();
  Settings s = Settings::Load();
  std::string err = testing::internal::GetCapturedStderr();
  unsetenv("QV_CPU");
  EXPECT_NE(err.find(folder.file() + ": cannot be read as a settings file; using the defaults"), std::string::npos)
      << err;
  EXPECT_EQ(s.file_path, "");  // nothing is saved there
  EXPECT_EQ(s.machine.cpu, 286);
  EXPECT_EQ(s.scaling, "sharp");
  // The folder must still be there: Load may not put a default file in its place.
  EXPECT_TRUE(fs::is_directory(folder.file()));
}

TEST(SettingsFile, UnknownNamesAndLinesWithoutAValueAreReportedAndSkipped) {
  std::vector<std::string> notes;
  // The good setting comes last on purpose, to show that reading goes on after a line that was
  // skipped.
  Settings s = FromFile("colour = blue\njust some words\ncpu = 286\n", notes);
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_NE(notes[0].find("line 1: no setting is called \"colour\""), std::string::npos) << notes[0];
  EXPECT_NE(notes[1].find("line 2: expected name = value"), std::string::npos) << notes[1];
  EXPECT_EQ(s.machine.cpu, 286);
}

TEST(SettingsFile, SavingTheWindowKeepsTheUsersLinesAndIsReadBack) {
  ConfigFolder folder;
  Settings::Load();  // writes the default file
  std::string text = test::ReadFile(folder.file());
  // Puts the user's lines after the defaults, where a save that rewrote the file from the default
  // text would lose them.
  test::WriteFile(folder.file(), text + "# my own note\ncpu = 286\n");

  Settings s = Settings::Load();
  ASSERT_TRUE(s.SaveWindowState(1280, 960, true));
  // The first save adds "window = 1280x960" below the commented "#window = auto". The second must
  // replace that line rather than add another, which is why the old size may not be found
  // afterwards.
  ASSERT_TRUE(s.SaveWindowState(1440, 1080, false));  // again: the same lines change
  std::string saved = test::ReadFile(folder.file());
  EXPECT_NE(saved.find("# my own note\ncpu = 286\n"), std::string::npos);
  EXPECT_NE(saved.find("#window = auto\nwindow = 1440x1080\n"), std::string::npos) << saved;
  EXPECT_EQ(saved.find("1280x960"), std::string::npos);

  // Reads the file into new settings, so the values below come from what was saved and not from s.
  Settings back = Settings::Load();
  EXPECT_EQ(back.window_width, 1440);
  EXPECT_EQ(back.window_height, 1080);
  EXPECT_FALSE(back.fullscreen);
  EXPECT_EQ(back.machine.cpu, 286);
}

TEST(SettingsFile, LivesUnderTheConfigHomeOrElseUnderHomeDotConfig) {
  ConfigFolder folder;
  EXPECT_EQ(Settings::FilePath(), folder.file());
  // Copied into a string, because the setenv below may change the text behind getenv's pointer.
  std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  setenv("HOME", "/home/reader", 1);
  // The XDG rules ask for an absolute path and let a relative one be ignored, so the answer is the
  // same as with the variable unset.
  setenv("XDG_CONFIG_HOME", "relative/is/ignored", 1);
  EXPECT_EQ(Settings::FilePath(), "/home/reader/.config/quorvalen2/settings.ini");
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(Settings::FilePath(), "/home/reader/.config/quorvalen2/settings.ini");
  unsetenv("HOME");
  EXPECT_EQ(Settings::FilePath(), "");
  // HOME is put back by hand, while XDG_CONFIG_HOME is restored by ConfigFolder. The checks above
  // are EXPECTs, which carry on after a failure; an ASSERT would return and leave HOME changed.
  if (!home.empty()) setenv("HOME", home.c_str(), 1);
}

TEST(Settings, ParsesCardsAndTimes) {
  auto cards = Settings::ParseCards("sb16:220:7:1,gus:240:5:3");
  ASSERT_TRUE(cards);
  ASSERT_EQ(cards->size(), 2u);
  // Ports are read as hexadecimal without a prefix: 240 means 0x240.
  EXPECT_EQ((*cards)[1].port, 0x240);
  EXPECT_FALSE(Settings::ParseCards("sb16:220:7"));
  EXPECT_FALSE(Settings::ParseCards(""));
  // "none" gives a list that is there but empty, a PC without cards, which is not the same as a
  // refused text, where there is no list.
  EXPECT_TRUE(Settings::ParseCards("none")->empty());
  for (const char* good : {"1997-12-31T23:59:59", "1997-12-31 23:59:59", "2001-1-2T3:4:5"})
    EXPECT_TRUE(Settings::ParseTime(good)) << good;
  // Among the refused are a month of 13, an hour of 24, text after the seconds, seconds left out,
  // a sign in front, a wrong separator and a year too large for 32 bits.
  for (const char* bad : {"1997-13-31T23:59:59", "1997-12-31T23:59:59junk", "1997-12-31T23:59", "+1997-12-31T23:59:59",
                          "1997-12-31X23:59:59", "1997-12-31T24:00:00", "99999999999-1-1T0:0:0", ""})
    EXPECT_FALSE(Settings::ParseTime(bad)) << bad;
  const auto t = Settings::ParseTime("1997-12-31T23:59:58");
  ASSERT_TRUE(t);
  // Packs the fields into one number for each check: 1997 * 10000 + 12 * 100 + 31 = 19971231 for
  // the date, and 23 * 3600 + 59 * 60 + 58 = 86398 for the time.
  EXPECT_EQ(t->year * 10000 + t->month * 100 + t->day, 19971231);
  EXPECT_EQ(t->hour * 3600 + t->minute * 60 + t->second, 86398);
}

}  // namespace
}  // namespace qv
