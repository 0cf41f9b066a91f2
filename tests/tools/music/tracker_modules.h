// Small tracker modules built in code, for the importer's tests and the fuzz seeds: a
// ProTracker MOD of any channel count, a Scream Tracker 3 module, a FastTracker 2 module
// and an Impulse Tracker module, each with a few samples and one or more patterns whose
// cells the test fills.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace qv::tracker_test {

struct Bytes {
  std::vector<uint8_t> b;
  size_t size() const { return b.size(); }
  void u8(int v) { b.push_back(static_cast<uint8_t>(v)); }
  void le16(int v) {
    u8(v);
    u8(v >> 8);
  }
  void le32(uint32_t v) {
    le16(static_cast<int>(v & 0xFFFF));
    le16(static_cast<int>(v >> 16));
  }
  void be16(int v) {
    u8(v >> 8);
    u8(v);
  }
  void text(const std::string& s, size_t n) {
    for (size_t i = 0; i < n; ++i) u8(i < s.size() ? s[i] : 0);
  }
  void zeros(size_t n) { b.insert(b.end(), n, 0); }
  void put16(size_t at, int v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
  }
  void put32(size_t at, uint32_t v) {
    put16(at, static_cast<int>(v & 0xFFFF));
    put16(at + 2, static_cast<int>(v >> 16));
  }
  void align16() {
    while (b.size() % 16) u8(0);
  }
};

// A square wave of `n` signed 8-bit samples (16-bit: `wide`).
inline std::vector<uint8_t> Wave(size_t n, bool wide = false) {
  std::vector<uint8_t> d;
  for (size_t i = 0; i < n; ++i) {
    const int v = (i / 16) % 2 ? 90 : -90;
    if (wide) {
      const int16_t w = static_cast<int16_t>(v * 256);
      d.push_back(static_cast<uint8_t>(w & 0xFF));
      d.push_back(static_cast<uint8_t>((w >> 8) & 0xFF));
    } else {
      d.push_back(static_cast<uint8_t>(v));
    }
  }
  return d;
}

// One cell of a pattern in the source format's own terms: note, instrument, volume
// column and effect, each -1 for none.
struct SourceCell {
  int note = -1;  // MOD: an Amiga period; S3M, XM, IT: the format's note byte
  int ins = -1;
  int vol = -1;  // S3M and XM: the volume column's byte; IT: its volume/pan byte
  int cmd = -1, param = 0;
};

struct SourceSong {
  int channels = 4;
  int rows = 64;  // per pattern (MOD and S3M: always 64)
  int speed = 6, tempo = 125;
  std::vector<int> orders{0};
  std::vector<std::vector<SourceCell>> patterns;  // rows * channels each
  SourceCell& At(int p, int row, int ch) {
    while (static_cast<int>(patterns.size()) <= p)
      patterns.emplace_back(static_cast<size_t>(rows) * static_cast<size_t>(channels));
    return patterns[p][static_cast<size_t>(row) * channels + ch];
  }
};

// A ProTracker MOD: "M.K." for 4 channels, "6CHN", "8CHN", or "32CH"; one sample of
// 1,000 bytes at volume 48.
inline std::vector<uint8_t> BuildMod(SourceSong s) {
  Bytes f;
  f.text("tiny mod", 20);
  for (int i = 0; i < 31; ++i) {
    f.text(i == 0 ? "square" : "", 22);
    f.be16(i == 0 ? 500 : 0);
    f.u8(0);
    f.u8(i == 0 ? 48 : 0);
    f.be16(0);
    f.be16(1);
  }
  f.u8(static_cast<int>(s.orders.size()));
  f.u8(127);
  for (int i = 0; i < 128; ++i) f.u8(i < static_cast<int>(s.orders.size()) ? s.orders[i] : 0);
  const std::string tag = s.channels == 4   ? "M.K."
                          : s.channels < 10 ? std::to_string(s.channels) + "CHN"
                                            : std::to_string(s.channels) + "CH";
  f.text(tag, 4);
  if (s.patterns.empty()) s.At(0, 0, 0) = {};
  for (auto& p : s.patterns)
    for (int row = 0; row < 64; ++row)
      for (int c = 0; c < s.channels; ++c) {
        const SourceCell& cell = p[static_cast<size_t>(row) * s.channels + c];
        const int period = cell.note > 0 ? cell.note : 0, ins = cell.ins > 0 ? cell.ins : 0;
        const int cmd = cell.cmd >= 0 ? cell.cmd : 0, param = cell.cmd >= 0 ? cell.param : 0;
        f.u8((ins & 0xF0) | (period >> 8));
        f.u8(period & 0xFF);
        f.u8(((ins & 15) << 4) | cmd);
        f.u8(param);
      }
  for (uint8_t v : Wave(1000)) f.u8(v);
  return f.b;
}

