// The music tools: the DSMF writer's length accounting, embedded pictures at their
// offsets, the song source parser and the MOD importer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/module_records.h"
#include "dsmf_writer.h"
#include "mod_import.h"
#include "song_text.h"

namespace qv::music {
namespace {

// One chunk found by Walk. Its 8-byte header (id, then length) starts at at - 8, so the whole
// chunk covers [at - 8, at + length).
struct ChunkInfo {
  std::string id;
  size_t at;  // offset of the content
  uint32_t length;
};

// Walks the chunks the way the module loader does: the remaining count must reach
// exactly 0, at the end of the file.
std::vector<ChunkInfo> Walk(const std::vector<uint8_t>& f) {
  std::vector<ChunkInfo> chunks;
  EXPECT_GE(f.size(), 12u);
  EXPECT_EQ(0, std::memcmp(f.data(), "RIFF", 4));
  EXPECT_EQ(0, std::memcmp(f.data() + 8, "DSMF", 4));
  // The RIFF length counts the four bytes of "DSMF" too, so they come off first. A song with one
  // 192-byte chunk has 212 bytes and a RIFF length of 204, which leaves 200 = 8 + 192 to walk.
  uint32_t remaining = Le32(&f[4]) - 4;
  size_t at = 12;
  while (remaining != 0) {
    if (at + 8 > f.size()) {
      ADD_FAILURE() << "chunk walk runs past the end";
      break;
    }
    ChunkInfo c{std::string(reinterpret_cast<const char*>(&f[at]), 4), at + 8, Le32(&f[at + 4])};
    // The count is unsigned and the loop ends only at exactly 0, so a chunk larger than what is
    // left must stop the walk before the subtraction wraps.
    if (c.length + 8 > remaining) {
      ADD_FAILURE() << "chunk " << c.id << " passes the RIFF length";
      break;
    }
    remaining -= c.length + 8;
    // The next header follows directly even after an odd length; unlike in a WAV file, no pad byte
    // is skipped.
    at += 8 + c.length;
    chunks.push_back(c);
    if (c.id == "INST") {
      // An INST chunk is a 64-byte header plus the sample bytes, whose count stands at offset 16.
      EXPECT_EQ(c.length, 64 + Le32(&f[c.at + 16]));
    } else if (c.id == "PATT") {
      // The first word of a PATT chunk repeats the chunk's content length, with the word itself
      // counted.
      EXPECT_EQ(c.length, Le16(&f[c.at]));
    }
  }
  EXPECT_EQ(at, f.size());
  return chunks;
}

// The tests below take their expected numbers from this text. Row numbers and volumes are decimal,
// effects hexadecimal; an indented line continues the instrument above it, and cells left out at
// the end of a row stay empty.
const char* kSong = R"(# a small song
title "Test song"
speed 5
tempo 130
master 48
channels 3
pan 0 128 64
order 0 1 0
inst 1 "Kick" sine rate=11025 freq=150 sweep_to=50 sweep=0.02 decay=0.1 len=0.2
inst 2 "Lead" saw cycle=32 len=0.3 loop=8 cutoff=2000
  fenv=3000 vol=40
pattern 0
00 C-4 01 64 ... | C#4 02 .. 037 | --- .. 20 A0F
63 | | --- .. .. D00
pattern 1
10 B-7 02
)";

// Uses EXPECT because gtest's ASSERT macros need a function returning void; after a parse error
// the caller still gets the song as far as it was filled.
Song ParsedSong() {
  Song s;
  std::string err = ParseSongText(kSong, ".", &s);
  EXPECT_EQ(err, "");
  return s;
}

TEST(SongText, ReadsHeaderInstrumentsAndCells) {
  Song s = ParsedSong();
  EXPECT_EQ(s.title, "Test song");
  EXPECT_EQ(s.speed, 5);
  EXPECT_EQ(s.tempo, 130);
  EXPECT_EQ(s.channels, 3);
  EXPECT_EQ(s.panning[1], 128);
  EXPECT_EQ(s.orders, (std::vector<uint8_t>{0, 1, 0}));
  ASSERT_EQ(s.instruments.size(), 2u);
  EXPECT_EQ(s.instruments[1].volume, 40);
  EXPECT_TRUE(s.instruments[1].loop);
  // The loop is given in cycles: 8 cycles of 32 frames make 256 frames.
  EXPECT_EQ(s.instruments[1].loop_end - s.instruments[1].loop_start, 8u * 32u);
  EXPECT_EQ(s.instruments[1].rate, 8372);  // 32 samples per cycle of middle C
  ASSERT_EQ(s.patterns.size(), 2u);
  const Cell& lead = s.patterns[0].rows[0][1];
  EXPECT_EQ(lead.note, 50);
  EXPECT_EQ(lead.sample, 2);
  // -1 means the cell has no volume, since 0 is a volume of its own.
  EXPECT_EQ(lead.volume, -1);
  // Effect 0 with a parameter is a real effect; a cell without one holds -1.
  EXPECT_EQ(lead.effect, 0);
  EXPECT_EQ(lead.param, 0x37);
  EXPECT_EQ(s.patterns[0].rows[0][2].volume, 20);
  // The empty cells between the bars still count, which puts D00 on channel 2.
  EXPECT_EQ(s.patterns[0].rows[63][2].effect, 0xD);
  EXPECT_EQ(s.patterns[1].rows[10][0].note, 96);
}

TEST(SongText, ReportsTheFaultyLine) {
  struct Case {
    const char* text;
    const char* error_start;
  };
  // Each text has a single fault. Volume 65 is one above the highest allowed, and the order list
  // fails because pattern 0 is the only one defined; that message carries no line number.
  const Case cases[] = {
      {"channels 2\npattern 0\n00 H-4 01 .. ...\norder 0\n", "line 3: bad note"},
      {"channels 2\npattern 0\n00 C-4 01 65 ...\norder 0\n", "line 3: bad volume"},
      {"channels 1\npattern 0\n00 C-4 01 .. ... | C-4 01 .. ...\norder 0\n", "line 3: more cells"},
      {"channels 1\ninst 1 \"x\" saw cycle=32 wobble=3\npattern 0\norder 0\n",
       "line 2: instrument 1: unknown parameter"},
      {"channels 1\npattern 0\norder 1\n", "order list names pattern 1"},
      {"bogus 1\n", "line 1: unknown word"},
  };
  for (const Case& c : cases) {
    Song s;
    std::string err = ParseSongText(c.text, ".", &s);
    // rfind with position 0 tests for a prefix, so the rest of the message is free to change. An
    // accepted text gives an empty error and fails here.
    EXPECT_EQ(err.rfind(c.error_start, 0), 0u) << c.text << " gave: " << err;
  }
}

TEST(SongText, NoteNames) {
  // A note is octave * 12 + semitone + 1, so A-4 is 48 + 9 + 1 = 58. 0 is an empty note and -1 a
  // bad name: C-8 would be 97, one past B-7, and C4 lacks its separator.
  const std::pair<const char*, int> cases[] = {{"C-0", 1}, {"C-4", 49}, {"c#4", 50}, {"A-4", 58}, {"B-7", 96},
                                               {"---", 0}, {"...", 0},  {"C-8", -1}, {"H-2", -1}, {"C4", -1}};
  for (auto [text, note] : cases) EXPECT_EQ(ParseNoteName(text), note) << text;
}

TEST(DsmfWriter, LengthsAddUpExactly) {
  std::vector<uint8_t> f;
  ASSERT_EQ(BuildDsmf(ParsedSong(), {}, &f), "");
  auto chunks = Walk(f);
  ASSERT_EQ(chunks.size(), 1u + 2u + 2u);
  EXPECT_EQ(chunks[0].id, "SONG");
  EXPECT_EQ(chunks[0].length, 192u);
  EXPECT_EQ(Le16(&f[chunks[0].at + 36]), 3);  // order count
  EXPECT_EQ(Le16(&f[chunks[0].at + 42]), 3);  // channel count
  EXPECT_EQ(f[chunks[0].at + 46], 5);         // speed
  EXPECT_EQ(f[chunks[0].at + 47], 130);       // tempo
  // The instruments follow the SONG chunk in order, so index 2 is the second one, the looped saw.
  const uint8_t* lead = &f[chunks[2].at];
  EXPECT_EQ(Le16(lead + 13), SampleHeader::kSigned | SampleHeader::kLoop);
  EXPECT_EQ(Le16(lead + 32), 8372);
  // Integer division drops the fraction: 3579364 / 8372 gives 427.
  EXPECT_EQ(Le16(lead + 34), 3579364 / 8372);
}

TEST(DsmfWriter, EmptySongIsJustTheHeaderChunk) {
  Song s;
  s.orders = {};
  std::vector<uint8_t> f;
  ASSERT_EQ(BuildDsmf(s, {}, &f), "");
  EXPECT_EQ(f.size(), 12u + 8u + 192u);
  Walk(f);
}

// A cell starts with a byte holding its channel in the low bits and flags for what follows: 80h
// note, 40h sample, 20h volume, 10h effect and parameter. Empty cells write nothing, and a 0 byte
// ends the row; a written cell has at least one flag, so its first byte can't be taken for that
// end.
TEST(DsmfWriter, PatternEncoding) {
  Pattern p;
  p.rows[0][0].note = 49;   // note only: 80h
  p.rows[0][2].sample = 3;  // sample only on channel 2: 42h
  p.rows[1][1].volume = 0;  // volume 0 is a value: 21h
  p.rows[1][1].effect = 0xF;
  p.rows[1][1].param = 0x8C;  // + effect: 31h
  auto data = EncodePatternData(p, 3);
  std::vector<uint8_t> expect{0x80, 49, 0x42, 3, 0, 0x31, 0, 0xF, 0x8C, 0};
  expect.resize(expect.size() + 62, 0);  // 62 empty rows
  EXPECT_EQ(data, expect);
}

TEST(DsmfWriter, EmbeddedBytesLandAtTheirOffset) {
  Song song = ParsedSong();
  std::vector<uint8_t> plain;
  ASSERT_EQ(BuildDsmf(song, {}, &plain), "");
  // Offsets before, inside and after the song's own chunks, and the issue's own two.
  const uint32_t offsets[] = {
      20,     28,    220, 500, 3000, static_cast<uint32_t>(plain.size()) - 3, static_cast<uint32_t>(plain.size()) + 8,
      121601, 269304};
  // Offset 20 is the lowest possible: 12 bytes of file header and 8 of PICT header. 28 leaves a
  // gap of 8, just enough for a filler chunk without content, and 220 leaves exactly the room of
  // the 200-byte SONG chunk.
  for (uint32_t offset : offsets) {
    Embed e;
    // The factor 7 is odd, so the pattern repeats only after 256 bytes and data shifted by a few
    // bytes won't match.
    for (int i = 0; i < 1000; ++i) e.bytes.push_back(static_cast<uint8_t>(i * 7 + 1));
    e.offset = offset;
    std::vector<uint8_t> f;
    ASSERT_EQ(BuildDsmf(song, {e}, &f), "") << offset;
    ASSERT_GE(f.size(), offset + e.bytes.size());
    EXPECT_TRUE(std::equal(e.bytes.begin(), e.bytes.end(), f.begin() + offset)) << offset;
    auto chunks = Walk(f);
    int inst = 0, patt = 0, pict = 0;
    for (const auto& c : chunks) {
      inst += c.id == "INST";
      patt += c.id == "PATT";
      if (c.id == "PICT") {
        ++pict;
        // The requested offset is that of the picture's bytes, not of the chunk header before
        // them.
        EXPECT_EQ(c.at, offset);
      }
    }
    EXPECT_EQ(inst, 2) << offset;
    EXPECT_EQ(patt, 2) << offset;
    EXPECT_EQ(pict, 1) << offset;
    // The song's own chunks keep their order.
    std::vector<uint8_t> again;
    // Joins the chunks, headers included, without the picture and filler. The comparison skips the
    // first 12 bytes of the plain file because the RIFF length there differs.
    for (const auto& c : chunks)
      if (c.id != "PICT" && c.id != "PAD ") again.insert(again.end(), &f[c.at - 8], &f[c.at + c.length]);
    EXPECT_TRUE(std::equal(again.begin(), again.end(), plain.begin() + 12)) << offset;
  }
}

TEST(DsmfWriter, RefusesOffsetsWithoutRoomForAChunkHeader) {
  // Below 20 the two headers don't fit. From 21 to 27 the PICT header would start at 13 to 19,
  // leaving a gap of 1 to 7 bytes, too short for a filler chunk's own header.
  for (uint32_t offset : {0u, 12u, 19u, 21u, 27u}) {
    Embed e{{1, 2, 3}, offset};
    std::vector<uint8_t> f;
    EXPECT_NE(BuildDsmf(Song(), {e}, &f), "") << offset;
  }
}

// A tiny ProTracker module: one pattern, two samples.
std::vector<uint8_t> TinyMod(const char* tag, int channels) {
  // The fixed part of a module: 20 bytes of title, 31 sample headers of 30 bytes, song length and
  // restart bytes, 128 orders and the 4-byte tag.
  std::vector<uint8_t> m(1084, 0);
  std::memcpy(m.data(), "tiny", 4);
  auto put_be16 = [&](size_t at, int v) {
    m[at] = static_cast<uint8_t>(v >> 8);
    m[at + 1] = static_cast<uint8_t>(v);
  };
  // Sample 1: 100 words, finetune -1, volume 50, loop from word 10, 40 words.
  uint8_t* s1 = &m[20];
  std::memcpy(s1, "square", 6);
  // Lengths and loop points are big-endian and count words, so this sample has 200 bytes and loops
  // over bytes 20 to 100.
  put_be16(20 + 22, 100);
  s1[24] = 0x0F;
  s1[25] = 50;
  put_be16(20 + 26, 10);
  put_be16(20 + 28, 40);
  // Sample 2: 8 words, no loop (repeat length 1 word).
  put_be16(50 + 22, 8);
  m[50 + 25] = 64;
  put_be16(50 + 28, 1);
  m[950] = 2;  // song length
  m[952] = 0;
  m[953] = 0;
  std::memcpy(&m[1080], tag, 4);
  int patterns = std::strcmp(tag, "FLT8") == 0 ? 2 : 1;  // FLT8: two 4-channel halves
  std::vector<uint8_t> pat(static_cast<size_t>(patterns) * 64 * 4 * (patterns == 2 ? 4 : channels), 0);
  auto cell = [&](int row, int ch, int sample, int period, int effect, int param) {
    // FLT8 keeps channels 4 to 7 in a second block of 1024 bytes. Row 2, channel 7 lies at 1024 +
    // 32 + 12 = 1068 there, but at (2 * 8 + 7) * 4 = 92 in 8CHN.
    size_t at =
        patterns == 2 ? (ch / 4) * 1024 + row * 16 + (ch % 4) * 4 : (static_cast<size_t>(row) * channels + ch) * 4;
    // The sample number is split around the 12-bit period. Sample 1, period 428 (1ACh), effect C20
    // becomes 01 AC 1C 20.
    pat[at] = static_cast<uint8_t>((sample & 0xF0) | (period >> 8));
    pat[at + 1] = static_cast<uint8_t>(period);
    pat[at + 2] = static_cast<uint8_t>(((sample & 15) << 4) | effect);
    pat[at + 3] = static_cast<uint8_t>(param);
  };
  cell(0, 0, 1, 428, 0xC, 0x20);
  cell(1, 1, 2, 856, 0, 0);                // no effect
  // The last channel falls into the second half of FLT8, so this cell shows whether the halves are
  // joined.
  cell(2, channels - 1, 0, 113, 0, 0x47);  // arpeggio with a parameter
  cell(3, 2, 0, 0, 0xF, 0x03);
  m.insert(m.end(), pat.begin(), pat.end());
  // Sample 1 counts up from 0 and sample 2 from 80h, so a wrong boundary between them changes the
  // first byte of sample 2.
  for (int i = 0; i < 200; ++i) m.push_back(static_cast<uint8_t>(i));
  for (int i = 0; i < 16; ++i) m.push_back(static_cast<uint8_t>(0x80 + i));
  return m;
}

TEST(ModImport, PeriodsToNotes) {
  // Halving the period raises the note by 12: 428 is 49 and 214 is 61. Period 0 means no note.
  const std::pair<int, int> cases[] = {{428, 49}, {856, 37},  {214, 61}, {113, 72},
                                       {453, 48}, {1712, 25}, {57, 84},  {0, 0}};
  for (auto [period, note] : cases) EXPECT_EQ(NoteFromAmigaPeriod(period), note) << period;
}

TEST(ModImport, ConvertsEveryLayout) {
  const std::pair<const char*, int> layouts[] = {{"M.K.", 4}, {"M!K!", 4}, {"4CHN", 4}, {"FLT4", 4},
                                                 {"6CHN", 6}, {"8CHN", 8}, {"FLT8", 8}};
  for (auto [tag, channels] : layouts) {
    SCOPED_TRACE(tag);
    std::vector<uint8_t> mod = TinyMod(tag, channels);
    Song song;
    ASSERT_EQ(ModToSong(mod, &song), "");
    EXPECT_EQ(song.channels, channels);
    EXPECT_EQ(song.title, "tiny");
    EXPECT_EQ(song.orders, (std::vector<uint8_t>{0, 0}));
    // Both orders name pattern 0, and the two FLT8 halves must come out as one pattern.
    ASSERT_EQ(song.patterns.size(), 1u);
    const auto& rows = song.patterns[0].rows;
    EXPECT_EQ(rows[0][0].note, 49);
    EXPECT_EQ(rows[0][0].sample, 1);
    EXPECT_EQ(rows[0][0].effect, 0xC);
    EXPECT_EQ(rows[0][0].param, 0x20);
    EXPECT_EQ(rows[1][1].note, 37);
    EXPECT_EQ(rows[1][1].effect, -1);  // 000 is no effect
    EXPECT_EQ(rows[2][channels - 1].note, 72);
    EXPECT_EQ(rows[2][channels - 1].effect, 0);
    EXPECT_EQ(rows[2][channels - 1].param, 0x47);
    EXPECT_EQ(rows[3][2].effect, 0xF);
    EXPECT_TRUE(rows[4][0].empty());
    // The Amiga's fixed channel sides: the outer two on one side, the inner two on the other.
    EXPECT_EQ(song.panning[0], 32);
    EXPECT_EQ(song.panning[1], 96);
    EXPECT_EQ(song.panning[2], 96);
    EXPECT_EQ(song.panning[3], 32);

    // The 29 unused sample headers add no instruments.
    ASSERT_EQ(song.instruments.size(), 2u);
    const Instrument& sq = song.instruments[0];
    EXPECT_EQ(sq.name, "square");
    EXPECT_EQ(sq.data.size(), 200u);
    EXPECT_EQ(sq.data[5], 5);
    EXPECT_EQ(sq.volume, 50);
    EXPECT_TRUE(sq.loop);
    EXPECT_EQ(sq.loop_start, 20u);
    EXPECT_EQ(sq.loop_end, 100u);
    EXPECT_EQ(sq.rate, 8227);  // 8287 * 2^(-1/96)
    const Instrument& s2 = song.instruments[1];
    EXPECT_FALSE(s2.loop);
    EXPECT_EQ(s2.rate, 8287);
    EXPECT_EQ(s2.data[0], -128);

    ModImportResult r = ImportMod(mod);
    ASSERT_TRUE(r.ok()) << r.error;
    auto chunks = Walk(r.dsmf);
    // One SONG, two INST and one PATT chunk; the repeated order doesn't store the pattern twice.
    ASSERT_EQ(chunks.size(), 4u);
    const uint8_t* h = &r.dsmf[chunks[1].at];
    EXPECT_EQ(Le16(h + 13), SampleHeader::kSigned | SampleHeader::kLoop);
    EXPECT_EQ(Le32(h + 20), 20u);
    EXPECT_EQ(Le32(h + 24), 100u);
  }
}

TEST(ModImport, RejectsWhatIsNotAModule) {
  EXPECT_FALSE(ImportMod(std::vector<uint8_t>(100, 0)).ok());
  EXPECT_FALSE(ImportMod(TinyMod("XYZW", 4)).ok());
  std::vector<uint8_t> cut = TinyMod("M.K.", 4);
  // The pattern would end at 1084 + 1024 = 2108.
  cut.resize(1200);  // ends inside the pattern
  EXPECT_FALSE(ImportMod(cut).ok());
}

}  // namespace
}  // namespace qv::music
