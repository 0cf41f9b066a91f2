#include "sound/module_loader.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>

#include "kit/kit.h"
#include "platform/pc.h"

namespace qv {
namespace {

// The records live as C++ objects (they carry native pointers, so they are larger than
// the DOS records); each holds a heap reservation of its DOS size, so that the heap's
// totals read as the DOS heap did.
struct ModuleRecord {
  Module module;
  void* reservation = nullptr;
};

struct SampleRecord {
  SampleHeader header;
  void* reservation = nullptr;
  bool in_kit = false;  // taken by KitAllocSample and not yet freed
};

static_assert(std::is_standard_layout_v<ModuleRecord> && offsetof(ModuleRecord, module) == 0);
static_assert(std::is_standard_layout_v<SampleRecord> && offsetof(SampleRecord, header) == 0);

ModuleRecord* RecordOf(Module* m) { return reinterpret_cast<ModuleRecord*>(m); }
SampleRecord* RecordOf(SampleHeader* s) { return reinterpret_cast<SampleRecord*>(s); }

Module* NewModule(Heap& heap) {
  void* reservation = heap.Allocate(kModuleRecordBytes);
  if (!reservation) return nullptr;
  auto* r = new (std::nothrow) ModuleRecord;
  if (!r) {
    heap.Release(reservation, kModuleRecordBytes);
    return nullptr;
  }
  r->reservation = reservation;
  return &r->module;
}

void DeleteModule(Heap& heap, Module* m) {
  ModuleRecord* r = RecordOf(m);
  heap.Release(r->reservation, kModuleRecordBytes);
  delete r;
}

SampleHeader* NewSample(Heap& heap) {
  void* reservation = heap.Allocate(kSampleRecordBytes);
  if (!reservation) return nullptr;
  auto* r = new (std::nothrow) SampleRecord;
  if (!r) {
    heap.Release(reservation, kSampleRecordBytes);
    return nullptr;
  }
  r->reservation = reservation;
  return &r->header;
}

// Releases the record's system-memory block, if it still holds one.
void ReleaseSystemBlock(Heap& heap, SampleHeader* s) {
  if (!s->system_block) return;
  if (s->data == s->system_block) s->data = nullptr;
  heap.Release(s->system_block, s->length());
  s->system_block = nullptr;
}

// Reads `length` bytes of sample data into a new block, hands the record to the kit and
// lets the block go again when the kit keeps its own copy. 0 or the failure's code; on
// failure the record keeps what it got, for FreeSample to release.
uint16_t ReadSampleData(Pc& pc, LoaderFile& f, SampleHeader* s, uint32_t length) {
  // Sample data is read in one request, which cannot be more than 65,535 bytes.
  if (length > 0xFFFF) return kLoadFileDamaged;
  auto* block = static_cast<uint8_t*>(pc.heap.Allocate(length));
  if (!block) return kLoadNoSystemMemory;
  s->data = block;
  s->system_block = block;
  if (f.Read(block, length) < length) return kLoadFileDamaged;
  if (pc.kit->KitAllocSample(s) != 0) return kLoadNoCardMemory;
  RecordOf(s)->in_kit = true;
  if (pc.kit->KitSampleStorage() == 2) ReleaseSystemBlock(pc.heap, s);
  return 0;
}

// The content of an "INST" chunk: a 64-byte header and its data.
uint16_t ReadInstrument(Pc& pc, LoaderFile& f, SampleHeader*& out) {
  SampleHeader* s = NewSample(pc.heap);
  if (!s) return kLoadNoSystemMemory;
  if (f.Read(s->raw.data(), SampleHeader::kBytes) < SampleHeader::kBytes) {
    FreeSample(pc, s);
    return kLoadFileDamaged;
  }
  if (s->length() != 0) {
    if (uint16_t code = ReadSampleData(pc, f, s, s->length())) {
      FreeSample(pc, s);
      return code;
    }
  }
  out = s;
  return 0;
}

// The content of a "PATT" chunk: a length word that counts itself, then the data.
uint16_t ReadPattern(Pc& pc, LoaderFile& f, uint8_t*& out) {
  uint8_t word[2];
  if (f.Read(word, 2) < 2) return kLoadFileDamaged;
  const uint16_t length = Le16(word);
  if (length < 2) return kLoadFileDamaged;  // a block cannot be shorter than its length word
  auto* block = static_cast<uint8_t*>(pc.heap.Allocate(length));
  if (!block) return kLoadNoSystemMemory;
  PutLe16(block, length);
  if (f.Read(block + 2, length - 2u) < length - 2u) {
    pc.heap.Release(block, length);
    return kLoadFileDamaged;
  }
  out = block;
  return 0;
}

bool ChunkIs(const uint8_t* id, const char* name) { return std::memcmp(id, name, 4) == 0; }

uint16_t ReadModule(Pc& pc, LoaderFile& f, uint32_t offset, Module& m) {
  if (!f.Seek(offset, SeekFrom::kStart)) return kLoadFileDamaged;
  uint8_t head[12];
  if (f.Read(head, sizeof head) < sizeof head) return kLoadFileDamaged;
  if (!ChunkIs(head, "RIFF") || !ChunkIs(head + 8, "DSMF")) return kLoadInvalidFormat;
  // A 32-bit count that must come out at exactly 0; lengths that do not add up make the
  // walk run on past the module's end, where a short read ends it.
  uint32_t remaining = Le32(head + 4) - 4;
  int next_sample = 0;
  int next_pattern = 0;
  while (remaining != 0) {
    uint8_t chunk[8];
    if (f.Read(chunk, sizeof chunk) < sizeof chunk) return kLoadFileDamaged;
    const uint32_t length = Le32(chunk + 4);
    remaining -= length + 8;
    if (ChunkIs(chunk, "SONG")) {
      const size_t n = std::min<size_t>(length, SongHeader::kBytes);
      if (f.Read(m.header.raw.data(), n) < n) return kLoadFileDamaged;
      if (length > n && !f.Seek(length - n, SeekFrom::kCurrent)) return kLoadFileDamaged;
    } else if (ChunkIs(chunk, "INST") && next_sample < Module::kSamples) {
      if (uint16_t code = ReadInstrument(pc, f, m.samples[next_sample])) return code;
      ++next_sample;
    } else if (ChunkIs(chunk, "PATT") && next_pattern < Module::kPatterns) {
      if (uint16_t code = ReadPattern(pc, f, m.patterns[next_pattern])) return code;
      ++next_pattern;
    } else {
      // Unknown chunks (the pictures among them), and samples and patterns beyond the
      // tables, are skipped by their length.
      if (!f.Seek(length, SeekFrom::kCurrent)) return kLoadFileDamaged;
    }
  }
  return 0;
}

bool Tag(const uint8_t* p, const char* tag) { return std::memcmp(p, tag, 4) == 0; }

}  // namespace

// --- file operations

bool LoaderFile::Open(Pc& pc, std::string_view name) {
  Close();
  return pc.dos.Open(name, OpenMode::kRead, file_) == kOk && file_;
}

void LoaderFile::Close() {
  if (file_) file_->Close();
  file_.reset();
}

size_t LoaderFile::Read(void* buffer, size_t n) {
  if (!file_) return 0;
  size_t got = 0;
  file_->Read(buffer, n, got);
  return got;
}

bool LoaderFile::Seek(int64_t offset, SeekFrom from) { return file_ && file_->Seek(offset, from) == kOk; }

// --- modules

Module* LoadModule(Pc& pc, std::string_view name, uint32_t offset, uint16_t& load_error) {
  Module* m = NewModule(pc.heap);
  if (!m) {
    load_error = kLoadNoSystemMemory;
    return nullptr;
  }
  LoaderFile f;
  if (!f.Open(pc, name)) {
    DeleteModule(pc.heap, m);
    load_error = kLoadFileNotFound;
    return nullptr;
  }
  const uint16_t code = ReadModule(pc, f, offset, *m);
  f.Close();
  if (code != 0) {
    FreeModule(pc, m);
    load_error = code;
    return nullptr;
  }
  return m;
}

void FreeModule(Pc& pc, Module* m) {
  if (!m) return;
  for (SampleHeader*& s : m->samples) {
    FreeSample(pc, s);
    s = nullptr;
  }
  for (uint8_t*& p : m->patterns) {
    if (p) pc.heap.Release(p, Le16(p));
    p = nullptr;
  }
  DeleteModule(pc.heap, m);
}

void FreeSample(Pc& pc, SampleHeader* s) {
  if (!s) return;
  SampleRecord* r = RecordOf(s);
  if (r->in_kit || s->has_data()) pc.kit->KitFreeSample(s);
  r->in_kit = false;
  ReleaseSystemBlock(pc.heap, s);
  pc.heap.Release(r->reservation, kSampleRecordBytes);
  delete r;
}

// --- the start-up sample

SampleHeader* LoadSample(Pc& pc, std::string_view name, uint32_t offset, uint16_t& load_error) {
  SampleHeader* s = NewSample(pc.heap);
  if (!s) {
    load_error = kLoadNoSystemMemory;
    return nullptr;
  }
  LoaderFile f;
  if (!f.Open(pc, name)) {
    FreeSample(pc, s);
    load_error = kLoadFileNotFound;
    return nullptr;
  }
  auto fail = [&](uint16_t code) -> SampleHeader* {
    FreeSample(pc, s);
    f.Close();
    load_error = code;
    return nullptr;
  };
  if (!f.Seek(offset, SeekFrom::kStart)) return fail(kLoadFileDamaged);
  uint8_t h[44];
  if (f.Read(h, sizeof h) < sizeof h) return fail(kLoadFileDamaged);
  if (!Tag(h, "RIFF") || !Tag(h + 8, "WAVE") || !Tag(h + 12, "fmt ") || Le16(h + 20) != 1 || Le16(h + 22) != 1 ||
      Le16(h + 34) != 8 || !Tag(h + 36, "data"))
    return fail(kLoadInvalidFormat);
  const uint32_t rate = Le32(h + 24);
  const uint32_t length = Le32(h + 40);
  // The rate and the period are 16-bit fields; 0 Hz gives no period at all.
  if (rate == 0 || rate > 0xFFFF) return fail(kLoadInvalidFormat);
  s->set_period(static_cast<uint16_t>(std::min<uint32_t>(3'579'364u / rate, 0xFFFF)));
  s->set_length(length);
  s->set_rate(static_cast<uint16_t>(rate));
  s->set_volume(64);
  if (length != 0) {
    if (uint16_t code = ReadSampleData(pc, f, s, length)) return fail(code);
  }
  f.Close();
  return s;
}

}  // namespace qv