// A Scream Tracker 3 module: `channels` channels (alternating left and right), two
// samples (1: 2,000 bytes looped, volume 50; 2: 1,000 bytes, 16-bit when `wide`), C-5 at
// 8,363 Hz. Notes are S3M note bytes (octave << 4 | semitone, 254 key off); commands 1 =
// A to 26 = Z.
inline std::vector<uint8_t> BuildS3m(SourceSong s, bool wide = false) {
  if (s.patterns.empty()) s.At(0, 0, 0) = {};
  Bytes f;
  f.text("tiny s3m", 28);
  f.u8(0x1A);
  f.u8(16);
  f.zeros(2);
  const int orders = static_cast<int>(s.orders.size()) + 1;
  f.le16(orders);
  f.le16(2);
  f.le16(static_cast<int>(s.patterns.size()));
  f.le16(0);
  f.le16(0x1320);
  f.le16(1);  // signed samples
  f.text("SCRM", 4);
  f.u8(64);
  f.u8(s.speed);
  f.u8(s.tempo);
  f.u8(0x80 | 48);
  f.u8(0);
  f.u8(0);
  f.zeros(10);
  for (int c = 0; c < 32; ++c) f.u8(c < s.channels ? (c % 2 ? 8 + c / 2 : c / 2) : 255);
  for (int o : s.orders) f.u8(o);
  f.u8(255);
  const size_t ins_ptrs = f.size();
  f.zeros(2 * 2);
  const size_t pat_ptrs = f.size();
  f.zeros(2 * s.patterns.size());
  f.align16();
  std::vector<size_t> ins_at;
  for (int i = 0; i < 2; ++i) {
    f.align16();
    ins_at.push_back(f.size());
    f.put16(ins_ptrs + 2 * i, static_cast<int>(f.size() / 16));
    f.u8(1);
    f.text(i ? "two.raw" : "one.raw", 12);
    f.zeros(3);  // sample pointer, filled below
    const uint32_t length = i ? 1000 : 2000;
    f.le32(length);
    f.le32(i ? 0 : 400);
    f.le32(i ? 0 : 2000);
    f.u8(i ? 64 : 50);
    f.u8(0);
    f.u8(0);
    f.u8(i ? (wide ? 4 : 0) : 1);
    f.le32(8363);
    f.zeros(12);
    f.text(i ? "two" : "one", 28);
    f.text("SCRS", 4);
  }
  for (size_t p = 0; p < s.patterns.size(); ++p) {
    f.align16();
    f.put16(pat_ptrs + 2 * p, static_cast<int>(f.size() / 16));
    const size_t start = f.size();
    f.le16(0);
    for (int row = 0; row < 64; ++row) {
      for (int c = 0; c < s.channels; ++c) {
        const SourceCell& cell = s.patterns[p][static_cast<size_t>(row) * s.channels + c];
        int what = c;
        if (cell.note >= 0 || cell.ins >= 0) what |= 0x20;
        if (cell.vol >= 0) what |= 0x40;
        if (cell.cmd >= 0) what |= 0x80;
        if (what == c) continue;
        f.u8(what);
        if (what & 0x20) {
          f.u8(cell.note >= 0 ? cell.note : 255);
          f.u8(cell.ins >= 0 ? cell.ins : 0);
        }
        if (what & 0x40) f.u8(cell.vol);
        if (what & 0x80) {
          f.u8(cell.cmd);
          f.u8(cell.param);
        }
      }
      f.u8(0);
    }
    f.put16(start, static_cast<int>(f.size() - start));
  }
  for (int i = 0; i < 2; ++i) {
    f.align16();
    const uint32_t para = static_cast<uint32_t>(f.size() / 16);
    f.b[ins_at[i] + 13] = static_cast<uint8_t>(para >> 16);
    f.put16(ins_at[i] + 14, static_cast<int>(para & 0xFFFF));
    for (uint8_t v : Wave(i ? 1000 : 2000, i == 1 && wide)) f.u8(v);
  }
  return f.b;
}

struct XmOptions {
  bool linear = true;
  bool envelope = false;  // instrument 1 has a decaying volume envelope
  bool wide = false;      // its sample is 16-bit
  bool ping_pong = false;
};

