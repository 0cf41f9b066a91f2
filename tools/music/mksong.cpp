// mksong: compiles a song source into a DSMF module, or writes the start-up jingle.
//   mksong SONG.txt -o OUT [--embed FILE@OFFSET]...
//   mksong --jingle OUT.wav
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "dsmf_writer.h"
#include "file_io.h"
#include "files/tool_input.h"
#include "song_text.h"
#include "synth.h"

namespace {

using qv::music::ReadFile;
using qv::music::WriteFile;

constexpr const char* kUsage =
    "usage: mksong SONG.txt -o OUT [--embed FILE@OFFSET]...\n"
    "       mksong --jingle OUT.wav\n"
    "Compiles a song source (issue/music/FORMAT.md) into a DSMF module; each --embed\n"
    "places the bytes of FILE (a GIF stream) at OFFSET of the module, in a chunk that the\n"
    "module loader skips; it must end within the module's largest size, 16,777,216 bytes.\n"
    "--jingle writes the start-up sample.\n";

// Returns the exit status for a wrong command line, 2, so that main can return the call directly.
// Failed reads, writes and compiles end with 1 instead.
int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

// One line on standard error, the outside bytes in it (names, words of the source) shown
// with their control bytes escaped.
void Error(const std::string& message) { std::fprintf(stderr, "mksong: %s\n", qv::files::Escaped(message).c_str()); }

}  // namespace

// Embedded files are read and checked while the arguments are parsed, so a bad one ends the run
// before anything is written. The jingle comes next, then the song, which is built wholly in
// memory before its output file is touched.
int main(int argc, char** argv) {
  std::string input, output, jingle;
  std::vector<qv::music::Embed> embeds;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    // An option that lacks its value fails the i + 1 test, falls through to the last branch
    // because of its dash, and ends in the usage text.
    if (a == "-o" && i + 1 < argc) {
      output = argv[++i];
    } else if (a == "--jingle" && i + 1 < argc) {
      jingle = argv[++i];
    } else if (a == "--embed" && i + 1 < argc) {
      std::string spec = argv[++i];
      size_t at = spec.rfind('@');
      if (at == std::string::npos) return Usage();
      qv::music::Embed e;
      const std::string file = spec.substr(0, at);
      std::optional<uint64_t> offset = qv::files::ParseUnsigned(spec.substr(at + 1), qv::music::kMaxModuleBytes);
      if (!offset) {
        Error("--embed " + spec + ": the offset must be a number from 0 to " +
              std::to_string(qv::music::kMaxModuleBytes) + " (the module's largest size)");
        return 2;
      }
      // The limit given to ParseUnsigned is far below 32 bits, so the cast loses nothing. Whether
      // the picture also ends within the module is checked in BuildDsmf.
      e.offset = static_cast<uint32_t>(*offset);
      std::string why;
      if (!ReadFile(file, &e.bytes, &why, qv::music::kMaxModuleBytes, "an embedded picture")) {
        Error(file + ": cannot read: " + why);
        return 1;
      }
      // The length is tested first because memcmp reads 6 bytes, which a shorter file does not
      // have.
      if (e.bytes.size() < 6 ||
          (std::memcmp(e.bytes.data(), "GIF87a", 6) != 0 && std::memcmp(e.bytes.data(), "GIF89a", 6) != 0)) {
        Error(file + ": not a GIF stream (it does not start with GIF87a or GIF89a)");
        return 1;
      }
      embeds.push_back(std::move(e));
    } else if (!a.empty() && a[0] != '-' && input.empty()) {
      input = a;
    } else {
      return Usage();
    }
  }
  // With a song source also given, the run goes on and compiles it after the jingle; without one
  // it ends here successfully, and any -o or --embed has no effect.
  if (!jingle.empty()) {
    std::string why;
    const std::vector<uint8_t> wav = qv::music::MakeJingleWav();
    if (!WriteFile(jingle, wav, &why)) {
      Error(jingle + ": cannot write: " + why);
      return 1;
    }
    std::printf("%s: start-up sample, %zu bytes\n", jingle.c_str(), wav.size());
    if (input.empty()) return 0;
  }
  if (input.empty() || output.empty()) return Usage();

  std::vector<uint8_t> text;
  std::string why;
  if (!ReadFile(input, &text, &why, qv::music::kMaxSongSourceBytes, "a song source")) {
    Error(input + ": cannot read: " + why);
    return 1;
  }
  // The parser gets the source's own directory: music/song.txt gives music, and a bare song.txt
  // gives the current directory.
  std::string dir = input.find('/') == std::string::npos ? "." : input.substr(0, input.rfind('/'));
  qv::music::Song song;
  std::string err = qv::music::ParseSongText(std::string(text.begin(), text.end()), dir, &song);
  if (!err.empty()) {
    Error(input + ": " + err);
    return 1;
  }
  std::vector<uint8_t> file;
  err = qv::music::BuildDsmf(song, embeds, &file);
  if (!err.empty()) {
    Error(input + ": " + err);
    return 1;
  }
  // Counts sample data alone, without the 64-byte headers, for the summary line.
  size_t sample_bytes = 0;
  for (const auto& inst : song.instruments) sample_bytes += inst.data.size();
  if (!WriteFile(output, file, &why)) {
    Error(output + ": cannot write: " + why);
    return 1;
  }
  std::printf("%s: \"%s\", song length %zu orders, %d channels, %zu patterns, %zu samples (%zu bytes)",
              qv::files::Escaped(output).c_str(), qv::files::Escaped(song.title).c_str(), song.orders.size(),
              song.channels, song.patterns.size(), song.instruments.size(), sample_bytes);
  // The second number is exclusive: 500 bytes at 1000 are shown as 1000 to 1500.
  for (const qv::music::Embed& e : embeds) std::printf(", picture at %u to %zu", e.offset, e.offset + e.bytes.size());
  std::printf(", %zu bytes\n", file.size());
  return 0;
}
