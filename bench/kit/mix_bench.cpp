// 60 seconds of a 4-channel and a 16-channel song: our kit on the Ultrasound (44100 Hz,
// 16-bit stereo, linear interpolation), libxmp and libopenmpt (both linear, 44100 Hz)
// on the same song as a MOD file. At the end the run prints each player's time against
// ours.
#include <benchmark/benchmark.h>
#include <libopenmpt/libopenmpt.h>
#include <xmp.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "kit/audio_out.h"
#include "kit/kit.h"
#include "song_builder.h"

namespace {

using qv::kit_test::Cell;
using qv::kit_test::SongSpec;

// Times the same generated song in three players and prints how they compare. BusySong makes the
// song; BM_Kit plays a module built straight from the SongSpec, while BM_Libxmp and BM_Libopenmpt
// load the MOD bytes that BuildMod makes from it. An iteration that does not render kFrames is
// marked as an error and gets no ratio. RatioReporter collects the "min" aggregates under keys
// such as BM_Kit/4 and divides them in Finalize, so function names, channel arguments and the
// statistic's name must match its strings.
constexpr int kSeconds = 60;
constexpr int kRate = 44100;
constexpr size_t kFrames = size_t{kSeconds} * kRate;

// A busy song: every channel plays a note every other row, with slides, vibrato,
// arpeggio and volume slides, over four patterns.
SongSpec BusySong(int channels) {
  SongSpec s;
  s.channels = channels;
  s.samples.push_back({qv::kit_test::SquareWave(8000, 64), true, 0, 8000, 64, 8363});
  s.samples.push_back({qv::kit_test::SineWave(12000, 48), true, 2000, 12000, 64, 8363});
  s.samples.push_back({qv::kit_test::SineWave(6000, 20), false, 0, 0, 56, 8363});
  s.orders = {0, 1, 2, 3};
  static const int kNotes[8] = {37, 40, 44, 49, 52, 56, 61, 64};
  static const int kFx[6][2] = {{-1, 0}, {4, 0x46}, {0, 0x37}, {10, 0x02}, {1, 1}, {2, 1}};
  // The fixed seed gives the same cells on each call with the same channel count, so the three
  // benchmarks play identical music though each builds the song itself.
  uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245 + 12345;
    // Takes bits 16 to 30, giving 0 to 32767: the low bits of such a generator repeat after short
    // cycles, and the % 8 below would show it.
    return (seed >> 16) & 0x7FFF;
  };
  for (int p = 0; p < 4; ++p) {
    s.AddPattern();
    for (int r = 0; r < 64; ++r)
      for (int c = 0; c < channels; ++c) {
        Cell& cell = s.At(p, r, c);
        if ((r + c) % 2 == 0) {
          cell.note = kNotes[next() % 8];
          cell.sample = 1 + static_cast<int>(next() % 3);
        }
        // Drawn for cells without a note too, so effects also run between notes. All draws share
        // one generator: adding or moving a next() call changes the rest of the song.
        const auto& fx = kFx[next() % 6];
        cell.cmd = fx[0];
        cell.param = fx[1];
      }
  }
  for (int c = 0; c < 16; ++c) s.pan[c] = static_cast<uint8_t>((c % 4 == 0 || c % 4 == 3) ? 32 : 96);
  return s;
}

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

