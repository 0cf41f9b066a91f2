// Audio output into a 16-bit stereo PCM WAV file.
//
// The file is created at the first Open and holds every stream written to this output,
// one after another (a kit shut down and started again continues the same file). Its
// rate is that of the first stream; a later stream at another rate is converted to it
// by linear interpolation. The header is fixed up at every Close and in the destructor,
// so the file is valid whenever no stream is open.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "kit/audio_out.h"

namespace qv {

class WavAudioOut final : public AudioOut {
 public:
  explicit WavAudioOut(std::string path);
  ~WavAudioOut() override;
  WavAudioOut(const WavAudioOut&) = delete;
  WavAudioOut& operator=(const WavAudioOut&) = delete;

  void Open(int rate_hz) override;
  void Write(const int16_t* frames, size_t frame_count) override;
  void Close() override;

  bool ok() const { return file_ != nullptr; }
  uint64_t frames_written() const { return frames_; }

 private:
  void FixHeader();
  void Append(const int16_t* frames, size_t frame_count);

  std::string path_;
  std::FILE* file_ = nullptr;
  int file_rate_ = 0;
  int stream_rate_ = 0;
  bool open_ = false;
  uint64_t frames_ = 0;
  // Rate conversion state: position between the last two input frames, 32.32.
  uint64_t phase_ = 0;
  uint64_t step_ = 0;
  int16_t prev_[2] = {0, 0};
  bool have_prev_ = false;
};

}  // namespace qv
