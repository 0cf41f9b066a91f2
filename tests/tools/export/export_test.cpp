// The export of the built sample issue, read back: the ANSI files give the reader's own
// cells again, the PNGs are the program's own screens, the MODs play in libxmp and
// libopenmpt as our player plays the songs, the WAVs are what qv-02 itself sends out,
// and the page links every file.
#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.h>
#include <xmp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <filesystem>
#include <map>
#include <regex>
#include <set>

#include "../export_support.h"
#include "common/cp437.h"
#include "host/headless_host.h"
#include "kit/kit.h"
#include "kit/player.h"
#include "platform/pc.h"
#include "shell/backdrops.h"
#include "shell/menus.h"
#include "sound/module_loader.h"
#include "text/ansi_writer.h"
#include "text/article_renderer.h"
#include "text/text_screen.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;

class ExportedIssue : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    out_ = test::MakeTempDir("qv-export") + "/export";
    std::string log;
    status_ = test::RunCommand("'" QV_EXPORT_BINARY "' '" QV_ISSUE_DIR "' -o '" + out_ + "'", &log);
    log_ = log;
  }
  static void TearDownTestSuite() { fs::remove_all(fs::path(out_).parent_path()); }
  void SetUp() override { ASSERT_EQ(status_, 0) << log_; }

  static std::string Path(const std::string& name) { return out_ + "/" + name; }

  static inline std::string out_, log_;
  static inline int status_ = -1;
};

struct IssuePc {
  explicit IssuePc(const std::string& dir = QV_ISSUE_DIR) : host(settings), pc(host, WithCards().machine) {
    pc.dos.set_directory(dir);
  }
  static Settings WithCards() {
    Settings s;
    s.machine.sound_cards = Settings::DefaultCards();
    return s;
  }
  Settings settings = WithCards();
  HeadlessHost host;
  Pc pc;
};

// The sections of the menus, each once.
std::vector<const MenuEntry*> Sections() {
  std::vector<const MenuEntry*> out;
  std::set<std::string_view> seen;
  for (const MenuScreen* s :
       {&kMainMenuScreen, &kArticlesMenuScreen, &kLibraryMenuScreen, &kReviewsMenuScreen, &kReleasesMenuScreen})
    for (const MenuEntry& item : s->items)
      if (!item.section.empty() && seen.insert(item.section).second) out.push_back(&item);
  return out;
}

std::string Field(const std::string& sauce, size_t at, size_t n) {
  std::string f = sauce.substr(at, n);
  while (!f.empty() && (f.back() == ' ' || f.back() == '\0')) f.pop_back();
  return f;
}

TEST_F(ExportedIssue, SectionsWrittenBackThroughTheWriterGiveTheReadersCells) {
  const std::vector<const MenuEntry*> sections = Sections();
  ASSERT_EQ(sections.size(), 15u);
  for (const MenuEntry* item : sections) {
    const std::string name(item->section);
    SCOPED_TRACE(name);
    IssuePc reader;
    reader.pc.machine.BiosSetMode(3);
    AnsiWriter rendered(reader.pc);
    RenderSection(reader.pc, rendered, LenString("\xFE" + name + "\xFE"), item->lines);
    const int rows = rendered.MaxRow;

    const std::string ans = ReadFile(Path(name + ".ans"));
    ASSERT_GT(ans.size(), 129u);
    const std::string sauce = ans.substr(ans.size() - 128);
    ASSERT_EQ(sauce.substr(0, 7), "SAUCE00");
    EXPECT_EQ(Field(sauce, 7, 35), std::string(item->text.substr(item->text.find_first_not_of(' '))));
    EXPECT_EQ(Field(sauce, 62, 20), "Quorvalen");
    EXPECT_EQ(Field(sauce, 82, 8), "19970407");
    EXPECT_EQ(Le32(reinterpret_cast<const uint8_t*>(&sauce[90])), ans.size() - 129);
    EXPECT_EQ(sauce[94], 1);  // character data
    EXPECT_EQ(sauce[95], 1);  // ANSI
    EXPECT_EQ(Le16(reinterpret_cast<const uint8_t*>(&sauce[96])), 80);
    EXPECT_EQ(Le16(reinterpret_cast<const uint8_t*>(&sauce[98])), rows);
    EXPECT_EQ(sauce[105] & 1, 0) << "blink shown as blink, not as bright backgrounds";
    EXPECT_EQ(Field(sauce, 106, 22), "IBM VGA");
    ASSERT_EQ(ans[ans.size() - 129], '\x1A');

    // The file's text, through the writer onto a screen cleared by a mode set.
    IssuePc viewer;
    viewer.pc.machine.BiosSetMode(3);
    viewer.pc.console.SetForeground(7);
    viewer.pc.console.SetBackground(0);
    AnsiWriter writer(viewer.pc);
    for (size_t i = 0; i < ans.size() - 129; ++i) writer.WriteChar(static_cast<uint8_t>(ans[i]));
    EXPECT_EQ(writer.MaxRow, rows);
    const auto& want = reader.pc.machine.text;
    const auto& got = viewer.pc.machine.text;
    for (int r = 0; r < rows; ++r)
      EXPECT_TRUE(std::equal(want.begin() + r * 160, want.begin() + (r + 1) * 160, got.begin() + r * 160))
          << "row " << r + 1;

    std::string text;
    for (int r = 0; r < rows; ++r) {
      std::string line;
      for (int c = 0; c < 80; ++c) line.push_back(static_cast<char>(want[(r * 80 + c) * 2]));
      line.erase(line.find_last_not_of(' ') + 1);
      text += Cp437ToUtf8(line) + "\n";
    }
    EXPECT_EQ(ReadFile(Path(name + ".txt")), text);

    const test::Picture png = test::ReadPng(Path(name + ".png"));
    EXPECT_EQ(png.width, 720);
    EXPECT_EQ(png.height, std::max(rows, 25) * 16);
  }
}

