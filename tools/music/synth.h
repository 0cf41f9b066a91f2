// The small synthesiser of the song compiler: instrument samples from a handful of
// parameters, the loader of 8-bit WAV files, and the start-up jingle.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "dsmf_writer.h"

namespace qv::music {

// Middle C: note 49 ("C-4") of a tonal instrument sounds at this frequency.
constexpr double kMiddleC = 261.6255653;

// Builds one instrument sample. `type` is the generator (sine, square, pulse, saw, tri,
// noise, fm, ks, wav); `params` its key=value settings (FORMAT.md lists them). WAV
// file names are relative to `base_dir`. Returns an empty string or the error.
std::string Synthesize(const std::string& type, const std::map<std::string, std::string>& params,
                       const std::string& base_dir, Instrument* out);

// A canonical 44-byte-header WAV file: PCM, mono, 8-bit unsigned.
std::vector<uint8_t> MakeWav8(const std::vector<uint8_t>& unsigned_pcm, uint32_t rate);

// The start-up jingle: a rising whoosh into a bell chord, about 1.6 s at 22050 Hz.
std::vector<uint8_t> MakeJingleWav();

}  // namespace qv::music
