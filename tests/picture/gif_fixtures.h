// Picture streams for the viewer's tests: GIF streams made and read back by giflib, the
// same image data re-framed into sub-blocks of chosen sizes, and hand-made LZW codes.
#pragma once
#include <gif_lib.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace qv::test {

inline constexpr const char* kIntroFile = "QV-02.003";
inline constexpr int64_t kIntroOffset = 269304;
inline constexpr const char* kHiddenFile = "QV-02.004";
inline constexpr int64_t kHiddenOffset = 121601;

using Bytes = std::vector<uint8_t>;

struct Picture {
  int width = 320, height = 200;
  int bits = 8;   // colour table of 2^bits entries
  Bytes colours;  // 3 bytes an entry
  Bytes pixels;
};

inline Bytes ColourTable(int bits, uint32_t seed) {
  Bytes t(size_t(3) << bits);
  std::mt19937 rng(seed);
  for (auto& b : t) b = uint8_t(rng());
  return t;
}

inline Picture Noise(int bits, uint32_t seed, int width = 320, int height = 200) {
  Picture p{width, height, bits, ColourTable(bits, seed), {}};
  std::mt19937 rng(seed * 7 + 1);
  p.pixels.resize(size_t(width) * height);
  for (auto& v : p.pixels) v = uint8_t(rng() & ((1u << bits) - 1));
  return p;
}

inline Picture Flat(uint8_t colour) {
  Picture p{320, 200, 8, ColourTable(8, 5), Bytes(64000, colour)};
  return p;
}

inline Picture Gradient() {
  Picture p{320, 200, 8, ColourTable(8, 9), Bytes(64000)};
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) p.pixels[size_t(y) * 320 + x] = uint8_t((x / 2 + y) & 255);
  return p;
}

struct EncodeOptions {
  bool gif89_extension = false;  // a graphic control extension before the image
  bool second_image = false;     // another image after the first
};

inline int GifWriteBytes(GifFileType* gif, const GifByteType* b, int n) {
  auto* out = static_cast<Bytes*>(gif->UserData);
  out->insert(out->end(), b, b + n);
  return n;
}

inline Bytes EncodeWithGiflib(const Picture& p, EncodeOptions o = {}) {
  Bytes out;
  int err = 0;
  GifFileType* gif = EGifOpen(&out, GifWriteBytes, &err);
  if (!gif) throw std::runtime_error("EGifOpen");
  EGifSetGifVersion(gif, o.gif89_extension);
  std::vector<GifColorType> c(size_t(1) << p.bits);
  for (size_t i = 0; i < c.size(); ++i) c[i] = {p.colours[i * 3], p.colours[i * 3 + 1], p.colours[i * 3 + 2]};
  ColorMapObject* map = GifMakeMapObject(int(c.size()), c.data());
  bool ok = EGifPutScreenDesc(gif, p.width, p.height, p.bits, 0, map) == GIF_OK;
  if (o.gif89_extension) {
    GifByteType gce[4] = {0x04, 0x00, 0x00, 0x00};
    ok = ok && EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, gce) == GIF_OK;
  }
  for (int image = 0; image < (o.second_image ? 2 : 1); ++image) {
    ok = ok && EGifPutImageDesc(gif, 0, 0, p.width, p.height, false, nullptr) == GIF_OK;
    for (int y = 0; ok && y < p.height; ++y) {
      std::vector<GifPixelType> row(p.pixels.begin() + size_t(y) * p.width, p.pixels.begin() + size_t(y + 1) * p.width);
      if (image == 1)
        for (auto& v : row) v = GifPixelType((v + 1) & ((1u << p.bits) - 1));
      ok = EGifPutLine(gif, row.data(), p.width) == GIF_OK;
    }
  }
  ok = EGifCloseFile(gif, &err) == GIF_OK && ok;
  GifFreeMapObject(map);
  if (!ok) throw std::runtime_error("giflib encode");
  return out;
}

struct GifReader {
  const Bytes* data;
  size_t pos = 0;
};
inline int GifReadBytes(GifFileType* gif, GifByteType* b, int n) {
  auto* r = static_cast<GifReader*>(gif->UserData);
  size_t k = std::min(size_t(n), r->data->size() - r->pos);
  std::memcpy(b, r->data->data() + r->pos, k);
  r->pos += k;
  return int(k);
}

// The first image's pixels as giflib decodes them.
inline Bytes DecodeWithGiflib(const Bytes& stream) {
  GifReader r{&stream};
  int err = 0;
  GifFileType* gif = DGifOpen(&r, GifReadBytes, &err);
  if (!gif) throw std::runtime_error("DGifOpen");
  if (DGifSlurp(gif) != GIF_OK || gif->ImageCount < 1) throw std::runtime_error("DGifSlurp");
  const SavedImage& im = gif->SavedImages[0];
  Bytes raster(im.RasterBits, im.RasterBits + size_t(im.ImageDesc.Width) * im.ImageDesc.Height);
  DGifCloseFile(gif, &err);
  return raster;
}

