// mkarticles: builds the article file "qv-02.001" from one UTF-8 source per section.
//
//   mkarticles -o OUT (DIR | NN-name.txt ...)
//
// Sources are taken in the order given, a folder's *.txt files in name order. Each
// source "NN-name.txt" becomes section "name"; it is checked against the rules in
// article_source.h, and its line count is counted (the count a menu gives the reader,
// which qv-build writes into the description). Any problem is reported as
// file:line: message, and then nothing is written; a section longer than the reader's
// 204 rows is one. qv-build builds a whole issue from its manifest, articles included.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "article_source.h"
#include "files/safe_write.h"
#include "files/tool_input.h"

namespace fs = std::filesystem;
using namespace qv::articles;

namespace {

constexpr const char* kUsage =
    "usage: mkarticles -o OUT (DIR | NN-name.txt ...)\n"
    "Builds an article file from one source per section (NN-name.txt becomes section name)\n"
    "and says each section's line count.\n";

int Usage() {
  std::cerr << kUsage;
  return 2;
}

// A source holds the lines of one section, each of at most 79 columns and its colour
// sequences: a source of many times that is refused before it is read.
constexpr uint64_t kMaxSourceBytes = 1u << 20;

bool ReadFile(const fs::path& path, std::string& out, std::string& why) {
  return qv::files::ReadBounded(path.string(), kMaxSourceBytes, "an article source", &out, &why);
}

}  // namespace

int main(int argc, char** argv) {
  fs::path out_path;
  std::vector<fs::path> inputs;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "-o" && i + 1 < argc) {
      out_path = argv[++i];
    } else if (arg == "--partial") {
      // Every section is a part now: which sections there are is the manifest's matter.
    } else if (arg == "-h" || arg == "--help") {
      std::cout << kUsage;
      return 0;
    } else if (!arg.empty() && arg[0] == '-') {
      return Usage();
    } else if (fs::is_directory(arg)) {
      std::vector<fs::path> found;
      for (const auto& e : fs::directory_iterator(arg))
        if (e.is_regular_file() && e.path().extension() == ".txt") found.push_back(e.path());
      std::sort(found.begin(), found.end());
      inputs.insert(inputs.end(), found.begin(), found.end());
    } else {
      inputs.emplace_back(arg);
    }
  }
  if (out_path.empty() || inputs.empty()) return Usage();

  bool failed = false;
  auto fail = [&](const fs::path& file, int line, const std::string& message) {
    std::cerr << qv::files::Escaped(file.string());
    if (line > 0) std::cerr << ':' << line;
    std::cerr << ": " << qv::files::Escaped(message) << '\n';
    failed = true;
  };

  std::vector<Section> sections;
  std::vector<std::string> counts;
  std::set<std::string> seen;
  for (const auto& path : inputs) {
    auto name = SectionNameFromFileName(path.filename().string());
    if (!name) {
      fail(path, 0, "a source is named NN-name.txt (NN its place, name the section's marker name)");
      continue;
    }
    if (!seen.insert(*name).second) {
      fail(path, 0, "section \"" + *name + "\" has a second source; the reader would show only the first");
      continue;
    }
    std::string text, why;
    if (!ReadFile(path, text, why)) {
      fail(path, 0, "cannot read the file: " + why);
      continue;
    }
    std::vector<Problem> problems;
    auto section = ParseCountedSource(text, *name, problems);
    for (const auto& p : problems) fail(path, p.line, p.message);
    if (!section) continue;
    const int rows = FitLastRow(*section);
    if (rows == 0) {
      fail(path, 0, "shows nothing");
      continue;
    }
    if (std::string why = RowsProblem(*section, rows); !why.empty()) {
      fail(path, 0, why);
      continue;
    }
    counts.push_back(section->name + ": " + std::to_string(rows) + " lines");
    sections.push_back(std::move(*section));
  }
  if (failed) {
    std::cerr << "mkarticles: " << qv::files::Escaped(out_path.string()) << " not written\n";
    return 1;
  }

  std::string data = BuildArticleFile(sections);
  qv::files::WriteResult written = qv::files::WriteFile(out_path.string(), data);
  if (!written) {
    std::cerr << "mkarticles: cannot write " << qv::files::Escaped(written.message()) << '\n';
    return 1;
  }
  std::cout << "mkarticles: wrote " << qv::files::Escaped(out_path.string()) << " (" << sections.size() << " sections, "
            << data.size() << " bytes)\n";
  for (const std::string& c : counts) std::cout << "  " << c << '\n';
  return 0;
}
