// mksong: compiles a song source into a DSMF module, or writes the start-up jingle.
//   mksong SONG.txt -o OUT [--embed FILE@OFFSET]...
//   mksong --jingle OUT.wav
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dsmf_writer.h"
#include "file_io.h"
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
    "module loader skips. --jingle writes the start-up sample.\n";

// Status 2 means a wrong command line; failures in reading, compiling or writing return 1.
int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string input, output, jingle;
  std::vector<qv::music::Embed> embeds;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (a == "-o" && i + 1 < argc) {
      output = argv[++i];
    } else if (a == "--jingle" && i + 1 < argc) {
      jingle = argv[++i];
    } else if (a == "--embed" && i + 1 < argc) {
      std::string spec = argv[++i];
      size_t at = spec.rfind('@');
      if (at == std::string::npos) return Usage();
      qv::music::Embed e;
      char* end = nullptr;
      // Base 0 takes decimal, 0x hex and leading-0 octal, so 010 is 8. An offset left empty reads
      // as 0, which BuildDsmf refuses because no chunk header fits before it.
      e.offset = static_cast<uint32_t>(std::strtoul(spec.c_str() + at + 1, &end, 0));
      if (*end) return Usage();
      std::string why;
      // Read while the arguments are still being parsed, so an unreadable picture stops the run
      // before anything is written.
      if (!ReadFile(spec.substr(0, at), &e.bytes, &why)) {
        std::fprintf(stderr, "mksong: %s: cannot read: %s\n", spec.substr(0, at).c_str(), why.c_str());
        return 1;
      }
      embeds.push_back(std::move(e));
    } else if (!a.empty() && a[0] != '-' && input.empty()) {
      // A second plain argument finds the input taken and ends in the usage message.
      input = a;
    } else {
      return Usage();
    }
  }
  // The jingle is written before the song, so one run can do both; without a song source the run
  // ends here.
  if (!jingle.empty()) {
    std::string why;
    const std::vector<uint8_t> wav = qv::music::MakeJingleWav();
    if (!WriteFile(jingle, wav, &why)) {
      std::fprintf(stderr, "mksong: %s: cannot write: %s\n", jingle.c_str(), why.c_str());
      return 1;
    }
    std::printf("%s: start-up sample, %zu bytes\n", jingle.c_str(), wav.size());
    if (input.empty()) return 0;
  }
  if (input.empty() || output.empty()) return Usage();

  std::vector<uint8_t> text;
  std::string why;
  if (!ReadFile(input, &text, &why)) {
    std::fprintf(stderr, "mksong: %s: cannot read: %s\n", input.c_str(), why.c_str());
    return 1;
  }
  // Handed to the parser along with the text: songs/a.txt gives songs, and a bare a.txt gives the
  // current folder.
  std::string dir = input.find('/') == std::string::npos ? "." : input.substr(0, input.rfind('/'));
  qv::music::Song song;
  std::string err = qv::music::ParseSongText(std::string(text.begin(), text.end()), dir, &song);
  if (!err.empty()) {
    std::fprintf(stderr, "mksong: %s: %s\n", input.c_str(), err.c_str());
    return 1;
  }
  std::vector<uint8_t> file;
  err = qv::music::BuildDsmf(song, embeds, &file);
  if (!err.empty()) {
    std::fprintf(stderr, "mksong: %s: %s\n", input.c_str(), err.c_str());
    return 1;
  }
  size_t sample_bytes = 0;
  for (const auto& inst : song.instruments) sample_bytes += inst.data.size();
  // Reached only once parsing and layout have succeeded, so a faulty source leaves the old output
  // as it was.
  if (!WriteFile(output, file, &why)) {
    std::fprintf(stderr, "mksong: %s: cannot write: %s\n", output.c_str(), why.c_str());
    return 1;
  }
  std::printf("%s: \"%s\", song length %zu orders, %d channels, %zu patterns, %zu samples (%zu bytes)", output.c_str(),
              song.title.c_str(), song.orders.size(), song.channels, song.patterns.size(), song.instruments.size(),
              sample_bytes);
  // The end is exclusive: 100 bytes at 4096 print as 4096 to 4196. BuildDsmf sorts its own copy,
  // so the pictures are listed in command-line order.
  for (const qv::music::Embed& e : embeds) std::printf(", picture at %u to %zu", e.offset, e.offset + e.bytes.size());
  std::printf(", %zu bytes\n", file.size());
  return 0;
}