// ansilove, the renderer that ANSI archives show their files with, draws every exported
// section cell for cell in the colours of the reader's page: the same foreground and
// background in each 9x16 cell (its font is the VGA's own, so only the glyphs' shapes
// differ), rows of the file's SAUCE count, 80 columns of 9 dots. Told to follow the
// SAUCE record, it takes the 9-dot letters and the text screen's 4:3 shape from it.
TEST_F(ExportedIssue, AnsiloveShowsEverySectionInTheReadersColours) {
  for (const MenuEntry* item : Sections()) {
    const std::string name(item->section);
    SCOPED_TRACE(name);
    const std::string shown = Path(name + ".ansilove.png");
    std::string log;
    ASSERT_EQ(test::RunCommand("'" ANSILOVE "' -b 9 -c 80 -o '" + shown + "' '" + Path(name + ".ans") + "'", &log), 0)
        << log;
    const test::Picture theirs = test::ReadPng(shown);
    fs::remove(shown);
    const test::Picture ours = test::ReadPng(Path(name + ".png"));
    const std::string ans = ReadFile(Path(name + ".ans"));
    const int rows = Le16(reinterpret_cast<const uint8_t*>(&ans[ans.size() - 128 + 98]));
    ASSERT_EQ(theirs.width, 720);
    ASSERT_EQ(theirs.height, rows * 16);
    int cells = 0;
    for (int row = 0; row < rows; ++row)
      for (int col = 0; col < 80; ++col) {
        std::set<std::array<uint8_t, 3>> a, b;
        for (int y = row * 16; y < row * 16 + 16; ++y)
          for (int x = col * 9; x < col * 9 + 9; ++x) {
            const size_t at = (static_cast<size_t>(y) * 720 + x) * 3;
            a.insert({ours.rgb[at], ours.rgb[at + 1], ours.rgb[at + 2]});
            b.insert({theirs.rgb[at], theirs.rgb[at + 1], theirs.rgb[at + 2]});
          }
        cells += a == b;
        EXPECT_TRUE(a == b) << "row " << row + 1 << " column " << col + 1;
      }
    EXPECT_EQ(cells, rows * 80);

    ASSERT_EQ(test::RunCommand("'" ANSILOVE "' -S -o '" + shown + "' '" + Path(name + ".ans") + "'", &log), 0) << log;
    const test::Picture hinted = test::ReadPng(shown);
    fs::remove(shown);
    EXPECT_EQ(hinted.width, 720);
    EXPECT_NEAR(hinted.height, rows * 16 * 1.35, 1.0) << "stretched to the screen's shape";
  }
}

