// mkfont: converts console fonts (PSF 1 or 2, optionally gzip-compressed) into a
// 256-glyph code page 437 font, either as raw patterns (the font file) or as a
// C++ source that defines the adapter's built-in font.
//
//   mkfont --height H --raw OUT.bin FONT.psf.gz [FALLBACK.psf.gz ...]
//   mkfont --height H --cpp OUT.cpp --symbol NAME FONT.psf.gz [FALLBACK ...]
//
// Each code page 437 character is looked up by its Unicode code point in the first font
// that has it. Code 0 and FFh are blank, as the adapter shows them.
//
// A font for the adapter's 16-line cells, and a shorter one loaded over it, have to fit
// together: loading 14-line patterns leaves each cell's two bottom lines as the standard
// font has them. Two options make the pair fit:
//
//   --foot N (the standard font): the lines from N down are blank or carry strokes that
//     run straight through them to the cell's foot (box lines, blocks, shades). A glyph
//     that ends there (the descender of g, j, p, q, y) is raised into the first N lines
//     by dropping rows of its descender.
//   --standard FONT16 [--standard FALLBACK16 ...] (the shorter font): the standard font
//     made from these, with --foot at this font's height, is what the glyphs are fitted
//     to. The line-drawing characters (B0h-DFh, and the integral halves F4h-F5h that join
//     across rows) take the standard font's own first lines, so vertical strokes run on in
//     the same columns through the kept lines and into the next row, and horizontal ones
//     meet at the same height. Every glyph is then checked against the kept lines; one
//     that does not meet them is an error.
//
// It says what it wrote. A file it cannot read or write, a file that is not a font of the
// right height, a character no font has and a glyph that does not fit are each named on
// standard error with the reason, and nothing is written.
#include <sys/stat.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/cp437.h"
#include "files/safe_write.h"
#include "files/tool_input.h"

namespace {

struct Font {
  std::string path;
  int width = 8, height = 0, glyph_bytes = 0;
  std::vector<uint8_t> glyphs;
  std::map<char32_t, int> by_code_point;
};

// The largest console font read, compressed or not: a PSF font of 512 glyphs of 32x32
// dots and its Unicode table take a fraction of it.
constexpr uint64_t kMaxFontBytes = 4u << 20;

// The file's bytes, gunzipped when it is gzip-compressed; on failure, why. A file, or its
// unpacked bytes, past kMaxFontBytes is refused: the file's size is asked before it is
// read, the unpacking stops at the limit.
std::optional<std::vector<uint8_t>> ReadGz(const std::string& path, std::string& why) {
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > kMaxFontBytes) {
    why = "too large: " + qv::files::Grouped(static_cast<uint64_t>(st.st_size)) + " bytes (a console font is at most " +
          qv::files::Grouped(kMaxFontBytes) + " bytes)";
    return std::nullopt;
  }
  errno = 0;
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f) {
    why = errno ? std::strerror(errno) : "out of memory";
    return std::nullopt;
  }
  std::vector<uint8_t> out;
  uint8_t buf[65536];
  int n;
  while ((n = gzread(f, buf, sizeof buf)) > 0) {
    out.insert(out.end(), buf, buf + n);
    if (out.size() > kMaxFontBytes) {
      why = "unpacks to more than " + qv::files::Grouped(kMaxFontBytes) + " bytes (a console font is at most that)";
      gzclose(f);
      return std::nullopt;
    }
  }
  if (n < 0) {
    int code = 0;
    const char* msg = gzerror(f, &code);
    why = code == Z_ERRNO ? std::strerror(errno) : (msg && *msg ? msg : "read error");
    gzclose(f);
    return std::nullopt;
  }
  gzclose(f);
  return out;
}

