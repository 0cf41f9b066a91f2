// The LZW decoder beside giflib on the same streams: DecodeImage straight into the
// graphics window (with its block reads from the data file) against DGifSlurp from
// memory. The streams: the two pictures, three made-up images, and real
// photographs (made by the build from Debian's mate-backgrounds, see CMakeLists.txt).
//
// Google Benchmark times each side on its own; the ratio of the two times is printed at
// the end as "ours / giflib". Then the two sides run in alternating pairs on each stream
// (--pairs=N, 300 by default; which side goes first alternates too), and the median of
// the pairs' ratios is printed per stream and over all photographs. Before any timing,
// every stream's window is checked against giflib's pixels.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../../tests/picture/gif_fixtures.h"
#include "host/headless_host.h"
#include "picture/lzw_decoder.h"
#include "picture/picture_stream.h"
#include "platform/pc.h"

namespace {

using qv::test::Bytes;

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "picture_bench: cannot read %s\n", path.c_str());
    std::exit(2);
  }
  std::string s((std::istreambuf_iterator<char>(in)), {});
  return Bytes(s.begin(), s.end());
}

// A GIF file as a picture stream: the extension blocks that an editor writes between the
// colour table and the image (a graphic control block) left out.
Bytes AsPictureStream(const Bytes& gif) {
  size_t p = qv::test::ImageSeparatorAt(gif);
  Bytes out(gif.begin(), gif.begin() + long(p));
  while (p + 1 < gif.size() && gif[p] == 0x21) {
    p += 2;
    while (p < gif.size() && gif[p] != 0) p += 1 + gif[p];
    ++p;
  }
  out.insert(out.end(), gif.begin() + long(p), gif.end());
  return out;
}

struct Stream {
  Bytes bytes;
  bool photo = false;
};

const std::map<std::string, Stream>& Streams() {
  static const std::map<std::string, Stream> streams = [] {
    std::map<std::string, Stream> m;
    m["noise"] = {qv::test::EncodeWithGiflib(qv::test::Noise(8, 1))};
    m["gradient"] = {qv::test::EncodeWithGiflib(qv::test::Gradient())};
    m["flat"] = {qv::test::EncodeWithGiflib(qv::test::Flat(3))};
    for (const char* name : {"intro", "hidden"})
      m[name] = {ReadFile(std::string(QV_PICTURES_DIR) + "/" + name + ".gif")};
    for (const auto& entry : std::filesystem::directory_iterator(QV_PHOTOS_DIR))
      if (entry.path().extension() == ".gif")
        m["photo/" + entry.path().stem().string()] = {AsPictureStream(ReadFile(entry.path().string())), true};
    return m;
  }();
  return streams;
}

// Our side: the stream in a data file, read block by block and decoded into the window.
class Ours {
 public:
  explicit Ours(const Bytes& stream)
      : host_(settings_),
        pc_(host_, settings_.machine),
        s_(pc_),
        block_(pc_, qv::kBlockBytes),
        min_code_size_at_(uint16_t(qv::test::ImageSeparatorAt(stream) + 10)) {
    char tmpl[] = "/tmp/qv-decode-bench-XXXXXX";
    dir_ = mkdtemp(tmpl);
    {
      std::ofstream o(dir_ + "/PICTURE.DAT", std::ios::binary);
      o.write(reinterpret_cast<const char*>(stream.data()), std::streamsize(stream.size()));
    }
    pc_.dos.set_directory(dir_);
    pc_.dos.Open("PICTURE.DAT", qv::OpenMode::kRead, s_.PictureFile);
    s_.BlockBuffer = block_.data();
  }
  ~Ours() {
    s_.PictureFile->Close();
    std::filesystem::remove_all(dir_);
  }
  void Decode() {
    s_.PictureFile->Seek(0, qv::SeekFrom::kStart);
    s_.SubBlockLeft = 0;
    s_.ReadBlock();
    s_.ReadPos = min_code_size_at_;
    qv::DecodeImage(s_);
    benchmark::DoNotOptimize(pc_.machine.graphics.data());
  }
  const uint8_t* window() const { return pc_.machine.graphics.data(); }

 private:
  qv::Settings settings_;
  qv::HeadlessHost host_;
  qv::Pc pc_;
  qv::PictureStream s_;
  qv::HeapBuffer block_;
  uint16_t min_code_size_at_;
  std::string dir_;
};

