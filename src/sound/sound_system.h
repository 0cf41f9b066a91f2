// Background sound of the magazine: the processor check, the sound configuration, and
// the start and the orderly stop of the sound kit with the current song and the
// start-up sample.
#pragma once
#include <cstdint>
#include <string_view>

#include "common/len_string.h"
#include "common/module_records.h"
#include "common/sound_config.h"
#include "sound/timer_service.h"

namespace qv {

struct Pc;

// The sound state of the magazine, one for the whole run.
struct SoundState {
  LenString ModuleFileName;
  LenString SampleFileName;
  Module* CurrentModule = nullptr;
  SampleHeader* StartupSample = nullptr;
  uint16_t LoadError = 0;
  bool sound_started = false;  // set while the timer service runs for the kit

  // The timer service that drives the kit, and the routine it calls (the kit's poll).
  TimerService timer;
  TimerRoutine kit_poll;
};

// The message that StartSound shows for a LoadError code (empty for none of them).
const char* LoadErrorMessage(uint16_t code);

// Ends the program (status 0) with its message on a processor older than the 80386;
// otherwise switches the heap to answer "no block" when exhausted.
void RequireProcessor386(Pc& pc);
// True when there is no usable configuration.
bool ReadSoundConfig(Pc& pc, SoundConfig& config);
// Starts the kit with ModuleFileName and SampleFileName. Must not be called while sound
// runs. Each failure writes one line at the console's cursor, in its current colour.
void StartSound(Pc& pc, SoundState& s);
// Before a song change: whether the song in `file` would find room on the kit once the
// song that plays is released. When it would not, the song that plays is kept (a change
// would leave the reader in silence) and the kit is told why, for the end of the run.
bool RoomForSongChange(Pc& pc, SoundState& s, std::string_view file);
// Stops and releases everything StartSound set up; safe in every state, also twice.
// It always sets the DOS clock from the real-time clock.
void StopSound(Pc& pc, SoundState& s);

}  // namespace qv
