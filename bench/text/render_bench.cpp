// Page rendering: the issue's longest section ("0406", 70 rows) written into the text
// buffer, once through the whole path (article file opened, marker found, pieces handed
// to the writer) and once with the section's bytes already in memory (the writer alone).
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/len_string.h"
#include "host/headless_host.h"
#include "platform/pc.h"
#include "text/ansi_writer.h"
#include "text/article_renderer.h"

namespace {

const qv::LenString kLongestMarker(
    "\xFE"
    "0406\xFE");
constexpr int16_t kLongestRows = 70;

struct BenchPc {
  qv::Settings settings;
  qv::HeadlessHost host{settings};
  qv::Pc pc{host, settings.machine};
  qv::AnsiWriter writer{pc};
  BenchPc() { pc.dos.set_directory(QV_ISSUE_DIR); }
};

void BM_RenderLongestSection(benchmark::State& state) {
  BenchPc b;
  for (auto _ : state) {
    qv::RenderSection(b.pc, b.writer, kLongestMarker, kLongestRows);
    benchmark::DoNotOptimize(b.pc.machine.text.data());
  }
  if (b.writer.MaxRow != kLongestRows) state.SkipWithError("the section did not fill its rows");
  state.counters["rows"] = b.writer.MaxRow;
  state.SetLabel("time per page");
}
BENCHMARK(BM_RenderLongestSection)->Unit(benchmark::kMicrosecond);

// The section's text after its marker line, up to the next marker, cut into the pieces
// the rendering hands over (after a blank, after an m, at a line end).
std::vector<qv::LenString> SectionPieces() {
  std::ifstream in(std::string(QV_ISSUE_DIR) + "/qv-02.001", std::ios::binary);
  std::string file((std::istreambuf_iterator<char>(in)), {});
  std::string marker = std::string(kLongestMarker.view()) + "\r\n";
  size_t from = file.find(marker);
  std::vector<qv::LenString> pieces;
  if (from == std::string::npos) return pieces;
  from += marker.size();
  size_t to = file.find("\r\n\xFE", from);
  std::string text = file.substr(from, to == std::string::npos ? std::string::npos : to - from);
  std::string piece;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      pieces.emplace_back(piece);
      pieces.emplace_back("\r\n");
      piece.clear();
      ++i;
      continue;
    }
    piece.push_back(c);
    if (c == ' ' || c == 'm') {
      pieces.emplace_back(piece);
      piece.clear();
    }
  }
  pieces.emplace_back(piece);
  return pieces;
}

void BM_WriterLongestSectionInMemory(benchmark::State& state) {
  BenchPc b;
  const auto pieces = SectionPieces();
  if (pieces.empty()) state.SkipWithError("no section 0406 in the article file");
  size_t bytes = 0;
  for (const auto& p : pieces) bytes += p.size();
  for (auto _ : state) {
    b.writer.SetPosition(1, 1);
    b.writer.MaxRow = 0;
    for (const auto& p : pieces) b.writer.WriteString(p);
    benchmark::DoNotOptimize(b.pc.machine.text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["rows"] = b.writer.MaxRow;
  state.SetLabel("time per page");
}
BENCHMARK(BM_WriterLongestSectionInMemory)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
