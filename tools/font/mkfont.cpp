// mkfont: converts console fonts (PSF 1 or 2, optionally gzip-compressed) into a
// 256-glyph code page 437 font, either as raw patterns (the font file) or as a
// C++ source that defines the adapter's built-in font.
//
//   mkfont --height H --raw OUT.bin FONT.psf.gz [FALLBACK.psf.gz ...]
//   mkfont --height H --cpp OUT.cpp --symbol NAME FONT.psf.gz [FALLBACK ...]
//
// Each code page 437 character is looked up by its Unicode code point in the first font
// that has it. Code 0 and FFh are blank, as the adapter shows them.
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/cp437.h"

namespace {

struct Font {
  int width = 8, height = 0, glyph_bytes = 0;
  std::vector<uint8_t> glyphs;
  std::map<char32_t, int> by_code_point;
};

std::optional<std::vector<uint8_t>> ReadGz(const std::string& path) {
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f) return std::nullopt;
  std::vector<uint8_t> out;
  uint8_t buf[65536];
  int n;
  while ((n = gzread(f, buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
  gzclose(f);
  if (n < 0) return std::nullopt;
  return out;
}

std::optional<Font> ParsePsf(const std::vector<uint8_t>& d, std::string& err) {
  Font font;
  size_t count = 0, table = 0;
  bool has_table = false, psf2 = false;
  if (d.size() >= 4 && d[0] == 0x36 && d[1] == 0x04) {
    count = (d[2] & 1) ? 512 : 256;
    has_table = (d[2] & 6) != 0;
    font.height = d[3];
    font.glyph_bytes = d[3];
    table = 4 + count * font.glyph_bytes;
    font.glyphs.assign(d.begin() + 4, d.begin() + std::min(d.size(), table));
  } else if (d.size() >= 32 && d[0] == 0x72 && d[1] == 0xB5 && d[2] == 0x4A && d[3] == 0x86) {
    auto u32 = [&](size_t o) { return d[o] | (d[o + 1] << 8) | (d[o + 2] << 16) | (uint32_t(d[o + 3]) << 24); };
    psf2 = true;
    size_t header = u32(8);
    has_table = (u32(12) & 1) != 0;
    count = u32(16);
    font.glyph_bytes = static_cast<int>(u32(20));
    font.height = static_cast<int>(u32(24));
    font.width = static_cast<int>(u32(28));
    table = header + count * font.glyph_bytes;
    if (table > d.size()) {
      err = "truncated glyphs";
      return std::nullopt;
    }
    font.glyphs.assign(d.begin() + header, d.begin() + table);
  } else {
    err = "not a PSF font";
    return std::nullopt;
  }
  if (font.width != 8) {
    err = "only 8-dot wide fonts are supported";
    return std::nullopt;
  }
  if (font.glyphs.size() < count * font.glyph_bytes) {
    err = "truncated glyphs";
    return std::nullopt;
  }
  if (!has_table) {
    for (size_t i = 0; i < count && i < 256; ++i) font.by_code_point.emplace(qv::Cp437ToUnicode(uint8_t(i)), int(i));
    return font;
  }
  size_t p = table;
  for (size_t g = 0; g < count && p < d.size(); ++g) {
    bool in_sequence = false;
    while (p < d.size()) {
      if (!psf2) {
        if (p + 1 >= d.size()) break;
        uint16_t v = d[p] | (d[p + 1] << 8);
        p += 2;
        if (v == 0xFFFF) break;
        if (v == 0xFFFE) {
          in_sequence = true;
          continue;
        }
        if (!in_sequence) font.by_code_point.emplace(v, int(g));
      } else {
        uint8_t b = d[p];
        if (b == 0xFF) {
          ++p;
          break;
        }
        if (b == 0xFE) {
          ++p;
          in_sequence = true;
          continue;
        }
        char32_t cp;
        int extra;
        if (b < 0x80) {
          cp = b;
          extra = 0;
        } else if ((b & 0xE0) == 0xC0) {
          cp = b & 0x1F;
          extra = 1;
        } else if ((b & 0xF0) == 0xE0) {
          cp = b & 0x0F;
          extra = 2;
        } else {
          cp = b & 0x07;
          extra = 3;
        }
        ++p;
        for (int k = 0; k < extra && p < d.size(); ++k, ++p) cp = (cp << 6) | (d[p] & 0x3F);
        if (!in_sequence) font.by_code_point.emplace(cp, int(g));
      }
    }
  }
  return font;
}

}  // namespace

int main(int argc, char** argv) {
  int height = 0;
  std::string raw_out, cpp_out, symbol = "kFont";
  std::vector<std::string> inputs;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--help" || a == "-h") {
      std::printf("usage: mkfont --height H (--raw OUT | --cpp OUT --symbol NAME) FONT...\n");
      return 0;
    }
    if (a == "--height")
      height = std::atoi(next().c_str());
    else if (a == "--raw")
      raw_out = next();
    else if (a == "--cpp")
      cpp_out = next();
    else if (a == "--symbol")
      symbol = next();
    else
      inputs.push_back(a);
  }
  if (height <= 0 || height > 32 || inputs.empty() || (raw_out.empty() && cpp_out.empty())) {
    std::fprintf(stderr, "usage: mkfont --height H (--raw OUT | --cpp OUT --symbol NAME) FONT...\n");
    return 2;
  }
  std::vector<Font> fonts;
  for (auto& in : inputs) {
    auto bytes = ReadGz(in);
    if (!bytes) {
      std::fprintf(stderr, "mkfont: cannot read %s\n", in.c_str());
      return 1;
    }
    std::string err;
    auto f = ParsePsf(*bytes, err);
    if (!f) {
      std::fprintf(stderr, "mkfont: %s: %s\n", in.c_str(), err.c_str());
      return 1;
    }
    if (f->height != height) {
      std::fprintf(stderr, "mkfont: %s is %d lines high, not %d\n", in.c_str(), f->height, height);
      return 1;
    }
    fonts.push_back(std::move(*f));
  }
  std::vector<uint8_t> out(256 * height, 0);
  int missing = 0;
  for (int c = 1; c < 255; ++c) {
    char32_t cp = qv::Cp437ToUnicode(uint8_t(c));
    if (c == 0x20) continue;
    bool found = false;
    // Glyphs that fonts file under a look-alike code point.
    static const std::map<char32_t, char32_t> kAlias = {
        {0x25BA, 0x25B6}, {0x25C4, 0x25C0}, {0x25AC, 0x25AE}, {0x2219, 0x00B7}, {0x2302, 0x25B3}};
    for (auto& f : fonts) {
      auto it = f.by_code_point.find(cp);
      if (it == f.by_code_point.end() && kAlias.count(cp)) it = f.by_code_point.find(kAlias.at(cp));
      if (it == f.by_code_point.end()) continue;
      std::memcpy(&out[c * height], &f.glyphs[it->second * f.glyph_bytes], height);
      found = true;
      break;
    }
    if (!found) {
      std::fprintf(stderr, "mkfont: no glyph for %02Xh (U+%04X)\n", c, unsigned(cp));
      ++missing;
    }
  }
  if (missing) return 1;
  if (!raw_out.empty()) {
    std::ofstream o(raw_out, std::ios::binary);
    o.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
    if (!o) {
      std::fprintf(stderr, "mkfont: cannot write %s\n", raw_out.c_str());
      return 1;
    }
  }
  if (!cpp_out.empty()) {
    std::ofstream o(cpp_out);
    o << "// Generated by mkfont from console fonts; do not edit.\n#include <array>\n#include <cstdint>\n"
      << "namespace qv {\nextern const std::array<uint8_t, " << out.size() << "> " << symbol << ";\n"
      << "const std::array<uint8_t, " << out.size() << "> " << symbol << " = {\n";
    for (size_t i = 0; i < out.size(); ++i) {
      char b[8];
      std::snprintf(b, sizeof b, "0x%02X,", out[i]);
      o << b << ((i % height == size_t(height - 1)) ? "\n" : "");
    }
    o << "};\n}  // namespace qv\n";
    if (!o) {
      std::fprintf(stderr, "mkfont: cannot write %s\n", cpp_out.c_str());
      return 1;
    }
  }
  return 0;
}
