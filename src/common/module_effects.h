// The effect commands of a module's pattern data, in the numbering of the ProTracker module
// format: what the kit's player plays, what the MOD writer writes and the importers make.
#pragma once
#include <cstdint>

namespace qv::fx {

// The command byte of an event's effect.
enum Command : uint8_t {
  kArpeggio = 0,              // parameter 0: no effect
  kPortaUp = 1,               // the period falls each tick after the first
  kPortaDown = 2,             // the period rises
  kTonePorta = 3,             // towards the event's note; 0 keeps the last speed
  kVibrato = 4,               // high nibble speed, low nibble depth
  kTonePortaVolumeSlide = 5,  // volume slide while the tone portamento goes on
  kVibratoVolumeSlide = 6,    // volume slide while the vibrato goes on
  kTremolo = 7,               // vibrato on the volume
  kSetPanning = 8,            // 0 left, 64 centre, 128 right
  kSampleOffset = 9,          // start at byte parameter * 256; 0 keeps the last
  kVolumeSlide = 10,          // up by the high nibble, else down by the low one
  kPositionJump = 11,         // to an order, row 0; 128 and above do not jump
  kSetVolume = 12,            // above 64 counts as 64
  kPatternBreak = 13,         // next order, at the row given as two decimal digits
  kExtended = 14,             // by the parameter's high nibble (Extended below)
  kSpeedTempo = 15,           // 1..31 speed, 32..255 tempo, 0 nothing
};

// The high nibble of an extended effect's parameter; x is the low nibble.
enum Extended : uint8_t {
  kFilter = 0,       // the Amiga's filter: nothing here
  kFinePortaUp = 1,  // by x, once at the row's start
  kFinePortaDown = 2,
  kGlissando = 3,        // x != 0: tone portamento in semitones
  kVibratoWaveform = 4,  // 0 sine, 1 ramp, 2 square; +4 keeps the position at a note
  kSetFinetune = 5,      // x from -8 to 7, in eighths of a semitone
  kPatternLoop = 6,      // 0 marks the row, x repeats x times
  kTremoloWaveform = 7,
  kFinePanning = 8,    // x 0..15 onto 0..128
  kRetrigger = 9,      // restarts the note every x ticks
  kFineVolumeUp = 10,  // by x, once
  kFineVolumeDown = 11,
  kNoteCut = 12,       // volume 0 at tick x
  kNoteDelay = 13,     // the event waits for tick x
  kPatternDelay = 14,  // the row is played x more times
  kInvertLoop = 15,    // nothing here
};

// The parameter byte of an extended effect.
constexpr uint8_t ExtendedParam(Extended e, int x) { return static_cast<uint8_t>((e << 4) | (x & 15)); }

}  // namespace qv::fx
