// The eleven kit operations and their contracts, over a fake clock and a recording
// audio output.
#include "kit/kit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

#include "kit/audio_out.h"
#include "setup/setup_program.h"
#include "song_builder.h"

namespace qv {
namespace {

using Family = SoundCardSpec::Family;
using kit_test::BuiltModule;
using kit_test::Cell;
using kit_test::SongSpec;

// Stands in for a real device: it keeps what the kit sends and counts opens and closes, so tests
// can check the stream afterwards. Write expects the output to be open, so a kit that mixes before
// Open or after Close fails whichever test it happens in, with no check needed there.
class RecordingOut final : public AudioOut {
 public:
  void Open(int rate) override {
    opens.push_back(rate);
    open = true;
  }
  void Write(const int16_t* f, size_t n) override {
    EXPECT_TRUE(open);
    // n counts stereo frames, while the vector holds single values, so 2 * n values are copied.
    // Indices into frames are therefore twice the frame number, plus one for the right side.
    frames.insert(frames.end(), f, f + 2 * n);
  }
  void Close() override {
    ++closes;
    open = false;
  }
  // Nanoseconds of sound the kit should keep mixed ahead of machine time. At the default of 0 the
  // frame count follows the fake clock alone, which the tests that compare positions and lengths
  // rely on.
  int64_t lead_ns() const override { return lead; }
  void MixSongsAtTheirStart() { set_mixes_a_song_at_its_start(); }
  std::vector<int> opens;
  int closes = 0;
  bool open = false;
  int64_t lead = 0;
  std::vector<int16_t> frames;  // interleaved
  size_t frame_count() const { return frames.size() / 2; }
};

// One Blaster and one Ultrasound that share no port, IRQ or DMA, so a configuration can match at
// most one of them. The values stand in the order port, IRQ, DMA.
std::vector<SoundCardSpec> DefaultCards() {
  return {{Family::SoundBlaster16, 0x220, 7, 1}, {Family::Ultrasound, 0x240, 5, 3}};
}

// The defaults are the resources of the Blaster in DefaultCards, so Cfg(4) finds a card without
// further arguments. The rate is the second argument here but the last one of SoundConfig::Of.
SoundConfig Cfg(uint8_t kind, uint16_t rate = 22050, uint16_t port = 0x220, uint8_t irq = 7, uint8_t dma = 1) {
  return SoundConfig::Of(kind, port, irq, dma, rate);
}
SoundConfig Gus() { return Cfg(5, 44100, 0x240, 5, 3); }

// A kit with its fake clock, speaker and output. The environment's lambdas capture this and the
// kit is given the address of out, so a Rig must stay where it was built. kit is declared last and
// so destroyed first, while what it points to still exists. Passing std::nullopt for the cards
// gives a PC that follows the configuration; an empty list gives a PC with no card.
struct Rig {
  explicit Rig(std::optional<std::vector<SoundCardSpec>> cards = DefaultCards(), uint32_t card_memory = 1u << 20) {
    KitEnvironment env;
    env.now_ns = [this] { return now; };
    env.audio = &out;
    env.cards = std::move(cards);
    env.card_memory_bytes = card_memory;
    env.speaker_hz = [this] { return speaker; };
    kit = std::make_unique<Kit>(std::move(env));
  }
  // Moves machine time on in timer ticks of 1/70 s, polling after each.
  void Run(double seconds, int64_t step_ns = 1'000'000'000 / 70) {
    // The last step is cut to land exactly on the end, so the total time does not depend on the
    // step. For 0.5 s, 35 steps of 14,285,714 ns reach 499,999,990 ns and a 36th adds the last 10
    // ns.
    const int64_t end = now + static_cast<int64_t>(seconds * 1e9);
    while (now < end) {
      now = std::min(end, now + step_ns);
      kit->KitPoll();
    }
  }
  int64_t now = 0;
  int speaker = 0;
  RecordingOut out;
  std::unique_ptr<Kit> kit;
};

// The smallest song that sounds: one pattern with one note, on row 0 of channel 0. Note 49 plays
// the sample at its own rate. Tests that need silence first or a second channel overwrite or add
// cells before building the module.
SongSpec ToneSong(int note = 49, uint16_t rate = 8363) {
  SongSpec s;
  s.channels = 4;
  s.samples.push_back({kit_test::SquareWave(4000, 40), true, 0, 4000, 64, rate});
  s.AddPattern();
  s.At(0, 0, 0) = Cell{note, 1, -1, -1, 0};
  return s;
}

// ASSERT_EQ returns from this helper only, not from the calling test. After a refused sample the
// test is marked failed but still runs on, with the later samples not taken.
void AllocAll(Kit& kit, BuiltModule& m) {
  for (size_t i = 0; i < m.sample_count(); ++i) ASSERT_EQ(kit.KitAllocSample(m.sample(i)), 0);
}

// from and to index interleaved values, not frames: 2000 skips 1000 frames. Values are widened to
// int before abs, so -32768 gives 32768 instead of overflowing. An empty range gives 0, the same
// answer as silence.
int PeakAbs(const std::vector<int16_t>& f, size_t from = 0, size_t to = SIZE_MAX) {
  int peak = 0;
  for (size_t i = from; i < std::min(to, f.size()); ++i) peak = std::max(peak, std::abs(static_cast<int>(f[i])));
  return peak;
}

// ---- every operation but KitInit is ignored while the kit is not initialised ----

enum class Off { kNeverStarted, kAfterDone };

class NotInitialised : public ::testing::TestWithParam<Off> {};

TEST_P(NotInitialised, OperationsAreIgnored) {
  Rig rig;
  if (GetParam() == Off::kAfterDone) {
    ASSERT_EQ(rig.kit->KitInit(Cfg(4)), 0);
    rig.kit->KitDone();
  }
  // Counted after the optional KitInit and KitDone, because the after_done case has already opened
  // the output once. The later check then asks for no further open in either state.
  const size_t opens = rig.out.opens.size();
  SongSpec s = ToneSong();
  // Unsigned data would be changed by a successful KitAllocSample, so comparing the bytes with the
  // copy taken next shows whether the refused call touched them before it gave up.
  BuiltModule m(s, /*unsigned_data=*/true);
  const std::vector<uint8_t> before = m.data[0];
  Kit& k = *rig.kit;
  EXPECT_FALSE(k.initialised());
  k.KitPoll();
  k.KitSetupVoices(4, 64);
  EXPECT_NE(k.KitPlayMusic(&m.module), 0);
  k.KitStopMusic();
  k.KitSetMusicVolume(10);
  EXPECT_EQ(k.KitSampleStorage(), 0);
  EXPECT_NE(k.KitAllocSample(m.sample(0)), 0);
  EXPECT_EQ(m.data[0], before);  // not converted
  EXPECT_EQ(m.sample(0)->kit_ref, 0u);
  k.KitFreeSample(m.sample(0));
  k.KitPlaySample(3, m.sample(0));
  k.KitDone();
  rig.Run(0.5);
  EXPECT_EQ(k.samples_held(), 0u);
  EXPECT_EQ(rig.out.opens.size(), opens);
  EXPECT_TRUE(rig.out.frames.empty());
  // And KitInit works afterwards.
  EXPECT_EQ(k.KitInit(Cfg(4)), 0);
  EXPECT_TRUE(k.initialised());
}

INSTANTIATE_TEST_SUITE_P(States, NotInitialised, ::testing::Values(Off::kNeverStarted, Off::kAfterDone),
                         [](const auto& info) {
                           return std::string(info.param == Off::kNeverStarted ? "never_started" : "after_done");
                         });

TEST(KitInit, TwiceFails) {
  Rig rig;
  EXPECT_EQ(rig.kit->KitInit(Cfg(4)), 0);
  EXPECT_NE(rig.kit->KitInit(Cfg(4)), 0);
  // Even the configuration without a card, which needs nothing free to succeed, is refused while
  // the kit is up. The single recorded open shows that the failed calls left the running output
  // alone.
  EXPECT_NE(rig.kit->KitInit(Cfg(0)), 0);
  EXPECT_TRUE(rig.kit->initialised());
  EXPECT_EQ(rig.out.opens.size(), 1u);
}

struct CardCase {
  const char* name;
  std::vector<SoundCardSpec> cards;
  SoundConfig config;
  bool ok;
  uint16_t storage;
  int rate;  // what the output is opened at; 0 not opened
};

class CardSelection : public ::testing::TestWithParam<CardCase> {};

TEST_P(CardSelection, InitResultStorageAndRate) {
  const CardCase& c = GetParam();
  // The vector fills the optional even when it is empty, so {} means a PC without cards here and
  // not one that follows the configuration.
  Rig rig(c.cards);
  EXPECT_EQ(rig.kit->KitInit(c.config) == 0, c.ok);
  EXPECT_EQ(rig.kit->KitSampleStorage(), c.ok ? c.storage : 0);
  if (c.rate) {
    ASSERT_EQ(rig.out.opens.size(), 1u);
    EXPECT_EQ(rig.out.opens[0], c.rate);
  } else {
    EXPECT_TRUE(rig.out.opens.empty());
  }
}

const std::vector<SoundCardSpec> kSbPro = {{Family::SoundBlasterPro, 0x220, 5, 1}};
const std::vector<SoundCardSpec> kSb = {{Family::SoundBlaster, 0x240, 7, 3}};

// The cases pin three rules. Port, IRQ and DMA must all match. A newer Blaster serves the older
// kinds but not the reverse: the Pro takes kind 3 and refuses 4. The rate limit goes with the
// configured kind, not with the card found: on the same Sound Blaster 16, 44100 Hz becomes 22050
// for kind 1 and stays 44100 for kind 2. Storage 1 means samples are played from system memory, 2
// that the kit keeps its own copies.
INSTANTIATE_TEST_SUITE_P(
    Cards, CardSelection,
    ::testing::Values(
        CardCase{"none_needs_no_card", {}, Cfg(0), true, 2, 0},
        CardCase{"sb16_serves_kind1", DefaultCards(), Cfg(1, 16000), true, 1, 16000},
        CardCase{"sb_rate_clamped", DefaultCards(), Cfg(1, 44100), true, 1, 22050},
        CardCase{"sb_rate_floor", DefaultCards(), Cfg(1, 1000), true, 1, 4000},
        CardCase{"sb201_takes_44100", DefaultCards(), Cfg(2, 44100), true, 1, 44100},
        CardCase{"sbpro_kind_clamped", DefaultCards(), Cfg(3, 36000), true, 1, 22050},
        CardCase{"sb16_kind4", DefaultCards(), Cfg(4, 44100), true, 1, 44100},
        CardCase{"gus_kind5", DefaultCards(), Gus(), true, 2, 44100},
        CardCase{"wrong_port", DefaultCards(), Cfg(4, 22050, 0x230), false, 0, 0},
        CardCase{"wrong_irq", DefaultCards(), Cfg(4, 22050, 0x220, 5), false, 0, 0},
        CardCase{"wrong_dma", DefaultCards(), Cfg(4, 22050, 0x220, 7, 3), false, 0, 0},
        CardCase{"gus_settings_are_not_a_blaster", DefaultCards(), Cfg(4, 22050, 0x240, 5, 3), false, 0, 0},
        CardCase{"blaster_settings_are_not_a_gus", DefaultCards(), Cfg(5, 22050, 0x220, 7, 1), false, 0, 0},
        CardCase{"no_cards", {}, Cfg(1), false, 0, 0}, CardCase{"unknown_kind", DefaultCards(), Cfg(6), false, 0, 0},
        CardCase{"sbpro_serves_kind3", kSbPro, Cfg(3, 22050, 0x220, 5, 1), true, 1, 22050},
        CardCase{"sbpro_cannot_kind4", kSbPro, Cfg(4, 22050, 0x220, 5, 1), false, 0, 0},
        CardCase{"sb_serves_kind2", kSb, Cfg(2, 8000, 0x240, 7, 3), true, 1, 8000},
        CardCase{"sb_cannot_kind3", kSb, Cfg(3, 8000, 0x240, 7, 3), false, 0, 0},
        CardCase{"sb_is_no_gus", kSb, Cfg(5, 8000, 0x240, 7, 3), false, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Every answer the set-up program can save (card, port, IRQ, DMA and rate, through its own
// menus), first on the PC as it is by default, whose card is the one SOUND.CFG names, then
// on a fixed PC (sound_cards set), which answers only at its own cards' resources.
TEST(SetupAnswers, EachPlaysOnThePcItNamesAndAFixedPcAnswersOnlyAtItsCards) {
  const SongSpec song = ToneSong();
  SetupMenus menus;
  int answers = 0, played_on_fixed = 0;
  // Failing answers are gathered as text and compared with an empty string once after the loops,
  // so one failure lists every wrong combination instead of stopping at, or repeating itself for,
  // each of the 9216.
  std::string silent, wrong_on_fixed;
  for (uint16_t card = 0; card < 6; ++card)
    for (uint16_t port = 0; port < 8; ++port)
      for (uint16_t irq = 0; irq < 8; ++irq)
        for (uint16_t dma = 0; dma < 3; ++dma)
          for (uint16_t rate = 0; rate < 8; ++rate) {
            menus.card.Selected = card;
            menus.port.Selected = port;
            menus.irq.Selected = irq;
            menus.dma.Selected = dma;
            menus.rate.Selected = rate;
            const SoundConfig cfg = BuildSoundConfig(menus);
            char what[64];
            std::snprintf(what, sizeof what, "kind %d at %Xh IRQ %d DMA %d %d Hz; ", cfg.CardKind, cfg.Port, cfg.Irq,
                          cfg.Dma, cfg.Rate);
            ++answers;
            {
              Rig rig(std::nullopt);
              // Built anew for each answer, because taking a sample can convert its data in place
              // and can replace the record's data pointer with a reference into that one kit.
              BuiltModule m(song);
              const bool up = rig.kit->KitInit(cfg) == 0;
              if (up) {
                AllocAll(*rig.kit, m);
                rig.kit->KitSetupVoices(4, 64);
                rig.kit->KitPlayMusic(&m.module);
                rig.Run(0.1);
              }
              // "None" runs the song without output; every card is heard.
              if (!up || (card != 0 && PeakAbs(rig.out.frames) <= 1000)) silent += what;
            }
            Rig fixed(DefaultCards());  // sb16:220:7:1, gus:240:5:3
            const bool at_blaster = cfg.Port == 0x220 && cfg.Irq == 7 && cfg.Dma == 1;
            const bool at_gus = cfg.Port == 0x240 && cfg.Irq == 5 && cfg.Dma == 3;
            // Card 0 needs no hardware. Cards 1 to 4 are all served by the one Sound Blaster 16,
            // and card 5 by the Ultrasound, each at its exact port, IRQ and DMA.
            const bool expected = card == 0 || (card <= 4 && at_blaster) || (card == 5 && at_gus);
            const bool ok = fixed.kit->KitInit(cfg) == 0;
            if (ok != expected) wrong_on_fixed += what;
            // Adds 1 for each real card found. Each of the five cards matches at one combination
            // of port, IRQ and DMA, under all eight rates, which makes the 40 expected below. The
            // count also catches a menu that no longer offers the right resources, which the
            // comparison with expected would let through.
            played_on_fixed += ok && card != 0;
          }
  EXPECT_EQ(answers, 6 * 8 * 8 * 3 * 8);
  EXPECT_EQ(silent, "") << "answers that give no music on the PC they name";
  EXPECT_EQ(wrong_on_fixed, "") << "answers a fixed PC gets wrong";
  EXPECT_EQ(played_on_fixed, 5 * 8) << "each card kind at each rate, at its one place";
}

// Records no set-up answer holds find no card on the PC that follows SOUND.CFG.
TEST(SetupAnswers, ARecordOutsideTheAnswersFindsNoCard) {
  for (const SoundConfig& cfg : {Cfg(4, 22050, 0x300), Cfg(4, 22050, 0x225), Cfg(1, 22050, 0x220, 9),
                                 Cfg(5, 44100, 0x240, 5, 5), Cfg(6), Cfg(255)}) {
    Rig rig(std::nullopt);
    // The byte-sized fields are cast to int because a stream would print them as characters.
    EXPECT_NE(rig.kit->KitInit(cfg), 0) << int(cfg.CardKind) << " " << cfg.Port << " " << int(cfg.Irq) << " "
                                        << int(cfg.Dma);
    EXPECT_TRUE(rig.out.opens.empty());
  }
}

TEST(KitDone, ClosesTheOutputAndReleasesTheSamples) {
  Rig rig;
  // The Ultrasound is used because card_memory_used counts there; on a Blaster it could not show
  // that KitDone gives the memory back. No KitFreeSample is called, so KitDone has to release the
  // sample itself.
  ASSERT_EQ(rig.kit->KitInit(Gus()), 0);
  SongSpec s = ToneSong();
  BuiltModule m(s);
  AllocAll(*rig.kit, m);
  EXPECT_EQ(rig.kit->samples_held(), 1u);
  rig.kit->KitDone();
  EXPECT_EQ(rig.out.closes, 1);
  EXPECT_EQ(rig.kit->samples_held(), 0u);
  EXPECT_EQ(rig.kit->card_memory_used(), 0u);
}

// ---- samples ----

struct ConvertCase {
  const char* name;
  uint16_t flags;
  std::vector<uint8_t> in, out;
};

class SampleConversion : public ::testing::TestWithParam<ConvertCase> {};

// The order matters for unsigned delta data. 80 01 FF 7F is summed to 80 81 80 FF, with each sum
// wrapping at 256, and then shifted by 80 to 00 01 00 7F. Shifting first would give 00 81 7F FF
// and, summed, 00 81 00 FF. The second KitAllocSample guards against converting twice, which would
// turn the data back into noise.
TEST_P(SampleConversion, InPlaceDeltaFirstThenSign) {
  const ConvertCase& c = GetParam();
  Rig rig;
  ASSERT_EQ(rig.kit->KitInit(Cfg(4)), 0);
  std::vector<uint8_t> data = c.in;
  SampleHeader h;
  h.set_flags(c.flags);
  h.set_length(static_cast<uint32_t>(data.size()));
  h.data = data.data();
  ASSERT_EQ(rig.kit->KitAllocSample(&h), 0);
  EXPECT_EQ(data, c.out);
  EXPECT_EQ(h.data, data.data());             // system memory: played from there
  EXPECT_EQ(rig.kit->KitAllocSample(&h), 0);  // taking it again converts nothing
  EXPECT_EQ(data, c.out);
}

INSTANTIATE_TEST_SUITE_P(
    Flags, SampleConversion,
    ::testing::Values(
        ConvertCase{"signed", SampleHeader::kSigned, {0, 5, 0x80, 0xFF}, {0, 5, 0x80, 0xFF}},
        ConvertCase{"unsigned", 0, {0x80, 0x85, 0x00, 0xFF}, {0x00, 0x05, 0x80, 0x7F}},
        ConvertCase{"delta_signed", SampleHeader::kSigned | SampleHeader::kDelta, {1, 1, 0xFE, 0x80}, {1, 2, 0, 0x80}},
        ConvertCase{"delta_unsigned", SampleHeader::kDelta, {0x80, 0x01, 0xFF, 0x7F}, {0x00, 0x01, 0x00, 0x7F}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Samples, OwnCopiesOnTheUltrasoundAndWithoutCard) {
  for (const SoundConfig& cfg : {Gus(), Cfg(0)}) {
    Rig rig;
    ASSERT_EQ(rig.kit->KitInit(cfg), 0);
    EXPECT_EQ(rig.kit->KitSampleStorage(), 2);
    std::vector<uint8_t> data(1000, 0x90);
    SampleHeader h;
    h.set_length(1000);
    h.data = data.data();
    ASSERT_EQ(rig.kit->KitAllocSample(&h), 0);
    EXPECT_NE(h.kit_ref, 0u);
    EXPECT_EQ(h.data, nullptr);  // the record now refers to the kit's copy
    EXPECT_TRUE(h.has_data());
    EXPECT_EQ(data[0], 0x10);                   // converted in place first
    std::fill(data.begin(), data.end(), 0xAA);  // the system copy may go now
    // Only the Ultrasound's copies count against card memory. Without a card the kit also keeps
    // copies and reports storage 2, but the figure stays 0.
    EXPECT_EQ(rig.kit->card_memory_used(), cfg.CardKind == 5 ? 1000u : 0u);
    rig.kit->KitFreeSample(&h);
    EXPECT_EQ(h.kit_ref, 0u);
    EXPECT_EQ(rig.kit->samples_held(), 0u);
    EXPECT_EQ(rig.kit->card_memory_used(), 0u);
  }
}

TEST(Samples, CardMemoryFull) {
  // Room for two samples of 1000 bytes, with 500 left over that cannot hold the third. The refusal
  // must leave that record without a reference and still pointing at its own data, so that the
  // same call succeeds once the first sample is freed.
  Rig rig(DefaultCards(), 2500);
  ASSERT_EQ(rig.kit->KitInit(Gus()), 0);
  std::vector<std::vector<uint8_t>> data(3, std::vector<uint8_t>(1000, 0x80));
  SampleHeader h[3];
  for (int i = 0; i < 3; ++i) {
    h[i].set_length(1000);
    h[i].data = data[i].data();
  }
  EXPECT_EQ(rig.kit->KitAllocSample(&h[0]), 0);
  EXPECT_EQ(rig.kit->KitAllocSample(&h[1]), 0);
  EXPECT_NE(rig.kit->KitAllocSample(&h[2]), 0);
  EXPECT_EQ(h[2].kit_ref, 0u);
  EXPECT_EQ(h[2].data, data[2].data());
  EXPECT_EQ(rig.kit->samples_held(), 2u);
  rig.kit->KitFreeSample(&h[0]);
  EXPECT_EQ(rig.kit->KitAllocSample(&h[2]), 0);
  // The first reference may be handed out again after its sample is freed, so the new one is
  // compared only with the reference still held.
  EXPECT_NE(h[2].kit_ref, h[1].kit_ref);
  EXPECT_EQ(rig.kit->card_memory_used(), 2000u);
}

TEST(Samples, NoOutputKeepsCopiesWithoutLimit) {
  // The 100 bytes of card memory are far below the 5000-byte sample, so success shows that the
  // limit is not applied when no card is configured.
  Rig rig(DefaultCards(), 100);
  ASSERT_EQ(rig.kit->KitInit(Cfg(0)), 0);
  std::vector<uint8_t> data(5000, 0);
  SampleHeader h;
  h.set_length(5000);
  h.data = data.data();
  EXPECT_EQ(rig.kit->KitAllocSample(&h), 0);
}

TEST(Samples, RecordWithoutDataIsRefused) {
  Rig rig;
  ASSERT_EQ(rig.kit->KitInit(Cfg(4)), 0);
  SampleHeader h;
  h.set_length(10);
  EXPECT_NE(rig.kit->KitAllocSample(&h), 0);
  EXPECT_NE(rig.kit->KitAllocSample(nullptr), 0);
}

// ---- music and voices ----

TEST(Music, NothingPlaysAfterInit) {
  Rig rig;
  ASSERT_EQ(rig.kit->KitInit(Cfg(4, 22050)), 0);
  rig.Run(0.5);
  // An idle kit still feeds the output: half a second at 22050 Hz is 11025 frames, all of them
  // zero. The length is checked first because PeakAbs would also give 0 for an empty recording.
  EXPECT_NEAR(static_cast<double>(rig.out.frame_count()), 22050 * 0.5, 1);
  EXPECT_EQ(PeakAbs(rig.out.frames), 0);
}

TEST(Music, MixesUpToMachineTimePlusLead) {
  Rig rig;
  rig.out.lead = 40'000'000;
  // At 20000 Hz a frame lasts exactly 50,000 ns, so the counts below need no tolerance: 100 ms of
  // machine time plus 40 ms of lead is 2800 frames. The second poll, at the same time, must add
  // none.
  ASSERT_EQ(rig.kit->KitInit(Cfg(4, 20000)), 0);
  rig.now = 100'000'000;
  rig.kit->KitPoll();
  EXPECT_EQ(rig.out.frame_count(), 20000u * 140 / 1000);
  rig.kit->KitPoll();
  EXPECT_EQ(rig.out.frame_count(), 20000u * 140 / 1000);
}

// A song that starts on a device's output has its first stretch mixed at once, so that the
// device's next pull has it; on one that takes the sound as it is made (a file), or that
// must be the kit's stream frame for frame from its start (the page, which plays ahead too),
// nothing is mixed until the timer's first poll. Either way the song starts at the stream's
// first frame.
struct StartCase {
  const char* name;
  int64_t lead_ns;
  bool mixes_at_start;
  size_t frames_before_the_poll;  // at 20000 Hz
};

class MusicStart : public ::testing::TestWithParam<StartCase> {};

TEST_P(MusicStart, TheFirstStretchIsMixedWhenTheOutputPlaysAhead) {
  const StartCase& c = GetParam();
  Rig rig;
  rig.out.lead = c.lead_ns;
  if (c.mixes_at_start) rig.out.MixSongsAtTheirStart();
  ASSERT_EQ(rig.kit->KitInit(Cfg(4, 20000)), 0);
  BuiltModule m(ToneSong());
  AllocAll(*rig.kit, m);
  ASSERT_EQ(rig.kit->KitPlayMusic(&m.module), 0);
  EXPECT_EQ(rig.out.frame_count(), c.frames_before_the_poll);
  if (c.frames_before_the_poll > 0) {
    // The first 200 values are 100 frames, or 5 ms. Sound there shows that the song begins with
    // the stream and not after a stretch of silence.
    EXPECT_GT(PeakAbs(rig.out.frames, 0, 200), 0);
  }
  rig.Run(0.5);
  EXPECT_GT(PeakAbs(rig.out.frames, 0, 200), 0);
  // The polls go on from where it stands: the stream is machine time and the lead long.
  EXPECT_EQ(rig.out.frame_count(), static_cast<size_t>((500'000'000 + c.lead_ns) / 50'000));
}

INSTANTIATE_TEST_SUITE_P(Cases, MusicStart,
                         ::testing::Values(StartCase{"device", 40'000'000, true, 800}, StartCase{"file", 0, false, 0},
                                           StartCase{"page", 40'000'000, false, 0}),
                         [](const ::testing::TestParamInfo<StartCase>& i) { return std::string(i.param.name); });

// The first sound of a note on row r comes at r * speed * tick length, a tick lasting the
// whole samples of rate * 5 / (2 * tempo) (367 at 22050 Hz and tempo 150, not 367.5).
TEST(Music, NotesStartAtExactSamplePositions) {
  for (int tempo : {125, 150}) {
    Rig rig;
    ASSERT_EQ(rig.kit->KitInit(Cfg(4, 22050)), 0);
    SongSpec s = ToneSong();
    s.speed = 3;
    s.tempo = tempo;
    // Takes out the note ToneSong puts on row 0, so that the first non-zero frame belongs to the
    // note on row 2.
    s.At(0, 0, 0) = Cell{};
    s.At(0, 2, 0) = Cell{49, 1, -1, -1, 0};
    BuiltModule m(s);
    AllocAll(*rig.kit, m);
    ASSERT_EQ(rig.kit->KitPlayMusic(&m.module), 0);
    rig.Run(1.0);
    size_t first = 0;
    while (first < rig.out.frame_count() && rig.out.frames[2 * first] == 0) ++first;
    // Row 2 at speed 3 is 6 ticks in. At tempo 125 a tick is 441 samples and the note falls at
    // 2646. At tempo 150 it is 367, which gives 2202, whereas unrounded ticks would give 2205,
    // outside the tolerance of 1.5.
    const double tick = std::floor(22050.0 * 5 / (2 * tempo));
    EXPECT_NEAR(static_cast<double>(first), 6 * tick, 1.5) << tempo;
  }
}

// Same machine times, same bytes; and the poll rate does not change the music.
TEST(Music, ReproducibleAndIndependentOfThePollRate) {
  auto render = [](int64_t step_ns) {
    Rig rig;
    EXPECT_EQ(rig.kit->KitInit(Cfg(4, 44100)), 0);
    SongSpec s = ToneSong();
    // These cells add effects and volume on several channels at later rows, so that any state
    // wrongly advanced per poll instead of per tick would show as a difference between the step
    // sizes.
    s.At(0, 4, 1) = Cell{52, 1, 40, 4, 0x46};
    s.At(0, 9, 0) = Cell{0, 0, -1, 10, 0x03};
    s.At(0, 12, 2) = Cell{56, 1, -1, 0, 0x37};
    BuiltModule m(s);
    for (size_t i = 0; i < m.sample_count(); ++i) rig.kit->KitAllocSample(m.sample(i));
    rig.kit->KitSetupVoices(4, 64);
    rig.kit->KitPlayMusic(&m.module);
    rig.Run(2.0, step_ns);
    return rig.out.frames;
  };
  const auto a = render(1'000'000'000 / 70);
  EXPECT_EQ(a, render(1'000'000'000 / 70));
  EXPECT_EQ(a, render(3'333'333));
  // Two silent renders would also be equal, so the song must be heard for the comparisons above to
  // mean anything.
  EXPECT_GT(PeakAbs(a), 1000);
}

TEST(Music, EightBitCardsQuantiseAndMonoCardsMix) {
  struct C {
    SoundConfig cfg;
    bool eight;
    bool mono;
  };
  for (const C& c : {C{Cfg(1, 22050), true, true}, C{Cfg(2, 22050), true, true}, C{Cfg(3, 22050), true, false},
                     C{Cfg(4, 22050), false, false}}) {
    Rig rig;
    ASSERT_EQ(rig.kit->KitInit(c.cfg), 0);
    SongSpec s;
    // A sine takes many different levels, so on the 16-bit card some outputs are bound to fall
    // between multiples of 256. A square wave has too few levels to show that reliably.
    s.samples.push_back({kit_test::SineWave(4000, 57, 97), true, 0, 4000, 64, 8363});
    s.AddPattern();
    s.At(0, 0, 0) = Cell{49, 1, 37, -1, 0};  // hard left
    BuiltModule m(s);
    AllocAll(*rig.kit, m);
    rig.kit->KitPlayMusic(&m.module);
    rig.Run(0.3);
    bool all_multiples = true, all_mono = true;
    for (size_t i = 0; i < rig.out.frame_count(); ++i) {
      const int16_t l = rig.out.frames[2 * i], r = rig.out.frames[2 * i + 1];
      // An 8-bit card's sound is recorded as 16-bit values whose low byte is zero. The results are
      // compared with the expected flags in both directions, so a 16-bit card must produce at
      // least one other value and a stereo card one frame with unequal sides.
      all_multiples &= (l % 256 == 0) && (r % 256 == 0);
      all_mono &= l == r;
    }
    EXPECT_EQ(all_multiples, c.eight) << int(c.cfg.CardKind);
    EXPECT_EQ(all_mono, c.mono) << int(c.cfg.CardKind);
    // Silence would pass as both quantised and mono. More than 512 means the signal goes beyond
    // two 8-bit steps.
    EXPECT_GT(PeakAbs(rig.out.frames), 512);
  }
}

// A note at its sample's rate on a matching mixing rate steps one sample per frame.
TEST(Music, PitchRuleAtTheMixingRate) {
  Rig rig;
  ASSERT_EQ(rig.kit->KitInit(Cfg(4, 22050)), 0);
  SongSpec s;
  s.pan[0] = 0;
  s.samples.push_back({kit_test::SquareWave(22050, 50), true, 0, 22050, 64, 22050});
  s.AddPattern();
  s.At(0, 0, 0) = Cell{49, 1, -1, -1, 0};
  s.At(0, 1, 0) = Cell{61, 0, -1, -1, 0};  // an octave up
  BuiltModule m(s);
  AllocAll(*rig.kit, m);
  rig.kit->KitPlayMusic(&m.module);
  rig.Run(0.5);
  // Counts sign changes on the left side over n frames from the given one. The windows stay inside
  // one row each: 200 to 2600 ends before row 1 at 2646, and 2800 to 5200 ends before row 2 at
  // 5292.
  auto crossings = [&](size_t from, size_t n) {
    int count = 0;
    for (size_t i = from + 1; i < from + n; ++i)
      count += (rig.out.frames[2 * i - 2] < 0) != (rig.out.frames[2 * i] < 0);
    return count;
  };
  // 441 Hz square: two sign changes per 50 frames; on row 1 (from frame 2646) an
  // octave up, twice that.
  EXPECT_NEAR(crossings(200, 2400), 96, 2);
  EXPECT_NEAR(crossings(2800, 2400), 192, 2);
}

TEST(Music, VolumeAppliesAtOnceAndInitRestoresFullVolume) {
  auto peak_after = [](int level_change, bool reinit) {
    Rig rig;
    EXPECT_EQ(rig.kit->KitInit(Cfg(4, 22050)), 0);
    SongSpec s = ToneSong();
    BuiltModule m(s);
    AllocAll(*rig.kit, m);
    rig.kit->KitPlayMusic(&m.module);
    rig.Run(0.2);
    if (level_change >= 0) rig.kit->KitSetMusicVolume(static_cast<uint8_t>(level_change));
    if (reinit) {
      rig.kit->KitStopMusic();
      rig.kit->KitDone();
      rig.kit->KitInit(Cfg(4, 22050));
      // KitDone released the samples, so they must be taken again before the song can play on the
      // restarted kit.
      AllocAll(*rig.kit, m);
      rig.kit->KitPlayMusic(&m.module);
    }
    const size_t from = rig.out.frames.size();
    rig.Run(0.3);
    // Skips 1000 frames, about 45 ms, after the change so that the ramp from the old level is not
    // taken for the new peak.
    return PeakAbs(rig.out.frames, from + 2000);
  };
  const int full = peak_after(-1, false);
  EXPECT_GT(full, 4000);
  EXPECT_EQ(peak_after(255, false), full);
  EXPECT_NEAR(peak_after(64, false), full * 64 / 255, full / 50);
  EXPECT_EQ(peak_after(0, false), 0);
  // The volume was set to 64 before the restart, so an equal peak shows that KitInit puts it back
  // to full.
  EXPECT_EQ(peak_after(64, true), full);
}

TEST(Music, MasterVolumeAndVoiceCount) {
  auto peak = [](uint16_t voices, uint8_t master) {
    Rig rig;
    EXPECT_EQ(rig.kit->KitInit(Cfg(4, 22050)), 0);
    SongSpec s = ToneSong();
    s.At(0, 0, 1) = Cell{49, 1, -1, -1, 0};
    BuiltModule m(s);
    AllocAll(*rig.kit, m);
    rig.kit->KitSetupVoices(voices, master);
    rig.kit->KitPlayMusic(&m.module);
    rig.Run(0.3);
    return PeakAbs(rig.out.frames, 2000);
  };
  const int unity = peak(4, 64);
  // A master volume of 64 is the unity level, so 32 halves the output and 128 doubles it, each
  // within 2 percent. The doubling also needs headroom, since clipping would make the peak fall
  // short.
  EXPECT_NEAR(peak(4, 32), unity / 2, unity / 50);
  EXPECT_NEAR(peak(4, 128), unity * 2, unity / 50);
  // One voice: channel 1 (right) is silent.
  Rig rig;
  ASSERT_EQ(rig.kit->KitInit(Cfg(4, 22050)), 0);
  SongSpec s = ToneSong();
  s.At(0, 0, 1) = Cell{49, 1, -1, -1, 0};
  BuiltModule m(s);
  AllocAll(*rig.kit, m);
  rig.kit->KitSetupVoices(1, 64);
  rig.kit->KitPlayMusic(&m.module);
  rig.Run(0.3);
  int right = 0, left = 0;
  for (size_t i = 0; i < rig.out.frame_count(); ++i) {
    left = std::max(left, std::abs(int{rig.out.frames[2 * i]}));
    right = std::max(right, std::abs(int{rig.out.frames[2 * i + 1]}));
  }
  EXPECT_GT(left, 1000);
  EXPECT_EQ(right, 0);
}

TEST(Music, StopSilencesTheSongAndFreedSamplesAreNeverTouched) {
  Rig rig;
  ASSERT_EQ(rig.kit->KitInit(Cfg(4, 22050)), 0);
  // The song and module live on the heap so that they can be destroyed while the kit goes on
  // running.
  auto s = std::make_unique<SongSpec>(ToneSong());
  auto m = std::make_unique<BuiltModule>(*s);
  AllocAll(*rig.kit, *m);
  rig.kit->KitPlayMusic(&m->module);
  rig.kit->KitPlaySample(3, m->sample(0));
  rig.Run(0.2);
  EXPECT_GT(PeakAbs(rig.out.frames), 1000);
  rig.kit->KitStopMusic();
  rig.kit->KitStopMusic();  // ignored when no song plays
  // Both the song and the sample played over it used this data. Recording from this point and
  // expecting exact silence means that not even a fading tail may read the sample once it is
  // freed.
  rig.kit->KitFreeSample(m->sample(0));
  m.reset();  // records and data gone (the sanitiser would see any later use)
  const size_t from = rig.out.frames.size();
  rig.Run(0.3);
  EXPECT_EQ(PeakAbs(rig.out.frames, from), 0);
}

TEST(Music, StopFadesInsteadOfClicking) {
  Rig rig;
  ASSERT_EQ(rig.kit->KitInit(Cfg(4, 44100)), 0);
  SongSpec s;
  s.pan[0] = 0;
  // A constant level has no movement of its own, so each step in the output comes from starting,
  // stopping or changing gain. A hard start or cut would show as one step of the full level.
  s.samples.push_back({std::vector<int8_t>(1000, 100), true, 0, 1000, 64, 8363});  // DC
  s.AddPattern();
  s.At(0, 0, 0) = Cell{49, 1, -1, -1, 0};
  BuiltModule m(s);
  AllocAll(*rig.kit, m);
  rig.kit->KitPlayMusic(&m.module);
  rig.Run(0.1);
  rig.kit->KitStopMusic();
  rig.Run(0.1);
  int max_step = 0;
  for (size_t i = 1; i < rig.out.frame_count(); ++i)
    max_step = std::max(max_step, std::abs(rig.out.frames[2 * i] - rig.out.frames[2 * i - 2]));
  const int level = PeakAbs(rig.out.frames);
  EXPECT_GT(level, 5000);
  EXPECT_LT(max_step, level / 20);  // onset and stop both ramp over tens of samples
}

TEST(Music, PlayMusicRefusesNothingToPlay) {
  Rig rig;
  ASSERT_EQ(rig.kit->KitInit(Cfg(4)), 0);
  EXPECT_NE(rig.kit->KitPlayMusic(nullptr), 0);
  SongSpec s = ToneSong();
  // The song has a single pattern, so its only order entry names one that does not exist and
  // leaves nothing to play.
  s.orders = {200};
  BuiltModule m(s);
  EXPECT_NE(rig.kit->KitPlayMusic(&m.module), 0);
}

TEST(PlaySample, PlaysOnceWholeAtThePeriodFieldsPitchAndVolume) {
  Rig rig;
  ASSERT_EQ(rig.kit->KitInit(Cfg(4, 22050)), 0);
  std::vector<uint8_t> data(11025, 0xC0);  // unsigned: +64, half a second at 22050 Hz
  SampleHeader h;
  h.set_length(11025);
  h.set_rate(22050);
  // The division drops the fraction, 162.3 to 162, so the pitch is slightly above 22050 Hz and the
  // expected length must be worked out from the period, not from the rate field.
  h.set_period(3579364 / 22050);
  h.set_volume(64);
  h.data = data.data();
  ASSERT_EQ(rig.kit->KitAllocSample(&h), 0);
  rig.kit->KitPlaySample(3, &h);
  rig.kit->KitPlaySample(99, &h);  // no such voice: ignored
  rig.Run(1.0);
  size_t sounding = 0;
  // The data is constant and non-zero, so counting non-zero frames measures how long the sample
  // sounds. Ending early or playing it twice would both change the count.
  for (size_t i = 0; i < rig.out.frame_count(); ++i) sounding += rig.out.frames[2 * i] != 0;
  // period 162 plays at 22095 Hz: 11025 bytes last 11003 frames.
  EXPECT_NEAR(static_cast<double>(sounding), 11025.0 * 22050 / (3579364.0 / 162), 5);
  const int full = PeakAbs(rig.out.frames);
  // Half the volume, half the level.
  h.set_volume(32);
  const size_t from = rig.out.frames.size();
  rig.kit->KitPlaySample(3, &h);
  rig.Run(1.0);
  EXPECT_NEAR(PeakAbs(rig.out.frames, from), full / 2, full / 50);
}

TEST(PlaySample, HeardOverTheSong) {
  Rig rig;
  ASSERT_EQ(rig.kit->KitInit(Gus()), 0);
  SongSpec s = ToneSong();
  BuiltModule m(s);
  AllocAll(*rig.kit, m);
  rig.kit->KitPlayMusic(&m.module);
  std::vector<uint8_t> data(4410, 0xFF);
  SampleHeader h;
  h.set_length(4410);
  // The period comes to 81, about 44190 Hz, so the 4410 bytes last roughly 0.1 s and still sound
  // throughout the 0.05 s measured below.
  h.set_period(3579364 / 44100);
  h.set_volume(64);
  h.data = data.data();
  ASSERT_EQ(rig.kit->KitAllocSample(&h), 0);
  rig.Run(0.2);
  const int song = PeakAbs(rig.out.frames);
  rig.kit->KitPlaySample(3, &h);
  const size_t from = rig.out.frames.size();
  rig.Run(0.05);
  EXPECT_GT(PeakAbs(rig.out.frames, from), song + 5000);
}

TEST(Output, NoCardWritesNothingButTheSongRuns) {
  Rig rig;
  ASSERT_EQ(rig.kit->KitInit(Cfg(0)), 0);
  SongSpec s = ToneSong();
  BuiltModule m(s);
  AllocAll(*rig.kit, m);
  EXPECT_EQ(rig.kit->KitPlayMusic(&m.module), 0);
  rig.kit->KitPlaySample(0, m.sample(0));
  rig.Run(1.0);
  EXPECT_TRUE(rig.out.opens.empty());
  EXPECT_TRUE(rig.out.frames.empty());
  rig.kit->KitDone();
  // The output was not opened for this configuration, so KitDone must not close it either.
  EXPECT_EQ(rig.out.closes, 0);
}

TEST(Output, SpeakerIsMixedInQuietly) {
  Rig rig;
  ASSERT_EQ(rig.kit->KitInit(Cfg(4, 22050)), 0);
  rig.speaker = 1000;
  rig.Run(0.1);
  const int peak = PeakAbs(rig.out.frames);
  EXPECT_GT(peak, 500);
  EXPECT_LT(peak, 4000);
  int changes = 0;
  // The speaker's tone is a square wave and nothing else plays, so neighbouring frames differ only
  // at its edges: 100 periods in 0.1 s, with two edges each.
  for (size_t i = 1; i < rig.out.frame_count(); ++i) changes += rig.out.frames[2 * i] != rig.out.frames[2 * i - 2];
  EXPECT_NEAR(changes, 200, 3);  // 1000 Hz for 0.1 s: 200 edges
}

}  // namespace
}  // namespace qv
