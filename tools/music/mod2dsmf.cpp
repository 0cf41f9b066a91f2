// mod2dsmf: imports a tracker module (ProTracker MOD with 4 to 32 channels, Scream
// Tracker 3, FastTracker 2, Impulse Tracker, and the other kinds libxmp reads) into a DSMF
// module, for any of the three song slots, and says what could not be carried
// over and which sound cards can hold the song's samples. A song no card holds is refused
// and the target is left as it was.
//
//   mod2dsmf IN [--slot 1|2|3] [--picture FILE] [-o OUT]
//   mod2dsmf IN OUT
//
// Slots 1 and 2 (qv-02.003, QV-02.004) also carry the intro and the hidden picture at
// fixed offsets; the imported module is laid out around the slot's picture, which is
// placed again at its offset in a chunk that the module loader skips. The picture comes
// from --picture (a GIF stream, or a module file that carries it at the slot's offset)
// or else from the file being replaced. Without -o the slot's file in the current
// folder is written.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "card_memory.h"
#include "file_io.h"
#include "files/tool_input.h"
#include "song_slots.h"
#include "tracker_import.h"

namespace {

using qv::music::ReadFile;
using qv::music::WriteFile;

constexpr const char* kUsage =
    "usage: mod2dsmf IN [--slot 1|2|3] [--picture FILE] [-o OUT]\n"
    "       mod2dsmf IN OUT\n"
    "Imports a tracker module (MOD with 4 to 32 channels, S3M, XM, IT and the other kinds\n"
    "libxmp reads) as a DSMF module, and lists what could not be carried over and which\n"
    "sound cards can hold its samples; a song that no card holds is refused. A slot names the\n"
    "song file it stands in for (1 qv-02.003, 2 QV-02.004, 3 qv-02.005); slots 1 and 2\n"
    "keep their picture at its offset, taken from --picture (a GIF stream or a module\n"
    "that carries it) or from the file being replaced. Without -o the slot's file in the\n"
    "current folder is written.\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

// Outside bytes (names, the module's title) for a message: control bytes escaped.
std::string E(const std::string& text) { return qv::files::Escaped(text); }

// The slot's file in the current folder as it is spelled there: the programs match
// names without regard to case, so "qv-02.004" stands for "QV-02.004".
std::string FileIn(const std::filesystem::path& dir, const char* name) {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir.empty() ? "." : dir, ec)) {
    const std::string here = e.path().filename().string();
    if (here.size() == std::strlen(name) && strcasecmp(here.c_str(), name) == 0) return (dir / here).string();
  }
  return (dir / name).string();
}
std::string SlotFileHere(const char* name) { return FileIn("", name); }

// The data bytes of the start-up sample beside the song (the largest the loader
// takes when there is none).
uint32_t StartupSampleBytes(const std::string& song_file) {
  std::vector<uint8_t> wav;
  std::string why;
  if (!ReadFile(FileIn(std::filesystem::path(song_file).parent_path(), "qv-02.006"), &wav, &why) || wav.size() < 44)
    return qv::music::kLargestStartupSample;
  const uint32_t n = wav[40] | wav[41] << 8 | wav[42] << 16 | static_cast<uint32_t>(wav[43]) << 24;
  return std::min<uint32_t>(n, qv::music::kLargestStartupSample);
}

}  // namespace

