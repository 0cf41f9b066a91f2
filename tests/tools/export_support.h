// Shared by the export tests: running the built tools and qv-02 on the headless host,
// and reading back the PNG and WAV files they write.
#pragma once
#include <png.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_files.h"

namespace qv::test {

// Runs a shell command; its exit status, with standard output and error in *out.
inline int RunCommand(const std::string& cmd, std::string* out = nullptr) {
  const std::string log = MakeTempDir("qv-export-log") + "/log";
  const int status = std::system((cmd + " >'" + log + "' 2>&1").c_str());
  if (out) *out = ReadFile(log);
  std::filesystem::remove_all(std::filesystem::path(log).parent_path());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// qv-02 in `dir` on the headless host with a key script, captures into dir/cap.
inline int RunMagazine(const std::string& dir, const std::string& keys, const std::string& audio = "none") {
  std::filesystem::create_directories(dir + "/cap");
  const std::string cmd = "cd '" + dir + "' && QV_HOST=headless QV_CAPTURE_DIR=cap QV_AUDIO='" + audio + "' QV_KEYS='" +
                          keys + "' '" QV02_BINARY "'";
  return RunCommand(cmd);
}

// The Ultrasound at 240h, IRQ 5, DMA 3, as SOUND.CFG holds it.
inline void WriteUltrasoundConfig(const std::string& dir) {
  WriteFile(dir + "/SOUND.CFG", std::string("\x05\x00\x40\x02\x05\x03\x44\xAC", 8));
}

struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  // Lines [first, first + count) of the picture.
  std::vector<uint8_t> Lines(int first, int count) const {
    return std::vector<uint8_t>(rgb.begin() + static_cast<std::ptrdiff_t>(first) * width * 3,
                                rgb.begin() + static_cast<std::ptrdiff_t>(first + count) * width * 3);
  }
};

inline Picture ReadPng(const std::string& path) {
  Picture p;
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return p;
  png.format = PNG_FORMAT_RGB;
  p.rgb.resize(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, p.rgb.data(), 0, nullptr)) return Picture{};
  p.width = static_cast<int>(png.width);
  p.height = static_cast<int>(png.height);
  return p;
}

struct Wav {
  int rate = 0, channels = 0, bits = 0;
  std::vector<uint8_t> data;  // the "data" chunk
  // The first loop of a "smpl" chunk: its first and last frame (-1: no loop).
  int64_t loop_start = -1, loop_end = -1;
  std::vector<int16_t> Samples16() const {
    std::vector<int16_t> s(data.size() / 2);
    if (!s.empty()) std::memcpy(s.data(), data.data(), s.size() * 2);
    return s;
  }
};

inline Wav ReadWav(const std::string& path) {
  Wav w;
  const std::string f = ReadFile(path);
  if (f.size() < 12 || f.compare(0, 4, "RIFF") != 0 || f.compare(8, 4, "WAVE") != 0) return w;
  auto le = [&](size_t at, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(f[at + i])) << (8 * i);
    return v;
  };
  for (size_t at = 12; at + 8 <= f.size();) {
    const uint32_t len = le(at + 4, 4);
    if (f.compare(at, 4, "fmt ") == 0 && len >= 16) {
      w.channels = static_cast<int>(le(at + 10, 2));
      w.rate = static_cast<int>(le(at + 12, 4));
      w.bits = static_cast<int>(le(at + 22, 2));
    } else if (f.compare(at, 4, "smpl") == 0 && len >= 60 && le(at + 8 + 28, 4) >= 1) {
      w.loop_start = le(at + 8 + 44, 4);
      w.loop_end = le(at + 8 + 48, 4);
    } else if (f.compare(at, 4, "data") == 0) {
      w.data.assign(f.begin() + static_cast<std::ptrdiff_t>(at + 8),
                    f.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(at + 8 + len, f.size())));
    }
    at += 8 + len + (len & 1);
  }
  return w;
}

// Where the frames `part` (from its first sound on) stand in `whole`, from `from` on.
inline ptrdiff_t FindStart(const std::vector<int16_t>& whole, const std::vector<int16_t>& part, size_t from) {
  size_t first = 0;
  while (first < part.size() && part[first] == 0) ++first;
  first &= ~size_t{1};
  const size_t probe = std::min<size_t>(2048, part.size() - first);
  for (size_t i = from; i + first + probe <= whole.size(); i += 2)
    if (std::equal(part.begin() + first, part.begin() + first + probe, whole.begin() + i + first))
      return static_cast<ptrdiff_t>(i);
  return -1;
}

}  // namespace qv::test
