#include "host/window/audio_sdl.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace qv {
namespace {

// Standard error goes to /dev/null while held: the sound libraries under SDL say on it
// what they could not find.
class QuietStderr {
 public:
  QuietStderr() {
    std::fflush(stderr);
    saved_ = dup(2);
    const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null_fd >= 0) dup2(null_fd, 2);
    if (null_fd >= 0) close(null_fd);
  }
  ~QuietStderr() {
    if (saved_ < 0) return;
    dup2(saved_, 2);
    close(saved_);
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_ = -1;
};

}  // namespace

bool SdlAudioDevice::Available(std::string* why) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    if (why) *why = SDL_GetError();
    return false;
  }
  SDL_AudioSpec want{};
  want.freq = 44100;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = 512;
  SDL_AudioSpec have{};
  const SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_ANY_CHANGE);
  if (dev != 0) SDL_CloseAudioDevice(dev);
  if (dev == 0 && why) *why = SDL_GetError();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  return dev != 0;
}

bool SdlAudioDevice::Open(int rate_hz, int period_frames, PullFn pull, void* owner, Format& got, std::string& why) {
  Close();
  QuietStderr quiet;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    why = SDL_GetError();
    return false;
  }
  subsystem_ = true;
  pull_ = pull;
  owner_ = owner;
  SDL_AudioSpec want{};
  want.freq = rate_hz;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = static_cast<Uint16>(std::min(period_frames, 32768));
  want.callback = &SdlAudioDevice::Callback;
  want.userdata = this;
  SDL_AudioSpec have{};
  // SDL converts another sample format or channel count itself, and gives the callback
  // the period asked for (with another period allowed, SDL 2.26 overruns its own buffer on
  // some drivers); another rate is taken as the device gives it.
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (device_ == 0) {
    why = SDL_GetError();
    Close();
    return false;
  }
  got.rate_hz = have.freq;
  got.period_frames = have.samples;
  return true;
}

void SdlAudioDevice::Start() {
  if (device_ != 0) SDL_PauseAudioDevice(device_, 0);
}

void SdlAudioDevice::Callback(void* self, uint8_t* stream, int len) {
  auto* d = static_cast<SdlAudioDevice*>(self);
  d->pull_(d->owner_, reinterpret_cast<int16_t*>(stream), static_cast<size_t>(len) / 4);
}

// SDL stops a device that has gone (unplugged, or its sound server ended).
bool SdlAudioDevice::Lost() { return device_ != 0 && SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED; }

void SdlAudioDevice::Lock() {
  if (device_ != 0) SDL_LockAudioDevice(device_);
}

void SdlAudioDevice::Unlock() {
  if (device_ != 0) SDL_UnlockAudioDevice(device_);
}

void SdlAudioDevice::Close() {
  if (device_ != 0) {
    SDL_CloseAudioDevice(device_);  // stops the callback
    device_ = 0;
  }
  if (subsystem_) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    subsystem_ = false;
  }
}

std::unique_ptr<AudioOut> OpenSdlAudioDevice(const Settings& settings, std::string& why) {
  bool there = false;
  {
    QuietStderr quiet;
    there = SdlAudioDevice::Available(&why);
  }
  if (!there) return nullptr;
  return std::make_unique<DeviceAudioOut>(std::make_unique<SdlAudioDevice>(), settings.audio_latency,
                                          settings.audio_stats);
}

}  // namespace qv
