// A PC on the headless host in a folder of its own, and builders for the small module,
// sample and configuration files the sound tests load.
#pragma once
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/module_records.h"
#include "common/sound_config.h"
#include "host/headless_host.h"
#include "kit/kit.h"
#include "platform/pc.h"
#include "support/fake_host.h"
#include "support/test_files.h"

namespace qv::sound_test {

using Bytes = std::string;

inline Bytes U16(uint16_t v) { return Bytes{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
inline Bytes U32(uint32_t v) { return U16(static_cast<uint16_t>(v & 0xFFFF)) + U16(static_cast<uint16_t>(v >> 16)); }

inline Bytes Chunk(const char* id, const Bytes& content) {
  return Bytes(id, 4) + U32(static_cast<uint32_t>(content.size())) + content;
}
// A chunk whose length field says `length`, whatever follows.
inline Bytes ChunkHeader(const char* id, uint32_t length) { return Bytes(id, 4) + U32(length); }

// "RIFF", the length of what follows, "DSMF", the chunks.
inline Bytes Dsmf(const Bytes& chunks) {
  return "RIFF" + U32(static_cast<uint32_t>(4 + chunks.size())) + "DSMF" + chunks;
}

// A 192-byte song header with the fields the kit reads.
inline Bytes SongHeaderBytes(uint16_t channels = 4, uint8_t master = 48) {
  Bytes h(SongHeader::kBytes, '\0');
  h[36] = 1;  // one order
  h[42] = static_cast<char>(channels);
  h[45] = static_cast<char>(master);
  h[46] = 6;
  h[47] = 125;
  return h;
}

// An "INST" content: a 64-byte header with `length`, then that many data bytes (the data
// may be cut short with `data_bytes`).
inline Bytes Instrument(uint32_t length, size_t data_bytes, uint16_t rate = 8363) {
  Bytes h(SampleHeader::kBytes, '\0');
  h.replace(16, 4, U32(length));
  h.replace(32, 2, U16(rate));
  h[15] = 64;
  return h + Bytes(data_bytes, '\x80');
}
inline Bytes Instrument(uint32_t length) { return Instrument(length, length); }

// A "PATT" content: its length word (counting itself) and 64 empty rows.
inline Bytes Pattern() { return U16(66) + Bytes(64, '\0'); }

// The canonical 44-byte WAVE header and the data.
struct Wave {
  uint16_t format = 1, channels = 1, bits = 8;
  uint32_t rate = 11025;
  const char* data_id = "data";
  Bytes data = Bytes(100, '\x80');
  uint32_t declared = UINT32_MAX;  // data length field; UINT32_MAX: the data's size
  Bytes extra_chunk;               // placed between "fmt " and "data"
  Bytes ToBytes() const {
    Bytes fmt = U16(format) + U16(channels) + U32(rate) + U32(rate * channels * bits / 8) + U16(channels * bits / 8) +
                U16(bits);
    Bytes body = "WAVE" + Chunk("fmt ", fmt) + extra_chunk + Bytes(data_id, 4) +
                 U32(declared == UINT32_MAX ? static_cast<uint32_t>(data.size()) : declared) + data;
    return "RIFF" + U32(static_cast<uint32_t>(body.size())) + body;
  }
};

inline SoundConfig Config(uint8_t kind) {
  SoundConfig c;
  c.CardKind = kind;
  if (kind == 5) {
    c.Port = 0x240, c.Irq = 5, c.Dma = 3;
  } else {
    c.Port = 0x220, c.Irq = 7, c.Dma = 1;
  }
  c.Rate = 22000;
  return c;
}

struct SoundPc {
  explicit SoundPc(Settings s = {}) : settings(Prepared(std::move(s))), host(settings), pc(host, settings.machine) {
    dir = test::MakeTempDir("qv-sound");
    pc.dos.set_directory(dir);
  }
  ~SoundPc() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  static Settings Prepared(Settings s) {
    if (!s.machine.sound_cards) s.machine.sound_cards = Settings::DefaultCards();
    return s;
  }
  void Write(const std::string& name, const Bytes& bytes) const {
    std::ofstream o(dir + "/" + name, std::ios::binary);
    o.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  // Runs f; the exit status it ended with, or -1 when it returned.
  template <class F>
  int Run(F&& f) {
    return test::ExitStatusOf(f);
  }
  // Row (from 1) as characters, trailing blanks cut.
  std::string Row(int row) const {
    std::string s;
    for (int c = 0; c < 80; ++c) s.push_back(static_cast<char>(pc.machine.text[((row - 1) * 80 + c) * 2]));
    return s.substr(0, s.find_last_not_of(' ') + 1);
  }
  uint8_t Attribute(int col, int row) const { return pc.machine.text[((row - 1) * 80 + (col - 1)) * 2 + 1]; }
  Settings settings;
  HeadlessHost host;
  Pc pc;
  std::string dir;
};

}  // namespace qv::sound_test
