// Our player against libxmp on small MOD files built in code: the MOD goes through our
// MOD importer into a DSMF module, which our player plays; libxmp plays the MOD itself.
// Per tick, both must be at the same order and row, and each sounding channel must have
// the same volume and a pitch within 5 cents.
#include <gtest/gtest.h>
#include <xmp.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kit/player.h"
#include "mod_import.h"
#include "song_builder.h"

namespace qv::kit {
namespace {

using kit_test::Cell;
using kit_test::LoadedDsmf;
using kit_test::ParseDsmf;
using kit_test::SongSpec;

struct Frame {
  int order, row, tick, speed = 0;
  double hz[8];
  int volume[8];
};

std::vector<Frame> XmpTrace(const std::vector<uint8_t>& mod, int channels, int ticks) {
  std::vector<Frame> out;
  xmp_context ctx = xmp_create_context();
  if (xmp_load_module_from_memory(ctx, const_cast<uint8_t*>(mod.data()), static_cast<long>(mod.size())) != 0) {
    xmp_free_context(ctx);
    ADD_FAILURE() << "libxmp does not load the MOD";
    return out;
  }
  xmp_start_player(ctx, 44100, 0);
  xmp_set_player(ctx, XMP_PLAYER_MODE, XMP_MODE_PROTRACKER);
  for (int i = 0; i < ticks; ++i) {
    if (xmp_play_frame(ctx) != 0) break;
    xmp_frame_info fi;
    xmp_get_frame_info(ctx, &fi);
    Frame f{fi.pos, fi.row, fi.frame, fi.speed, {}, {}};
    for (int c = 0; c < channels && c < 8; ++c) {
      const auto& ci = fi.channel_info[c];
      f.hz[c] = ci.period ? 7093789.2 / 2 / (ci.period / 4096.0) : 0;  // PAL Amiga clock
      f.volume[c] = ci.volume;
    }
    out.push_back(f);
  }
  xmp_end_player(ctx);
  xmp_release_module(ctx);
  xmp_free_context(ctx);
  return out;
}

std::vector<Frame> OurTrace(const Module& m, int channels, int ticks) {
  Player p;
  std::vector<Frame> out;
  EXPECT_TRUE(p.Start(&m));
  for (int i = 0; i < ticks; ++i) {
    p.Tick();
    Frame f{p.order(), p.row(), p.tick(), p.speed(), {}, {}};
    for (int c = 0; c < channels && c < 8; ++c) {
      f.hz[c] = p.out(c).sample ? PeriodToHz(p.out(c).period) : 0;
      f.volume[c] = p.out(c).sample ? p.out(c).volume : 0;
    }
    out.push_back(f);
  }
  return out;
}

SongSpec BaseSong(int patterns) {
  SongSpec s;
  s.samples.push_back({kit_test::SquareWave(4000, 40), true, 0, 4000, 48, 8363});
  // Long enough not to end within the compared ticks: libxmp reports an ended sample
  // at volume 0, while our player leaves sample ends to the mixer.
  s.samples.push_back({kit_test::SineWave(40000, 30), false, 0, 0, 64, 8363});
  for (int i = 0; i < patterns; ++i) s.AddPattern();
  s.orders.clear();
  for (int i = 0; i < patterns; ++i) s.orders.push_back(static_cast<uint8_t>(i));
  return s;
}

// Effects on pitch and volume, one channel each, across a few rows. The notes are those
// whose ProTracker table period is within 2 cents of the equal-tempered pitch: libxmp
// computes periods by formula, we (like ProTracker) take them from the table.
SongSpec EffectsSong() {
  SongSpec s = BaseSong(1);
  auto at = [&](int row, int ch, Cell c) { s.At(0, row, ch) = c; };
  at(0, 0, {49, 1, -1, -1, 0});
  at(1, 0, {0, 0, -1, 1, 3});     // slide up
  at(2, 0, {0, 0, -1, 2, 5});     // slide down
  at(3, 0, {0, 0, -1, 0, 0x37});  // arpeggio
  at(4, 0, {0, 0, -1, 0, 0x37});
  at(5, 0, {59, 0, -1, 3, 6});     // tone portamento
  at(6, 0, {0, 0, -1, 3, 0});      // same speed
  at(7, 0, {0, 0, -1, 5, 0x03});   // portamento + volume slide
  at(8, 0, {0, 0, -1, 14, 0x12});  // fine slide up
  at(9, 0, {0, 0, -1, 14, 0x24});  // fine slide down
  at(0, 1, {40, 2, -1, 12, 40});   // set volume
  at(1, 1, {0, 0, -1, 4, 0x46});   // vibrato
  at(2, 1, {0, 0, -1, 4, 0});      // vibrato, last values
  at(3, 1, {0, 0, -1, 6, 0x02});   // vibrato + volume slide
  at(4, 1, {0, 0, -1, 10, 0x30});  // volume slide up
  at(5, 1, {0, 0, -1, 14, 0xA4});  // fine volume up
  at(6, 1, {0, 0, -1, 14, 0xB9});  // fine volume down
  at(7, 1, {0, 0, -1, 7, 0x48});   // tremolo
  at(8, 1, {0, 0, -1, 7, 0});
  at(0, 2, {61, 1, -1, -1, 0});
  at(2, 2, {0, 0, -1, 14, 0xC2});   // note cut at tick 2
  at(3, 2, {52, 1, -1, 14, 0xD3});  // note delay to tick 3
  at(5, 2, {49, 2, -1, 14, 0x92});  // retrigger every 2 ticks
  at(7, 2, {0, 0, -1, 15, 4});      // speed 4
  at(9, 2, {0, 0, -1, 15, 160});    // tempo (no effect on ticks)
  // The ramp and square waveforms and glissando are left out: libxmp shapes the
  // waveforms its own way and rounds glissando to the nearest semitone, where
  // ProTracker (and our player) takes the semitone at or above the pitch.
  at(0, 3, {40, 1, -1, -1, 0});
  at(1, 3, {0, 0, -1, 4, 0x8A});
  at(4, 3, {0, 0, -1, 4, 0x3F});
  at(6, 3, {59, 1, -1, 9, 8});  // sample offset
  at(9, 3, {64, 0, -1, 3, 8});  // portamento up
  return s;
}

// The order list and row flow: a pattern loop, a row delay, a break into a row, a
// jump, a jump with a break, and the restart after the last order.
SongSpec FlowSong() {
  SongSpec s = BaseSong(4);
  s.orders = {0, 1, 3, 2};
  s.At(0, 0, 0) = Cell{49, 1, -1, 15, 2};     // speed 2
  s.At(0, 3, 0) = Cell{0, 0, -1, 14, 0x60};   // loop start
  s.At(0, 5, 0) = Cell{51, 1, -1, 14, 0x62};  // loop twice
  s.At(0, 7, 1) = Cell{0, 0, -1, 14, 0xE2};   // row delay
  s.At(0, 9, 0) = Cell{0, 0, -1, 13, 0x21};   // break to row 21 of the next order
  s.At(1, 22, 0) = Cell{52, 1, -1, -1, 0};
  s.At(1, 24, 0) = Cell{0, 0, -1, 11, 2};  // jump to order 2 (pattern 3)
  s.At(3, 1, 0) = Cell{59, 1, -1, -1, 0};
  s.At(3, 2, 1) = Cell{0, 0, -1, 11, 3};     // jump to order 3 (pattern 2) ...
  s.At(3, 2, 2) = Cell{0, 0, -1, 13, 0x62};  // ... at row 62
  s.At(2, 63, 0) = Cell{61, 2, -1, -1, 0};   // then the order count is reached
  return s;
}

void Compare(const SongSpec& s, int ticks) {
  const std::vector<uint8_t> mod = kit_test::BuildMod(s);
  const music::ModImportResult imported = music::ImportMod(mod);
  ASSERT_TRUE(imported.ok()) << imported.error;
  LoadedDsmf ours;
  ASSERT_TRUE(ParseDsmf(imported.dsmf, &ours));
  const auto a = OurTrace(ours.module, s.channels, ticks);
  const auto b = XmpTrace(mod, s.channels, ticks);
  ASSERT_EQ(a.size(), b.size());
  int compared = 0;
  if (std::getenv("QV_KIT_TRACE") != nullptr)
    for (size_t i = 0; i < a.size(); ++i) {
      std::printf("%d/%02d/%d", b[i].order, b[i].row, b[i].tick);
      for (int c = 0; c < s.channels; ++c)
        std::printf(" | %7.1f %2d  %7.1f %2d", a[i].hz[c], a[i].volume[c], b[i].hz[c], b[i].volume[c]);
      std::printf("\n");
    }
  for (size_t i = 0; i < a.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "tick " << i << " at order " << b[i].order << " row " << b[i].row << " tick "
                                    << b[i].tick);
    ASSERT_EQ(a[i].order, b[i].order);
    ASSERT_EQ(a[i].row, b[i].row);
    // libxmp counts the ticks of a delayed row on; we count each repeat from 0.
    ASSERT_EQ(a[i].tick, b[i].tick % b[i].speed);
    for (int c = 0; c < s.channels; ++c) {
      SCOPED_TRACE(testing::Message() << "channel " << c);
      EXPECT_EQ(a[i].volume[c], b[i].volume[c]);
      if (a[i].volume[c] > 0 && b[i].volume[c] > 0) {
        EXPECT_NEAR(1200 * std::log2(a[i].hz[c] / b[i].hz[c]), 0, 5) << a[i].hz[c] << " vs " << b[i].hz[c];
        ++compared;
      }
    }
  }
  EXPECT_GE(compared, ticks);  // at least one sounding channel per tick on average
}

// Each tick as many samples long as libxmp mixes it, at the tempos the Debian songs use
// (97 and 194 had the kit 30 ms a minute behind when it carried the fraction) and at
// both of the cards' high rates.
struct TickCase {
  int tempo;
  int rate;
};

class TickLengths : public ::testing::TestWithParam<TickCase> {};

TEST_P(TickLengths, AreLibxmps) {
  const TickCase& c = GetParam();
  SongSpec s = BaseSong(1);
  s.At(0, 0, 0) = Cell{49, 1, -1, 15, c.tempo};
  const std::vector<uint8_t> mod = kit_test::BuildMod(s);
  const music::ModImportResult imported = music::ImportMod(mod);
  ASSERT_TRUE(imported.ok()) << imported.error;
  LoadedDsmf ours;
  ASSERT_TRUE(ParseDsmf(imported.dsmf, &ours));
  Player p;
  ASSERT_TRUE(p.Start(&ours.module));
  xmp_context ctx = xmp_create_context();
  ASSERT_EQ(xmp_load_module_from_memory(ctx, const_cast<uint8_t*>(mod.data()), static_cast<long>(mod.size())), 0);
  xmp_start_player(ctx, c.rate, 0);
  uint64_t ours_total = 0, theirs_total = 0;
  for (int i = 0; i < 300; ++i) {
    p.Tick();
    ASSERT_EQ(xmp_play_frame(ctx), 0);
    xmp_frame_info fi;
    xmp_get_frame_info(ctx, &fi);
    const uint32_t n = p.NextTickSamples(static_cast<uint32_t>(c.rate));
    if (i > 0) {  // the tempo is set on the first tick
      EXPECT_EQ(n, static_cast<uint32_t>(fi.buffer_size / 4)) << "tick " << i;
      ours_total += n;
      theirs_total += static_cast<uint64_t>(fi.buffer_size / 4);
    }
  }
  EXPECT_EQ(ours_total, theirs_total);
  xmp_end_player(ctx);
  xmp_release_module(ctx);
  xmp_free_context(ctx);
}

INSTANTIATE_TEST_SUITE_P(Tempos, TickLengths,
                         ::testing::Values(TickCase{97, 44100}, TickCase{125, 44100}, TickCase{133, 44100},
                                           TickCase{150, 22050}, TickCase{194, 44100}, TickCase{255, 22050}),
                         [](const auto& info) {
                           return "Tempo" + std::to_string(info.param.tempo) + "At" + std::to_string(info.param.rate);
                         });

TEST(AgainstLibxmp, EffectsOnPitchAndVolume) { Compare(EffectsSong(), 10 * 6); }
TEST(AgainstLibxmp, OrdersRowsAndLoops) { Compare(FlowSong(), 240); }

}  // namespace
}  // namespace qv::kit
