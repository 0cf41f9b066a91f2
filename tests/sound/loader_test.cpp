// The module and sample loaders on small constructed files: what they build, every
// failure code, and that nothing of a failed load survives.
#include <gtest/gtest.h>

#include <functional>

#include "sound/module_loader.h"
#include "sound_fixture.h"

namespace qv::sound_test {
namespace {

// Checks that LoadModule and LoadSample turn small built byte strings into records, and that a
// failed load gives null, a code from 1 to 5, and the same heap and kit counts as before it. Each
// test initialises the kit for one card kind, writes its files, loads them and compares the
// counters; what did load is freed again. The kit comes first because the card kind decides
// whether sample data stays in the heap or moves to the kit's side. A successful load leaves the
// error variable alone, so this value, which no expected code equals, shows whether it was
// written.
constexpr uint16_t kUntouched = 0xBEEF;  // LoadError before a load

// Settings go in through the constructor because SoundPc builds its machine from them. Nothing
// resets error between the loads of one test, so finding kUntouched after several loads clears
// them all.
struct LoaderTest : ::testing::Test {
  explicit LoaderTest(Settings s = {}) : m(std::move(s)) {}
  // The kind settles where sample data is expected: in the heap for kind 4, on the kit's side for
  // kinds 0 and 5. KitInit returns 0 when it succeeds.
  void Init(uint8_t kind) { ASSERT_EQ(m.pc.kit->KitInit(Config(kind)), 0); }
  SoundPc m;
  uint16_t error = kUntouched;
};

TEST_F(LoaderTest, ModuleWithoutChunksIsAnEmptyRecordAtItsDosSize) {
  Init(4);
  m.Write("empty.dsm", Dsmf(""));
  const size_t before = m.pc.heap.used();
  // The name differs in case from the file just written, so the lookup has to ignore case even
  // where the host's file system does not.
  Module* mod = LoadModule(m.pc, "EMPTY.DSM", 0, error);
  ASSERT_NE(mod, nullptr);
  EXPECT_EQ(error, kUntouched);
  // The heap is charged a fixed 1104 bytes for the header and both pointer tables, whatever the
  // record takes on the host. The heap sums of the other tests start from this number.
  EXPECT_EQ(m.pc.heap.used() - before, 1104u);
  for (uint8_t b : mod->header.raw) ASSERT_EQ(b, 0);
  for (auto* s : mod->samples) ASSERT_EQ(s, nullptr);
  for (auto* p : mod->patterns) ASSERT_EQ(p, nullptr);
  FreeModule(m.pc, mod);
  EXPECT_EQ(m.pc.heap.used(), before);
}

TEST_F(LoaderTest, ChunksFillTheTablesInOrderAndUnknownOnesAreSkipped) {
  Init(4);  // a card that plays from system memory
  Bytes song = SongHeaderBytes(6, 40);
  // The 33-byte chunk has no padding byte after it, so the loader must step by the exact length
  // and not round odd ones up as WAVE readers do. The ten bytes in front show that positions count
  // from the offset passed to LoadModule.
  m.Write("song.dsm", Bytes(10, 'x') +  // the module starts at offset 10
                          Dsmf(Chunk("GIF ", Bytes(33, 'g')) + Chunk("SONG", song) + Chunk("INST", Instrument(300)) +
                               Chunk("junk", "") + Chunk("INST", Instrument(0)) + Chunk("PATT", Pattern()) +
                               Chunk("PATT", U16(2))));
  const size_t before = m.pc.heap.used();
  Module* mod = LoadModule(m.pc, "song.dsm", 10, error);
  ASSERT_NE(mod, nullptr);
  EXPECT_EQ(mod->header.channel_count(), 6);
  EXPECT_EQ(mod->header.master_volume(), 40);
  ASSERT_NE(mod->samples[0], nullptr);
  EXPECT_EQ(mod->samples[0]->length(), 300u);
  EXPECT_NE(mod->samples[0]->system_block, nullptr);  // the kit plays from it
  EXPECT_EQ(mod->samples[0]->data, mod->samples[0]->system_block);
  ASSERT_NE(mod->samples[1], nullptr);  // a sample of length 0 takes its entry
  EXPECT_FALSE(mod->samples[1]->has_data());
  EXPECT_EQ(mod->samples[2], nullptr);
  EXPECT_EQ(m.pc.kit->samples_held(), 1u);  // the empty one never went to the kit
  ASSERT_NE(mod->patterns[0], nullptr);
  EXPECT_EQ(Le16(mod->patterns[0]), 66);
  // The length word counts itself, so 2 is the smallest valid pattern: a block with no rows that
  // still takes a table entry.
  ASSERT_NE(mod->patterns[1], nullptr);
  EXPECT_EQ(Le16(mod->patterns[1]), 2);
  // The record, two 64-byte sample headers, 300 data bytes rounded up to 304, a 66-byte pattern
  // rounded to 72 and a 2-byte pattern rounded to 8. The empty sample has a header but no data
  // block.
  EXPECT_EQ(m.pc.heap.used() - before, 1104u + 2 * 64 + 304 + 72 + 8);  // 8-byte units
  FreeModule(m.pc, mod);
  EXPECT_EQ(m.pc.heap.used(), before);
  EXPECT_EQ(m.pc.kit->samples_held(), 0u);
}

TEST_F(LoaderTest, KitWithItsOwnCopiesLeavesNoSampleDataInSystemMemory) {
  Init(5);  // on-board memory: the kit keeps its own copy
  m.Write("m.dsm",
          Dsmf(Chunk("SONG", SongHeaderBytes()) + Chunk("INST", Instrument(1000)) + Chunk("INST", Instrument(2000))));
  const size_t before = m.pc.heap.used();
  Module* mod = LoadModule(m.pc, "m.dsm", 0, error);
  ASSERT_NE(mod, nullptr);
  // Only the record and two 64-byte headers remain. The data blocks used while reading must have
  // been given back once the kit had its copies.
  EXPECT_EQ(m.pc.heap.used() - before, 1104u + 2 * 64);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(mod->samples[i]->system_block, nullptr);
    // has_data() must not be judged by system_block: with this kind the block is null although the
    // sample can be played.
    EXPECT_TRUE(mod->samples[i]->has_data());
  }
  EXPECT_EQ(m.pc.kit->samples_held(), 2u);
  // Card memory is counted by the byte, 1000 + 2000, without the rounding to 8 that the heap
  // applies.
  EXPECT_EQ(m.pc.kit->card_memory_used(), 3000u);
  FreeModule(m.pc, mod);
  EXPECT_EQ(m.pc.heap.used(), before);
  EXPECT_EQ(m.pc.kit->samples_held(), 0u);
  EXPECT_EQ(m.pc.kit->card_memory_used(), 0u);
}

TEST_F(LoaderTest, TablesStopAtTheirLimitsAndALongSongChunkFillsOnlyTheHeader) {
  Init(0);
  // This chunk holds 192 + 20 bytes. The last 20 must be skipped without being stored, and the
  // next chunk must still be found after them.
  Bytes chunks = Chunk("SONG", SongHeaderBytes(8) + Bytes(20, '\xEE'));
  // A hundred empty samples fill the table, and only the 101st has data. A loader that handed it
  // to the kit before looking for a free entry would show up in samples_held().
  for (int i = 0; i < 101; ++i) chunks += Chunk("INST", Instrument(i == 100 ? 16 : 0));
  for (int i = 0; i < 130; ++i) chunks += Chunk("PATT", Pattern());
  chunks += Chunk("SONG", SongHeaderBytes(8).substr(0, 43) + "\x03");  // a second, shorter one: bytes 0..43
  m.Write("big.dsm", Dsmf(chunks));
  const size_t before = m.pc.heap.used();
  Module* mod = LoadModule(m.pc, "big.dsm", 0, error);
  ASSERT_NE(mod, nullptr);
  EXPECT_EQ(error, kUntouched);
  // The count is a little-endian word at bytes 42 and 43, so 8 and 3 read as 3 * 256 + 8 = 776. A
  // later song chunk overwrites just the bytes it has.
  EXPECT_EQ(mod->header.channel_count(), 3 << 8 | 8);  // byte 43 from the second, 42 kept
  EXPECT_EQ(mod->header.raw[191], 0);                  // not the excess of the first
  for (auto* s : mod->samples) ASSERT_NE(s, nullptr);
  for (auto* p : mod->patterns) ASSERT_NE(p, nullptr);
  EXPECT_EQ(m.pc.kit->samples_held(), 0u);  // the 101st, the only one with data, was skipped
  FreeModule(m.pc, mod);
  EXPECT_EQ(m.pc.heap.used(), before);
}

// --- failures

struct ModuleFailure {
  const char* name;
  std::function<Bytes()> file;  // nullptr: no file
  uint16_t code;
  // Heap, card kind and card memory default to a PC with ample room, so a row names them only when
  // shortage is what it tests.
  size_t heap_bytes = 573440;
  uint8_t kind = 4;
  uint32_t card_memory = 1u << 20;
};

// Puts loaded samples in front of the broken part, so that the failure has something to undo. It
// is 200 + 2 * 1072 = 2344 bytes long with its chunk headers.
Bytes TwoGoodSamples() {
  return Chunk("SONG", SongHeaderBytes()) + Chunk("INST", Instrument(1000)) + Chunk("INST", Instrument(1000));
}

// Codes: 1 no heap, 2 no card memory, 3 no file, 4 wrong format, 5 damaged. The limits are set to
// fail at one step: 1104 + 3 * 64 + 2000 leaves nothing for the third sample's data, 40 spare
// bytes are too few for a 72-byte pattern, and a 2500-byte card has 500 left after two samples.
const ModuleFailure kModuleFailures[] = {
    {"NoFile", nullptr, 3},
    {"NotRiff",
     [] {
       Bytes b = Dsmf("");
       b[0] = 'X';
       return b;
     },
     4},
    {"NotDsmf",
     [] {
       Bytes b = Dsmf("");
       b[11] = 'X';
       return b;
     },
     4},
    {"ShorterThanTheRiffHeader", [] { return Bytes("RIFF\4\0\0\0DSM", 11); }, 5},
    {"EndsInAChunkHeader", [] { return Dsmf("SONG\xC0"); }, 5},
    {"EndsInTheSongHeader", [] { return Dsmf(ChunkHeader("SONG", 192) + Bytes(100, '\0')); }, 5},
    {"EndsInTheThirdSamplesData", [] { return Dsmf(TwoGoodSamples() + Chunk("INST", Instrument(1000, 999))); }, 5},
    {"EndsInASampleHeader", [] { return Dsmf(TwoGoodSamples() + ChunkHeader("INST", 1064) + Bytes(63, '\0')); }, 5},
    {"RiffLengthBeyondTheChunks",
     [] {
       Bytes b = Dsmf(TwoGoodSamples());
       // The length goes from 2348 to 2356. Its low byte is 44, so adding 8 causes no carry. The
       // loader then expects one more chunk header and meets the end of the file.
       b[4] += 8;
       return b;
     },
     5},
    {"RiffLengthBelowFour",
     [] {
       Bytes b = Dsmf(TwoGoodSamples());
       // The length includes the four bytes of "DSMF", so a value of 2 cannot be valid even though
       // all chunks are present.
       b.replace(4, 4, U32(2));
       return b;
     },
     5},
    {"ChunkLengthOutOfStep", [] { return Dsmf(TwoGoodSamples() + ChunkHeader("INST", 1000) + Instrument(1000)); }, 5},
    {"SampleLongerThan16Bits", [] { return Dsmf(TwoGoodSamples() + Chunk("INST", Instrument(70000))); }, 5},
    {"PatternLengthBelowTwo", [] { return Dsmf(TwoGoodSamples() + Chunk("PATT", U16(1))); }, 5},
    {"PatternCutShort", [] { return Dsmf(TwoGoodSamples() + Chunk("PATT", Pattern()).substr(0, 40)); }, 5},
    {"PatternWithoutLength", [] { return Dsmf(TwoGoodSamples() + ChunkHeader("PATT", 2) + "\x42"); }, 5},
    {"UnknownChunkPastTheEnd", [] { return Dsmf(TwoGoodSamples() + ChunkHeader("GIF ", 50000)); }, 5},
    {"NoHeapForTheRecord", [] { return Dsmf(""); }, 1, 1000},
    {"NoHeapForTheThirdSample", [] { return Dsmf(TwoGoodSamples() + Chunk("INST", Instrument(1000))); }, 1,
     1104 + 3 * 64 + 2 * 1000},
    {"NoHeapForAPattern", [] { return Dsmf(TwoGoodSamples() + Chunk("PATT", Pattern())); }, 1,
     1104 + 2 * 64 + 2 * 1000 + 40},
    {"CardFullAtTheThirdSample", [] { return Dsmf(TwoGoodSamples() + Chunk("INST", Instrument(1000))); }, 2, 573440, 5,
     2500},
};

class ModuleFailureTest : public ::testing::TestWithParam<ModuleFailure> {};

TEST_P(ModuleFailureTest, ReportsItsCodeAndLeavesNothingBehind) {
  const ModuleFailure& c = GetParam();
  Settings s;
  s.machine.heap_bytes = c.heap_bytes;
  s.machine.card_memory_bytes = c.card_memory;
  SoundPc m(s);
  ASSERT_EQ(m.pc.kit->KitInit(Config(c.kind)), 0);
  if (c.file) m.Write("qv-02.004", c.file());
  // Taken after KitInit, so that anything the kit itself holds is not mistaken for a leftover of
  // the load.
  const size_t heap_before = m.pc.heap.used();
  const size_t blocks_before = m.pc.heap.blocks();
  uint16_t error = kUntouched;
  EXPECT_EQ(LoadModule(m.pc, "QV-02.004", 0, error), nullptr);
  EXPECT_EQ(error, c.code);
  EXPECT_EQ(m.pc.heap.used(), heap_before);
  EXPECT_EQ(m.pc.heap.blocks(), blocks_before);
  EXPECT_EQ(m.pc.kit->samples_held(), 0u);
  EXPECT_EQ(m.pc.kit->card_memory_used(), 0u);
  // The file was closed: it can be replaced, and then it loads.
  std::filesystem::remove(m.dir + "/qv-02.004");
  m.Write("qv-02.004", Dsmf(""));
  Module* mod = LoadModule(m.pc, "qv-02.004", 0, error);
  // With a 1000-byte heap even the empty module cannot be loaded, so nothing is asked of the
  // second load in that case.
  if (c.heap_bytes >= 1104) {
    ASSERT_NE(mod, nullptr);
    FreeModule(m.pc, mod);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ModuleFailureTest, ::testing::ValuesIn(kModuleFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// --- the start-up sample

TEST_F(LoaderTest, SampleRecordFromTheWaveHeader) {
  Init(4);
  struct {
    uint32_t rate;
    uint16_t period;
  } const rates[] = {{11025, 324}, {22050, 162}, {8000, 447}, {65535, 54}, {55, 65079}, {20, 65535}};
  // The periods equal 8363 * 428 / rate with the fraction cut off: 3579364 / 11025 gives 324. At a
  // rate of 20 the result, 178968, no longer fits 16 bits and is held at 65535.
  for (const auto& r : rates) {
    SCOPED_TRACE(r.rate);
    Wave w;
    w.rate = r.rate;
    m.Write("qv-02.006", w.ToBytes() + "trailing bytes are not read");
    const size_t before = m.pc.heap.used();
    SampleHeader* s = LoadSample(m.pc, "QV-02.006", 0, error);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(error, kUntouched);
    EXPECT_EQ(s->rate(), r.rate);
    EXPECT_EQ(s->period(), r.period);
    EXPECT_EQ(s->length(), 100u);
    EXPECT_EQ(s->volume(), 64);
    EXPECT_EQ(s->flags(), 0);
    EXPECT_EQ(s->loop_start(), 0u);
    EXPECT_EQ(s->loop_end(), 0u);
    EXPECT_NE(s->system_block, nullptr);
    // A 64-byte header and 100 data bytes rounded up to 104.
    EXPECT_EQ(m.pc.heap.used() - before, 64u + 104u);
    EXPECT_EQ(m.pc.kit->samples_held(), 1u);
    FreeSample(m.pc, s);
    EXPECT_EQ(m.pc.heap.used(), before);
    EXPECT_EQ(m.pc.kit->samples_held(), 0u);
  }
}

TEST_F(LoaderTest, SampleInAKitWithItsOwnCopyHoldsNoSystemMemory) {
  Init(0);
  m.Write("s.wav", Wave{}.ToBytes());
  const size_t before = m.pc.heap.used();
  SampleHeader* s = LoadSample(m.pc, "s.wav", 0, error);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->system_block, nullptr);
  EXPECT_TRUE(s->has_data());
  EXPECT_EQ(m.pc.heap.used() - before, 64u);
  EXPECT_EQ(m.pc.kit->samples_held(), 1u);
  FreeSample(m.pc, s);
  EXPECT_EQ(m.pc.heap.used(), before);
  EXPECT_EQ(m.pc.kit->samples_held(), 0u);
  // Both free functions must accept null, so a caller may release what never loaded without
  // testing it first.
  FreeSample(m.pc, nullptr);
  FreeModule(m.pc, nullptr);
}

struct SampleFailure {
  const char* name;
  std::function<Bytes()> file;  // nullptr: no file
  uint16_t code;
  size_t heap_bytes = 573440;
  uint8_t kind = 4;
  uint32_t card_memory = 1u << 20;
};

// Changes one field of a valid mono 8-bit file, so each failure has a single cause.
Bytes WaveWith(const std::function<void(Wave&)>& change) {
  Wave w;
  change(w);
  return w.ToBytes();
}

// Unlike a module, a WAVE file must have exactly the 44-byte header layout: a chunk between "fmt "
// and "data" is refused, not skipped. Of the heap limits, 56 is too small for the 64-byte header,
// and 64 + 96 takes the header but not the 104 bytes of data. The 99-byte card is one byte short.
const SampleFailure kSampleFailures[] = {
    {"NoFile", nullptr, 3},
    {"Stereo", [] { return WaveWith([](Wave& w) { w.channels = 2; }); }, 4},
    {"SixteenBits", [] { return WaveWith([](Wave& w) { w.bits = 16; }); }, 4},
    {"NotPcm", [] { return WaveWith([](Wave& w) { w.format = 3; }); }, 4},
    {"ChunkBeforeData", [] { return WaveWith([](Wave& w) { w.extra_chunk = Chunk("LIST", "info"); }); }, 4},
    {"NoDataChunk", [] { return WaveWith([](Wave& w) { w.data_id = "fact"; }); }, 4},
    {"NotRiff",
     [] {
       Bytes b = Wave{}.ToBytes();
       b[1] = 'X';
       return b;
     },
     4},
    {"NotWave",
     [] {
       Bytes b = Wave{}.ToBytes();
       b[8] = 'X';
       return b;
     },
     4},
    {"NoFmtChunk",
     [] {
       Bytes b = Wave{}.ToBytes();
       // Offset 14 is the "t" of "fmt ", which starts right after the twelve bytes of RIFF header.
       b[14] = 'X';
       return b;
     },
     4},
    {"RateZero", [] { return WaveWith([](Wave& w) { w.rate = 0; }); }, 4},
    {"RateAbove16Bits", [] { return WaveWith([](Wave& w) { w.rate = 65536; }); }, 4},
    {"DataLongerThan16Bits", [] { return WaveWith([](Wave& w) { w.data = Bytes(65536, '\x80'); }); }, 5},
    {"EndsBeforeItsDataLength", [] { return WaveWith([](Wave& w) { w.declared = 101; }); }, 5},
    {"ShorterThanTheHeader", [] { return Wave{}.ToBytes().substr(0, 43); }, 5},
    {"NoHeapForTheRecord", [] { return Wave{}.ToBytes(); }, 1, 56},
    {"NoHeapForTheData", [] { return Wave{}.ToBytes(); }, 1, 64 + 96},
    {"CardFull", [] { return Wave{}.ToBytes(); }, 2, 573440, 5, 99},
};

class SampleFailureTest : public ::testing::TestWithParam<SampleFailure> {};

TEST_P(SampleFailureTest, ReportsItsCodeAndLeavesNothingBehind) {
  const SampleFailure& c = GetParam();
  Settings s;
  s.machine.heap_bytes = c.heap_bytes;
  s.machine.card_memory_bytes = c.card_memory;
  SoundPc m(s);
  ASSERT_EQ(m.pc.kit->KitInit(Config(c.kind)), 0);
  if (c.file) m.Write("qv-02.006", c.file());
  uint16_t error = kUntouched;
  EXPECT_EQ(LoadSample(m.pc, "qv-02.006", 0, error), nullptr);
  EXPECT_EQ(error, c.code);
  // Zero rather than an earlier count: KitInit leaves this heap empty, so any remainder would come
  // from the load.
  EXPECT_EQ(m.pc.heap.used(), 0u);
  EXPECT_EQ(m.pc.heap.blocks(), 0u);
  EXPECT_EQ(m.pc.kit->samples_held(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, SampleFailureTest, ::testing::ValuesIn(kSampleFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// A data length of 0 is valid. The header alone is allocated and the kit is never given the
// sample, so freeing must not expect the kit to know it.
TEST_F(LoaderTest, WaveWithoutSampleBytesIsARecordWithoutData) {
  Init(4);
  m.Write("e.wav", WaveWith([](Wave& w) { w.data.clear(); }));
  SampleHeader* s = LoadSample(m.pc, "e.wav", 0, error);
  ASSERT_NE(s, nullptr);
  EXPECT_FALSE(s->has_data());
  EXPECT_EQ(m.pc.kit->samples_held(), 0u);
  EXPECT_EQ(m.pc.heap.used(), 64u);
  FreeSample(m.pc, s);
  EXPECT_EQ(m.pc.heap.used(), 0u);
}

}  // namespace
}  // namespace qv::sound_test