// "A" or "A, B and C": the fonts' file names.
std::string Names(const std::vector<Font>& fonts) {
  std::string out;
  for (size_t i = 0; i < fonts.size(); ++i) {
    if (i > 0) out += i + 1 == fonts.size() ? " and " : ", ";
    out += fonts[i].path;
  }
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

// The 256 code page 437 glyphs from the first font of `fonts` that has each character.
std::optional<std::vector<uint8_t>> Cp437Glyphs(const std::vector<Font>& fonts, int height) {
  std::vector<uint8_t> out(256 * height, 0);
  int missing = 0;
  std::string list;
  // Glyphs that fonts file under a look-alike code point.
  static const std::map<char32_t, char32_t> kAlias = {
      {0x25BA, 0x25B6}, {0x25C4, 0x25C0}, {0x25AC, 0x25AE}, {0x2219, 0x00B7}, {0x2302, 0x25B3}};
  for (int c = 1; c < 255; ++c) {
    char32_t cp = qv::Cp437ToUnicode(uint8_t(c));
    if (c == 0x20) continue;
    bool found = false;
    for (auto& f : fonts) {
      auto it = f.by_code_point.find(cp);
      if (it == f.by_code_point.end() && kAlias.count(cp)) it = f.by_code_point.find(kAlias.at(cp));
      if (it == f.by_code_point.end()) continue;
      std::memcpy(&out[c * height], &f.glyphs[it->second * f.glyph_bytes], height);
      found = true;
      break;
    }
    if (!found) {
      char one[32];
      std::snprintf(one, sizeof one, "%s%02Xh (U+%04X)", missing ? ", " : "", c, unsigned(cp));
      list += one;
      ++missing;
    }
  }
  if (missing) {
    std::fprintf(stderr, "mkfont: %s: no glyph for %d code page 437 character%s: %s\n", Names(fonts).c_str(), missing,
                 missing == 1 ? "" : "s", list.c_str());
    return std::nullopt;
  }
  return out;
}

// The fonts, all `height` lines high (0: as high as the first one).
std::optional<std::vector<Font>> LoadFonts(const std::vector<std::string>& paths, int height) {
  std::vector<Font> fonts;
  for (auto& in : paths) {
    std::string why;
    auto bytes = ReadGz(in, why);
    if (!bytes) {
      std::fprintf(stderr, "mkfont: %s: cannot read: %s\n", in.c_str(), why.c_str());
      return std::nullopt;
    }
    std::string err;
    auto f = ParsePsf(*bytes, err);
    if (!f) {
      std::fprintf(stderr, "mkfont: %s: %s\n", in.c_str(), err.c_str());
      return std::nullopt;
    }
    if (height == 0) height = f->height;
    if (f->height != height) {
      std::fprintf(stderr, "mkfont: %s: the font is %d lines high, not %d\n", in.c_str(), f->height, height);
      return std::nullopt;
    }
    f->path = in;
    fonts.push_back(std::move(*f));
  }
  return fonts;
}

int Popcount(uint8_t v) { return __builtin_popcount(v); }

// Each lit pixel of `below` has a lit pixel above it in `above`, straight or diagonally.
bool Supported(uint8_t below, uint8_t above) {
  const uint8_t reach = static_cast<uint8_t>(above | (above << 1) | (above >> 1));
  return (below & ~reach) == 0;
}

// Shades: a pattern that repeats every two lines goes on repeating through the foot.
bool TwoLinePattern(const uint8_t* g, int height, int foot) {
  if (foot < 2) return false;
  for (int y = foot; y < height; ++y)
    if (g[y] != g[y - 2]) return false;
  return g[foot] != g[foot - 1];
}

// The lines from `foot` down are blank, or the glyph's strokes run through them to the
// cell's foot unchanged (box lines, blocks), or they go on with a two-line pattern.
bool FootContinues(const uint8_t* g, int height, int foot) {
  if (TwoLinePattern(g, height, foot)) return true;
  bool blank = true, through = g[foot - 1] != 0;
  for (int y = foot; y < height; ++y) {
    blank = blank && g[y] == 0;
    through = through && g[y] == g[foot - 1];
  }
  return blank || through;
}

// Raises a glyph whose lines from `foot` down start something new (a descender) until it
// ends above `foot`: rows of the descender (below `baseline`, never its last row, which
// is the end of the stroke) are dropped, each time the one most like the row above it.
bool RaiseDescender(uint8_t* g, int height, int foot, int baseline) {
  for (;;) {
    int last = height - 1;
    while (last >= 0 && g[last] == 0) --last;
    if (last < foot) return true;
    int best = -1, best_cost = 99;
    for (int r = baseline + 1; r < last; ++r) {
      const int cost = Popcount(static_cast<uint8_t>(g[r] ^ g[r - 1]));
      if (cost <= best_cost) {
        best = r;
        best_cost = cost;
      }
    }
    if (best < 0) return false;
    for (int r = best; r + 1 < height; ++r) g[r] = g[r + 1];
    g[height - 1] = 0;
  }
}

// The standard font (made from `from`) with every glyph's foot made to continue what is
// above it.
bool FitFoot(std::vector<uint8_t>& font, int height, int foot, const std::string& from) {
  // The baseline: the bottom line of the x.
  int baseline = height - 1;
  while (baseline > 0 && font['x' * height + baseline] == 0) --baseline;
  bool ok = true;
  for (int c = 0; c < 256; ++c) {
    uint8_t* g = &font[c * height];
    if (FootContinues(g, height, foot)) continue;
    if (!RaiseDescender(g, height, foot, baseline) || !FootContinues(g, height, foot)) {
      std::fprintf(stderr, "mkfont: %s: glyph %02Xh cannot be raised above line %d\n", from.c_str(), c, foot);
      ok = false;
    }
  }
  return ok;
}

bool IsLineDrawing(int c) { return (c >= 0xB0 && c <= 0xDF) || c == 0xF4 || c == 0xF5; }

// Fits the short font over the standard one and checks every glyph against the lines the
// cells keep: what the kept lines show grows out of the glyph's last line, and a stroke
// that the standard font runs to the cell's foot arrives there in the same columns.
bool FitToStandard(std::vector<uint8_t>& font, int height, const std::vector<uint8_t>& standard, int standard_height,
                   const std::string& from) {
  bool ok = true;
  for (int c = 0; c < 256; ++c) {
    uint8_t* g = &font[c * height];
    const uint8_t* s = &standard[c * standard_height];
    if (IsLineDrawing(c)) std::memcpy(g, s, height);
    std::vector<uint8_t> cell(g, g + height);
    cell.insert(cell.end(), s + height, s + standard_height);
    bool meets;
    if (TwoLinePattern(cell.data(), standard_height, height)) {
      meets = true;
    } else {
      meets = true;
      for (int y = height; y < standard_height; ++y) meets = meets && Supported(cell[y], cell[y - 1]);
      if (s[standard_height - 1] != 0)
        for (int y = height; y < standard_height; ++y) meets = meets && cell[y] == cell[height - 1];
    }
    if (!meets) {
      std::fprintf(stderr, "mkfont: %s: glyph %02Xh does not meet the standard font's lines %d-%d\n", from.c_str(), c,
                   height, standard_height - 1);
      ok = false;
    }
  }
  return ok;
}

// Writes the bytes to `path`, whole or not at all (never through a link); on failure says
// which file and why.
bool WriteFile(const std::string& path, const std::string& bytes) {
  qv::files::WriteResult written = qv::files::WriteFile(path, bytes);
  if (!written) std::fprintf(stderr, "mkfont: %s: cannot write: %s\n", path.c_str(), written.reason.c_str());
  return written.ok();
}

std::string CppSource(const std::vector<uint8_t>& out, int height, const std::string& symbol) {
  std::string o = "// Generated by mkfont from console fonts; do not edit.\n#include <array>\n#include <cstdint>\n";
  const std::string type = "std::array<uint8_t, " + std::to_string(out.size()) + ">";
  o += "namespace qv {\nextern const " + type + " " + symbol + ";\nconst " + type + " " + symbol + " = {\n";
  for (size_t i = 0; i < out.size(); ++i) {
    char b[8];
    std::snprintf(b, sizeof b, "0x%02X,", out[i]);
    o += b;
    if (i % height == size_t(height - 1)) o += "\n";
  }
  return o + "};\n}  // namespace qv\n";
}

}  // namespace

