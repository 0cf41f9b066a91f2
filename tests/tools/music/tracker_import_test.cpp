// The tracker importer on small modules built in code: what each kind carries over into
// the song, what it reports as not carried over or adapted, and the cards that hold it.
#include "tracker_import.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "card_memory.h"
#include "common/module_effects.h"
#include "dsmf_writer.h"
#include "tracker_modules.h"

namespace qv::music {
namespace {

using tracker_test::BuildIt;
using tracker_test::BuildMod;
using tracker_test::BuildS3m;
using tracker_test::BuildXm;
using tracker_test::ItOptions;
using tracker_test::SourceSong;
using tracker_test::XmOptions;

// Where a report names a kind of loss: its entry, or null.
const ImportLoss* Lost(const ImportReport& r, const std::string& what) {
  for (const ImportLoss& l : r.lost)
    if (l.what.find(what) != std::string::npos) return &l;
  return nullptr;
}
bool Adapted(const ImportReport& r, const std::string& what) {
  return std::any_of(r.adapted.begin(), r.adapted.end(),
                     [&](const std::string& a) { return a.find(what) != std::string::npos; });
}

// The cells of channel `ch` in the song's pattern at order `order`.
const Cell& At(const Song& s, int order, int row, int ch) { return s.patterns[s.orders[order]].rows[row][ch]; }

struct Case {
  const char* name;
  std::function<std::vector<uint8_t>()> build;
  int channels;
  std::vector<std::string> lost;     // kinds the report must name
  std::vector<std::string> adapted;  // adaptations it must name
  std::function<void(const TrackerImport&)> check;
};

std::vector<Case> Cases() {
  std::vector<Case> cases;
  // ProTracker: 4, 6 and 8 channels as the kit plays them, the invert-loop effect lost.
  for (int channels : {4, 6, 8}) {
    cases.push_back({channels == 4   ? "Mod4"
                     : channels == 6 ? "Mod6"
                                     : "Mod8",
                     [channels] {
                       SourceSong s;
                       s.channels = channels;
                       s.At(0, 0, 0) = {428, 1, -1, fx::kSetVolume, 40};
                       s.At(0, 4, channels - 1) = {214, 1, -1, fx::kExtended, 0xF3};
                       return BuildMod(s);
                     },
                     channels,
                     {"inverted loops"},
                     {},
                     [channels](const TrackerImport& r) {
                       const Cell& c = At(r.song, 0, 0, 0);
                       EXPECT_EQ(c.note, 49);
                       EXPECT_EQ(c.sample, 1);
                       EXPECT_EQ(c.effect, fx::kSetVolume);
                       EXPECT_EQ(c.param, 40);
                       EXPECT_EQ(At(r.song, 0, 4, channels - 1).note, 61);
                       EXPECT_EQ(Lost(r.report, "inverted")->row, 4);
                     }});
  }
  // 32 channels: they share the kit's 16, each note taking a free one while it sounds.
  // One after another, every note plays; all at once, 16 find no channel.
  cases.push_back({"Mod32OneAfterAnother",
                   [] {
                     SourceSong s;
                     s.channels = 32;
                     for (int c = 0; c < 32; ++c) s.At(0, 2 * c, c) = {428, 1, -1, -1, 0};
                     s.At(0, 41, 20) = {-1, -1, -1, fx::kSpeedTempo, 3};  // on a channel without a note now
                     return BuildMod(s);
                   },
                   2,  // a note lasts 7 ticks: at speed 3 two overlap
                   {},
                   {"32 channels share the kit's 16"},
                   [](const TrackerImport& r) {
                     EXPECT_EQ(Lost(r.report, "all sounding"), nullptr);
                     EXPECT_EQ(r.report.source_channels, 32);
                     int notes = 0;
                     for (int row = 0; row < 64; ++row)
                       for (int c = 0; c < r.song.channels; ++c) notes += At(r.song, 0, row, c).note != 0;
                     EXPECT_EQ(notes, 32);
                     // The speed of a channel that holds no kit channel then stands on one.
                     bool speed = false;
                     for (int c = 0; c < r.song.channels; ++c) {
                       const Cell& cell = At(r.song, 0, 41, c);
                       speed = speed || (cell.effect == fx::kSpeedTempo && cell.param == 3);
                     }
                     EXPECT_TRUE(speed);
                   }});
  cases.push_back({"Mod32AllAtOnce",
                   [] {
                     SourceSong s;
                     s.channels = 32;
                     for (int c = 0; c < 32; ++c) s.At(0, 0, c) = {428, 1, -1, -1, 0};
                     return BuildMod(s);
                   },
                   16,
                   {"found the kit's 16 channels all sounding"},
                   {},
                   [](const TrackerImport& r) {
                     const ImportLoss* l = Lost(r.report, "all sounding");
                     EXPECT_EQ(l->count, 16);
                     EXPECT_EQ(l->pattern, 0);
                     EXPECT_EQ(l->row, 0);
                   }});
  // Scream Tracker 3: speed, fine volume slides, effect memory, key-off, global volume
  // (followed in the notes' volumes), tremor (lost), 16-bit data.
  cases.push_back({"S3m",
                   [] {
                     SourceSong s;
                     s.At(0, 0, 0) = {0x40, 1, 40, 1, 3};      // C-4, volume 40, A03
                     s.At(0, 1, 0) = {-1, -1, -1, 4, 0xF3};    // DF3: fine slide down 3
                     s.At(0, 2, 0) = {-1, -1, -1, 4, 0x02};    // D02
                     s.At(0, 3, 0) = {-1, -1, -1, 4, 0x00};    // D00: the last slide again
                     s.At(0, 4, 1) = {0x52, 2, -1, 22, 32};    // V20: global volume
                     s.At(0, 5, 1) = {254, -1, -1, -1, 0};     // key off
                     s.At(0, 6, 2) = {0x40, 1, -1, 20, 0x90};  // T90: tempo 144
                     s.At(0, 7, 3) = {0x40, 1, -1, 9, 0x21};   // I21: tremor
                     return BuildS3m(s, true);
                   },
                   4,
                   {"tremor"},
                   {"16-bit samples made 8-bit", "key-offs", "global volume changes followed"},
                   [](const TrackerImport& r) {
                     const Cell& c0 = At(r.song, 0, 0, 0);
                     EXPECT_EQ(c0.note, 49);
                     EXPECT_EQ(c0.volume, 40);
                     EXPECT_EQ(c0.effect, fx::kSpeedTempo);
                     EXPECT_EQ(c0.param, 3);
                     EXPECT_EQ(At(r.song, 0, 1, 0).effect, fx::kExtended);
                     EXPECT_EQ(At(r.song, 0, 1, 0).param, fx::ExtendedParam(fx::kFineVolumeDown, 3));
                     EXPECT_EQ(At(r.song, 0, 2, 0).effect, fx::kVolumeSlide);
                     EXPECT_EQ(At(r.song, 0, 3, 0).param, 0x02);  // memory written out
                     EXPECT_EQ(At(r.song, 0, 4, 1).note, 49 + 14);
                     EXPECT_EQ(At(r.song, 0, 4, 1).volume, 32);  // 64 at half the global volume
                     EXPECT_EQ(At(r.song, 0, 5, 1).volume, 0);
                     EXPECT_EQ(At(r.song, 0, 6, 2).effect, fx::kSpeedTempo);
                     EXPECT_EQ(At(r.song, 0, 6, 2).param, 0x90);
                     EXPECT_EQ(Lost(r.report, "tremor")->row, 7);
                   }});
  // FastTracker 2: the volume column, a panning slide, an envelope, ping-pong loop,
  // 16-bit, linear slides.
  cases.push_back({"Xm",
                   [] {
                     SourceSong s;
                     s.At(0, 0, 0) = {49, 1, 0x30, -1, 0};     // C-4, volume 32
                     s.At(0, 1, 0) = {-1, -1, 0x62, -1, 0};    // volume column: slide down 2
                     s.At(0, 2, 1) = {61, 1, -1, 0x19, 0x10};  // Pxy: panning slide
                     s.At(0, 3, 1) = {-1, -1, -1, 1, 0x10};    // 110: a linear slide up
                     return BuildXm(s, XmOptions{true, true, true, true});
                   },
                   4,
                   {"panning slides", "instrument volume envelopes"},
                   {"16-bit samples", "ping-pong loops unrolled"},
                   [](const TrackerImport& r) {
                     EXPECT_EQ(At(r.song, 0, 0, 0).note, 49);
                     ASSERT_GT(At(r.song, 0, 0, 0).sample, 0);
                     EXPECT_FALSE(r.song.instruments[At(r.song, 0, 0, 0).sample - 1].data.empty());
                     const Cell& slide = At(r.song, 0, 1, 0);
                     EXPECT_EQ(slide.effect, fx::kVolumeSlide);
                     EXPECT_EQ(slide.param, 0x02);
                     // 16 sixteenths of a semitone a tick at C-5: about 13 periods.
                     const Cell& up = At(r.song, 0, 3, 1);
                     EXPECT_EQ(up.effect, fx::kPortaUp);
                     EXPECT_NEAR(up.param, 428 / 2 * (1 - 0.9439), 1.5);
                     // The ping-pong loop (200..1000) is played forward and back.
                     const Instrument& inst = r.song.instruments[At(r.song, 0, 0, 0).sample - 1];
                     EXPECT_TRUE(inst.loop);
                     EXPECT_EQ(inst.loop_start, 200u);
                     EXPECT_EQ(inst.loop_end, 1000u + 798u);
                   }});
  // Impulse Tracker: a 100-row pattern in two pieces, a note that fades under the next,
  // a filter.
  cases.push_back({"It",
                   [] {
                     SourceSong s;
                     s.rows = 100;
                     s.At(0, 0, 0) = {60, 1, 30, -1, 0};
                     s.At(0, 2, 0) = {64, 1, -1, -1, 0};
                     s.At(0, 80, 1) = {67, 1, -1, 26, 0x40};  // Z40: filter
                     s.At(0, 90, 0) = {255, -1, -1, -1, 0};   // note off
                     return BuildIt(s, ItOptions{3, 256, true, true});
                   },
                   3,
                   {"resonant filters", "instrument volume envelopes"},
                   {"sound on under the next"},
                   [](const TrackerImport& r) {
                     ASSERT_EQ(r.song.orders.size(), 2u);  // the pattern's two pieces
                     EXPECT_EQ(r.song.orders[1], r.song.orders[0] + 1);
                     // The second piece's 36 rows end with a break.
                     bool ends = false;
                     for (int c = 0; c < r.song.channels; ++c)
                       ends = ends || At(r.song, 1, 35, c).effect == fx::kPatternBreak;
                     EXPECT_TRUE(ends);
                     EXPECT_EQ(At(r.song, 0, 0, 0).note, 49);
                     // The second note goes to a channel of its own, the first fades on.
                     EXPECT_EQ(At(r.song, 0, 2, 0).note, 0);
                     EXPECT_EQ(At(r.song, 0, 2, 2).note, 53);
                     EXPECT_EQ(Lost(r.report, "filters")->row, 80);
                   }});
  return cases;
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class TrackerImportCases : public ::testing::TestWithParam<Case> {};

TEST_P(TrackerImportCases, CarriesTheSongAndReportsWhatItCannot) {
  const Case& c = GetParam();
  const TrackerImport r = ImportTracker(c.build(), "song");
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.song.channels, c.channels);
  for (const std::string& what : c.lost) {
    const ImportLoss* l = Lost(r.report, what);
    ASSERT_NE(l, nullptr) << "not reported: " << what;
    EXPECT_GT(l->count, 0);
  }
  for (const std::string& what : c.adapted) EXPECT_TRUE(Adapted(r.report, what)) << what;
  // Each kind of loss once.
  for (size_t i = 0; i < r.report.lost.size(); ++i)
    for (size_t k = i + 1; k < r.report.lost.size(); ++k) EXPECT_NE(r.report.lost[i].what, r.report.lost[k].what);
  c.check(r);
  // What the module format holds, and it is written.
  EXPECT_LE(r.song.instruments.size(), 100u);
  for (const Instrument& i : r.song.instruments) EXPECT_LE(i.data.size(), 65535u);
  std::vector<uint8_t> dsmf;
  EXPECT_EQ(BuildDsmf(r.song, {}, &dsmf), "");
  EXPECT_EQ(r.report.sample_bytes, SampleBytes(r.song));
}

INSTANTIATE_TEST_SUITE_P(Kinds, TrackerImportCases, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TrackerImport, AnUnknownFileIsAnErrorThatNamesItAndWhatItFound) {
  struct Unknown {
    std::vector<uint8_t> bytes;
    std::string found;
  };
  std::vector<uint8_t> wave = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
  std::vector<uint8_t> dsmf = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'D', 'S', 'M', 'F'};
  std::vector<uint8_t> noise(3000);
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 7919 % 251 + 1);
  const Unknown cases[] = {{wave, "a RIFF WAVE file"},
                           {dsmf, "already the magazine's own format"},
                           {std::vector<uint8_t>(2000, 0), "2000 zero bytes"},
                           {std::vector<uint8_t>(1500, 'a'), "text"},
                           {noise, "no known signature"}};
  for (const Unknown& u : cases) {
    const TrackerImport r = ImportTracker(u.bytes, "in/odd.bin");
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.error.rfind("in/odd.bin: ", 0), 0u) << r.error;
    EXPECT_NE(r.error.find(u.found), std::string::npos) << r.error;
  }
}