// --- room for a song

namespace qv {
namespace {

uint64_t HeapRounded(uint64_t n) { return (n + Heap::kGranule - 1) / Heap::kGranule * Heap::kGranule; }

std::string Grouped(uint64_t n) {
  std::string s = std::to_string(n);
  for (int i = static_cast<int>(s.size()) - 3; i > 0; i -= 3) s.insert(static_cast<size_t>(i), ",");
  return s;
}

// The data length of the WAVE file's sample (0 when it cannot be read).
uint32_t StartupSampleBytes(Pc& pc, std::string_view name) {
  LoaderFile f;
  uint8_t h[44];
  if (name.empty() || !f.Open(pc, name) || f.Read(h, sizeof h) < sizeof h || !Tag(h, "RIFF") || !Tag(h + 36, "data"))
    return 0;
  return std::min<uint32_t>(Le32(h + 40), 0xFFFF);
}

}  // namespace

SongRoom RoomForSong(Pc& pc, std::string_view module_file, std::string_view sample_file) {
  SongRoom room;
  LoaderFile f;
  uint8_t head[12];
  if (!f.Open(pc, module_file) || f.Read(head, sizeof head) < sizeof head || !ChunkIs(head, "RIFF") ||
      !ChunkIs(head + 8, "DSMF"))
    return room;
  const bool own_copies = pc.kit->KitSampleStorage() == 2;
  const bool on_card = pc.kit->card_memory_size() > 0;
  uint64_t heap = HeapRounded(kModuleRecordBytes), card = 0, largest = 0;
  int samples = 0, patterns = 0;
  uint32_t remaining = Le32(head + 4) - 4;
  while (remaining >= 8) {
    uint8_t chunk[8];
    if (f.Read(chunk, sizeof chunk) < sizeof chunk) break;
    const uint32_t length = Le32(chunk + 4);
    remaining -= std::min(remaining, length + 8);
    if (ChunkIs(chunk, "INST") && samples++ < Module::kSamples && length >= SampleHeader::kBytes) {
      const uint64_t data = std::min<uint64_t>(length - SampleHeader::kBytes, 0xFFFF);
      heap += HeapRounded(SampleHeader::kBytes) + (own_copies ? 0 : HeapRounded(data));
      largest = std::max(largest, data);
      if (on_card) card += data;
    } else if (ChunkIs(chunk, "PATT") && patterns++ < Module::kPatterns) {
      heap += HeapRounded(std::min<uint32_t>(length, 0xFFFF));
    }
    if (!f.Seek(length, SeekFrom::kCurrent)) break;
  }
  const uint32_t startup = StartupSampleBytes(pc, sample_file);
  heap += HeapRounded(SampleHeader::kBytes) + (own_copies ? 0 : HeapRounded(startup));
  // A kit that keeps its own copies still reads each sample into system memory first.
  if (own_copies) heap += HeapRounded(std::max<uint64_t>(largest, startup));
  if (on_card) card += startup;
  room.heap_bytes = heap;
  room.card_bytes = card;
  room.known = true;
  return room;
}

size_t HeapBytesHeld(const Module* m, const SampleHeader* startup) {
  size_t n = 0;
  auto sample = [&](const SampleHeader* s) {
    if (s == nullptr) return;
    n += HeapRounded(kSampleRecordBytes);
    if (s->system_block) n += HeapRounded(s->length());
  };
  if (m != nullptr) {
    n += HeapRounded(kModuleRecordBytes);
    for (const SampleHeader* s : m->samples) sample(s);
    for (const uint8_t* p : m->patterns)
      if (p) n += HeapRounded(Le16(p));
  }
  sample(startup);
  return n;
}

std::string WhySongDoesNotFit(Pc& pc, std::string_view module_file, std::string_view sample_file,
                              size_t heap_released) {
  const SongRoom need = RoomForSong(pc, module_file, sample_file);
  if (!need.known) return {};
  const uint64_t card = pc.kit->card_memory_size();
  if (card > 0 && need.card_bytes > card)
    return std::string(module_file) + " needs " + Grouped(need.card_bytes) +
           " bytes of the sound card's memory for its samples and the start-up sample, and the card has " +
           Grouped(card);
  const uint64_t free = pc.heap.FreeTotal() + heap_released;
  if (need.heap_bytes > free)
    return std::string(module_file) + " needs " + Grouped(need.heap_bytes) + " bytes of system memory for its " +
           (pc.kit->KitSampleStorage() == 2 ? "patterns and records" : "samples and patterns") +
           " and the start-up sample, and " + Grouped(free) + " are free";
  return {};
}

}  // namespace qv
