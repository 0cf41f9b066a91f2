// Audio output to the host's default sound device through SDL2.
//
// The producer (the machine's foreground thread, through Write) fills a lock-free
// single-producer/single-consumer ring of at most ~60 ms; SDL's callback drains it
// through an SDL_AudioStream that converts from the mixing rate to the device's rate,
// and plays silence when the ring runs dry. Frames that do not fit are dropped, which
// keeps the latency bounded. The producer is asked to mix 40 ms ahead (lead_ns).
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kit/audio_out.h"

struct _SDL_AudioStream;

namespace qv {

class SdlAudioOut final : public AudioOut {
 public:
  SdlAudioOut();
  ~SdlAudioOut() override;
  SdlAudioOut(const SdlAudioOut&) = delete;
  SdlAudioOut& operator=(const SdlAudioOut&) = delete;

  // Whether SDL can open an audio device on this host; when it cannot, why.
  static bool Available(std::string* why = nullptr);

  void Open(int rate_hz) override;
  void Write(const int16_t* frames, size_t frame_count) override;
  void Close() override;
  int64_t lead_ns() const override { return 40'000'000; }
  // The device could not be opened, or stopped while it played (unplugged, say).
  std::string trouble() const override { return trouble_; }

  bool is_open() const { return device_ != 0; }
  uint64_t underruns() const { return underruns_.load(std::memory_order_relaxed); }
  uint64_t dropped_frames() const { return dropped_; }

 private:
  static void Callback(void* self, uint8_t* stream, int len);
  void Fill(uint8_t* stream, int len);

  uint32_t device_ = 0;
  _SDL_AudioStream* convert_ = nullptr;
  int rate_ = 0;
  int device_frame_bytes_ = 4;
  uint8_t silence_ = 0;
  // The ring: frames packed as two int16 in one uint32; capacity a power of two.
  std::vector<uint32_t> ring_;
  size_t mask_ = 0;
  std::atomic<size_t> head_{0};  // written by the producer
  std::atomic<size_t> tail_{0};  // written by the callback
  size_t max_fill_ = 0;
  uint64_t dropped_ = 0;
  std::atomic<uint64_t> underruns_{0};
  std::vector<uint32_t> scratch_;  // callback only
  bool subsystem_ = false;
  std::string trouble_;
};

// The computer's default audio device through SDL, or null with why there is none. What
// the sound libraries under SDL say about a missing device is kept off standard error,
// which is the user's terminal.
std::unique_ptr<AudioOut> OpenSdlAudioDevice(std::string& why);

}  // namespace qv
