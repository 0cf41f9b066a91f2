// setup, the sound set-up program: its main loop, the hardware chain and the saving
// of SOUND.CFG.
#pragma once
#include <cstddef>  // size_t, which sound_config.h uses

#include "common/sound_config.h"
#include "setup/setup_menu.h"

namespace qv {

struct Pc;

inline constexpr const char* kSoundConfigFile = "SOUND.CFG";
// The new record is written first into a new file of a unique name with this extension,
// and put in place only once complete.
inline constexpr const char* kSoundConfigTempExtension = "$$$";

inline constexpr const char* kSavedMessage = "Setup file saved.";
inline constexpr const char* kSaveErrorMessage = "Umm, error saving SOUND.CFG file.";
inline constexpr const char* kAbortedMessage = "Setup aborted.";

// The record for the menus' positions, with the rate clamp of the older Sound
// Blasters applied.
SoundConfig BuildSoundConfig(const SetupMenus& menus);
// Writes the record as SOUND.CFG. The old file stays as it was unless all 8 bytes
// were written and closed; false on any failure.
bool SaveSoundConfig(Pc& pc, const SoundConfig& config);
// The card menu, then port, IRQ, DMA and (but for the Gravis Ultrasound) the rate;
// Esc in any of them ends the chain with the choices confirmed so far.
void RunHardwareChain(Pc& pc, SetupMenus& menus);
// The whole program; it always ends normally (exit code 0).
void RunSetup(Pc& pc);

}  // namespace qv
