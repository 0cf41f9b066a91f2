// The module player, tick by tick: row timing, order handling and every effect's
// course over a row.
#include "kit/player.h"

#include <gtest/gtest.h>

#include <map>

#include "song_builder.h"

namespace qv::kit {
namespace {

using kit_test::BuiltModule;
using kit_test::Cell;
using kit_test::SongSpec;

// Runs the player over small songs built in memory and checks what it reports after single ticks.
// RunTicks builds the module, starts the player and copies its position and channel outputs into
// one TickState per tick. At six ticks a row, row r therefore starts at index 6 * r of the result,
// and most tests look their rows up that way. The parameterised suites share one body over a table
// of effects or order lists. Tests that need the tempo, the tick length or the sample pointers
// drive a Player themselves.
struct TickState {
  int order, row, tick;
  double period[4];
  int volume[4];
  bool trigger[4];
  uint32_t offset[4];
  int pan[4];
};

// The module and the player that is handed its address both live in this function, and plain
// values are copied out, so the result stays valid after they are gone. The check on Start is an
// EXPECT because gtest's ASSERT macros need a function returning void; after a refused start the
// failure is recorded and the loop still runs.
std::vector<TickState> RunTicks(const SongSpec& s, int ticks) {
  BuiltModule m(s);
  Player p;
  EXPECT_TRUE(p.Start(&m.module));
  std::vector<TickState> out;
  for (int i = 0; i < ticks; ++i) {
    p.Tick();
    // The empty braces zero the arrays, so channels the song does not have read as period 0,
    // volume 0 and no trigger.
    TickState t{p.order(), p.row(), p.tick(), {}, {}, {}, {}, {}};
    for (int c = 0; c < 4 && c < s.channels; ++c) {
      // The player holds periods as integers scaled by kPeriodScale; dividing as double keeps the
      // fraction, so tests can write periods in table units such as 428.
      t.period[c] = p.out(c).period / static_cast<double>(kPeriodScale);
      t.volume[c] = p.out(c).volume;
      t.trigger[c] = p.out(c).trigger;
      t.offset[c] = p.out(c).start_offset;
      t.pan[c] = p.out(c).pan;
    }
    out.push_back(t);
  }
  return out;
}

// Order i plays pattern i. The sample's volume of 64 is what a cell naming sample 1 sets when it
// gives no volume of its own, and its rate of 8363 puts note 49 at period 428.
SongSpec OneSampleSong(int patterns = 1) {
  SongSpec s;
  s.samples.push_back({kit_test::SquareWave(8000, 32), true, 0, 8000, 64, 8363});
  for (int i = 0; i < patterns; ++i) s.AddPattern();
  s.orders.clear();
  for (int i = 0; i < patterns; ++i) s.orders.push_back(static_cast<uint8_t>(i));
  return s;
}

TEST(NotePeriod, FollowsTheTableAndTheSampleRate) {
  EXPECT_EQ(NotePeriod(1, 8363), 6848 * kPeriodScale);
  EXPECT_EQ(NotePeriod(12, 8363), 3624 * kPeriodScale);
  // Twelve notes up halve the period: 6848 / 2 = 3424. Note 49 is four octaves above note 1, so
  // 6848 / 16 = 428.
  EXPECT_EQ(NotePeriod(13, 8363), 3424 * kPeriodScale);
  EXPECT_EQ(NotePeriod(49, 8363), 428 * kPeriodScale);
  EXPECT_EQ(NotePeriod(96, 8363), 3624 * kPeriodScale / 128);  // 28.3125: not a whole number
  // The period goes down as the sample rate goes up: twice the rate gives half of 428.
  EXPECT_EQ(NotePeriod(49, 16726), 214 * kPeriodScale);
  // Unclamped, this would be 6848 * 8363 / 4000, about 14317, and the next line about 5.4. The
  // limits are 6848 and 28, so note 96 at 8363 with its 28.3125 just escapes the clamp.
  EXPECT_EQ(NotePeriod(1, 4000), 6848 * kPeriodScale);  // clamped at the bottom
  EXPECT_EQ(NotePeriod(96, 44100), 28 * kPeriodScale);  // and at the top
  // Note 49 sounds at the sample's rate.
  EXPECT_NEAR(PeriodToHz(NotePeriod(49, 22050)), 22050, 5);  // within 0.4 cent
  EXPECT_NEAR(PeriodToHz(NotePeriod(49, 8363)), 8363, 0.5);
}

// One effect on row 1 after a note (49, period 428) and volume 32 on row 0; the
// expected period and volume on each of the six ticks of row 1.
struct EffectCase {
  // Becomes the last part of the test's name, so it has to be unique in the table and made of
  // letters, digits and underscores.
  const char* name;
  Cell row1;
  std::array<double, 6> period;
  std::array<int, 6> volume;
};

class EffectOverRow : public ::testing::TestWithParam<EffectCase> {};

TEST_P(EffectOverRow, PeriodAndVolumePerTick) {
  const EffectCase& c = GetParam();
  SongSpec s = OneSampleSong();
  // Volume 32 differs from the sample's 64, so a case shows whether row 1 reloaded the sample's
  // volume.
  s.At(0, 0, 0) = Cell{49, 1, 32, -1, 0};
  s.At(0, 1, 0) = c.row1;
  const auto t = RunTicks(s, 12);
  for (int k = 0; k < 6; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(t[6 + k].row, 1);
    EXPECT_EQ(t[6 + k].tick, k);
    // Allows one step of the scaled integer period, since the arpeggio and finetune values are not
    // whole steps.
    EXPECT_NEAR(t[6 + k].period[0], c.period[k], 1.0 / kPeriodScale);
    EXPECT_EQ(t[6 + k].volume[0], c.volume[k]);
  }
}

// The parameter 0x84 is speed 8, depth 4. The position moves by 8 a tick from tick 1 on, and the
// sine there is 0, 180, 255, 180, 0; V2 is 433.625 and V3 is 435.96875.
constexpr double V2 = 428 + 180.0 * 4 / 128, V3 = 428 + 255.0 * 4 / 128;  // vibrato 4 8x4
// The factors are 2^(-4/12) and 2^(-7/12): four and seven semitones up, for the two digits of
// 0x47.
const double kArp4 = 428 * 0.7937005259840998, kArp7 = 428 * 0.6674199270850172;
const double kFineDown8 = 428 * 1.0594630943592953;  // E58: finetune -8, a semitone down

// Set and fine effects act on tick 0, while slides start on tick 1, so a slide of 2 makes five
// steps and ends at 418. Portamento stops on its target: 396 - 16 would be 380, but note 51 is
// 381. Tremolo adds sine * depth / 64 rounded down: 180 * 4 / 64 = 11.25 gives 43, and 255 * 4 /
// 64 gives 47. A volume slide with both digits set goes up by the high one, 32 + 15 + 15 = 62, and
// then stops at 64. A delayed note leaves the old pitch and volume until its tick.
INSTANTIATE_TEST_SUITE_P(
    Effects, EffectOverRow,
    ::testing::Values(
        EffectCase{"none", {}, {428, 428, 428, 428, 428, 428}, {32, 32, 32, 32, 32, 32}},
        EffectCase{"arpeggio", {0, 0, -1, 0, 0x47}, {428, kArp4, kArp7, 428, kArp4, kArp7}, {32, 32, 32, 32, 32, 32}},
        EffectCase{"slide_up", {0, 0, -1, 1, 2}, {428, 426, 424, 422, 420, 418}, {32, 32, 32, 32, 32, 32}},
        EffectCase{"slide_down", {0, 0, -1, 2, 3}, {428, 431, 434, 437, 440, 443}, {32, 32, 32, 32, 32, 32}},
        EffectCase{"porta", {51, 0, -1, 3, 16}, {428, 412, 396, 381, 381, 381}, {32, 32, 32, 32, 32, 32}},
        EffectCase{
            "porta_down_with_sample", {47, 1, -1, 3, 20}, {428, 448, 468, 480, 480, 480}, {64, 64, 64, 64, 64, 64}},
        EffectCase{"vibrato", {0, 0, -1, 4, 0x84}, {428, 428, V2, V3, V2, 428}, {32, 32, 32, 32, 32, 32}},
        EffectCase{"tremolo", {0, 0, -1, 7, 0x84}, {428, 428, 428, 428, 428, 428}, {32, 32, 43, 47, 43, 32}},
        EffectCase{"volume_slide_down", {0, 0, -1, 10, 0x04}, {428, 428, 428, 428, 428, 428}, {32, 28, 24, 20, 16, 12}},
        EffectCase{
            "volume_slide_up_wins", {0, 0, -1, 10, 0xF4}, {428, 428, 428, 428, 428, 428}, {32, 47, 62, 64, 64, 64}},
        EffectCase{"set_volume", {0, 0, -1, 12, 20}, {428, 428, 428, 428, 428, 428}, {20, 20, 20, 20, 20, 20}},
        EffectCase{"set_volume_above_64", {0, 0, -1, 12, 99}, {428, 428, 428, 428, 428, 428}, {64, 64, 64, 64, 64, 64}},
        EffectCase{"volume_column", {0, 0, 50, -1, 0}, {428, 428, 428, 428, 428, 428}, {50, 50, 50, 50, 50, 50}},
        EffectCase{"fine_slide_up", {0, 0, -1, 14, 0x13}, {425, 425, 425, 425, 425, 425}, {32, 32, 32, 32, 32, 32}},
        EffectCase{"fine_slide_down", {0, 0, -1, 14, 0x25}, {433, 433, 433, 433, 433, 433}, {32, 32, 32, 32, 32, 32}},
        EffectCase{"fine_volume_up", {0, 0, -1, 14, 0xA5}, {428, 428, 428, 428, 428, 428}, {37, 37, 37, 37, 37, 37}},
        EffectCase{"fine_volume_down", {0, 0, -1, 14, 0xB5}, {428, 428, 428, 428, 428, 428}, {27, 27, 27, 27, 27, 27}},
        EffectCase{"note_cut", {0, 0, -1, 14, 0xC3}, {428, 428, 428, 428, 428, 428}, {32, 32, 32, 0, 0, 0}},
        EffectCase{"note_cut_at_once", {0, 0, -1, 14, 0xC0}, {428, 428, 428, 428, 428, 428}, {0, 0, 0, 0, 0, 0}},
        EffectCase{"note_delay", {51, 1, -1, 14, 0xD3}, {428, 428, 428, 381, 381, 381}, {32, 32, 32, 64, 64, 64}},
        EffectCase{"finetune",
                   {49, 0, -1, 14, 0x58},
                   {kFineDown8, kFineDown8, kFineDown8, kFineDown8, kFineDown8, kFineDown8},
                   {32, 32, 32, 32, 32, 32}},
        EffectCase{"speed_leaves_pitch", {0, 0, -1, 15, 6}, {428, 428, 428, 428, 428, 428}, {32, 32, 32, 32, 32, 32}}),
    [](const auto& info) { return std::string(info.param.name); });

// Effects 5 and 6 go on with the last portamento and vibrato while sliding the volume.
TEST(Effects, PortaAndVibratoContinueUnderVolumeSlide) {
  SongSpec s = OneSampleSong();
  s.At(0, 0, 0) = Cell{49, 1, 32, -1, 0};
  s.At(0, 1, 0) = Cell{51, 0, -1, 3, 8};
  s.At(0, 2, 0) = Cell{0, 0, -1, 5, 0x02};
  s.At(0, 3, 0) = Cell{0, 0, -1, 4, 0x84};
  s.At(0, 4, 0) = Cell{0, 0, -1, 6, 0x20};
  const auto t = RunTicks(s, 30);
  // Row 1: 428 -> 388 (5 ticks of 8); row 2 goes on to 381 and slides the volume down.
  EXPECT_NEAR(t[11].period[0], 388, 0.01);
  EXPECT_NEAR(t[13].period[0], 381, 0.01);
  // Row 2 slides on ticks 1 to 5, five steps of 2, which leaves 22 for row 4 to raise again.
  EXPECT_EQ(t[17].volume[0], 32 - 2 * 5);
  // Row 4 vibrates with row 3's setting: same offsets as row 3 from where it left off.
  EXPECT_EQ(t[24].row, 4);
  EXPECT_EQ(t[29].volume[0], 22 + 2 * 5);
  // Tick 1 of row 4. Row 3 used positions 0 to 32, so this tick is at 40, where the sine is not
  // zero. Had the position gone back to 0, the period would read 381 here.
  EXPECT_NE(t[25].period[0], 381);
}

TEST(Effects, GlissandoRoundsThePortamentoToSemitones) {
  SongSpec s = OneSampleSong();
  // E31 switches glissando on in the same row as the note, before the portamento of row 1 starts.
  s.At(0, 0, 0) = Cell{49, 1, -1, 14, 0x31};
  s.At(0, 1, 0) = Cell{53, 0, -1, 3, 10};
  const auto t = RunTicks(s, 12);
  // 428 -> 418 -> 408 ... heard as the semitone at or above: 404 (note 50) etc.
  EXPECT_NEAR(t[7].period[0], 404, 0.01);   // 418
  // The rounding touches the heard period and not the slide itself. Sliding on from the rounded
  // 404 would give 394 and be heard as 381 one tick early.
  EXPECT_NEAR(t[8].period[0], 404, 0.01);   // 408
  EXPECT_NEAR(t[9].period[0], 381, 0.01);   // 398
  EXPECT_NEAR(t[11].period[0], 360, 0.01);  // 378
}

TEST(Effects, WaveformsShapeTheVibrato) {
  // Speed 8, depth 8: ticks 1..5 of row 1 sit at positions 0, 8, 16, 24, 32.
  struct W {
    int wave;
    std::array<double, 5> period;
  };
  // The ramp grows by 8 per position, so position 8 adds 64 * 8 / 128 = 4. From position 32 the
  // offset is negative, and both waveforms start that half at full depth, 255 * 8 / 128 = 255 /
  // 16.
  const W cases[] = {{1, {428, 432, 436, 440, 428 - 255 / 16.0}},
                     {2, {428 + 255 / 16.0, 428 + 255 / 16.0, 428 + 255 / 16.0, 428 + 255 / 16.0, 428 - 255 / 16.0}}};
  for (const W& w : cases) {
    SongSpec s = OneSampleSong();
    // E4x picks the waveform. A new song for each case also starts the vibrato position at 0
    // again.
    s.At(0, 0, 0) = Cell{49, 1, -1, 14, 0x40 | w.wave};
    s.At(0, 1, 0) = Cell{0, 0, -1, 4, 0x88};
    const auto t = RunTicks(s, 12);
    for (int k = 0; k < 5; ++k) EXPECT_NEAR(t[7 + k].period[0], w.period[k], 1.0 / kPeriodScale) << w.wave << " " << k;
  }
}

TEST(Effects, SampleOffsetAndItsMemory) {
  SongSpec s = OneSampleSong();
  // The parameter counts in steps of 256, so 0x10 starts at 4096, which is inside the 8000 sample
  // values.
  s.At(0, 0, 0) = Cell{49, 1, -1, 9, 0x10};
  // Parameter 0 repeats the last offset, and the note without a sample number goes on using sample
  // 1.
  s.At(0, 1, 0) = Cell{49, 0, -1, 9, 0};
  const auto t = RunTicks(s, 7);
  EXPECT_TRUE(t[0].trigger[0]);
  EXPECT_EQ(t[0].offset[0], 0x1000u);
  EXPECT_TRUE(t[6].trigger[0]);
  EXPECT_EQ(t[6].offset[0], 0x1000u);
}

TEST(Effects, RetriggerEveryXTicks) {
  SongSpec s = OneSampleSong();
  s.At(0, 0, 0) = Cell{49, 1, -1, 14, 0x92};
  s.At(0, 1, 0) = Cell{0, 0, -1, 14, 0x93};
  const auto t = RunTicks(s, 12);
  // The trigger comes on ticks divisible by x. Tick 0 counts as one, so row 1 retriggers at index
  // 6 though its cell has no note, and again on tick 3.
  const bool want[12] = {1, 0, 1, 0, 1, 0, 1, 0, 0, 1, 0, 0};
  for (int k = 0; k < 12; ++k) EXPECT_EQ(t[k].trigger[0], want[k]) << k;
}

TEST(Effects, Panning) {
  SongSpec s = OneSampleSong();
  s.pan[0] = 200;  // above 128 plays centred
  s.At(0, 1, 0) = Cell{0, 0, -1, 8, 100};
  // The digit 15 has to reach the top of the range, 128; a plain 15 * 8 would stop at 120.
  s.At(0, 2, 0) = Cell{0, 0, -1, 14, 0x8F};
  s.At(0, 3, 0) = Cell{0, 0, -1, 8, 129};
  const auto t = RunTicks(s, 24);
  EXPECT_EQ(t[0].pan[0], 64);
  EXPECT_EQ(t[6].pan[0], 100);
  EXPECT_EQ(t[12].pan[0], 128);
  EXPECT_EQ(t[18].pan[0], 64);
  EXPECT_EQ(t[0].pan[1], 128);
}

// Row timing: which (order, row, tick) each tick plays.
std::vector<std::array<int, 3>> Positions(const SongSpec& s, int ticks) {
  std::vector<std::array<int, 3>> v;
  for (const auto& t : RunTicks(s, ticks)) v.push_back({t.order, t.row, t.tick});
  return v;
}

TEST(RowTiming, SpeedSetsTicksPerRowAndChangesAtOnce) {
  SongSpec s = OneSampleSong();
  s.speed = 3;
  // The speed belongs to the whole song, so channel 1 can set it, and row 2 itself already lasts
  // two ticks.
  s.At(0, 2, 1) = Cell{0, 0, -1, 15, 2};
  const auto p = Positions(s, 12);
  const std::array<int, 3> want[12] = {{0, 0, 0}, {0, 0, 1}, {0, 0, 2}, {0, 1, 0}, {0, 1, 1}, {0, 1, 2},
                                       {0, 2, 0}, {0, 2, 1}, {0, 3, 0}, {0, 3, 1}, {0, 4, 0}, {0, 4, 1}};
  for (int k = 0; k < 12; ++k) EXPECT_EQ(p[k], want[k]) << k;
}

TEST(RowTiming, TempoSetsTheTickLength) {
  SongSpec s = OneSampleSong();
  s.tempo = 125;
  s.At(0, 1, 0) = Cell{0, 0, -1, 15, 150};
  BuiltModule m(s);
  Player p;
  ASSERT_TRUE(p.Start(&m.module));
  p.Tick();
  EXPECT_EQ(p.NextTickSamples(44100), 882u);  // 44100 * 5 / 250
  // Seven ticks in all: the six of row 0 and tick 0 of row 1, where effect 15 takes effect. Its
  // parameter of 150 sets the tempo, where small values such as 2 set the speed.
  for (int i = 0; i < 6; ++i) p.Tick();
  EXPECT_EQ(p.tempo(), 150);
  // 22050 * 5 / 300 = 367.5: a tick lasts the whole samples, 367, every time (the half
  // sample is dropped, as other trackers' mixers drop it), so 300 ticks are 150 samples
  // short of 5 s.
  uint64_t total = 0;
  // A carried fraction would make some of these calls return 368.
  for (int i = 0; i < 300; ++i) EXPECT_EQ(p.NextTickSamples(22050), 367u);
  for (int i = 0; i < 300; ++i) total += p.NextTickSamples(22050);
  EXPECT_EQ(total, 5u * 22050 - 150);
}

struct OrderCase {
  const char* name;
  std::vector<uint8_t> orders;
  std::vector<std::array<int, 4>> events;  // pattern, row, cmd, param
  std::vector<std::array<int, 2>> rows;    // (order, row) of each row played, from the first
};

class OrderFlow : public ::testing::TestWithParam<OrderCase> {};

TEST_P(OrderFlow, RowsPlayedInOrder) {
  const OrderCase& c = GetParam();
  SongSpec s = OneSampleSong(3);
  // One tick per row makes index k of the trace the k-th row played, with a repeated row showing
  // up once per repeat.
  s.speed = 1;
  s.orders = c.orders;
  // Events of one row go to channels 0, 1, ... in turn.
  std::map<std::pair<int, int>, int> used;
  // The counter starts at 0 for a new (pattern, row) pair. Without it, a second event on the same
  // row, as in jump_with_break, would overwrite the first.
  for (const auto& e : c.events) s.At(e[0], e[1], used[{e[0], e[1]}]++) = Cell{0, 0, -1, e[2], e[3]};
  const auto t = RunTicks(s, static_cast<int>(c.rows.size()));
  for (size_t k = 0; k < c.rows.size(); ++k) {
    if (c.rows[k][0] < 0) continue;  // don't care
    EXPECT_EQ(t[k].order, c.rows[k][0]) << k;
    EXPECT_EQ(t[k].row, c.rows[k][1]) << k;
  }
}

std::vector<std::array<int, 2>> Seq(std::initializer_list<std::array<int, 2>> l) { return l; }

// The order in the trace is the index into the order list, not the pattern number, so skipping two
// entries goes from 0 to 3. A break's parameter is read as decimal digits: 0x12 is row 12, and
// 0x64 is row 64, past the last row, so row 0 is played. A jump past the list restarts it, while
// 128 is ignored. Loop count 2 plays the rows three times in all, and delay 2 plays its row three
// times.
INSTANTIATE_TEST_SUITE_P(
    Orders, OrderFlow,
    ::testing::Values(
        OrderCase{"pattern_break_into_row", {0, 1}, {{0, 1, 13, 0x12}}, Seq({{0, 0}, {0, 1}, {1, 12}, {1, 13}})},
        OrderCase{"pattern_break_too_far", {0, 1}, {{0, 0, 13, 0x64}}, Seq({{0, 0}, {1, 0}})},
        OrderCase{"position_jump", {0, 1, 2}, {{0, 2, 11, 2}}, Seq({{0, 0}, {0, 1}, {0, 2}, {2, 0}, {2, 1}})},
        OrderCase{"jump_with_break", {0, 1, 2}, {{0, 0, 11, 2}, {0, 0, 13, 0x05}}, Seq({{0, 0}, {2, 5}})},
        OrderCase{"jump_of_128_does_not_jump", {0, 1}, {{0, 0, 11, 128}}, Seq({{0, 0}, {0, 1}})},
        OrderCase{"jump_past_the_end_restarts", {0, 1}, {{0, 0, 11, 9}}, Seq({{0, 0}, {0, 0}})},
        OrderCase{"skip_entries_of_128_and_more", {0, 200, 128, 1}, {{0, 0, 13, 0}}, Seq({{0, 0}, {3, 0}})},
        OrderCase{"restart_after_order_count", {1, 0}, {{0, 0, 13, 0}, {1, 0, 13, 0}}, Seq({{0, 0}, {1, 0}, {0, 0}})},
        OrderCase{"first_order_skipped", {255, 1}, {}, Seq({{1, 0}, {1, 1}})},
        OrderCase{"pattern_loop",
                  {0},
                  {{0, 1, 14, 0x60}, {0, 2, 14, 0x62}},
                  Seq({{0, 0}, {0, 1}, {0, 2}, {0, 1}, {0, 2}, {0, 1}, {0, 2}, {0, 3}})},
        OrderCase{"pattern_delay", {0}, {{0, 1, 14, 0xE2}}, Seq({{0, 0}, {0, 1}, {0, 1}, {0, 1}, {0, 2}})},
        OrderCase{"whole_pattern", {0, 1}, {}, Seq({{0, 0}})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OrderFlow, SixtyFourRowsThenNextOrder) {
  SongSpec s = OneSampleSong(2);
  s.speed = 1;
  // Two patterns of 64 rows at one tick a row take indexes 0 to 127, so index 128 is the first row
  // after the restart.
  const auto t = RunTicks(s, 130);
  EXPECT_EQ(t[63].order, 0);
  EXPECT_EQ(t[63].row, 63);
  EXPECT_EQ(t[64].order, 1);
  EXPECT_EQ(t[64].row, 0);
  EXPECT_EQ(t[128].order, 0);  // order count reached: back to order 0
}

TEST(OrderFlow, NothingToPlayIsRefused) {
  SongSpec s = OneSampleSong();
  // Entries of 128 and more are skipped, so this list has nothing to stop at, and Start has to
  // refuse it as it does an empty one.
  s.orders = {130, 255};
  BuiltModule m(s);
  Player p;
  EXPECT_FALSE(p.Start(&m.module));
  EXPECT_FALSE(p.Start(nullptr));
  s.orders.clear();
  BuiltModule empty(s);
  EXPECT_FALSE(p.Start(&empty.module));
}

TEST(PatternData, EventsForUnusedChannelsAndTruncatedBlocksAreSafe) {
  SongSpec s = OneSampleSong();
  s.channels = 2;
  // OneSampleSong added its pattern before the channel count changed, so it is replaced by one
  // added afterwards.
  s.patterns.clear();
  s.AddPattern();
  s.At(0, 0, 1) = Cell{49, 1, -1, -1, 0};
  BuiltModule m(s);
  // Cut the block in the middle of row 0's event; the player reads it as empty rows.
  uint8_t* block = m.patterns[0].data();
  PutLe16(block, 4);
  Player p;
  ASSERT_TRUE(p.Start(&m.module));
  // The whole pattern and the first tick of its replay, so the shortened row 0 is read twice.
  for (int i = 0; i < 64 * 6 + 1; ++i) p.Tick();
  // A null sample shows that the note cut off on channel 1 never started.
  EXPECT_EQ(p.out(1).sample, nullptr);
}

TEST(PatternData, SampleWithoutNoteSetsVolumeOnly) {
  SongSpec s = OneSampleSong();
  s.samples.push_back({kit_test::SquareWave(100, 10), false, 0, 0, 40, 8363});
  s.At(0, 0, 0) = Cell{49, 1, 20, -1, 0};
  // Naming sample 2 without a note sets its volume, 40, at once, but sample 1 goes on sounding
  // without a new trigger. The number is remembered, and the bare note of row 2 then starts sample
  // 2.
  s.At(0, 1, 0) = Cell{0, 2, -1, -1, 0};
  s.At(0, 2, 0) = Cell{49, 0, -1, -1, 0};
  BuiltModule m(s);
  Player p;
  ASSERT_TRUE(p.Start(&m.module));
  p.Tick();
  EXPECT_EQ(p.out(0).volume, 20);
  // Cells count samples from 1 and the module from 0, so sample 1 of the cell is m.sample(0).
  EXPECT_EQ(p.out(0).sample, m.sample(0));
  for (int i = 0; i < 6; ++i) p.Tick();
  EXPECT_EQ(p.out(0).volume, 40);
  EXPECT_FALSE(p.out(0).trigger);
  EXPECT_EQ(p.out(0).sample, m.sample(0));
  for (int i = 0; i < 6; ++i) p.Tick();
  EXPECT_EQ(p.out(0).sample, m.sample(1));
  EXPECT_TRUE(p.out(0).trigger);
}

}  // namespace
}  // namespace qv::kit
