// Every path of the mixer's inner loop against the plain one, on the sample issue's songs:
// the Ultrasound (44100 Hz, linear interpolation), a Sound Blaster 16 (linear too) and a
// Sound Blaster 2.01 (nearest sample) at 44100 and 8000 Hz (steps below and above two
// samples), with a sample played over
// the music and the music volume changed halfway. The audio must be the same to the bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kit/audio_out.h"
#include "kit/kit.h"
#include "kit/mixer.h"
#include "song_builder.h"
#include "support/test_files.h"

namespace qv::kit {

const char* PathName(MixPath path) {
  switch (path) {
    case MixPath::kPlain:
      return "plain";
    case MixPath::kSse2:
      return "sse2";
    case MixPath::kSsse3:
      return "ssse3";
    case MixPath::kAvx2:
      return "avx2";
  }
  return "?";
}
void PrintTo(MixPath path, std::ostream* os) { *os << PathName(path); }

namespace {

class CapturedAudio final : public AudioOut {
 public:
  void Open(int) override {}
  void Write(const int16_t* f, size_t n) override { pcm.insert(pcm.end(), f, f + 2 * n); }
  void Close() override {}
  std::vector<int16_t> pcm;
};

struct Card {
  const char* name;
  SoundCardSpec spec;
  uint8_t kind;
  uint16_t rate;
};

const Card kCards[] = {
    {"ultrasound", {SoundCardSpec::Family::Ultrasound, 0x240, 5, 3}, 5, 44100},
    {"sb16_44100", {SoundCardSpec::Family::SoundBlaster16, 0x220, 7, 1}, 4, 44100},
    {"sb16_8000", {SoundCardSpec::Family::SoundBlaster16, 0x220, 7, 1}, 4, 8000},
    {"sb201_44100", {SoundCardSpec::Family::SoundBlaster, 0x220, 7, 1}, 2, 44100},
    {"sb201_8000", {SoundCardSpec::Family::SoundBlaster, 0x220, 7, 1}, 2, 8000},
};

const char* const kSongs[] = {"qv-02.003", "qv-02.004", "qv-02.005"};

constexpr int64_t kSeconds = 40;

// The audio of the first forty seconds of the song on the card, mixed on the path.
std::vector<int16_t> Play(const std::string& song, const Card& card, MixPath path) {
  EXPECT_EQ(UseMixPath(path), path);
  const std::string file = test::ReadFile(std::string(QV_ISSUE_DIR) + "/" + song);
  kit_test::LoadedDsmf m;
  EXPECT_TRUE(kit_test::ParseDsmf(std::vector<uint8_t>(file.begin(), file.end()), &m)) << song;
  CapturedAudio out;
  int64_t now = 0;
  KitEnvironment env;
  env.now_ns = [&] { return now; };
  env.audio = &out;
  env.cards = std::vector<SoundCardSpec>{card.spec};
  Kit kit(env);
  SoundConfig cfg;
  cfg.CardKind = card.kind;
  cfg.Port = card.spec.port;
  cfg.Irq = card.spec.irq;
  cfg.Dma = card.spec.dma;
  cfg.Rate = card.rate;
  EXPECT_EQ(kit.KitInit(cfg), 0);
  for (SampleHeader* s : m.module.samples) {
    if (s != nullptr) {
      EXPECT_EQ(kit.KitAllocSample(s), 0);
    }
  }
  kit.KitSetupVoices(m.module.header.channel_count(), m.module.header.master_volume());
  EXPECT_EQ(kit.KitPlayMusic(&m.module), 0);
  if (m.module.samples[0] != nullptr) kit.KitPlaySample(3, m.module.samples[0]);
  for (int64_t tick = 1; tick <= kSeconds * 70; ++tick) {
    now = tick * 1'000'000'000 / 70;
    kit.KitPoll();
    if (tick == kSeconds * 35) kit.KitSetMusicVolume(40);
  }
  kit.KitStopMusic();
  kit.KitDone();
  UseMixPath(BestMixPath());
  return out.pcm;
}

class MixPaths : public ::testing::TestWithParam<MixPath> {};

TEST_P(MixPaths, GiveThePlainMixersAudioToTheBit) {
  if (BestMixPath() < GetParam()) GTEST_SKIP() << "this processor does not run the path";
  for (const Card& card : kCards)
    for (const char* song : kSongs) {
      const std::vector<int16_t> plain = Play(song, card, MixPath::kPlain);
      const std::vector<int16_t> fast = Play(song, card, GetParam());
      ASSERT_EQ(plain.size(), fast.size()) << song << " on " << card.name;
      ASSERT_GT(plain.size(), size_t(kSeconds - 1) * card.rate * 2) << song << " on " << card.name;
      size_t first = 0;
      while (first < plain.size() && plain[first] == fast[first]) ++first;
      EXPECT_EQ(first, plain.size()) << song << " on " << card.name << ": first difference at sample " << first;
      EXPECT_NE(std::count(plain.begin(), plain.end(), 0), std::ptrdiff_t(plain.size())) << "the song is heard";
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, MixPaths, ::testing::Values(MixPath::kSse2, MixPath::kSsse3, MixPath::kAvx2),
                         [](const auto& info) { return std::string(PathName(info.param)); });

}  // namespace
}  // namespace qv::kit
