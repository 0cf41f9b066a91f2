// Runs of the built qv-02 with the sound written to a WAV file: the set-up program's
// answers give music on the PC as it is by default (its card is the one SOUND.CFG names),
// and a PC fixed by QV_SOUND_CARDS still says "Error Initializing the Sound System." for an
// answer it has no card for, and at the end on standard error which card was asked for.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_files.h"

namespace {

namespace fs = std::filesystem;

struct WavLevel {
  bool found = false;
  int rate = 0;
  int peak_after = 0;  // the largest sample from the given second on
};

uint32_t Le(const std::string& f, size_t at, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(f[at + i])) << (8 * i);
  return v;
}

// The peak of a 16-bit PCM WAV file from `from_s` seconds on.
WavLevel Level(const std::string& path, double from_s) {
  WavLevel w;
  if (!fs::exists(path)) return w;
  const std::string f = qv::test::ReadFile(path);
  if (f.size() < 12 || f.compare(0, 4, "RIFF") != 0 || f.compare(8, 4, "WAVE") != 0) return w;
  int channels = 0;
  for (size_t at = 12; at + 8 <= f.size();) {
    const uint32_t len = Le(f, at + 4, 4);
    if (f.compare(at, 4, "fmt ") == 0 && len >= 16) {
      channels = static_cast<int>(Le(f, at + 10, 2));
      w.rate = static_cast<int>(Le(f, at + 12, 4));
    } else if (f.compare(at, 4, "data") == 0 && channels > 0) {
      w.found = true;
      const size_t end = std::min(f.size(), at + 8 + len);
      const size_t first = at + 8 + static_cast<size_t>(from_s * w.rate) * channels * 2;
      for (size_t p = first; p + 2 <= end; p += 2)
        w.peak_after = std::max(w.peak_after, std::abs(static_cast<int>(static_cast<int16_t>(Le(f, p, 2)))));
      break;
    }
    at += 8 + len + (len & 1);
  }
  return w;
}

struct AnswerCase {
  const char* name;
  std::string sound_cfg;  // the 8 bytes set-up saves
  const char* cards;      // QV_SOUND_CARDS, or null for the default
  bool music;
  const char* row4;    // the title screen's sound line
  const char* stderr;  // what standard error says at the end (empty: nothing)
};

// Card, port, IRQ, DMA and rate as set-up saves them; away from the two cards a fixed PC
// of the default kind has (sb16:220:7:1 and gus:240:5:3).
std::string Cfg(uint8_t kind, uint16_t port, uint8_t irq, uint8_t dma, uint16_t rate) {
  const char b[8] = {static_cast<char>(kind),        0,
                     static_cast<char>(port & 0xFF), static_cast<char>(port >> 8),
                     static_cast<char>(irq),         static_cast<char>(dma),
                     static_cast<char>(rate & 0xFF), static_cast<char>(rate >> 8)};
  return std::string(b, 8);
}

