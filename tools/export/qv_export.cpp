// qv-export: writes a built issue out as files that other programs read.
//
//   qv-export ISSUE_DIR -o OUT_DIR [--date CCYYMMDD] [--group NAME] [--font NAME]
//
// Everything goes through the programs' own readers and renderers: every menu section as
// an ANSI file with a SAUCE record, as UTF-8 text and as a PNG of the whole page as the
// reader draws it (720 pixels wide, the issue's font), and the menus' two backdrops
// likewise; both pictures as PNG, exactly as decoded; each song as a WAV file mixed by
// the kit on the Ultrasound (44.1 kHz, one pass, its loop point in a "smpl" chunk) and
// as a ProTracker MOD; the start-up sample as WAV; and index.html, which shows the
// whole issue.
#include <cstdio>
#include <cstring>
#include <string>

#include "files/tool_input.h"
#include "issue_export.h"

namespace {

constexpr const char* kUsage =
    "usage: qv-export ISSUE_DIR -o OUT_DIR [--date CCYYMMDD] [--group NAME] [--font NAME]\n"
    "Writes the built issue in ISSUE_DIR (the folder with qv-02.001 and the other data\n"
    "files) into OUT_DIR: NAME.ans (with SAUCE), NAME.txt and NAME.png of each menu\n"
    "section, backdrops/ (the two menu backdrops, likewise), pictures/ (intro.png,\n"
    "hidden.png), music/ (songN.wav with its loop, songN.mod, startup.wav) and index.html.\n"
    "The SAUCE records carry the date (default 19970407), the group (default Quorvalen)\n"
    "and the font name (default \"IBM VGA\").\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

bool IsDate(const std::string& d) {
  if (d.size() != 8) return false;
  for (char c : d)
    if (c < '0' || c > '9') return false;
  const int month = std::stoi(d.substr(4, 2)), day = std::stoi(d.substr(6, 2));
  return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

}  // namespace

int main(int argc, char** argv) {
  qv::exporter::ExportOptions o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (a == "-o" && i + 1 < argc) {
      o.out_dir = argv[++i];
    } else if (a == "--date" && i + 1 < argc) {
      o.date = argv[++i];
      if (!IsDate(o.date)) {
        std::fprintf(stderr, "qv-export: --date wants CCYYMMDD, not \"%s\"\n", qv::files::Escaped(o.date).c_str());
        return 2;
      }
    } else if (a == "--group" && i + 1 < argc) {
      o.group = argv[++i];
    } else if (a == "--font" && i + 1 < argc) {
      o.font = argv[++i];
    } else if (!a.empty() && a[0] != '-' && o.issue_dir.empty()) {
      o.issue_dir = a;
    } else {
      return Usage();
    }
  }
  if (o.issue_dir.empty() || o.out_dir.empty()) return Usage();
  o.progress = [](const std::string& line) {
    std::printf("qv-export: %s\n", line.c_str());
    std::fflush(stdout);
  };
  qv::exporter::ExportSummary summary;
  std::string error;
  if (!qv::exporter::ExportIssue(o, &summary, &error)) {
    std::fprintf(stderr, "qv-export: %s\n", qv::files::Escaped(error).c_str());
    return 1;
  }
  for (const std::string& note : summary.notes) std::printf("qv-export: note: %s\n", note.c_str());
  std::printf("qv-export: %s: %d sections, %d pictures, %d songs, %d sample, index.html\n", o.out_dir.c_str(),
              summary.sections, summary.pictures, summary.songs, summary.samples);
  return 0;
}
