// Any text as an article source for mkarticles. The input's first line names the section
// (a name the menus do not show picks one by its first byte); the rest is the source.
// Either problems are reported, each on a line of the source, or the section has exactly
// the menus' line count, every line within the reader's 79 columns and on one line, and
// the article file built from it starts with its marker line. Built as a libFuzzer target with
// clang, else with the shared driver (fuzz_driver.cpp).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "article_source.h"

using namespace qv::articles;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<std::string> names = MenuSectionNames();
  std::string_view in(reinterpret_cast<const char*>(data), size);
  size_t nl = in.find('\n');
  std::string name(in.substr(0, nl == std::string_view::npos ? in.size() : nl));
  std::string_view source = nl == std::string_view::npos ? std::string_view() : in.substr(nl + 1);
  if (!MenuLineCount(name)) name = names[size ? data[0] % names.size() : 0];
  const int count = *MenuLineCount(name);
  std::vector<Problem> problems;
  std::optional<Section> section = ParseSource(source, name, count, problems);
  if (section.has_value() == !problems.empty()) __builtin_trap();
  if (!section) {
    for (const Problem& p : problems)
      if (p.line < 0 || p.message.empty()) __builtin_trap();
    return 0;
  }
  if (static_cast<int>(section->lines.size()) != count) __builtin_trap();
  for (const std::string& line : section->lines) {
    if (VisibleWidth(line) > 79) __builtin_trap();
    for (char c : line)
      if (c == '\r' || c == '\n') __builtin_trap();
  }
  const std::string file = BuildArticleFile({*section});
  if (file.rfind(std::string(1, kMarkerByte) + name + kMarkerByte + "\r\n", 0) != 0) __builtin_trap();
  return 0;
}