// The menus' backdrops, written back through the writer, give the stored images' cells,
// and their PNGs show the whole screen.
TEST_F(ExportedIssue, BackdropsWrittenBackGiveTheStoredImages) {
  struct Case {
    const char* name;
    const uint8_t* image;
    size_t bytes;
  };
  for (const Case& c : {Case{"main", MainBackdrop.data(), MainBackdrop.size()},
                        Case{"area", AreaBackdrop.data(), AreaBackdrop.size()}}) {
    SCOPED_TRACE(c.name);
    const std::string ans = ReadFile(Path(std::string("backdrops/") + c.name + ".ans"));
    ASSERT_GT(ans.size(), 129u);
    const std::string sauce = ans.substr(ans.size() - 128);
    ASSERT_EQ(sauce.substr(0, 7), "SAUCE00");
    EXPECT_EQ(Le16(reinterpret_cast<const uint8_t*>(&sauce[98])), (c.bytes + 159) / 160);
    IssuePc viewer;
    viewer.pc.machine.BiosSetMode(3);
    viewer.pc.console.SetForeground(7);
    viewer.pc.console.SetBackground(0);
    AnsiWriter writer(viewer.pc);
    for (size_t i = 0; i < ans.size() - 129; ++i) writer.WriteChar(static_cast<uint8_t>(ans[i]));
    EXPECT_TRUE(std::equal(c.image, c.image + c.bytes, viewer.pc.machine.text.begin()));
    const test::Picture png = test::ReadPng(Path(std::string("backdrops/") + c.name + ".png"));
    EXPECT_EQ(png.width, 720);
    EXPECT_EQ(png.height, 400);
  }
}

// The pages and pictures against headless shots of qv-02 showing them.
TEST_F(ExportedIssue, PngsAreTheProgramsOwnScreens) {
  const std::string dir = test::CopyOfFolder(QV_ISSUE_DIR, "qv-export-shots");
  ASSERT_EQ(test::RunMagazine(dir,
                              "shot:intro Enter wait:500 Enter wait:500 shot:nfo Esc wait:300 Down Enter Enter "
                              "wait:500 shot:foreword Esc wait:300 Esc wait:300 Down Down Down Down Down Down Enter "
                              "wait:300 \"walrus\" Enter wait:300 shot:hidden Space wait:300 Esc"),
            0);
  for (const char* picture : {"intro", "hidden"}) {
    const test::Picture shot = test::ReadPng(dir + "/cap/" + picture + ".png");
    const test::Picture exported = test::ReadPng(Path(std::string("pictures/") + picture + ".png"));
    ASSERT_EQ(shot.width, 320) << picture;
    EXPECT_EQ(exported.width, 320);
    EXPECT_EQ(exported.height, 200);
    EXPECT_TRUE(shot.rgb == exported.rgb) << picture;
  }
  // A long page: the screen shows its first 25 rows. A short one: the whole screen.
  for (const char* section : {"nfo", "foreword"}) {
    const test::Picture shot = test::ReadPng(dir + "/cap/" + section + ".png");
    const test::Picture exported = test::ReadPng(Path(std::string(section) + ".png"));
    ASSERT_EQ(shot.width, 720) << section;
    ASSERT_GE(exported.height, 400) << section;
    EXPECT_TRUE(shot.rgb == exported.Lines(0, 400)) << section;
  }
  fs::remove_all(dir);
}

struct LoadedSong {
  IssuePc t;
  Module* module = nullptr;
  explicit LoadedSong(const char* file) {
    SoundConfig sb16{4, 0, 0x220, 7, 1, 22050};  // plays from system memory
    EXPECT_EQ(t.pc.kit->KitInit(sb16), 0);
    uint16_t error = 0;
    module = LoadModule(t.pc, file, 0, error);
    EXPECT_NE(module, nullptr) << file << " code " << error;
  }
  ~LoadedSong() {
    FreeModule(t.pc, module);
    t.pc.kit->KitDone();
  }
  std::vector<int> Orders() const {
    std::vector<int> o;
    for (int i = 0; i < module->header.order_count(); ++i)
      if (module->header.order(i) < 128) o.push_back(module->header.order(i));
    return o;
  }
};

struct SongCase {
  int slot;
  const char* file;
};
const SongCase kSongs[] = {{1, "qv-02.003"}, {2, "QV-02.004"}, {3, "qv-02.005"}};

// The effect command and parameter of a channel in a row of a pattern block (-1: none).
std::pair<int, int> EffectAt(const uint8_t* block, int row, int channel) {
  if (block == nullptr) return {-1, 0};
  const uint32_t n = Le16(block) - 2u;
  const uint8_t* d = block + 2;
  uint32_t at = 0;
  for (int r = 0; at < n; ++r) {
    for (uint8_t head; at < n && (head = d[at++]) != 0;) {
      const uint32_t fields_at = at + ((head & 0x80) ? 1 : 0) + ((head & 0x40) ? 1 : 0) + ((head & 0x20) ? 1 : 0);
      at = fields_at + ((head & 0x10) ? 2 : 0);
      if (r == row && (head & 15) == channel && (head & 0x10) && fields_at + 1 < n)
        return {d[fields_at], d[fields_at + 1]};
    }
    if (r == row) break;
  }
  return {-1, 0};
}

