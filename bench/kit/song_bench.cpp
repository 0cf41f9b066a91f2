// The mixer's CPU for 60 seconds of imported songs: the kit (the song through the tracker
// importer, on the Sound Blaster 16 at 44.1 kHz, which interpolates) beside libxmp and
// libopenmpt playing the original file, both at 44.1 kHz with their own defaults.
//
//   song_bench [google benchmark flags] [--songs SONG...]
//
// Without --songs, XM songs built in code stand in, with 4, 8, 16 and 32 channels (each
// channel a note every other row, with slides, vibrato and volume slides): the kit mixes
// at most 16 channels, the others drop. With --songs (the S3M and XM songs of Debian's game
// packages, say), each file is measured; its name and channel count name the benchmark.
#include <benchmark/benchmark.h>
#include <libopenmpt/libopenmpt.h>
#include <xmp.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dsmf_writer.h"
#include "file_io.h"
#include "kit/audio_out.h"
#include "kit/kit.h"
#include "song_builder.h"
#include "tracker_import.h"
#include "tracker_modules.h"

namespace {

// Times 60 seconds of playback of each song in the kit, libxmp and libopenmpt. main gathers Song
// values, from the files after --songs or from BusyXm, and registers three benchmarks per song.
// BM_Kit imports the song and writes it as DSMF once, then in each iteration sets up a new kit
// with the timer paused and times the polling against a simulated clock. The libraries get the
// original bytes and load them again in every iteration, inside the timed part.
constexpr int kSeconds = 60;
constexpr int kRate = 44100;
constexpr size_t kFrames = size_t{kSeconds} * kRate;

// Keeps no sound, so storing it adds nothing to the time. frames feeds the length check, and sum,
// one sample from each block, gives DoNotOptimize a result that depends on the mix.
class CountingOut final : public qv::AudioOut {
 public:
  void Open(int) override {}
  void Write(const int16_t* f, size_t n) override {
    frames += n;
    sum += f[0];
  }
  void Close() override {}
  size_t frames = 0;
  int64_t sum = 0;
};

// A busy XM of `channels` channels: notes every other row, with effects.
std::vector<uint8_t> BusyXm(int channels) {
  using qv::tracker_test::SourceSong;
  SourceSong s;
  s.channels = channels;
  s.orders = {0, 1, 2, 3};
  static const int kNotes[8] = {37, 40, 44, 49, 52, 56, 61, 64};
  static const int kFx[6][2] = {{-1, 0}, {4, 0x46}, {0, 0x37}, {10, 0x02}, {1, 1}, {2, 1}};
  // A fixed seed, so that runs can be compared. The draws go across one row before the next, so
  // the 8-channel song is not the 4-channel one with four channels added.
  uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245 + 12345;
    return (seed >> 16) & 0x7FFF;
  };
  for (int p = 0; p < 4; ++p)
    for (int r = 0; r < 64; ++r)
      for (int c = 0; c < channels; ++c) {
        auto& cell = s.At(p, r, c);
        // Notes form a checkerboard: channels 0, 2, ... on even rows and 1, 3, ... on odd ones, so
        // half the channels start a note on each row.
        if ((r + c) % 2 == 0) {
          cell.note = kNotes[next() % 8];
          cell.ins = 1;
        }
        const auto& f = kFx[next() % 6];
        cell.cmd = f[0];
        cell.param = f[1];
      }
  return qv::tracker_test::BuildXm(s, {true, false, false, false});
}

struct Song {
  std::string name;
  std::vector<uint8_t> bytes;
};

