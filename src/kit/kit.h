// The sound kit: a tracker-module player, sample voices, a software mixer and the
// emulated sound cards, behind the eleven operations the magazine calls.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/module_records.h"
#include "common/sound_config.h"
#include "kit/sound_card.h"

namespace qv {

class AudioOut;

// What the kit needs from the PC around it.
struct KitEnvironment {
  std::function<int64_t()> now_ns;  // machine time
  AudioOut* audio = nullptr;        // where mixed audio goes
  // The cards this PC has; unset: the one card each KitInit's record names (see
  // kit::CardsNamedBy), as if the PC had been fitted to match its SOUND.CFG.
  std::optional<std::vector<SoundCardSpec>> cards;
  uint32_t card_memory_bytes = 1u << 20;
  std::function<int()> speaker_hz;  // PC speaker tone now (0 silent); may be empty
};

class Kit {
 public:
  explicit Kit(KitEnvironment env);
  ~Kit();
  Kit(const Kit&) = delete;
  Kit& operator=(const Kit&) = delete;

  int KitInit(const SoundConfig& config);  // 0 success
  void KitDone();
  void KitPoll();
  void KitSetupVoices(uint16_t voices, uint8_t master_volume);
  int KitPlayMusic(Module* module);  // 0 started
  void KitStopMusic();
  void KitSetMusicVolume(uint8_t level);
  uint16_t KitSampleStorage();               // 0 not initialised, 1 system memory, 2 own copy
  int KitAllocSample(SampleHeader* sample);  // 0 success
  void KitFreeSample(SampleHeader* sample);
  void KitPlaySample(uint16_t voice, SampleHeader* sample);

  // For tests and hosts.
  bool initialised() const;
  size_t samples_held() const;  // samples taken by KitAllocSample, not freed
  uint32_t card_memory_used() const;
  // Why the last KitInit found no card for its record (empty when it found one): the card
  // the record names and the cards the PC has, for the host to tell the user.
  const std::string& missing_card() const;
  // The card's own memory for samples (0 when samples stay in system memory, or the kit
  // is not initialised), and what a song that would not fit was refused for: set by the
  // program when it turns a song down, kept to the end of the run for the host to tell.
  uint32_t card_memory_size() const;
  void set_song_refused(std::string why);
  const std::string& song_refused() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qv
