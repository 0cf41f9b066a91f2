#include "host/window/audio_sdl.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace qv {

SdlAudioOut::SdlAudioOut() = default;

SdlAudioOut::~SdlAudioOut() { Close(); }

bool SdlAudioOut::Available(std::string* why) {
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

void SdlAudioOut::Open(int rate_hz) {
  Close();
  if (rate_hz <= 0) rate_hz = 44100;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    trouble_ = std::string("the audio device could not be opened (") + SDL_GetError() + ")";
    return;
  }
  subsystem_ = true;
  rate_ = rate_hz;
  // Ring: 60 ms of frames at the mixing rate (rounded up to a power of two for the
  // index arithmetic; the fill limit keeps to 60 ms).
  max_fill_ = static_cast<size_t>(rate_hz) * 60 / 1000;
  size_t cap = 1;
  while (cap < max_fill_ + 1) cap <<= 1;
  ring_.assign(cap, 0);
  mask_ = cap - 1;
  head_.store(0);
  tail_.store(0);

  SDL_AudioSpec want{};
  want.freq = rate_hz;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = 512;
  want.callback = &SdlAudioOut::Callback;
  want.userdata = this;
  SDL_AudioSpec have{};
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                                SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_FORMAT_CHANGE |
                                    SDL_AUDIO_ALLOW_CHANNELS_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
  if (device_ == 0) {
    trouble_ = std::string("the audio device could not be opened (") + SDL_GetError() + ")";
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    subsystem_ = false;
    return;
  }
  convert_ = SDL_NewAudioStream(AUDIO_S16SYS, 2, rate_hz, have.format, have.channels, have.freq);
  if (convert_ == nullptr) {
    trouble_ = std::string("the audio device could not be opened (") + SDL_GetError() + ")";
    SDL_CloseAudioDevice(device_);
    device_ = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    subsystem_ = false;
    return;
  }
  silence_ = have.silence;
  device_frame_bytes_ = static_cast<int>(SDL_AUDIO_BITSIZE(have.format) / 8 * have.channels);
  SDL_PauseAudioDevice(device_, 0);
}

void SdlAudioOut::Write(const int16_t* frames, size_t n) {
  if (device_ == 0) return;
  if (SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED) {
    // SDL stops a device that has gone (unplugged, or its sound server ended).
    if (trouble_.empty()) trouble_ = "the audio device stopped during the run";
    return;
  }
  const size_t head = head_.load(std::memory_order_relaxed);
  const size_t tail = tail_.load(std::memory_order_acquire);
  const size_t room = max_fill_ - std::min(max_fill_, head - tail);
  const size_t take = std::min(n, room);
  for (size_t i = 0; i < take; ++i) {
    uint32_t packed;
    std::memcpy(&packed, frames + 2 * i, 4);
    ring_[(head + i) & mask_] = packed;
  }
  head_.store(head + take, std::memory_order_release);
  dropped_ += n - take;
}

void SdlAudioOut::Callback(void* self, uint8_t* stream, int len) { static_cast<SdlAudioOut*>(self)->Fill(stream, len); }

void SdlAudioOut::Fill(uint8_t* stream, int len) {
  // Feed the converter with what the device needs (at the mixing rate), then take.
  while (SDL_AudioStreamAvailable(convert_) < len) {
    const size_t tail = tail_.load(std::memory_order_relaxed);
    const size_t head = head_.load(std::memory_order_acquire);
    if (head == tail) break;
    const int missing = len - SDL_AudioStreamAvailable(convert_);
    // Frames at the mixing rate for the missing device bytes, plus a little for the filter.
    size_t want = static_cast<size_t>(missing / device_frame_bytes_) + 16;
    want = std::min(want, head - tail);
    scratch_.resize(want);
    for (size_t i = 0; i < want; ++i) scratch_[i] = ring_[(tail + i) & mask_];
    tail_.store(tail + want, std::memory_order_release);
    SDL_AudioStreamPut(convert_, scratch_.data(), static_cast<int>(want * 4));
  }
  const int got = SDL_AudioStreamGet(convert_, stream, len);
  const int have = got > 0 ? got : 0;
  if (have < len) {
    std::memset(stream + have, silence_, static_cast<size_t>(len - have));  // silence on underrun
    underruns_.fetch_add(1, std::memory_order_relaxed);
  }
}

void SdlAudioOut::Close() {
  if (device_ != 0) {
    SDL_CloseAudioDevice(device_);  // stops the callback
    device_ = 0;
  }
  if (convert_ != nullptr) {
    SDL_FreeAudioStream(convert_);
    convert_ = nullptr;
  }
  if (subsystem_) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    subsystem_ = false;
  }
}

std::unique_ptr<AudioOut> OpenSdlAudioDevice(std::string& why) {
  std::fflush(stderr);
  int saved = dup(2);
  int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (saved >= 0 && null_fd >= 0) dup2(null_fd, 2);
  std::unique_ptr<AudioOut> out;
  if (SdlAudioOut::Available(&why)) out = std::make_unique<SdlAudioOut>();
  if (saved >= 0) {
    dup2(saved, 2);
    close(saved);
  }
  if (null_fd >= 0) close(null_fd);
  return out;
}

}  // namespace qv
