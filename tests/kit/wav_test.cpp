// The WAV file output.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "common/module_records.h"
#include "host/audio_wav.h"

namespace qv {
namespace {

// Sends a few stereo frames through WavAudioOut, then reads the finished file back as bytes and
// checks header fields and samples at their fixed offsets. One test finishes the file with Close;
// the other lets the object go out of scope first, so the destructor must have completed the
// header before the read.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}
uint32_t U32(const std::vector<uint8_t>& b, size_t at) { return Le32(&b[at]); }

std::string TempPath(const char* name) {
  return (std::filesystem::temp_directory_path() / (std::string("kit_wav_") + name + ".wav")).string();
}

TEST(WavAudioOut, WritesA16BitStereoPcmFileFixedUpAtClose) {
  const std::string path = TempPath("close");
  WavAudioOut out(path);
  out.Open(22050);
  const int16_t frames[6] = {1, -1, 300, -300, 32767, -32768};
  out.Write(frames, 3);
  out.Close();
  const auto b = ReadFile(path);
  // Three frames of two 16-bit samples make 12 bytes behind the 44-byte header. This is an ASSERT
  // because the checks below index into those bytes.
  ASSERT_EQ(b.size(), 44u + 12u);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
  // The RIFF size leaves out its own first 8 bytes: 56 - 8 = 48.
  EXPECT_EQ(U32(b, 4), 36u + 12u);
  EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(U32(b, 16), 16u);
  EXPECT_EQ(Le16(&b[20]), 1);
  EXPECT_EQ(Le16(&b[22]), 2);
  EXPECT_EQ(U32(b, 24), 22050u);
  EXPECT_EQ(U32(b, 28), 22050u * 4);
  EXPECT_EQ(Le16(&b[32]), 4);
  EXPECT_EQ(Le16(&b[34]), 16);
  EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
  EXPECT_EQ(U32(b, 40), 12u);
  EXPECT_EQ(static_cast<int16_t>(Le16(&b[44 + 8])), 32767);
  EXPECT_EQ(static_cast<int16_t>(Le16(&b[44 + 10])), -32768);
  std::filesystem::remove(path);
}

TEST(WavAudioOut, DestructorFixesTheHeaderAndReopeningContinues) {
  const std::string path = TempPath("dtor");
  {
    WavAudioOut out(path);
    std::vector<int16_t> f(200, 7);
    out.Open(8000);
    out.Write(f.data(), 100);
    out.Close();
    out.Open(8000);  // a kit started again: the same file goes on
    out.Write(f.data(), 50);
    out.Open(16000);  // another rate is converted to the file's
    out.Write(f.data(), 100);
  }
  const auto b = ReadFile(path);
  ASSERT_GE(b.size(), 44u);
  EXPECT_EQ(U32(b, 24), 8000u);
  const uint32_t frames = U32(b, 40) / 4;
  EXPECT_EQ(b.size(), 44u + frames * 4);
  // The file keeps its first rate, so 100 + 50 frames at 8000 are followed by 100 frames at 16000
  // that shrink to about 50. The tolerance allows for rounding at the ends of the conversion.
  EXPECT_NEAR(frames, 150 + 50, 2);
  // The input is 7 throughout, so converting the rate must not change the value.
  EXPECT_EQ(static_cast<int16_t>(Le16(&b[b.size() - 2])), 7);
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace qv