// Pitch effects: slides, portamento, vibrato, arpeggio, fine slides.
bool MovesPitch(std::pair<int, int> e) {
  const auto [cmd, param] = e;
  return (cmd == 0 && param != 0) || (cmd >= 1 && cmd <= 6) || (cmd == 14 && ((param >> 4) == 1 || (param >> 4) == 2));
}

// Tick by tick over the whole song: libxmp at the same order and row as our player,
// every channel that sounds in both at the same volume, and at the same pitch within 10
// cents from each note on until a pitch effect changes it (slides, vibrato and
// arpeggios run by each player's own rules: their waveforms and period limits differ).
// 10 cents: the MOD's finetune comes in eighths of a semitone, so the nearest one is
// within 6.25 cents, and our player takes its periods from ProTracker's table, which is
// up to 4 cents off the equal-tempered pitch that libxmp computes.
TEST_F(ExportedIssue, ModsPlayInLibxmpAsOurPlayerPlaysTheSongs) {
  for (const SongCase& song : kSongs) {
    SCOPED_TRACE(song.file);
    LoadedSong ours(song.file);
    ASSERT_NE(ours.module, nullptr);
    const std::string mod = ReadFile(Path("music/song" + std::to_string(song.slot) + ".mod"));
    xmp_context ctx = xmp_create_context();
    ASSERT_EQ(xmp_load_module_from_memory(ctx, const_cast<char*>(mod.data()), static_cast<long>(mod.size())), 0);
    xmp_module_info info;
    xmp_get_module_info(ctx, &info);
    const xmp_module& xm = *info.mod;
    EXPECT_EQ(xm.chn, ours.module->header.channel_count());
    const std::vector<int> orders = ours.Orders();
    ASSERT_EQ(xm.len, static_cast<int>(orders.size()));
    for (size_t i = 0; i < orders.size(); ++i) EXPECT_EQ(xm.xxo[i], orders[i]) << "order " << i;
    // The samples: the song's own in their places, and copies of them after; a sample
    // may be taken an octave or two up (each byte twice) or down (every second byte)
    // to keep its notes in the MOD's range.
    int own = 0;
    for (int s = 0; s < Module::kSamples; ++s)
      if (ours.module->samples[s] && ours.module->samples[s]->length()) own = s + 1;
    std::map<int, int> octave_of;  // MOD sample index: octaves its data was taken up
    for (int s = 0; s < xm.smp; ++s) {
      const xmp_sample& x = xm.xxs[s];
      if (x.len == 0) continue;
      const std::vector<uint8_t> theirs(x.data, x.data + x.len);
      bool found = false;
      for (int o = 0; o < own && !found; ++o) {
        const SampleHeader* h = ours.module->samples[o];
        if (h == nullptr || h->length() == 0) continue;
        for (int octave = -2; octave <= 2 && !found; ++octave) {
          std::vector<uint8_t> d(h->data, h->data + h->length());
          for (int k = 0; k < octave; ++k) {
            std::vector<uint8_t> twice;
            for (uint8_t b : d) twice.insert(twice.end(), 2, b);
            d.swap(twice);
          }
          for (int k = 0; k > octave; --k) {
            std::vector<uint8_t> half;
            for (size_t i = 0; i + 1 < d.size(); i += 2) half.push_back(d[i]);
            d.swap(half);
          }
          if (d.size() % 2) d.push_back(0);  // MOD samples are whole words
          found = d == theirs;
          if (found) octave_of[s] = octave;
        }
        if (found && s < own) {
          EXPECT_EQ(o, s) << "sample " << s + 1 << " moved";
        }
      }
      EXPECT_TRUE(found) << "sample " << s + 1 << " is none of the song's";
    }

    xmp_start_player(ctx, 44100, 0);
    kit::Player player;
    ASSERT_TRUE(player.Start(ours.module));
    int ticks = 0, compared = 0, pitches = 0;
    double worst_cents = 0;
    std::array<bool, 16> plain{};  // the channel's pitch is its note's
    for (;; ++ticks) {
      ASSERT_EQ(xmp_play_frame(ctx), 0);
      xmp_frame_info fi;
      xmp_get_frame_info(ctx, &fi);
      if (fi.loop_count > 0) break;
      player.Tick();
      ASSERT_EQ(player.order(), fi.pos) << "tick " << ticks;
      ASSERT_EQ(player.row(), fi.row) << "tick " << ticks;
      for (int c = 0; c < xm.chn; ++c) {
        const kit::ChannelOut& o = player.out(c);
        const xmp_channel_info& ci = fi.channel_info[c];
        if (player.tick() == 0) {
          const auto effect = EffectAt(ours.module->patterns[player.pattern()], player.row(), c);
          if (o.trigger) plain[c] = true;
          if (MovesPitch(effect)) plain[c] = false;
        }
        if (o.sample == nullptr || o.volume == 0 || ci.volume == 0 || ci.period == 0) continue;
        ++compared;
        EXPECT_EQ(o.volume, ci.volume) << "tick " << ticks << " channel " << c;
        if (!plain[c]) continue;
        ++pitches;
        // The rate at which libxmp plays the data, for data as long as ours.
        const double theirs = 7093789.2 / 2 / (ci.period / 4096.0) / std::exp2(octave_of[ci.sample]);
        const double cents = 1200 * std::log2(kit::PeriodToHz(o.period) / theirs);
        worst_cents = std::max(worst_cents, std::abs(cents));
        EXPECT_LT(std::abs(cents), 10.0) << "tick " << ticks << " channel " << c;
      }
    }
    EXPECT_GT(ticks, 1000);
    EXPECT_GT(compared, ticks);
    EXPECT_GT(pitches, ticks / 2);
    RecordProperty(std::string("worst_cents_") + std::to_string(song.slot), std::to_string(worst_cents));
    xmp_end_player(ctx);
    xmp_release_module(ctx);
    xmp_free_context(ctx);
  }
}