void BM_Kit(benchmark::State& state, const Song& song) {
  qv::music::TrackerImport imported = qv::music::ImportTracker(song.bytes, song.name);
  std::vector<uint8_t> dsmf;
  // BuildDsmf returns its error text, empty on success; it is not called when the import failed.
  if (!imported.ok() || !qv::music::BuildDsmf(imported.song, {}, &dsmf).empty()) {
    state.SkipWithError("the song does not import");
    return;
  }
  for (auto _ : state) {
    // Parsing, starting the kit, handing over samples and starting the song stay out of the time;
    // the destructors at the end of the iteration fall inside it.
    state.PauseTiming();
    qv::kit_test::LoadedDsmf m;
    qv::kit_test::ParseDsmf(dsmf, &m);
    CountingOut out;
    int64_t now = 0;
    qv::KitEnvironment env;
    env.now_ns = [&] { return now; };
    env.audio = &out;
    qv::Kit kit(env);
    qv::SoundConfig cfg;
    cfg.CardKind = 4;
    cfg.Port = 0x220;
    cfg.Irq = 7;
    cfg.Dma = 1;
    cfg.Rate = kRate;
    kit.KitInit(cfg);
    for (qv::SampleHeader* s : m.module.samples)
      if (s != nullptr && s->length() > 0) kit.KitAllocSample(s);
    kit.KitSetupVoices(m.module.header.channel_count(), m.module.header.master_volume());
    kit.KitPlayMusic(&m.module);
    state.ResumeTiming();
    const int64_t end = int64_t{kSeconds} * 1'000'000'000;
    while (now < end) {
      // Each step covers 1/70 second, 630 frames at 44,100 Hz; the clamp ends the last one at
      // exactly 60 seconds, which the frame count check relies on.
      now = std::min(end, now + 1'000'000'000 / 70);
      kit.KitPoll();
    }
    benchmark::DoNotOptimize(out.sum);
    if (out.frames != kFrames) state.SkipWithError("wrong frame count");
  }
  state.counters["channels"] = imported.song.channels;
}

void BM_Libxmp(benchmark::State& state, const Song& song) {
  std::vector<int16_t> buf(2 * 4096);
  for (auto _ : state) {
    xmp_context ctx = xmp_create_context();
    if (xmp_load_module_from_memory(ctx, const_cast<uint8_t*>(song.bytes.data()),
                                    static_cast<long>(song.bytes.size())) != 0) {
      state.SkipWithError("libxmp cannot load the song");
      xmp_free_context(ctx);
      break;
    }
    xmp_start_player(ctx, kRate, 0);
    size_t frames = 0;
    while (frames < kFrames) {
      // 2,646,000 frames are 645 blocks of 4096 and a last one of 4080.
      const size_t n = std::min(kFrames - frames, buf.size() / 2);
      xmp_play_buffer(ctx, buf.data(), static_cast<int>(n * 4), 0);
      frames += n;
      benchmark::DoNotOptimize(buf.data());
    }
    xmp_end_player(ctx);
    xmp_release_module(ctx);
    xmp_free_context(ctx);
  }
}

void BM_Libopenmpt(benchmark::State& state, const Song& song) {
  std::vector<int16_t> buf(2 * 4096);
  for (auto _ : state) {
    openmpt_module* m = openmpt_module_create_from_memory2(song.bytes.data(), song.bytes.size(), nullptr, nullptr,
                                                           nullptr, nullptr, nullptr, nullptr, nullptr);
    if (m == nullptr) {
      state.SkipWithError("libopenmpt cannot load the song");
      break;
    }
    // Songs shorter than a minute start over instead of ending.
    openmpt_module_set_repeat_count(m, -1);
    size_t frames = 0;
    while (frames < kFrames) {
      const size_t n = std::min(kFrames - frames, buf.size() / 2);
      openmpt_module_read_interleaved_stereo(m, kRate, n, buf.data());
      frames += n;
      benchmark::DoNotOptimize(buf.data());
    }
    openmpt_module_destroy(m);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<Song> songs;
  std::vector<char*> args;
  bool files = false;
  for (int i = 0; i < argc; ++i) {
    // From here on every argument is taken as a path, so benchmark flags have to come before
    // --songs. A repeated --songs is skipped.
    if (std::strcmp(argv[i], "--songs") == 0) {
      files = true;
      continue;
    }
    if (!files) {
      args.push_back(argv[i]);
      continue;
    }
    Song s;
    std::string why;
    if (!qv::music::ReadFile(argv[i], &s.bytes, &why)) {
      std::fprintf(stderr, "song_bench: %s: cannot read: %s\n", argv[i], why.c_str());
      return 1;
    }
    const std::string path = argv[i];
    // Without a slash find_last_of returns npos, and npos + 1 is 0, so the whole name stays;
    // music/a.xm becomes a.xm.
    s.name = path.substr(path.find_last_of('/') + 1);
    songs.push_back(std::move(s));
  }
  if (!files)
    for (int channels : {4, 8, 16, 32})
      songs.push_back({"busy_xm_" + std::to_string(channels) + "ch", BusyXm(channels)});
  for (const Song& s : songs) {
    // The benchmark keeps its own copy of s. UseRealTime makes wall time decide the number of
    // iterations.
    benchmark::RegisterBenchmark(("Kit/" + s.name).c_str(), BM_Kit, s)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark(("Libxmp/" + s.name).c_str(), BM_Libxmp, s)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("Libopenmpt/" + s.name).c_str(), BM_Libopenmpt, s)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
