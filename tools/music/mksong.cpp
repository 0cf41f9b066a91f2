// mksong: compiles a song source into a DSMF module, or writes the start-up jingle.
//   mksong SONG.txt -o OUT [--embed FILE@OFFSET]...
//   mksong --jingle OUT.wav
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dsmf_writer.h"
#include "song_text.h"
#include "synth.h"

namespace {

bool ReadFile(const std::string& path, std::vector<uint8_t>* out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  out->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return true;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(f);
}

constexpr const char* kUsage =
    "usage: mksong SONG.txt -o OUT [--embed FILE@OFFSET]...\n"
    "       mksong --jingle OUT.wav\n";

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
      e.offset = static_cast<uint32_t>(std::strtoul(spec.c_str() + at + 1, &end, 0));
      if (*end) return Usage();
      if (!ReadFile(spec.substr(0, at), &e.bytes)) {
        std::fprintf(stderr, "mksong: cannot read %s\n", spec.substr(0, at).c_str());
        return 1;
      }
      embeds.push_back(std::move(e));
    } else if (!a.empty() && a[0] != '-' && input.empty()) {
      input = a;
    } else {
      return Usage();
    }
  }
  if (!jingle.empty()) {
    if (!WriteFile(jingle, qv::music::MakeJingleWav())) {
      std::fprintf(stderr, "mksong: cannot write %s\n", jingle.c_str());
      return 1;
    }
    if (input.empty()) return 0;
  }
  if (input.empty() || output.empty()) return Usage();

  std::vector<uint8_t> text;
  if (!ReadFile(input, &text)) {
    std::fprintf(stderr, "mksong: cannot read %s\n", input.c_str());
    return 1;
  }
  std::string dir = input.find('/') == std::string::npos ? "." : input.substr(0, input.rfind('/'));
  qv::music::Song song;
  std::string err = qv::music::ParseSongText(std::string(text.begin(), text.end()), dir, &song);
  if (!err.empty()) {
    std::fprintf(stderr, "%s:%s\n", input.c_str(), err.c_str());
    return 1;
  }
  std::vector<uint8_t> file;
  err = qv::music::BuildDsmf(song, embeds, &file);
  if (!err.empty()) {
    std::fprintf(stderr, "mksong: %s\n", err.c_str());
    return 1;
  }
  size_t sample_bytes = 0;
  for (const auto& inst : song.instruments) sample_bytes += inst.data.size();
  if (!WriteFile(output, file)) {
    std::fprintf(stderr, "mksong: cannot write %s\n", output.c_str());
    return 1;
  }
  std::printf("%s: \"%s\", %zu samples (%zu bytes), %zu patterns, %zu orders, %zu bytes\n", output.c_str(),
              song.title.c_str(), song.instruments.size(), sample_bytes, song.patterns.size(), song.orders.size(),
              file.size());
  return 0;
}