// libopenmpt reads the same order list and the same notes and samples as libxmp, plays
// the song for as long as the exported WAV lasts, and makes sound.
TEST_F(ExportedIssue, ModsLoadInLibopenmptWithTheSamePatterns) {
  for (const SongCase& song : kSongs) {
    SCOPED_TRACE(song.file);
    const std::string base = Path("music/song" + std::to_string(song.slot));
    const std::string mod = ReadFile(base + ".mod");
    int error = 0;
    openmpt_module* om = openmpt_module_create_from_memory2(mod.data(), mod.size(), nullptr, nullptr, nullptr, nullptr,
                                                            &error, nullptr, nullptr);
    ASSERT_NE(om, nullptr) << "error " << error;
    xmp_context ctx = xmp_create_context();
    ASSERT_EQ(xmp_load_module_from_memory(ctx, const_cast<char*>(mod.data()), static_cast<long>(mod.size())), 0);
    xmp_module_info info;
    xmp_get_module_info(ctx, &info);
    const xmp_module& xm = *info.mod;

    ASSERT_EQ(openmpt_module_get_num_orders(om), xm.len);
    for (int i = 0; i < xm.len; ++i) EXPECT_EQ(openmpt_module_get_order_pattern(om, i), xm.xxo[i]);
    ASSERT_EQ(openmpt_module_get_num_channels(om), xm.chn);
    std::map<int, int> note_offsets;  // the two libraries count notes from different places
    int notes = 0;
    for (int p = 0; p < xm.pat; ++p)
      for (int row = 0; row < 64; ++row)
        for (int c = 0; c < xm.chn; ++c) {
          const xmp_event& e = xm.xxt[xm.xxp[p]->index[c]]->event[row];
          const int on = openmpt_module_get_pattern_row_channel_command(om, p, row, c, OPENMPT_MODULE_COMMAND_NOTE);
          const int oi =
              openmpt_module_get_pattern_row_channel_command(om, p, row, c, OPENMPT_MODULE_COMMAND_INSTRUMENT);
          EXPECT_EQ(oi, e.ins) << "pattern " << p << " row " << row << " channel " << c;
          EXPECT_EQ(on != 0, e.note != 0) << "pattern " << p << " row " << row << " channel " << c;
          if (on && e.note) ++note_offsets[on - e.note], ++notes;
        }
    EXPECT_GT(notes, 100);
    EXPECT_EQ(note_offsets.size(), 1u);

    const test::Wav wav = test::ReadWav(base + ".wav");
    const double seconds = wav.data.size() / 4.0 / 44100;
    EXPECT_NEAR(openmpt_module_get_duration_seconds(om), seconds, 0.05);
    std::vector<int16_t> pcm(2 * 44100);
    ASSERT_EQ(openmpt_module_read_interleaved_stereo(om, 44100, 44100, pcm.data()), 44100u);
    EXPECT_GT(*std::max_element(pcm.begin(), pcm.end()), 1000);
    xmp_release_module(ctx);
    xmp_free_context(ctx);
    openmpt_module_destroy(om);
  }
}

