// Tracker modules of any kind libxmp reads (ProTracker MOD with 4 to 32 channels, Scream
// Tracker 3, FastTracker 2, Impulse Tracker and the rest) converted into the song model
// that the DSMF writer lays out, with a report of what could not be carried over.
//
// What carries over: the order list, patterns (longer ones split into 64-row pieces,
// shorter ones ended by a pattern break), speed and tempo, samples (16-bit ones made 8-bit
// with dither, ping-pong loops unrolled, those over 65,535 bytes halved at half the rate),
// each instrument's transpose, finetune, sample and instrument volume, channel panning,
// the volume column and every effect the kit's player knows, with the source tracker's
// effect memory written out as explicit parameters and its fine and linear slides
// converted to the player's periods. What cannot (instrument envelopes, new note actions,
// global volume changes, more channels than the kit mixes, effects the player lacks) is
// listed once per kind with its count and the first pattern and row where it occurs.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "dsmf_writer.h"

namespace qv::music {

// The largest tracker module the importer reads: far more than any card of the set-up holds
// (an Ultrasound's 1 MiB, the 560 KiB of system memory), with room for the 16-bit samples
// that are made 8-bit on the way.
inline constexpr uint64_t kMaxTrackerBytes = uint64_t{64} << 20;

// One kind of thing that could not be carried over (or only roughly).
struct ImportLoss {
  std::string what;
  int count = 0;
  int pattern = -1, row = -1;  // where it first occurs in the source (-1: not in a pattern)
};

struct ImportReport {
  std::string format;  // the kind of module, as libxmp names it
  int source_channels = 0;
  std::vector<ImportLoss> lost;      // in the order first met
  std::vector<std::string> adapted;  // what was changed to fit, and how
  uint32_t sample_bytes = 0;         // the song's sample data, as the kit holds it
  uint32_t module_bytes = 0;         // what loading the song takes in system memory
};

struct TrackerImport {
  Song song;
  ImportReport report;
  std::string error;  // empty on success: names the file and what is wrong
  bool ok() const { return error.empty(); }
};

struct TrackerImportOptions {
  // For comparisons channel by channel: only this source channel's notes (speed, tempo
  // and flow effects of every channel stay); -1 all.
  int solo_channel = -1;
};

// Imports the module in `bytes`; `name` (the file's name) is used in messages. An
// unknown file, or one with nothing playable left, is an error that says what was found.
TrackerImport ImportTracker(const std::vector<uint8_t>& bytes, const std::string& name,
                            const TrackerImportOptions& options = {});

// What the file looks like when it is no module: "a RIFF WAVE file", "text", or its
// first bytes.
std::string DescribeUnknownFile(const std::vector<uint8_t>& bytes);

// The bytes the module loader takes from system memory for a song: the module record,
// a sample record and the data for each sample, each pattern block.
uint32_t ModuleBytesInSystemMemory(const Song& song);
uint32_t SampleBytes(const Song& song);

}  // namespace qv::music