void BM_Kit(benchmark::State& state) {
  const SongSpec spec = BusySong(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // Built inside the loop, so making the module, starting the kit and handing over the samples
    // are part of the measured time, as loading is for the two libraries.
    qv::kit_test::BuiltModule m(spec);
    CountingOut out;
    int64_t now = 0;
    qv::KitEnvironment env;
    // The kit reads this variable as its clock, so 60 seconds pass as fast as the polls can run.
    // now and out are declared before kit and so outlive it.
    env.now_ns = [&] { return now; };
    env.audio = &out;
    env.cards = {{qv::SoundCardSpec::Family::Ultrasound, 0x240, 5, 3}};
    qv::Kit kit(env);
    qv::SoundConfig cfg;
    cfg.CardKind = 5;
    cfg.Port = 0x240;
    cfg.Irq = 5;
    cfg.Dma = 3;
    cfg.Rate = kRate;
    kit.KitInit(cfg);
    for (size_t i = 0; i < m.sample_count(); ++i) kit.KitAllocSample(m.sample(i));
    kit.KitSetupVoices(static_cast<uint16_t>(spec.channels), spec.channels > 4 ? 32 : 64);
    kit.KitPlayMusic(&m.module);
    const int64_t end = int64_t{kSeconds} * 1'000'000'000;
    while (now < end) {
      // A step is 14,285,714 ns, so 4200 steps reach 59,999,998,800 and the clamped 4201st lands
      // on the end. Without std::min the clock would overrun by almost a step, about 630 frames,
      // and the count check below would fail.
      now = std::min(end, now + 1'000'000'000 / 70);
      kit.KitPoll();
    }
    benchmark::DoNotOptimize(out.sum);
    if (out.frames != kFrames) state.SkipWithError("wrong frame count");
  }
}

void BM_Libxmp(benchmark::State& state) {
  const std::vector<uint8_t> mod = qv::kit_test::BuildMod(BusySong(static_cast<int>(state.range(0))));
  std::vector<int16_t> buf(2 * 4096);
  for (auto _ : state) {
    xmp_context ctx = xmp_create_context();
    if (xmp_load_module_from_memory(ctx, const_cast<uint8_t*>(mod.data()), static_cast<long>(mod.size())) != 0) {
      state.SkipWithError("libxmp cannot load the song");
      xmp_free_context(ctx);
      break;
    }
    xmp_start_player(ctx, kRate, 0);
    // libxmp takes this setting only once the player has started.
    xmp_set_player(ctx, XMP_PLAYER_INTERP, XMP_INTERP_LINEAR);
    size_t frames = 0;
    while (frames < kFrames) {
      const size_t n = std::min(kFrames - frames, buf.size() / 2);
      // The size is in bytes, four to a stereo frame; the 0 turns off the loop check, so the song
      // repeats until the frames are done.
      if (xmp_play_buffer(ctx, buf.data(), static_cast<int>(n * 4), 0) != 0) break;
      frames += n;
      benchmark::DoNotOptimize(buf.data());
    }
    if (frames != kFrames) state.SkipWithError("libxmp stopped early");
    xmp_end_player(ctx);
    xmp_release_module(ctx);
    xmp_free_context(ctx);
  }
}

void BM_Libopenmpt(benchmark::State& state) {
  const std::vector<uint8_t> mod = qv::kit_test::BuildMod(BusySong(static_cast<int>(state.range(0))));
  std::vector<int16_t> buf(2 * 4096);
  for (auto _ : state) {
    openmpt_module* m = openmpt_module_create_from_memory2(mod.data(), mod.size(), nullptr, nullptr, nullptr, nullptr,
                                                           nullptr, nullptr, nullptr);
    if (m == nullptr) {
      state.SkipWithError("libopenmpt cannot load the song");
      break;
    }
    openmpt_module_set_render_param(m, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, 2);  // linear
    // Repeats without end; by default the song would play once and a read at its end would return
    // 0.
    openmpt_module_set_repeat_count(m, -1);
    size_t frames = 0;
    while (frames < kFrames) {
      const size_t n =
          openmpt_module_read_interleaved_stereo(m, kRate, std::min(kFrames - frames, buf.size() / 2), buf.data());
      if (n == 0) break;
      frames += n;
      benchmark::DoNotOptimize(buf.data());
    }
    if (frames != kFrames) state.SkipWithError("libopenmpt stopped early");
    openmpt_module_destroy(m);
  }
}

// Each benchmark runs several times; the ratios use each one's fastest repetition, which
// is the one least disturbed by whatever else the machine was doing.
double Fastest(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()); }
constexpr int kRepetitions = 5;

BENCHMARK(BM_Kit)
    ->Arg(4)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(kRepetitions)
    ->ComputeStatistics("min", Fastest);
BENCHMARK(BM_Libxmp)
    ->Arg(4)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(kRepetitions)
    ->ComputeStatistics("min", Fastest);
BENCHMARK(BM_Libopenmpt)
    ->Arg(4)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(kRepetitions)
    ->ComputeStatistics("min", Fastest);

// Prints, after the usual table, how long the other players take per song against us
// (fastest repetitions).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // The key leaves out the suffixes benchmark_name() adds for repetitions and statistic, giving
    // BM_Kit/4. Runs with errors are dropped, so Finalize finds no entry for them.
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "min" && !r.error_occurred)
        times_[r.run_name.function_name + "/" + r.run_name.args] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const char* ch : {"4", "16"}) {
      const std::string ours = std::string("BM_Kit/") + ch;
      // A benchmark filtered out on the command line has no entry, and operator[] would insert a
      // zero, so count() is asked first. With the kit at 20 ms the line says 3000x real time
      // (60,000 / 20), and a library at 50 ms gets 2.50x.
      if (!times_.count(ours)) continue;
      std::printf("%s channels, %d s at %d Hz: kit %.1f ms (%.0fx real time)", ch, kSeconds, kRate, times_[ours],
                  kSeconds * 1000.0 / times_[ours]);
      for (const char* other : {"Libxmp", "Libopenmpt"}) {
        const std::string name = std::string("BM_") + other + "/" + ch;
        if (times_.count(name)) std::printf(", %s %.2fx our time", other, times_[name] / times_[ours]);
      }
      std::printf("\n");
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  // The repetitions of all benchmarks run interleaved, so that a slow spell of the machine
  // does not fall on one player only (a later --benchmark_enable_random_interleaving wins).
  std::vector<char*> args(argv, argv + argc);
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave);
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