// Each song's WAV marks, in a "smpl" loop, the frame that the song goes back to after
// its last frame; libopenmpt, playing the song's MOD on past its end, gets to the same
// place at the same time.
TEST_F(ExportedIssue, SongWavsLoopWhereLibopenmptLoopsTheMods) {
  for (const SongCase& song : kSongs) {
    SCOPED_TRACE(song.file);
    const std::string base = Path("music/song" + std::to_string(song.slot));
    const test::Wav wav = test::ReadWav(base + ".wav");
    const int64_t frames = static_cast<int64_t>(wav.data.size() / 4);
    ASSERT_GE(wav.loop_start, 0) << "no loop";
    EXPECT_EQ(wav.loop_end, frames - 1);
    EXPECT_LT(wav.loop_start, frames - 44100);

    const std::string mod = ReadFile(base + ".mod");
    openmpt_module* om = openmpt_module_create_from_memory2(mod.data(), mod.size(), nullptr, nullptr, nullptr, nullptr,
                                                            nullptr, nullptr, nullptr);
    ASSERT_NE(om, nullptr);
    openmpt_module_set_repeat_count(om, -1);
    // Played 5 ms past the end of the pass: in the row the song went back to.
    std::vector<int16_t> pcm(2 * 4096);
    for (int64_t left = frames + 220; left > 0;) {
      const size_t n = static_cast<size_t>(std::min<int64_t>(left, 4096));
      ASSERT_EQ(openmpt_module_read_interleaved_stereo(om, 44100, n, pcm.data()), n);
      left -= static_cast<int64_t>(n);
    }
    const int order = openmpt_module_get_current_order(om), row = openmpt_module_get_current_row(om);
    const double loop_seconds = openmpt_module_set_position_order_row(om, order, row);
    // Within 20 ms: the two players round the lengths of ticks each their own way over
    // many seconds; a row lasts 50 ms or more.
    EXPECT_NEAR(wav.loop_start / 44100.0, loop_seconds, 0.02) << "loops to order " << order << " row " << row;
    openmpt_module_destroy(om);
  }
}

// The magnitude spectrum of the first 2^21 frames (47.6 s, 0.02 Hz apart) of a mono
// signal, on a scale of cents: one value per cent from 110 Hz up 6 octaves, each the
// strongest line within it, compressed (square root) so that quiet voices count too.
std::vector<double> CentSpectrum(const std::vector<float>& mono) {
  const size_t n = size_t{1} << 21;
  std::vector<std::complex<double>> x(n);
  for (size_t i = 0; i < n && i < mono.size(); ++i) x[i] = mono[i];
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(x[i], x[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> w = std::polar(1.0, -2 * M_PI / static_cast<double>(len));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> wk = 1;
      for (size_t k = 0; k < len / 2; ++k, wk *= w) {
        const std::complex<double> a = x[i + k], b = x[i + k + len / 2] * wk;
        x[i + k] = a + b;
        x[i + k + len / 2] = a - b;
      }
    }
  }
  const int cents = 6 * 1200;
  std::vector<double> out(cents, 0.0);
  const double hz_per_line = 44100.0 / static_cast<double>(n);
  for (size_t line = 1; line < n / 2; ++line) {
    const double c = 1200 * std::log2(static_cast<double>(line) * hz_per_line / 110.0);
    if (c < 0 || c >= cents) continue;
    double& v = out[static_cast<size_t>(c)];
    v = std::max(v, std::sqrt(std::abs(x[line])));
  }
  return out;
}

// The shift in cents (within ±100) at which spectrum `b` lines up best with `a`, and how
// well (the normalised correlation there).
std::pair<int, double> BestShift(const std::vector<double>& a, const std::vector<double>& b) {
  auto centred = [](std::vector<double> v) {
    double mean = 0;
    for (double d : v) mean += d;
    mean /= static_cast<double>(v.size());
    for (double& d : v) d -= mean;
    return v;
  };
  const std::vector<double> ca = centred(a), cb = centred(b);
  int best = 0;
  double best_r = -2;
  for (int shift = -100; shift <= 100; ++shift) {
    double ab = 0, aa = 0, bb = 0;
    for (int i = 100; i + 100 < static_cast<int>(ca.size()); ++i) {
      ab += ca[i] * cb[i + shift];
      aa += ca[i] * ca[i];
      bb += cb[i + shift] * cb[i + shift];
    }
    const double r = ab / std::sqrt(aa * bb);
    if (r > best_r) best_r = r, best = shift;
  }
  return {best, best_r};
}

