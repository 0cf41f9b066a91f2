// The module loader ("DSMF" tracker modules in a RIFF file), the sample loader (a
// narrow kind of RIFF WAVE file), the release of what they made, and the small file
// operations both loaders read with.
//
// Every record and block the loaders make comes from the program's heap at its DOS size:
// a Module record 1,104 bytes (192 header, 100 and 128 four-byte references), a
// SampleHeader record 64 bytes, sample data and pattern blocks at their own lengths.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "common/module_records.h"
#include "platform/dos.h"

namespace qv {

struct Pc;

// The loaders' error codes (LoadError).
enum LoadErrorCode : uint16_t {
  kLoadNoSystemMemory = 1,
  kLoadNoCardMemory = 2,
  kLoadFileNotFound = 3,
  kLoadInvalidFormat = 4,
  kLoadFileDamaged = 5,
};

// The heap sizes of the records as DOS held them.
inline constexpr size_t kModuleRecordBytes = SongHeader::kBytes + Module::kSamples * 4 + Module::kPatterns * 4;
inline constexpr size_t kSampleRecordBytes = SampleHeader::kBytes;

// The small file operations of the loaders: a file opened for reading, byte-wise.
// The file is closed at the latest when the object goes.
class LoaderFile {
 public:
  // False when the file cannot be opened.
  bool Open(Pc& pc, std::string_view name);
  void Close();
  // Reads up to n bytes; the count that arrived.
  size_t Read(void* buffer, size_t n);
  // False when the seek fails.
  bool Seek(int64_t offset, SeekFrom from);
  bool is_open() const { return file_ != nullptr; }

 private:
  std::unique_ptr<DosFile> file_;
};

// Loads the module that begins at `offset` in the file. None on failure, with the code
// in load_error; a success leaves load_error as it was. Nothing partly loaded survives
// a failure: no heap block, no sample in the kit, no open file.
//
// Limits: a "SONG" chunk longer than 192 bytes fills the header from its first 192
// bytes and the rest is skipped; "INST" chunks after the 100th and "PATT" chunks after
// the 128th are skipped like unknown chunks; a pattern length below 2 is code 5.
Module* LoadModule(Pc& pc, std::string_view name, uint32_t offset, uint16_t& load_error);
// Releases a module with all its samples and patterns; none does nothing.
void FreeModule(Pc& pc, Module* module);

// Loads a RIFF WAVE file (PCM, one channel, 8 bits, "data" right after a 16-byte "fmt "
// chunk) that begins at `offset`. None on failure, with the code in load_error.
// A rate of 0 or above 65,535 Hz is code 4; a data length above 65,535 bytes is code 5.
// Rates below 55 Hz get the largest period the field holds (65,535). A file without
// sample bytes gives a record without data that is not handed to the kit.
SampleHeader* LoadSample(Pc& pc, std::string_view name, uint32_t offset, uint16_t& load_error);
// Releases a sample record made by either loader (its kit copy, its system-memory
// block if it still holds one, the record); none does nothing.
void FreeSample(Pc& pc, SampleHeader* sample);

// What a song and the start-up sample take when they are loaded on the kit as it is now,
// read from the files' chunk headers without loading anything: bytes of the heap (records,
// patterns, and the samples unless the kit keeps its own copies) and of the card's own
// memory. `known` is false when the module file cannot be walked (the loader will say why).
struct SongRoom {
  uint64_t heap_bytes = 0;
  uint64_t card_bytes = 0;
  bool known = false;
};
SongRoom RoomForSong(Pc& pc, std::string_view module_file, std::string_view sample_file);
// The heap bytes a loaded module and sample hold, which FreeModule and FreeSample give back.
size_t HeapBytesHeld(const Module* module, const SampleHeader* sample);
// Empty when the song and the sample fit the kit as it is now with `heap_released` more
// bytes free; else why not ("qv-02.005 needs ... bytes of system memory ...").
std::string WhySongDoesNotFit(Pc& pc, std::string_view module_file, std::string_view sample_file, size_t heap_released);

}  // namespace qv