int main(int argc, char** argv) {
  std::string input, output, picture_path;
  int slot_number = 0;
  std::vector<std::string> plain;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (a == "-o" && i + 1 < argc) {
      output = argv[++i];
    } else if (a == "--slot" && i + 1 < argc) {
      char* end = nullptr;
      slot_number = static_cast<int>(std::strtol(argv[++i], &end, 10));
      if (*end || !qv::music::SongSlotByNumber(slot_number)) {
        std::fprintf(stderr, "mod2dsmf: no song slot \"%s\" (the slots are 1, 2 and 3)\n", E(argv[i]).c_str());
        return 2;
      }
    } else if (a == "--picture" && i + 1 < argc) {
      picture_path = argv[++i];
    } else if (!a.empty() && a[0] != '-') {
      plain.push_back(a);
    } else {
      return Usage();
    }
  }
  if (plain.size() == 2 && output.empty())
    output = plain[1];
  else if (plain.size() != 1)
    return Usage();
  input = plain[0];
  std::optional<qv::music::SongSlot> slot = qv::music::SongSlotByNumber(slot_number);
  if (output.empty()) {
    if (!slot) return Usage();
    output = SlotFileHere(slot->file_name);
  }
  if (!picture_path.empty() && !(slot && slot->picture)) {
    std::fprintf(stderr, "mod2dsmf: --picture needs --slot 1 or 2, the slots that carry a picture\n");
    return 2;
  }

  std::vector<uint8_t> mod;
  std::string why;
  if (!ReadFile(input, &mod, &why, qv::music::kMaxTrackerBytes, "a tracker module")) {
    std::fprintf(stderr, "mod2dsmf: %s: cannot read: %s\n", E(input).c_str(), why.c_str());
    return 1;
  }
  qv::music::TrackerImport imported = qv::music::ImportTracker(mod, input);
  if (!imported.ok()) {
    std::fprintf(stderr, "mod2dsmf: %s\n", E(imported.error).c_str());
    return 1;
  }
  qv::music::Song& song = imported.song;
  const qv::music::ImportReport& report = imported.report;
  bool fits = false;
  const std::string fit = qv::music::CardFitText(
      qv::music::CardRooms(report.sample_bytes, report.module_bytes, StartupSampleBytes(output)), &fits);
  if (!fits) {
    std::fprintf(stderr,
                 "mod2dsmf: %s: the song's samples take %s bytes and it needs %s bytes of memory: it %s; %s is left "
                 "as it was\n",
                 E(input).c_str(), qv::music::Grouped(report.sample_bytes).c_str(),
                 qv::music::Grouped(report.module_bytes).c_str(), fit.c_str(), E(output).c_str());
    return 1;
  }

  std::vector<qv::music::Embed> embeds;
  if (slot && slot->picture) {
    const std::string from = picture_path.empty() ? output : picture_path;
    std::vector<uint8_t> bytes;
    if (!ReadFile(from, &bytes, &why, qv::music::kMaxModuleBytes, "a picture or a module")) {
      std::fprintf(stderr, "mod2dsmf: %s: cannot read the %s picture: %s%s\n", E(from).c_str(), slot->picture,
                   why.c_str(), picture_path.empty() ? " (give it with --picture FILE)" : "");
      return 1;
    }
    qv::music::Embed e;
    e.bytes = qv::music::PictureForSlot(bytes, *slot, &why);
    if (e.bytes.empty()) {
      std::fprintf(stderr, "mod2dsmf: %s: %s\n", E(from).c_str(), E(why).c_str());
      return 1;
    }
    e.offset = slot->picture_offset;
    embeds.push_back(std::move(e));
  }

  std::vector<uint8_t> file;
  why = qv::music::BuildDsmf(song, embeds, &file);
  if (!why.empty()) {
    std::fprintf(stderr, "mod2dsmf: %s: %s\n", E(input).c_str(), E(why).c_str());
    return 1;
  }
  if (!WriteFile(output, file, &why)) {
    std::fprintf(stderr, "mod2dsmf: %s: cannot write: %s\n", E(output).c_str(), why.c_str());
    return 1;
  }
  const size_t sample_bytes = report.sample_bytes;
  std::printf("%s: ", E(output).c_str());
  if (slot) std::printf("slot %d, ", slot->number);
  std::printf("\"%s\", song length %zu orders, %d channels, %zu patterns, %zu samples (%zu bytes)",
              E(song.title).c_str(), song.orders.size(), song.channels, song.patterns.size(), song.instruments.size(),
              sample_bytes);
  if (!embeds.empty())
    std::printf(", %s picture at %u to %zu", slot->picture, embeds[0].offset,
                embeds[0].offset + embeds[0].bytes.size());
  std::printf(", %zu bytes\n", file.size());
  std::printf("  from: %s, %d channel%s\n", report.format.c_str(), report.source_channels,
              report.source_channels == 1 ? "" : "s");
  for (const auto& loss : report.lost) {
    std::printf("  not carried over: %s: %d", loss.what.c_str(), loss.count);
    if (loss.pattern >= 0) std::printf(", first in pattern %d, row %d", loss.pattern, loss.row);
    std::printf("\n");
  }
  for (const auto& a : report.adapted) std::printf("  adapted: %s\n", a.c_str());
  std::printf("  card memory: %s\n", fit.c_str());
  return 0;
}