// A FastTracker 2 module with one instrument of one sample (1,000 samples, looped from
// 200, relative note 0). Notes are XM note bytes (1 = C-0, 97 key off); the volume
// column byte as XM writes it (0x10 + v sets volume v).
inline std::vector<uint8_t> BuildXm(SourceSong s, XmOptions o = {}) {
  if (s.patterns.empty()) s.At(0, 0, 0) = {};
  Bytes f;
  f.text("Extended Module: ", 17);
  f.text("tiny xm", 20);
  f.u8(0x1A);
  f.text("builder", 20);
  f.le16(0x0104);
  f.le32(276);
  f.le16(static_cast<int>(s.orders.size()));
  f.le16(0);
  f.le16(s.channels);
  f.le16(static_cast<int>(s.patterns.size()));
  f.le16(1);
  f.le16(o.linear ? 1 : 0);
  f.le16(s.speed);
  f.le16(s.tempo);
  for (int i = 0; i < 256; ++i) f.u8(i < static_cast<int>(s.orders.size()) ? s.orders[i] : 0);
  for (auto& p : s.patterns) {
    f.le32(9);
    f.u8(0);
    f.le16(s.rows);
    const size_t size_at = f.size();
    f.le16(0);
    const size_t start = f.size();
    for (int row = 0; row < s.rows; ++row)
      for (int c = 0; c < s.channels; ++c) {
        const SourceCell& cell = p[static_cast<size_t>(row) * s.channels + c];
        int what = 0x80;
        if (cell.note >= 0) what |= 1;
        if (cell.ins >= 0) what |= 2;
        if (cell.vol >= 0) what |= 4;
        if (cell.cmd >= 0) what |= 8 | 16;
        f.u8(what);
        if (what & 1) f.u8(cell.note);
        if (what & 2) f.u8(cell.ins);
        if (what & 4) f.u8(cell.vol);
        if (what & 8) f.u8(cell.cmd);
        if (what & 16) f.u8(cell.param);
      }
    f.put16(size_at, static_cast<int>(f.size() - start));
  }
  // The instrument and its sample.
  f.le32(263);
  f.text("lead", 22);
  f.u8(0);
  f.le16(1);
  f.le32(40);
  f.zeros(96);
  for (int i = 0; i < 12; ++i) {  // volume envelope: 64 down to 0 over 32 ticks
    f.le16(i == 0 ? 0 : 32);
    f.le16(i == 0 ? 64 : 0);
  }
  f.zeros(48);
  f.u8(o.envelope ? 2 : 0);
  f.u8(0);
  f.zeros(6);
  f.u8(o.envelope ? 1 : 0);
  f.u8(0);
  f.zeros(4);
  f.le16(0);
  f.zeros(22);
  const int n = 1000;
  f.le32(static_cast<uint32_t>(o.wide ? 2 * n : n));
  f.le32(static_cast<uint32_t>(o.wide ? 400 : 200));
  f.le32(static_cast<uint32_t>(o.wide ? 1600 : 800));
  f.u8(64);
  f.u8(0);
  f.u8((o.ping_pong ? 2 : 1) | (o.wide ? 16 : 0));
  f.u8(128);
  f.u8(0);
  f.u8(0);
  f.text("square", 22);
  // Delta-coded data.
  const std::vector<uint8_t> raw = Wave(n, o.wide);
  if (o.wide) {
    int16_t last = 0;
    for (size_t i = 0; i < raw.size(); i += 2) {
      const int16_t v = static_cast<int16_t>(raw[i] | (raw[i + 1] << 8));
      const int16_t d = static_cast<int16_t>(v - last);
      last = v;
      f.le16(static_cast<uint16_t>(d));
    }
  } else {
    int8_t last = 0;
    for (uint8_t r : raw) {
      const int8_t v = static_cast<int8_t>(r);
      f.u8(static_cast<uint8_t>(v - last));
      last = v;
    }
  }
  return f.b;
}

struct ItOptions {
  int new_note_action = 0;  // of instrument 1: 0 cut, 1 continue, 2 note off, 3 fade
  int fadeout = 0;
  bool envelope = false;  // instrument 1: a volume envelope 64 down to 0 over 40 ticks
  bool linear = true;
};