// What the graphics window holds after pixels were laid out from offset 0 in stream
// order, the 16-bit offset wrapping, on a window cleared to 0.
inline std::array<uint8_t, 65536> LaidOut(const Bytes& raster) {
  std::array<uint8_t, 65536> w{};
  for (size_t i = 0; i < raster.size(); ++i) w[i & 0xFFFF] = raster[i];
  return w;
}

// Offset of the image separator of a stream without extensions.
inline size_t ImageSeparatorAt(const Bytes& s) {
  size_t g = 13;
  if (s[10] & 0x80) g += size_t(3) << ((s[10] & 7) + 1);
  return g;
}

// The image data of a stream's first image (no extensions before it), sub-blocks joined.
inline Bytes JoinedImageData(const Bytes& s, size_t* after = nullptr) {
  size_t p = ImageSeparatorAt(s) + 11;
  Bytes data;
  while (s[p] != 0) {
    data.insert(data.end(), s.begin() + p + 1, s.begin() + p + 1 + s[p]);
    p += 1 + s[p];
  }
  if (after) *after = p + 1;  // behind the block terminator
  return data;
}

inline void AppendSubBlocks(Bytes& out, const Bytes& data, int first_size, int size = 255) {
  size_t p = 0;
  int n = first_size;
  while (p < data.size()) {
    size_t k = std::min(size_t(n), data.size() - p);
    out.push_back(uint8_t(k));
    out.insert(out.end(), data.begin() + p, data.begin() + p + k);
    p += k;
    n = size;
  }
  out.push_back(0);
}

// The same stream with its image data framed into a first sub-block of first_size bytes
// and then sub-blocks of size bytes.
inline Bytes Reframe(const Bytes& s, int first_size, int size = 255) {
  size_t after = 0;
  Bytes data = JoinedImageData(s, &after);
  Bytes out(s.begin(), s.begin() + ImageSeparatorAt(s) + 11);
  AppendSubBlocks(out, data, first_size, size);
  out.insert(out.end(), s.begin() + after, s.end());
  return out;
}

// Writes LZW codes as the decoder reads them, keeping the code size by the same rule:
// a string is added for every code after the first since a clear code, while slots last.
class CodeStream {
 public:
  explicit CodeStream(int min_code_size) : min_(min_code_size), clear_(1 << min_code_size) { Reset(); }
  CodeStream& Clear() {
    Put(clear_);
    Reset();
    return *this;
  }
  CodeStream& Code(int code) {
    Put(code);
    if (have_previous_ && next_free_ < 4096) {
      ++next_free_;
      if (next_free_ >= (1 << size_) && size_ < 12) ++size_;
    }
    have_previous_ = true;
    return *this;
  }
  CodeStream& End() {
    Put(clear_ + 1);
    return *this;
  }
  int next_free() const { return next_free_; }
  int code_size() const { return size_; }
  Bytes bytes() const {
    Bytes b = bytes_;
    if (bits_) b.push_back(uint8_t(acc_));
    return b;
  }

 private:
  void Reset() {
    size_ = min_ + 1;
    next_free_ = clear_ + 2;
    have_previous_ = false;
  }
  void Put(int code) {
    acc_ |= uint32_t(code) << bits_;
    bits_ += size_;
    while (bits_ >= 8) {
      bytes_.push_back(uint8_t(acc_));
      acc_ >>= 8;
      bits_ -= 8;
    }
  }
  int min_, clear_, size_ = 0, next_free_ = 0;
  bool have_previous_ = false;
  uint32_t acc_ = 0;
  int bits_ = 0;
  Bytes bytes_;
};

// A stream around hand-made image data: header, colour table, descriptor of a 320x200
// image, the minimum code size, the data in sub-blocks, the trailer.
inline Bytes StreamAround(const Bytes& data, int min_code_size, int bits = 8) {
  Bytes s = {'G', 'I', 'F', '8', '7', 'a', 0x40, 0x01, 0xC8, 0x00, uint8_t(0xF0 | (bits - 1)), 0, 0};
  Bytes table = ColourTable(bits, 3);
  s.insert(s.end(), table.begin(), table.end());
  Bytes desc = {0x2C, 0, 0, 0, 0, 0x40, 0x01, 0xC8, 0x00, 0, uint8_t(min_code_size)};
  s.insert(s.end(), desc.begin(), desc.end());
  AppendSubBlocks(s, data, 255);
  s.push_back(0x3B);
  return s;
}

}  // namespace qv::test