TEST(TrackerImport, ASongWithNothingToPlayIsRefused) {
  SourceSong s;
  s.At(0, 0, 0) = {60, 1, -1, -1, 0};
  std::vector<uint8_t> it = BuildIt(s);
  // The sample's "present" flag cleared: the instrument plays nothing.
  const std::string imps = "IMPS";
  const auto at = std::search(it.begin(), it.end(), imps.begin(), imps.end());
  ASSERT_NE(at, it.end());
  at[0x12] = 0;
  const TrackerImport r = ImportTracker(it, "quiet.it");
  EXPECT_FALSE(r.ok());
  EXPECT_NE(r.error.find("quiet.it: "), std::string::npos);
  EXPECT_NE(r.error.find("nothing playable"), std::string::npos) << r.error;
}

// The cards that hold a song: the Sound Blasters count what the song takes from the
// magazine's memory, the Ultrasound its samples on the card.
TEST(CardMemory, NamesTheCardsThatHoldTheSong) {
  struct Fit {
    uint32_t samples, module;
    bool blasters, ultrasound;
  };
  const Fit fits[] = {{100000, 120000, true, true},
                      {700000, 720000, false, true},
                      {1200000, 1210000, false, false},
                      {983041 - 37485 + 37485, 990000, false, true}};
  for (const Fit& f : fits) {
    const std::vector<CardRoom> rooms = CardRooms(f.samples, f.module, 37485);
    ASSERT_EQ(rooms.size(), 5u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(rooms[i].holds(), f.blasters) << f.samples << " " << rooms[i].card;
    EXPECT_EQ(rooms[4].card, "Gravis Ultrasound");
    EXPECT_EQ(rooms[4].holds(), f.ultrasound) << f.samples;
    bool any = false;
    const std::string text = CardFitText(rooms, &any);
    EXPECT_EQ(any, f.blasters || f.ultrasound) << text;
    if (!any) {
      EXPECT_EQ(text.rfind("fits no card: ", 0), 0u) << text;
    }
  }
  // The magazine's heap less the picture viewer's buffers and the start-up sample.
  EXPECT_EQ(CardRooms(0, 0, 37485)[3].room, kDefaultHeapBytes - kPictureBufferBytes - 64 - 37488);
  EXPECT_EQ(CardRooms(0, 0, 37485)[4].room, kDefaultCardMemoryBytes - 37485);
}

}  // namespace
}  // namespace qv::music
