// Where the mixed audio goes: a host's device, a WAV file, or nowhere.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace qv {

class AudioOut {
 public:
  virtual ~AudioOut() = default;
  // Starts a stream of interleaved 16-bit stereo frames at rate_hz.
  virtual void Open(int rate_hz) = 0;
  virtual void Write(const int16_t* frames, size_t frame_count) = 0;
  virtual void Close() = 0;
  // How far ahead of machine time the producer should mix, so that a device never runs
  // dry between two polls; 0 for outputs that take the audio as it is made.
  virtual int64_t lead_ns() const { return 0; }
  // How long from now the producer may go unpolled with the device still not running
  // short: the wait loop may leave the timer's interrupts (and so the kit's polls) until
  // then. 0 for outputs that want the polls on time (a file, nowhere, a device not yet
  // playing).
  virtual int64_t poll_slack_ns() const { return 0; }
  // How long after its time a timer interrupt may wait when nothing hears the sound: the
  // kit's poll then comes with the next wake-up the program has anyway, or this late. 0 for
  // outputs that are heard.
  virtual int64_t timer_patience_ns() const { return 0; }
  // Why sound meant for the computer's audio device is not heard: there is no device, or
  // it could not be opened, or it failed while playing. Empty while it plays, and when
  // no sound was meant for a device.
  virtual std::string trouble() const { return {}; }
  // What the run's sound went through that the user should hear of at its end (gaps in
  // the sound, a device that went away), one line each without the "qv: "; empty when
  // nothing.
  virtual std::string report() const { return {}; }
  // The run is over: the device, kept between streams, goes.
  virtual void Release() {}
  // The program has been given a key: the reader is at the keys, and what a key does to
  // the sound should be heard soon (a device's output then mixes less far ahead, from its
  // next plan on). Counted, not a virtual call: the page's wait path stays as it is.
  void InputArrived() { ++keys_arrived_; }
  // A song that starts has its first stretch mixed at once rather than at the timer's next
  // tick: a device's output, whose next pull may come before that tick. Outputs whose
  // stream must be the kit's frame for frame from its start (a file, the page, which is
  // held against the headless host's recording) keep it at the ticks.
  bool mixes_a_song_at_its_start() const { return mixes_a_song_at_its_start_; }

 protected:
  uint64_t keys_arrived() const { return keys_arrived_; }
  void set_mixes_a_song_at_its_start() { mixes_a_song_at_its_start_ = true; }

 private:
  uint64_t keys_arrived_ = 0;
  bool mixes_a_song_at_its_start_ = false;
};

class NullAudioOut final : public AudioOut {
 public:
  void Open(int) override {}
  void Write(const int16_t*, size_t) override {}
  void Close() override {}
  int64_t timer_patience_ns() const override { return kSilentPatienceNs; }
  static constexpr int64_t kSilentPatienceNs = 100'000'000;
};

}  // namespace qv
