/*
 * Writes PCM frames behind a 44-byte WAV header that is rewritten in place as the data grows. Open
 * settles the file's rate once and resets the converter for each stream. Write hands frames
 * straight to Append when the rates match and interpolates them first when they differ; FixHeader
 * derives the sizes from frames_.
 */
#include "host/audio_wav.h"

#include <cstring>
#include <vector>

namespace qv {
namespace {

void Put16(uint8_t* p, uint16_t v) {
  p[0] = v & 0xFF;
  p[1] = v >> 8;
}
void Put32(uint8_t* p, uint32_t v) {
  p[0] = v & 0xFF;
  p[1] = (v >> 8) & 0xFF;
  p[2] = (v >> 16) & 0xFF;
  p[3] = v >> 24;
}

constexpr size_t kHeader = 44;

}  // namespace

WavAudioOut::WavAudioOut(std::string path) : path_(std::move(path)) {}

WavAudioOut::~WavAudioOut() {
  if (file_ != nullptr) {
    FixHeader();
    std::fclose(file_);
  }
}

void WavAudioOut::Open(int rate_hz) {
  if (rate_hz <= 0) rate_hz = 44100;
  // After a failed fopen file_rate_ is -1, so later calls skip this block, and Write drops its
  // frames because file_ is null.
  if (file_ == nullptr && file_rate_ == 0) {
    file_ = std::fopen(path_.c_str(), "wb+");
    if (file_ == nullptr) {
      std::fprintf(stderr, "audio: cannot create %s\n", path_.c_str());
      file_rate_ = -1;  // do not try again
      return;
    }
    file_rate_ = rate_hz;
    uint8_t h[kHeader] = {};
    // Reserves the header's space so that samples start at offset 44.
    std::fwrite(h, 1, kHeader, file_);
    FixHeader();
  }
  stream_rate_ = rate_hz;
  // Input frames per output frame: a 22050 Hz stream in a 44100 Hz file gives 0x80000000, half a
  // frame.
  step_ = file_rate_ > 0 ? (static_cast<uint64_t>(stream_rate_) << 32) / static_cast<uint64_t>(file_rate_) : 0;
  phase_ = 0;
  have_prev_ = false;
  open_ = true;
}

void WavAudioOut::Append(const int16_t* frames, size_t n) {
  std::vector<uint8_t> bytes(n * 4);
  for (size_t i = 0; i < n * 2; ++i) Put16(&bytes[2 * i], static_cast<uint16_t>(frames[i]));
  std::fwrite(bytes.data(), 1, bytes.size(), file_);
  frames_ += n;
}

void WavAudioOut::Write(const int16_t* frames, size_t n) {
  if (!open_ || file_ == nullptr || n == 0) return;
  if (stream_rate_ == file_rate_) {
    Append(frames, n);
    return;
  }
  // Linear conversion: output frames fall at phase_ between prev_ (0) and the next input.
  std::vector<int16_t> out;
  out.reserve(n * static_cast<size_t>(file_rate_) / static_cast<size_t>(stream_rate_) + 4);
  for (size_t i = 0; i < n; ++i) {
    const int16_t* cur = frames + 2 * i;
    // The first frame of a stream has no predecessor, so it just becomes the left end of the first
    // interval.
    if (!have_prev_) {
      prev_[0] = cur[0];
      prev_[1] = cur[1];
      have_prev_ = true;
      continue;
    }
    // With a half-frame step, inputs 100 and 200 yield 100 at phase 0 and 150 at one half. With a
    // step above one frame, phase_ may already lie past this interval, which then yields nothing.
    while (phase_ < (1ull << 32)) {
      const int64_t f = static_cast<int64_t>(phase_ >> 16);
      for (int c = 0; c < 2; ++c) out.push_back(static_cast<int16_t>(prev_[c] + (((cur[c] - prev_[c]) * f) >> 16)));
      phase_ += step_;
    }
    phase_ -= 1ull << 32;
    prev_[0] = cur[0];
    prev_[1] = cur[1];
  }
  if (!out.empty()) Append(out.data(), out.size() / 2);
}

void WavAudioOut::Close() {
  if (!open_) return;
  open_ = false;
  if (file_ != nullptr) FixHeader();
}

void WavAudioOut::FixHeader() {
  const uint64_t data = frames_ * 4;
  // Clamped so that the RIFF size below, data32 + 36, still fits in 32 bits. For 100 frames the
  // two sizes are 400 and 436.
  const uint32_t data32 = data > 0xFFFFFFFFull - kHeader ? 0xFFFFFFFFu - kHeader : static_cast<uint32_t>(data);
  uint8_t h[kHeader];
  std::memcpy(h, "RIFF", 4);
  Put32(h + 4, static_cast<uint32_t>(data32 + kHeader - 8));
  std::memcpy(h + 8, "WAVEfmt ", 8);
  Put32(h + 16, 16);
  Put16(h + 20, 1);  // PCM
  Put16(h + 22, 2);  // stereo
  Put32(h + 24, static_cast<uint32_t>(file_rate_));
  Put32(h + 28, static_cast<uint32_t>(file_rate_) * 4);
  Put16(h + 32, 4);
  Put16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  Put32(h + 40, data32);
  std::fseek(file_, 0, SEEK_SET);
  std::fwrite(h, 1, kHeader, file_);
  // Back to the end, so that the next Append continues after the existing samples.
  std::fseek(file_, 0, SEEK_END);
  std::fflush(file_);
}

}  // namespace qv