// Sound against sound: each song's MOD, rendered by libxmp and by libopenmpt, has the
// spectrum of our own rendering (the exported WAV) at the same pitch over all of the
// song's notes together, within 8 cents: each sample's finetune is the nearest eighth
// of a semitone (6.25 cents at most) and the MOD's periods are whole numbers. A sample
// a finetune step (12.5 cents), a semitone or an octave off moves or smears its lines.
// The players' mixing differs (interpolation, filters, stereo), the lines' strengths a
// little with it.
TEST_F(ExportedIssue, ModsSoundAtOurPitchInLibxmpAndLibopenmpt) {
  for (const SongCase& song : kSongs) {
    SCOPED_TRACE(song.file);
    const std::string base = Path("music/song" + std::to_string(song.slot));
    const std::vector<int16_t> ours16 = test::ReadWav(base + ".wav").Samples16();
    std::vector<float> ours(ours16.size() / 2);
    for (size_t i = 0; i < ours.size(); ++i) ours[i] = (ours16[2 * i] + ours16[2 * i + 1]) / 65536.0f;
    ASSERT_GT(ours.size(), size_t{1} << 21);
    const std::vector<double> spectrum = CentSpectrum(ours);
    const std::string mod = ReadFile(base + ".mod");

    std::vector<float> openmpt(ours.size());
    openmpt_module* om = openmpt_module_create_from_memory2(mod.data(), mod.size(), nullptr, nullptr, nullptr, nullptr,
                                                            nullptr, nullptr, nullptr);
    ASSERT_NE(om, nullptr);
    size_t got = 0;
    while (got < openmpt.size()) {
      const size_t n =
          openmpt_module_read_float_mono(om, 44100, std::min<size_t>(4096, openmpt.size() - got), openmpt.data() + got);
      if (n == 0) break;
      got += n;
    }
    openmpt_module_destroy(om);

    std::vector<float> libxmp;
    xmp_context ctx = xmp_create_context();
    ASSERT_EQ(xmp_load_module_from_memory(ctx, const_cast<char*>(mod.data()), static_cast<long>(mod.size())), 0);
    xmp_start_player(ctx, 44100, XMP_FORMAT_MONO);
    std::vector<int16_t> buffer(4096);
    while (libxmp.size() < ours.size() && xmp_play_buffer(ctx, buffer.data(), 8192, 1) == 0)
      for (int16_t v : buffer) libxmp.push_back(v / 32768.0f);
    xmp_end_player(ctx);
    xmp_release_module(ctx);
    xmp_free_context(ctx);

    for (const auto& [player, pcm] : {std::pair{"libopenmpt", &openmpt}, std::pair{"libxmp", &libxmp}}) {
      SCOPED_TRACE(player);
      ASSERT_GT(pcm->size(), size_t{1} << 21);
      const auto [cents, r] = BestShift(spectrum, CentSpectrum(*pcm));
      RecordProperty(std::string(player) + "_cents_" + std::to_string(song.slot), cents);
      EXPECT_LE(std::abs(cents), 8) << "correlation " << r;
      EXPECT_GT(r, 0.7) << "at " << cents << " cents";
    }
  }
}

