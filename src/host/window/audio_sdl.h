// The computer's default sound device through SDL2, as an AudioDevice for DeviceAudioOut
// (host/device_audio.h): 16-bit stereo at the kit's rate where the device takes it (another
// rate where it does not; the resampler converts), pulled by SDL's audio thread a period
// at a time. The period is what the audio_latency setting asks for: it sets how often
// SDL's thread wakes.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "host/device_audio.h"
#include "host/settings.h"
#include "kit/audio_out.h"

namespace qv {

class SdlAudioDevice final : public AudioDevice {
 public:
  SdlAudioDevice() = default;
  ~SdlAudioDevice() override { Close(); }
  SdlAudioDevice(const SdlAudioDevice&) = delete;
  SdlAudioDevice& operator=(const SdlAudioDevice&) = delete;

  // Whether SDL can open an audio device on this host; when it cannot, why.
  static bool Available(std::string* why = nullptr);

  bool Open(int rate_hz, int period_frames, PullFn pull, void* owner, Format& got, std::string& why) override;
  void Start() override;
  void Close() override;
  bool Lost() override;
  void Lock() override;
  void Unlock() override;

 private:
  static void Callback(void* self, uint8_t* stream, int len);

  uint32_t device_ = 0;
  bool subsystem_ = false;
  PullFn pull_ = nullptr;
  void* owner_ = nullptr;
};

// The computer's default audio device through SDL, or null with why there is none. What
// the sound libraries under SDL say about a missing device is kept off standard error,
// which is the user's terminal.
std::unique_ptr<AudioOut> OpenSdlAudioDevice(const Settings& settings, std::string& why);

}  // namespace qv
