// ProTracker MOD files written from a loaded DSMF module, for trackers and players that
// know MOD but not DSMF.
//
// What carries over unchanged: the order list (entries the player skips are left out,
// position jumps follow), the patterns cell by cell, the sample data, loops and volumes,
// the effects (panning is scaled to 00..FF). What is adapted:
// - Pitch: DSMF gives each sample a rate at which note 49 sounds; MOD has a finetune in
//   eighths of a semitone over 8287 Hz at C-2. Each sample gets the nearest transpose and
//   finetune, so every note lies within 6.25 cents of its DSMF pitch, and its notes are
//   written transposed. Notes that fall outside ProTracker's three octaves (C-1 to B-3,
//   to which players hold MOD notes) are brought in by taking the sample an octave up
//   or down: its data doubled (each byte twice) or halved (every second byte); its
//   slides, vibrato depths and sample offsets are scaled to match. A halved sample loses
//   what sounded in the upper half of its data's rate, and is named in `notes`.
// - Panning: each channel's is set by an 8xx effect at the song's first row (MOD players
//   otherwise pan the channels left and right in turns); a channel whose first cell holds
//   an effect is named in `notes`.
// - The volume column, which MOD lacks: written as a set-volume effect where the cell
//   has no effect, dropped where it repeats the volume a new sample starts at anyway;
//   beside an effect, the cell names a copy of its sample (the same data) that starts at
//   that volume. Only when the 31 sample slots are full is a volume lost (counted in
//   `lost_volumes`).
// - The initial speed and tempo, which MOD lacks: set by effects on the first row of the
//   first order (in a copy of its pattern when the pattern is played again later).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/module_records.h"

namespace qv::music {

struct ModWriteResult {
  std::vector<uint8_t> bytes;  // the MOD file; empty on failure
  std::string error;           // empty on success
  int lost_volumes = 0;        // volume-column entries that had no place
  int clamped_notes = 0;       // notes outside MOD's range even after an octave change
  int speed_tempo_lost = 0;    // initial speed or tempo with no free effect slot
  // What else the MOD cannot hold as the song does, and where: channels whose panning
  // has no place, samples halved to play within ProTracker's octaves.
  std::vector<std::string> notes;
  bool ok() const { return error.empty(); }
};

// The MOD period (ProTracker's scale: 428 is C-2 at finetune 0) of a MOD note counted as
// the importer counts notes (49 is C-2), for finetune -8..7.
int ModPeriod(int note, int finetune);

// Writes the module as a MOD. Samples must be in system memory (a kit that plays from
// there, or records filled by hand).
ModWriteResult WriteProTrackerMod(const Module& module);

}  // namespace qv::music
