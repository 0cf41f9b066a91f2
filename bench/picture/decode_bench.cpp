// The LZW decoder beside giflib on the same streams: DecodeImage straight into the
// graphics window (with its block reads from the data file) against DGifSlurp from
// memory. The ratio of the two times is printed at the end as "ours / giflib".
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>

#include "../../tests/picture/gif_fixtures.h"
#include "host/headless_host.h"
#include "picture/lzw_decoder.h"
#include "picture/picture_stream.h"
#include "platform/pc.h"

namespace {

using qv::test::Bytes;

Bytes IssuePicture(const char* name) {
  std::ifstream in(std::string(QV_PICTURES_DIR) + "/" + name, std::ios::binary);
  std::string s((std::istreambuf_iterator<char>(in)), {});
  return Bytes(s.begin(), s.end());
}

const std::map<std::string, Bytes>& Streams() {
  static const std::map<std::string, Bytes> streams = [] {
    std::map<std::string, Bytes> m;
    m["noise"] = qv::test::EncodeWithGiflib(qv::test::Noise(8, 1));
    m["gradient"] = qv::test::EncodeWithGiflib(qv::test::Gradient());
    m["flat"] = qv::test::EncodeWithGiflib(qv::test::Flat(3));
    for (const char* name : {"intro", "hidden"}) {
      Bytes b = IssuePicture((std::string(name) + ".gif").c_str());
      if (!b.empty()) m[name] = b;
    }
    return m;
  }();
  return streams;
}

std::map<std::string, double>& Timings() {
  static std::map<std::string, double> t;
  return t;
}

void Ours(benchmark::State& state, std::string name) {
  const Bytes& stream = Streams().at(name);
  char tmpl[] = "/tmp/qv-decode-bench-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  {
    std::ofstream o(dir + "/PICTURE.DAT", std::ios::binary);
    o.write(reinterpret_cast<const char*>(stream.data()), std::streamsize(stream.size()));
  }
  qv::Settings settings;
  qv::HeadlessHost host(settings);
  qv::Pc pc(host, settings);
  pc.dos.set_directory(dir);
  qv::PictureStream s(pc);
  pc.dos.Open("PICTURE.DAT", qv::OpenMode::kRead, s.PictureFile);
  qv::HeapBuffer block(pc, qv::kBlockBytes);
  s.BlockBuffer = block.data();
  const uint16_t min_code_size_at = uint16_t(qv::test::ImageSeparatorAt(stream) + 10);
  for (auto _ : state) {
    s.PictureFile->Seek(0, qv::SeekFrom::kStart);
    s.SubBlockLeft = 0;
    s.ReadBlock();
    s.ReadPos = min_code_size_at;
    qv::DecodeImage(s);
    benchmark::DoNotOptimize(pc.machine.graphics.data());
  }
  s.PictureFile->Close();
  std::remove((dir + "/PICTURE.DAT").c_str());
  std::remove(dir.c_str());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.size()));
}

void Giflib(benchmark::State& state, std::string name) {
  const Bytes& stream = Streams().at(name);
  for (auto _ : state) {
    qv::test::GifReader r{&stream};
    int err = 0;
    GifFileType* gif = DGifOpen(&r, qv::test::GifReadBytes, &err);
    DGifSlurp(gif);
    benchmark::DoNotOptimize(gif->SavedImages[0].RasterBits);
    DGifCloseFile(gif, &err);
  }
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
        std::printf("%-10s ours / giflib = %.2f\n", name.c_str(), ours->second / theirs->second);
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  for (const auto& [name, stream] : Streams()) {
    benchmark::RegisterBenchmark(("Ours/" + name).c_str(), Ours, name);
    benchmark::RegisterBenchmark(("Giflib/" + name).c_str(), Giflib, name);
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
