// Audio output into a 16-bit stereo PCM WAV file.
//
// The file holds every stream written to this output, one after another (a kit shut down
// and started again continues the same file). Its rate is that of the first stream; a
// later stream at another rate is converted to it by linear interpolation.
//
// It is written through the safe write: beside its name under a temporary one until the
// first Close (or the destructor), when the header is fixed up and the whole file takes
// its name (never through a link). A stream opened again after that goes on in the same
// file, whose header is fixed up at every Close and in the destructor, so the file under
// its name is valid whenever no stream is open. A file that cannot be made or written is
// said once on standard error, with the reason, and the output then takes no more.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "kit/audio_out.h"

namespace qv {

namespace files {
class FileWriter;
}

class WavAudioOut final : public AudioOut {
 public:
  explicit WavAudioOut(std::string path);
  ~WavAudioOut() override;
  WavAudioOut(const WavAudioOut&) = delete;
  WavAudioOut& operator=(const WavAudioOut&) = delete;

  void Open(int rate_hz) override;
  void Write(const int16_t* frames, size_t frame_count) override;
  void Close() override;

  // Bytes that follow the audio (a RIFF chunk of whole words, such as a "smpl" loop
  // record), written at every fix-up and counted in the RIFF length. Set before the
  // first Close, so the file takes its name with them.
  void set_trailer(std::string bytes) { trailer_ = std::move(bytes); }

  bool ok() const { return error_.empty() && file_rate_ > 0; }
  // Why the file could not be made or written ("PATH: reason"); empty while all is well.
  const std::string& error() const { return error_; }
  uint64_t frames_written() const { return frames_; }

 private:
  void FixHeader();
  void Append(const int16_t* frames, size_t frame_count);
  void Failed(const std::string& why);
  bool writing() const;

  std::string path_;
  std::unique_ptr<files::FileWriter> file_;
  std::string trailer_;
  std::string error_;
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