const AnswerCase kAnswers[] = {
    {"ultrasound_at_220", Cfg(5, 0x220, 7, 1, 44100), nullptr, true, "", ""},
    {"sb_pro_on_irq5", Cfg(3, 0x220, 5, 1, 22050), nullptr, true, "", ""},
    {"sb_at_210_irq15_dma0", Cfg(1, 0x210, 15, 0, 8000), nullptr, true, "", ""},
    {"sb201_at_270_irq3", Cfg(2, 0x270, 3, 3, 44100), nullptr, true, "", ""},
    {"sb16_at_280_irq2_dma3", Cfg(4, 0x280, 2, 3, 16000), nullptr, true, "", ""},
    {"none_runs_silently", Cfg(0, 0x220, 7, 1, 16000), nullptr, false, "", ""},
    {"fixed_pc_lacks_the_card", Cfg(5, 0x220, 7, 1, 44100), "sb16:220:7:1,gus:240:5:3", false,
     "Error Initializing the Sound System.",
     "qv: no sound: SOUND.CFG names a Gravis Ultrasound at port 220h, IRQ 7, DMA 1, and the PC's cards are "
     "sb16:220:7:1,gus:240:5:3 (sound_cards, QV_SOUND_CARDS)\n"},
    {"fixed_pc_has_the_card", Cfg(3, 0x220, 5, 1, 22050), "sbpro:220:5:1", true, "", ""},
    {"fixed_pc_without_cards", Cfg(1, 0x220, 7, 1, 16000), "none", false, "Error Initializing the Sound System.",
     "qv: no sound: SOUND.CFG names a Sound Blaster at port 220h, IRQ 7, DMA 1, and the PC's cards are none "
     "(sound_cards, QV_SOUND_CARDS)\n"},
    {"answer_no_setup_gives", Cfg(4, 0x300, 9, 5, 22050), nullptr, false, "Error Initializing the Sound System.",
     "qv: no sound: SOUND.CFG names a Sound Blaster 16 at port 300h, IRQ 9, DMA 5, which no set-up answer gives "
     "(ports 210h to 280h, IRQ 2, 3, 5, 7, 10, 11, 12 or 15, DMA 0, 1 or 3); run setup to choose the card again\n"},
};

class SoundCardRun : public ::testing::TestWithParam<AnswerCase> {
 protected:
  void SetUp() override { dir_ = qv::test::CopyOfFolder(QV_ISSUE_DIR, "qv-card-run"); }
  void TearDown() override { fs::remove_all(dir_); }
  // Runs qv-02 in the copy; its exit status.
  int Run(const std::string& keys, const std::string& audio) {
    const AnswerCase& c = GetParam();
    std::string cmd =
        "cd '" + dir_ + "' && env -u QV_SOUND_CARDS QV_HOST=headless QV_AUDIO='" + audio + "' QV_KEYS='" + keys + "' ";
    if (c.cards) cmd += std::string("QV_SOUND_CARDS='") + c.cards + "' ";
    cmd += "'" QV02_BINARY "' >out.txt 2>err.txt";
    const int status = std::system(cmd.c_str());
    out = qv::test::ReadFile(dir_ + "/out.txt");
    err = qv::test::ReadFile(dir_ + "/err.txt");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string dir_;
  std::string out, err;
};

TEST_P(SoundCardRun, TheSetupAnswerGivesMusicOrTheTitleScreenSaysWhy) {
  const AnswerCase& c = GetParam();
  qv::test::WriteFile(dir_ + "/SOUND.CFG", c.sound_cfg);
  // Past the intro picture to the main menu, where only the song plays.
  ASSERT_EQ(Run("wait:3000 Enter wait:1500 Esc", "wav:" + dir_ + "/out.wav"), 0);
  const WavLevel level = Level(dir_ + "/out.wav", 3.2);
  if (c.music) {
    ASSERT_TRUE(level.found);
    EXPECT_GT(level.peak_after, 1000);
  } else {
    EXPECT_EQ(level.peak_after, 0);
  }
  // The line on the title screen is gone under the intro picture by the end: standard
  // error says why there was no sound.
  EXPECT_EQ(err, c.stderr);
  // Without a run counter the program stops on the title screen, which then shows the
  // sound line on row 4 as it was.
  fs::remove(dir_ + "/qv-02.cfg");
  EXPECT_EQ(Run("Enter", "none"), 2);
  const std::string title = "QUORVALEN ISSUE #2\n\nfor command line help : qv-02 -h\n";
  ASSERT_EQ(out.rfind(title, 0), 0u) << out;
  const std::string row4 = out.substr(title.size(), out.find('\n', title.size()) - title.size());
  EXPECT_EQ(row4.rfind("Runtime error", 0) == 0 ? std::string() : row4, c.row4) << out;
}

INSTANTIATE_TEST_SUITE_P(Answers, SoundCardRun, ::testing::ValuesIn(kAnswers),
                         [](const testing::TestParamInfo<AnswerCase>& i) { return std::string(i.param.name); });

}  // namespace
