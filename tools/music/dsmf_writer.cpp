/*
 * Packs a song into module chunks and lays them out around byte streams that must land at fixed
 * offsets. BuildDsmf checks the limits first, because the encoders rely on them, then encodes
 * everything into a list of chunks. It places those in order between the embeds, filling what is
 * left with padding, and writes the total length last, once it is known.
 */
#include "dsmf_writer.h"

#include <algorithm>
#include <cstring>

#include "common/module_records.h"

namespace qv::music {
namespace {

void Put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

struct Chunk {
  char id[4];
  std::vector<uint8_t> content;
  // The 8 bytes are the id and the length word. Append adds no alignment byte after odd content,
  // so this is exactly what a chunk takes in the file, and the placement in BuildDsmf counts on
  // it.
  size_t size() const { return 8 + content.size(); }
};

Chunk MakeChunk(const char* id, std::vector<uint8_t> content) {
  Chunk c;
  std::memcpy(c.id, id, 4);
  c.content = std::move(content);
  return c;
}

void Append(std::vector<uint8_t>& out, const Chunk& c) {
  out.insert(out.end(), c.id, c.id + 4);
  Put32(out, static_cast<uint32_t>(c.content.size()));
  out.insert(out.end(), c.content.begin(), c.content.end());
}

void AppendPad(std::vector<uint8_t>& out, size_t total) {  // total >= 8, header included
  Append(out, MakeChunk("PAD ", std::vector<uint8_t>(total - 8, 0)));
}

// A gap before a chunk header can be closed only by nothing or by a filler chunk.
bool GapFillable(int64_t gap) { return gap == 0 || gap >= 8; }

}  // namespace

// Each used cell becomes a byte with the channel in its low four bits and a flag for each field
// that follows, then those fields. Note 49 with sample 1 on channel 2 gives 0xC2, 49, 1.
std::vector<uint8_t> EncodePatternData(const Pattern& pattern, int channels) {
  std::vector<uint8_t> out;
  for (const auto& row : pattern.rows) {
    for (int ch = 0; ch < channels; ++ch) {
      const Cell& c = row[ch];
      // Skipping empty cells also keeps the format readable: a cell that is written has at least
      // one flag set, so its first byte is never 0, the value that ends a row.
      if (c.empty()) continue;
      uint8_t what = static_cast<uint8_t>(ch & 15);
      if (c.note) what |= 0x80;
      if (c.sample) what |= 0x40;
      if (c.volume >= 0) what |= 0x20;
      if (c.effect >= 0) what |= 0x10;
      out.push_back(what);
      if (c.note) out.push_back(c.note);
      if (c.sample) out.push_back(c.sample);
      if (c.volume >= 0) out.push_back(static_cast<uint8_t>(std::min<int>(c.volume, 64)));
      if (c.effect >= 0) {
        out.push_back(static_cast<uint8_t>(c.effect));
        out.push_back(c.param);
      }
    }
    // Written for empty rows too, so the row count can be told from the zeros.
    out.push_back(0);
  }
  return out;
}

std::array<uint8_t, 192> EncodeSongHeader(const Song& song) {
  std::array<uint8_t, 192> h{};
  // A longer title is cut at 28 bytes; a shorter one is followed by the zeros the array starts
  // with.
  std::memcpy(h.data(), song.title.data(), std::min<size_t>(song.title.size(), 28));
  PutLe16(&h[36], static_cast<uint16_t>(song.orders.size()));
  PutLe16(&h[38], static_cast<uint16_t>(song.instruments.size()));
  PutLe16(&h[40], static_cast<uint16_t>(song.patterns.size()));
  PutLe16(&h[42], static_cast<uint16_t>(song.channels));
  h[44] = 0;
  h[45] = song.master_volume;
  h[46] = song.speed;
  h[47] = song.tempo;
  for (int i = 0; i < kMaxChannels; ++i) h[48 + i] = song.panning[i];
  // Order slots past the end of the song are filled with 0xFF. Orders beyond kMaxOrders would be
  // dropped here although the count above includes them, so BuildDsmf refuses such a song
  // beforehand.
  for (int i = 0; i < kMaxOrders; ++i) h[64 + i] = i < static_cast<int>(song.orders.size()) ? song.orders[i] : 0xFF;
  return h;
}

std::array<uint8_t, 64> EncodeSampleHeader(const Instrument& inst) {
  std::array<uint8_t, 64> h{};
  // A short name in the first 12 bytes, the full one (up to 28) at 36.
  std::memcpy(h.data(), inst.name.data(), std::min<size_t>(inst.name.size(), 12));
  std::memcpy(&h[36], inst.name.data(), std::min<size_t>(inst.name.size(), 28));
  uint16_t flags = SampleHeader::kSigned;
  uint32_t len = static_cast<uint32_t>(inst.data.size());
  // The loop is cut to the data: with 1,000 bytes, a loop of 200 to 1,200 becomes 200 to 1,000.
  // One that starts at or past the end has nothing left and is written as no loop, with both ends
  // 0.
  uint32_t ls = std::min(inst.loop_start, len), le = std::min(inst.loop_end, len);
  if (inst.loop && le > ls)
    flags |= SampleHeader::kLoop;
  else
    ls = le = 0;
  PutLe16(&h[13], flags);
  h[15] = std::min<uint8_t>(inst.volume, 64);
  PutLe32(&h[16], len);
  PutLe32(&h[20], ls);
  PutLe32(&h[24], le);
  // A rate of 0 falls back to 8363, which also keeps the division below from dividing by zero.
  uint16_t rate = inst.rate ? inst.rate : 8363;
  PutLe16(&h[32], rate);
  // The period falls as the rate rises: 8363 gives 428. Rates under 55 would exceed 16 bits and
  // are capped at 65,535.
  PutLe16(&h[34], static_cast<uint16_t>(std::min<uint32_t>(3579364u / rate, 0xFFFF)));
  return h;
}

// Each failure returns before out is assigned, so the caller's buffer changes only on success.
std::string BuildDsmf(const Song& song, const std::vector<Embed>& embeds, std::vector<uint8_t>* out) {
  if (song.channels < 1 || song.channels > kMaxChannels) return "channel count must be 1 to 16";
  if (song.instruments.size() > kMaxSamples) return "more than 100 samples";
  if (song.patterns.size() > kMaxPatterns) return "more than 128 patterns";
  if (song.orders.size() > kMaxOrders) return "more than 128 orders";
  // Only values below 0x80 are taken as pattern numbers, counted from 0: with 3 patterns, 2 passes
  // and 3 is refused. Higher values pass unchecked.
  for (uint8_t o : song.orders)
    if (o < 0x80 && o >= song.patterns.size()) return "order list names a missing pattern";

  std::vector<Chunk> chunks;
  auto header = EncodeSongHeader(song);
  chunks.push_back(MakeChunk("SONG", std::vector<uint8_t>(header.begin(), header.end())));
  for (const Instrument& inst : song.instruments) {
    if (inst.data.size() > 0xFFFF) return "sample \"" + inst.name + "\" is longer than 65535 bytes";
    auto sh = EncodeSampleHeader(inst);
    std::vector<uint8_t> content(sh.begin(), sh.end());
    content.insert(content.end(), reinterpret_cast<const uint8_t*>(inst.data.data()),
                   reinterpret_cast<const uint8_t*>(inst.data.data()) + inst.data.size());
    chunks.push_back(MakeChunk("INST", std::move(content)));
  }
  for (const Pattern& p : song.patterns) {
    std::vector<uint8_t> data = EncodePatternData(p, song.channels);
    // The length word counts its own 2 bytes, so the packed rows may take at most 65,533.
    uint32_t len = static_cast<uint32_t>(data.size() + 2);
    if (len > 0xFFFF) return "pattern data too long";
    std::vector<uint8_t> content{static_cast<uint8_t>(len), static_cast<uint8_t>(len >> 8)};
    content.insert(content.end(), data.begin(), data.end());
    chunks.push_back(MakeChunk("PATT", std::move(content)));
  }

  // Summed in 64 bits, since an offset near the top of 32 bits would wrap and slip under the
  // limit.
  for (const Embed& e : embeds)
    if (uint64_t{e.offset} + e.bytes.size() > kMaxModuleBytes)
      return "embedded data at offset " + std::to_string(e.offset) + " (" + std::to_string(e.bytes.size()) +
             " bytes) would end past " + std::to_string(kMaxModuleBytes) + ", the largest module file";
  // The file only grows forward, so embeds are placed by rising offset whatever order they were
  // given in. Overlapping ones are caught below, where the header would fall inside bytes already
  // written.
  std::vector<Embed> sorted = embeds;
  std::sort(sorted.begin(), sorted.end(), [](const Embed& a, const Embed& b) { return a.offset < b.offset; });

  std::vector<uint8_t> file{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'D', 'S', 'M', 'F'};
  size_t next = 0;  // next song chunk to place
  for (const Embed& e : sorted) {
    // The picture chunk's header sits 8 bytes before the embedded bytes.
    int64_t header_at = static_cast<int64_t>(e.offset) - 8;
    if (header_at < static_cast<int64_t>(file.size()) || !GapFillable(header_at - static_cast<int64_t>(file.size())))
      return "cannot place embedded data at offset " + std::to_string(e.offset);
    // Place song chunks in order while the gap left before the picture stays fillable.
    while (next < chunks.size() && GapFillable(header_at - static_cast<int64_t>(file.size() + chunks[next].size()))) {
      // Stops at the first chunk that does not fit and tries no later one, as patterns and samples
      // are numbered by their order. SONG takes 200 bytes, from 12 to 212: an embed at 220 leaves
      // no gap after it, but one at 225 would leave 5, so SONG waits until after the picture and
      // 205 bytes of padding go first.
      Append(file, chunks[next]);
      ++next;
    }
    size_t gap = static_cast<size_t>(header_at - static_cast<int64_t>(file.size()));
    if (gap) AppendPad(file, gap);
    Append(file, MakeChunk("PICT", e.bytes));
  }
  for (; next < chunks.size(); ++next) Append(file, chunks[next]);
  if (file.size() - 8 > 0xFFFFFFFFull) return "file too large";
  // The RIFF length leaves out the first 8 bytes, the "RIFF" id and the length itself.
  PutLe32(&file[4], static_cast<uint32_t>(file.size() - 8));
  *out = std::move(file);
  return {};
}

}  // namespace qv::music