void GiflibDecode(const Bytes& stream) {
  qv::test::GifReader r{&stream};
  int err = 0;
  GifFileType* gif = DGifOpen(&r, qv::test::GifReadBytes, &err);
  DGifSlurp(gif);
  benchmark::DoNotOptimize(gif->SavedImages[0].RasterBits);
  DGifCloseFile(gif, &err);
}

// Ours must leave in the window exactly what giflib decodes.
void CheckAgainstGiflib(const std::string& name, const Bytes& stream) {
  Ours ours(stream);
  ours.Decode();
  const auto want = qv::test::LaidOut(qv::test::DecodeWithGiflib(stream));
  if (std::memcmp(ours.window(), want.data(), want.size()) != 0) {
    std::fprintf(stderr, "picture_bench: %s: the window differs from giflib's pixels\n", name.c_str());
    std::exit(1);
  }
}

std::map<std::string, double>& Timings() {
  static std::map<std::string, double> t;
  return t;
}

void BenchOurs(benchmark::State& state, const std::string& name) {
  const Bytes& stream = Streams().at(name).bytes;
  Ours ours(stream);
  for (auto _ : state) ours.Decode();
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.size()));
}

void BenchGiflib(benchmark::State& state, const std::string& name) {
  const Bytes& stream = Streams().at(name).bytes;
  for (auto _ : state) GiflibDecode(stream);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.size()));
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) Timings()[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& [name, stream] : Streams()) {
      auto ours = Timings().find("Ours/" + name), theirs = Timings().find("Giflib/" + name);
      if (ours != Timings().end() && theirs != Timings().end())
        std::printf("%-20s ours / giflib = %.2f\n", name.c_str(), ours->second / theirs->second);
    }
  }
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Each pair times one decode of each side, back to back, the first side alternating.
void AlternatingPairs(int pairs) {
  using Clock = std::chrono::steady_clock;
  auto us = [](Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); };
  std::printf("\n%d alternating pairs per stream: median times and the median of the pairs' ratios\n", pairs);
  std::printf("%-20s %10s %10s %14s\n", "stream", "ours us", "giflib us", "ours / giflib");
  std::vector<double> photo_ratios, photo_medians;
  for (const auto& [name, stream] : Streams()) {
    Ours ours(stream.bytes);
    ours.Decode();
    GiflibDecode(stream.bytes);  // both warm
    std::vector<double> t_ours, t_giflib, ratios;
    for (int i = 0; i < pairs; ++i) {
      double a = 0, b = 0;
      for (int side = 0; side < 2; ++side) {
        const bool ours_now = (side == 0) == (i % 2 == 0);
        const auto t0 = Clock::now();
        if (ours_now)
          ours.Decode();
        else
          GiflibDecode(stream.bytes);
        (ours_now ? a : b) = us(Clock::now() - t0);
      }
      t_ours.push_back(a);
      t_giflib.push_back(b);
      ratios.push_back(a / b);
    }
    const double m = Median(ratios);
    std::printf("%-20s %10.1f %10.1f %14.3f\n", name.c_str(), Median(t_ours), Median(t_giflib), m);
    if (stream.photo) {
      photo_ratios.insert(photo_ratios.end(), ratios.begin(), ratios.end());
      photo_medians.push_back(m);
    }
  }
  if (!photo_ratios.empty())
    std::printf("photographs (%zu): median of all pairs %.3f, per photograph %.3f to %.3f\n", photo_medians.size(),
                Median(photo_ratios), *std::min_element(photo_medians.begin(), photo_medians.end()),
                *std::max_element(photo_medians.begin(), photo_medians.end()));
}

}  // namespace

int main(int argc, char** argv) {
  int pairs = 300;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--pairs=", 8) == 0)
      pairs = std::atoi(argv[i] + 8);
    else
      args.push_back(argv[i]);
  }
  int n = int(args.size());
  for (const auto& [name, stream] : Streams()) {
    CheckAgainstGiflib(name, stream.bytes);
    benchmark::RegisterBenchmark(("Ours/" + name).c_str(), BenchOurs, name);
    benchmark::RegisterBenchmark(("Giflib/" + name).c_str(), BenchGiflib, name);
  }
  benchmark::Initialize(&n, args.data());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (pairs > 0) AlternatingPairs(pairs);
  return 0;
}
