/*
 * Writes successive audio streams into one WAV file through a FileWriter. The first Open creates
 * the file with a header and settles its rate, Write appends frames directly or through the rate
 * converter, and Close and the destructor fix the header before putting the file in place. The
 * frame count both positions the next block and gives the header its lengths, so it advances only
 * after a successful write. The first error is kept, and writing() then stops further output.
 */
#include "host/audio_wav.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "files/safe_write.h"

namespace qv {
namespace {

// WAV fields are little-endian; storing them byte by byte keeps that order on any host.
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
  if (!writing()) return;
  FixHeader();
  // Asked again because FixHeader may itself have failed, which closes the writer and records the
  // error.
  if (!writing()) return;
  files::WriteResult done = file_->Commit();
  if (!done) Failed(done.message());
}

bool WavAudioOut::writing() const { return file_ && file_->is_open() && error_.empty(); }

void WavAudioOut::Failed(const std::string& why) {
  if (!error_.empty()) return;
  error_ = why;
  std::fprintf(stderr, "audio: cannot write %s\n", why.c_str());
}

void WavAudioOut::Open(int rate_hz) {
  if (rate_hz <= 0) rate_hz = 44100;
  // file_rate_ is 0 before the first try, -1 after a failed one and the file's rate otherwise, so
  // the file is created at most once.
  if (!file_ && file_rate_ == 0) {
    file_ = std::make_unique<files::FileWriter>();
    files::WriteResult made = file_->Open(path_);
    if (!made) {
      Failed(made.message());
      file_rate_ = -1;  // do not try again
      return;
    }
    file_rate_ = rate_hz;
    // Holds the header's 44 bytes so that the audio starts behind them; FixHeader then fills them
    // in.
    const uint8_t h[kHeader] = {};
    if (files::WriteResult w = file_->Write(h, kHeader); !w) Failed(w.message());
    if (writing()) FixHeader();
  }
  stream_rate_ = rate_hz;
  // Input frames per output frame in 32.32 fixed point: a 22050 Hz stream into a 44100 Hz file
  // steps by 2^31, half a frame. After a failed open the step is 0 and goes unused, since Write
  // returns early.
  step_ = file_rate_ > 0 ? (static_cast<uint64_t>(stream_rate_) << 32) / static_cast<uint64_t>(file_rate_) : 0;
  phase_ = 0;
  have_prev_ = false;
  open_ = true;
}

void WavAudioOut::Append(const int16_t* frames, size_t n) {
  std::vector<uint8_t> bytes(n * 4);
  for (size_t i = 0; i < n * 2; ++i) Put16(&bytes[2 * i], static_cast<uint16_t>(frames[i]));
  // After the frames so far (over the trailer of the last fix-up, which moves on).
  files::WriteResult w = file_->WriteAt(kHeader + frames_ * 4, bytes.data(), bytes.size());
  if (!w) {
    Failed(w.message());
    return;
  }
  frames_ += n;
}

void WavAudioOut::Write(const int16_t* frames, size_t n) {
  if (!open_ || !writing() || n == 0) return;
  if (stream_rate_ == file_rate_) {
    Append(frames, n);
    return;
  }
  // Linear conversion: output frames fall at phase_ between prev_ (0) and the next input.
  std::vector<int16_t> out;
  out.reserve(n * static_cast<size_t>(file_rate_) / static_cast<size_t>(stream_rate_) + 4);
  for (size_t i = 0; i < n; ++i) {
    const int16_t* cur = frames + 2 * i;
    // The first frame of a stream only fills prev_; it is output once a second frame arrives to
    // interpolate towards.
    if (!have_prev_) {
      prev_[0] = cur[0];
      prev_[1] = cur[1];
      have_prev_ = true;
      continue;
    }
    // With a step of half a frame, 100 followed by 200 yields 100 and 150, and the 200 opens the
    // next interval. When the step exceeds one frame, phase_ can still be past the interval after
    // the subtraction below, and that input frame yields nothing.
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
  if (!writing()) return;
  FixHeader();
  if (!writing()) return;
  // The file whole under its name (the first time), or synced where it is.
  files::WriteResult done = file_->Publish();
  if (!done) Failed(done.message());
}

void WavAudioOut::FixHeader() {
  const uint64_t data = frames_ * 4;
  // The length field has 32 bits, so it is held at its ceiling while the audio itself may run on.
  const uint32_t data32 = data > 0xFFFFFFFFull - kHeader ? 0xFFFFFFFFu - kHeader : static_cast<uint32_t>(data);
  // The RIFF length leaves out its own first 8 bytes: 1000 frames without a trailer give 4000 + 44
  // - 8 = 4036.
  const uint64_t riff = uint64_t{data32} + kHeader - 8 + trailer_.size();
  uint8_t h[kHeader];
  std::memcpy(h, "RIFF", 4);
  Put32(h + 4, riff > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(riff));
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
  files::WriteResult w = file_->WriteAt(0, h, kHeader);
  // Placed by the unclamped length, so the trailer lands behind the last frame even when the
  // header's figure is held at its ceiling.
  if (w && !trailer_.empty()) w = file_->WriteAt(kHeader + data, trailer_.data(), trailer_.size());
  if (!w) Failed(w.message());
}

}  // namespace qv