// An Impulse Tracker module in instrument mode: one instrument playing one sample (1,000
// samples at C-5 = 8,363 Hz, looped). Notes are IT note bytes (60 = C-5, 255 note off,
// 254 note cut); the volume column byte as IT writes it; commands 1 = A to 26 = Z.
inline std::vector<uint8_t> BuildIt(SourceSong s, ItOptions o = {}) {
  if (s.patterns.empty()) s.At(0, 0, 0) = {};
  Bytes f;
  f.text("IMPM", 4);
  f.text("tiny it", 26);
  f.le16(0x1004);
  const int orders = static_cast<int>(s.orders.size()) + 1;
  f.le16(orders);
  f.le16(1);
  f.le16(1);
  f.le16(static_cast<int>(s.patterns.size()));
  f.le16(0x0214);
  f.le16(0x0214);
  f.le16(1 | 4 | (o.linear ? 8 : 0));
  f.le16(0);
  f.u8(128);
  f.u8(48);
  f.u8(s.speed);
  f.u8(s.tempo);
  f.u8(128);
  f.u8(0);
  f.le16(0);
  f.le32(0);
  f.le32(0);
  for (int c = 0; c < 64; ++c) f.u8(c < s.channels ? 32 : 32 | 128);
  for (int c = 0; c < 64; ++c) f.u8(64);
  for (int ord : s.orders) f.u8(ord);
  f.u8(255);
  const size_t ins_ptr = f.size();
  f.le32(0);
  const size_t smp_ptr = f.size();
  f.le32(0);
  const size_t pat_ptr = f.size();
  for (size_t p = 0; p < s.patterns.size(); ++p) f.le32(0);
  // Instrument 1.
  f.put32(ins_ptr, static_cast<uint32_t>(f.size()));
  const size_t ins = f.size();
  f.text("IMPI", 4);
  f.zeros(12);
  f.u8(0);
  f.u8(o.new_note_action);
  f.u8(0);
  f.u8(0);
  f.le16(o.fadeout);
  f.u8(0);
  f.u8(60);
  f.u8(128);
  f.u8(32 | 128);
  f.u8(0);
  f.u8(0);
  f.le16(0x0214);
  f.u8(1);
  f.u8(0);
  f.text("lead", 26);
  f.u8(0);
  f.u8(0);
  f.u8(0);
  f.u8(0);
  f.le16(0);
  for (int n = 0; n < 120; ++n) {
    f.u8(n);
    f.u8(1);
  }
  // Volume envelope.
  f.u8(o.envelope ? 1 : 0);
  f.u8(2);
  f.zeros(4);
  f.u8(64);
  f.le16(0);
  f.u8(0);
  f.le16(40);
  f.zeros(3 * 23 + 1);
  f.zeros(82 * 2);  // panning and pitch envelopes
  while (f.size() < ins + 554) f.u8(0);
  // Sample 1.
  f.put32(smp_ptr, static_cast<uint32_t>(f.size()));
  const size_t smp = f.size();
  f.text("IMPS", 4);
  f.zeros(12);
  f.u8(0);
  f.u8(64);
  f.u8(1 | 16);
  f.u8(64);
  f.text("square", 26);
  f.u8(1);
  f.u8(32);
  f.le32(1000);
  f.le32(100);
  f.le32(1000);
  f.le32(8363);
  f.le32(0);
  f.le32(0);
  const size_t data_ptr = f.size();
  f.le32(0);
  f.zeros(4);
  (void)smp;
  // Patterns.
  for (size_t p = 0; p < s.patterns.size(); ++p) {
    f.put32(pat_ptr + 4 * p, static_cast<uint32_t>(f.size()));
    const size_t start = f.size();
    f.le16(0);
    f.le16(s.rows);
    f.zeros(4);
    for (int row = 0; row < s.rows; ++row) {
      for (int c = 0; c < s.channels; ++c) {
        const SourceCell& cell = s.patterns[p][static_cast<size_t>(row) * s.channels + c];
        int mask = 0;
        if (cell.note >= 0) mask |= 1;
        if (cell.ins >= 0) mask |= 2;
        if (cell.vol >= 0) mask |= 4;
        if (cell.cmd >= 0) mask |= 8;
        if (!mask) continue;
        f.u8((c + 1) | 0x80);
        f.u8(mask);
        if (mask & 1) f.u8(cell.note);
        if (mask & 2) f.u8(cell.ins);
        if (mask & 4) f.u8(cell.vol);
        if (mask & 8) {
          f.u8(cell.cmd);
          f.u8(cell.param);
        }
      }
      f.u8(0);
    }
    f.put16(start, static_cast<int>(f.size() - start - 8));
  }
  f.put32(data_ptr, static_cast<uint32_t>(f.size()));
  for (uint8_t v : Wave(1000)) f.u8(v);
  return f.b;
}

}  // namespace qv::tracker_test