int main(int argc, char** argv) {
  int height = 0, foot = 0;
  std::string raw_out, cpp_out, symbol = "kFont";
  std::vector<std::string> inputs, standard_inputs;
  const char* usage =
      "usage: mkfont --height H (--raw OUT | --cpp OUT --symbol NAME) [--foot N] [--standard FONT16 ...] FONT...\n"
      "Makes a 256-glyph code page 437 font of H lines from PSF console fonts (gzip-compressed or\n"
      "not): --raw writes the patterns, --cpp a C++ source defining them as NAME. --foot N makes\n"
      "the lines from N down carry only strokes that run to the cell's foot; --standard fits\n"
      "the font to the standard font made from FONT16 (its lines below H are kept in each cell).\n";
  std::string problem;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 < argc) return argv[++i];
      problem = a + " needs a value";
      return "";
    };
    if (a == "--help" || a == "-h") {
      std::printf("%s", usage);
      return 0;
    }
    // Numbers past any sensible height stay out of range (checked below), without overflow.
    if (a == "--height")
      height = static_cast<int>(qv::files::ParseUnsigned(next(), 999).value_or(0));
    else if (a == "--raw")
      raw_out = next();
    else if (a == "--cpp")
      cpp_out = next();
    else if (a == "--symbol")
      symbol = next();
    else if (a == "--foot")
      foot = static_cast<int>(qv::files::ParseUnsigned(next(), 999).value_or(999));
    else if (a == "--standard")
      standard_inputs.push_back(next());
    else if (a.size() > 1 && a[0] == '-')
      problem = "unknown option " + a;
    else
      inputs.push_back(a);
  }
  if (problem.empty()) {
    if (height <= 0 || height > 32)
      problem = "--height must be 1 to 32";
    else if (inputs.empty())
      problem = "no font to read";
    else if (raw_out.empty() && cpp_out.empty())
      problem = "nothing to write: give --raw or --cpp";
    else if (foot < 0 || (foot > 0 && foot >= height))
      problem = "--foot must lie inside the cell's " + std::to_string(height) + " lines";
    else if (foot > 0 && !standard_inputs.empty())
      problem = "--foot and --standard do not go together";
  }
  if (!problem.empty()) {
    std::fprintf(stderr, "mkfont: %s\n%s", problem.c_str(), usage);
    return 2;
  }
  auto fonts = LoadFonts(inputs, height);
  if (!fonts) return 1;
  auto glyphs = Cp437Glyphs(*fonts, height);
  if (!glyphs) return 1;
  std::vector<uint8_t>& out = *glyphs;
  if (foot > 0 && !FitFoot(out, height, foot, Names(*fonts))) return 1;
  std::string fitted;
  if (!standard_inputs.empty()) {
    auto standard_fonts = LoadFonts(standard_inputs, 0);
    if (!standard_fonts) return 1;
    const int standard_height = standard_fonts->front().height;
    if (standard_height <= height) {
      std::fprintf(stderr, "mkfont: %s: the standard font is %d lines high, not more than %d\n",
                   standard_inputs.front().c_str(), standard_height, height);
      return 1;
    }
    auto standard = Cp437Glyphs(*standard_fonts, standard_height);
    if (!standard || !FitFoot(*standard, standard_height, height, Names(*standard_fonts))) return 1;
    if (!FitToStandard(out, height, *standard, standard_height, Names(*fonts))) return 1;
    fitted = ", fitted to the " + std::to_string(standard_height) + "-line standard font's lines " +
             std::to_string(height) + "-" + std::to_string(standard_height - 1);
  }
  if (foot > 0)
    fitted = ", lines " + std::to_string(foot) + "-" + std::to_string(height - 1) + " only strokes to the foot";
  for (const std::string& path : {raw_out, cpp_out}) {
    if (path.empty()) continue;
    const std::string bytes = path == raw_out ? std::string(out.begin(), out.end()) : CppSource(out, height, symbol);
    if (!WriteFile(path, bytes)) return 1;
    std::printf("mkfont: wrote %s (256 glyphs of 8x%d from %s%s)\n", path.c_str(), height, Names(*fonts).c_str(),
                fitted.c_str());
  }
  return 0;
}
