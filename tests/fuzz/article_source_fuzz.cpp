// Any text as an article source for mkarticles and qv-build, whose line count is counted.
// The input's first byte picks the section's name; the rest after the first line is the
// source. Either problems are reported, each on a line of the source, or the section fits
// the reader (its counted rows within 204, or a problem that says so), every line within
// the reader's 79 columns and on one line, and the article file built from it starts with
// its marker line. Built as a libFuzzer target with
// clang, else with the shared driver (fuzz_driver.cpp).
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "article_source.h"

using namespace qv::articles;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char* const kNames[] = {"nfo", "foreword", "history", "0406", "story"};
  std::string_view in(reinterpret_cast<const char*>(data), size);
  size_t nl = in.find('\n');
  const std::string name = kNames[size ? data[0] % std::size(kNames) : 0];
  std::string_view source = nl == std::string_view::npos ? std::string_view() : in.substr(nl + 1);
  std::vector<Problem> problems;
  std::optional<Section> section = ParseCountedSource(source, name, problems);
  if (section.has_value() == !problems.empty()) __builtin_trap();
  if (!section) {
    for (const Problem& p : problems)
      if (p.line < 0 || p.message.empty()) __builtin_trap();
    return 0;
  }
  const int rows = FitLastRow(*section);
  if (rows < 0 || rows > static_cast<int>(section->lines.size()) + 1) __builtin_trap();
  if (RowsProblem(*section, rows).empty() != (rows <= kReaderRows)) __builtin_trap();
  for (const std::string& line : section->lines) {
    if (VisibleWidth(line) > 79) __builtin_trap();
    for (char c : line)
      if (c == '\r' || c == '\n') __builtin_trap();
  }
  const std::string file = BuildArticleFile({*section});
  if (file.rfind(std::string(1, kMarkerByte) + name + kMarkerByte + "\r\n", 0) != 0) __builtin_trap();
  return 0;
}