// qv-02 with its audio written to a file plays the start song from start-up, then song 1
// and song 3 from the sound options. Each song's export is the very frames qv-02 sends
// out for it, frame for frame over the whole pass: both start the kit on the Ultrasound
// and play the module from its first tick. The start-up sample is taken out of the issue
// for this run, as it would otherwise sound over the start of the first song.
TEST_F(ExportedIssue, SongWavsAreTheFramesQv02PlaysThemWith) {
  std::map<int, std::vector<int16_t>> songs;
  std::map<int, int> ms;
  for (const SongCase& song : kSongs) {
    const test::Wav w = test::ReadWav(Path("music/song" + std::to_string(song.slot) + ".wav"));
    ASSERT_EQ(w.rate, 44100);
    ASSERT_EQ(w.channels, 2);
    ASSERT_EQ(w.bits, 16);
    songs[song.slot] = w.Samples16();
    ms[song.slot] = static_cast<int>(songs[song.slot].size() / 2 / 44.1) + 1000;
  }
  const std::string dir = test::CopyOfFolder(QV_ISSUE_DIR, "qv-export-audio");
  fs::remove(dir + "/qv-02.006");
  test::WriteUltrasoundConfig(dir);
  const std::string to_sound_options = "Down Down Down Down Down Down Down Enter wait:300 ";
  const std::string keys = "wait:" + std::to_string(ms[2]) + " Enter wait:300 " + to_sound_options +
                           "Enter wait:" + std::to_string(ms[1]) + " " + to_sound_options +
                           "Down Down Enter wait:" + std::to_string(ms[3]) + " Esc";
  ASSERT_EQ(test::RunMagazine(dir, keys, "wav:cap/all.wav"), 0);
  const test::Wav all = test::ReadWav(dir + "/cap/all.wav");
  ASSERT_EQ(all.rate, 44100);
  const std::vector<int16_t> captured = all.Samples16();
  size_t from = 0;
  for (int slot : {2, 1, 3}) {
    SCOPED_TRACE(slot);
    const std::vector<int16_t>& song = songs[slot];
    const ptrdiff_t start = test::FindStart(captured, song, from);
    ASSERT_GE(start, 0) << "song " << slot << " is not in the capture";
    if (slot == 2) {
      EXPECT_EQ(start, 0) << "the start song begins with the capture";
    }
    ASSERT_LE(start + song.size(), captured.size());
    const auto mismatch = std::mismatch(song.begin(), song.end(), captured.begin() + start);
    EXPECT_EQ(mismatch.first, song.end()) << "differs from frame " << (mismatch.first - song.begin()) / 2;
    from = static_cast<size_t>(start) + song.size();
  }
  fs::remove_all(dir);
}

TEST_F(ExportedIssue, StartupSampleReadsBackAsTheIssuesOwn) {
  IssuePc original, exported(out_ + "/music");
  for (IssuePc* t : {&original, &exported}) ASSERT_EQ(t->pc.kit->KitInit(SoundConfig{4, 0, 0x220, 7, 1, 22050}), 0);
  uint16_t e1 = 0, e2 = 0;
  SampleHeader* a = LoadSample(original.pc, "qv-02.006", 0, e1);
  SampleHeader* b = LoadSample(exported.pc, "startup.wav", 0, e2);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr) << "code " << e2;
  EXPECT_EQ(a->rate(), b->rate());
  ASSERT_EQ(a->length(), b->length());
  EXPECT_EQ(std::memcmp(a->data, b->data, a->length()), 0);
  FreeSample(original.pc, a);
  FreeSample(exported.pc, b);
}

// Every file the page names is there, and the page names every section, both pictures,
// the songs and the sample.
TEST_F(ExportedIssue, IndexLinksEveryPartOfTheIssue) {
  const std::string html = ReadFile(Path("index.html"));
  std::set<std::string> linked;
  const std::regex ref("(src|href)=\"([^\"#][^\"]*)\"");
  for (std::sregex_iterator it(html.begin(), html.end(), ref), end; it != end; ++it) linked.insert((*it)[2]);
  for (const std::string& f : linked) EXPECT_TRUE(fs::exists(Path(f))) << f;
  for (const MenuEntry* item : Sections())
    for (const char* ext : {".png", ".ans", ".txt"})
      EXPECT_TRUE(linked.count(std::string(item->section) + ext)) << item->section << ext;
  for (const char* f :
       {"backdrops/main.png", "backdrops/main.ans", "backdrops/area.png", "backdrops/area.ans", "pictures/intro.png",
        "pictures/hidden.png", "music/song1.wav", "music/song2.wav", "music/song3.wav", "music/song1.mod",
        "music/song2.mod", "music/song3.mod", "music/startup.wav"})
    EXPECT_TRUE(linked.count(f)) << f;
  EXPECT_EQ(std::count(linked.begin(), linked.end(), "music/startup.wav"), 1);
  size_t audio = 0;
  for (size_t at = html.find("<audio"); at != std::string::npos; at = html.find("<audio", at + 1)) ++audio;
  EXPECT_EQ(audio, 4u);
  // The menu tree: every item text of the main menu, each section's title.
  for (const MenuEntry& item : kMainMenuScreen.items)
    EXPECT_NE(html.find(std::string(item.text.substr(item.text.find_first_not_of(' ')))), std::string::npos);
}

}  // namespace
}  // namespace qv
