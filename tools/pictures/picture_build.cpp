/*
 * Turns a picture file or a drawn scene into an indexed screen picture, and that into a GIF stream
 * or a PNG preview. ReadPicture checks the file size, chooses a decoder by the leading bytes and
 * tries to index a result that came without a palette; PictureForScreen then keeps the indices or
 * fits and quantises the colours. EncodePictureGif encodes into memory and has Verify decode the
 * bytes again before it reports success. Both image libraries report errors by long jumps, so what
 * is declared before setjmp, and what is released after it, matters in the readers.
 */
#include "picture_build.h"

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <sys/stat.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <map>

#include "files/safe_write.h"
#include "files/tool_input.h"
#include "png_input.h"
#include "scenes.h"

namespace pictures {
namespace {

// Whole or not at all, through the safe write; false with `why`.
bool WritePreviewImpl(const std::string& path, const IndexedPicture& pic, std::string* why) {
  std::vector<uint8_t> rgb(pic.pixels.size() * 3);
  for (size_t i = 0; i < pic.pixels.size(); ++i) std::memcpy(&rgb[i * 3], pic.palette[pic.pixels[i]].data(), 3);
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = png_uint_32(pic.width);
  png.height = png_uint_32(pic.height);
  png.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  std::vector<uint8_t> bytes;
  // With no buffer this call only computes the size; the second one writes. The size is then set
  // again, as the stream may come out shorter than first computed.
  bool ok = png_image_write_to_memory(&png, nullptr, &size, 0, rgb.data(), 0, nullptr) != 0;
  if (ok) {
    bytes.resize(size);
    ok = png_image_write_to_memory(&png, bytes.data(), &size, 0, rgb.data(), 0, nullptr) != 0;
    bytes.resize(size);
  }
  // The comma form used throughout stores the reason and then returns false.
  if (!ok) return *why = png.message, false;
  const qv::files::WriteResult written = qv::files::WriteFile(path, bytes);
  if (!written) return *why = written.reason, false;
  return true;
}

// The file at `path` is no larger than a picture file the tool takes; false with `why`.
bool WithinFileLimit(const std::string& path, std::string* why) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return *why = std::strerror(errno), false;
  // st_size is a file length only for regular files, so others are not judged by it.
  if (S_ISREG(st.st_mode) && uint64_t(st.st_size) > kMaxPngBytes)
    return *why = "too large: " + qv::files::Grouped(uint64_t(st.st_size)) +
                  " bytes (a PNG or JPEG picture is at most " + qv::files::Grouped(kMaxPngBytes) + " bytes)",
           false;
  return true;
}

// A picture's size is one the tool takes: at most kMaxPngSide on a side and kMaxPngPixels
// in all (within what fitting it to the screen holds in memory).
bool WithinPictureLimit(uint64_t w, uint64_t h, std::string* why) {
  // Zero sides are refused too. The 64-bit product cannot overflow, as both sides are bounded
  // before it is formed.
  if (w > 0 && h > 0 && w <= kMaxPngSide && h <= kMaxPngSide && w * h <= kMaxPngPixels) return true;
  *why = std::to_string(w) + "x" + std::to_string(h) + " pixels; the picture tool takes at most " +
         qv::files::Grouped(kMaxPngPixels) + " pixels (4096x4096), each side at most " + std::to_string(kMaxPngSide);
  return false;
}

// giflib's output callback: UserData is the vector given to EGifOpen, and returning less than
// count would mean a write error.
int WriteToVector(GifFileType* gif, const GifByteType* bytes, int count) {
  auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
  out->insert(out->end(), bytes, bytes + count);
  return count;
}

// Borrows the bytes, which must outlive the decoding; pos never passes their end.
struct Reader {
  const std::vector<uint8_t>* data;
  size_t pos = 0;
};
// At the end of the data it returns fewer bytes than asked, which giflib takes as a failed read,
// so a cut stream is an error and not an overrun.
int ReadFromVector(GifFileType* gif, GifByteType* bytes, int count) {
  auto* r = static_cast<Reader*>(gif->UserData);
  size_t n = std::min(size_t(count), r->data->size() - r->pos);
  std::memcpy(bytes, r->data->data() + r->pos, n);
  r->pos += n;
  return int(n);
}

// Needs kWidth x kHeight pixels, as rows are addressed by the screen's size and not the picture's.
// On failure `out` may hold part of a stream.
bool EncodeGif(const IndexedPicture& pic, std::vector<uint8_t>& out) {
  int error = 0;
  GifFileType* gif = EGifOpen(&out, WriteToVector, &error);
  if (!gif) return false;
  EGifSetGifVersion(gif, false);  // GIF87a: nothing but the image
  GifColorType colours[256];
  // All 256 entries are written, used or not, so the table always takes 768 bytes and what follows
  // stays at its fixed place.
  for (int i = 0; i < 256; ++i) colours[i] = {pic.palette[i][0], pic.palette[i][1], pic.palette[i][2]};
  ColorMapObject* map = GifMakeMapObject(256, colours);
  // giflib keeps its own copy of the map, so ours is freed below whether or not these calls
  // succeed.
  bool ok = map && EGifPutScreenDesc(gif, kWidth, kHeight, 8, 0, map) == GIF_OK &&
            EGifPutImageDesc(gif, 0, 0, kWidth, kHeight, false, nullptr) == GIF_OK;
  for (int y = 0; ok && y < kHeight; ++y)
    ok = EGifPutLine(gif, const_cast<GifPixelType*>(&pic.pixels[size_t(y) * kWidth]), kWidth) == GIF_OK;
  // Closing writes the trailer, so its result counts as well; it also runs after an earlier
  // failure, to release the handle.
  if (EGifCloseFile(gif, &error) != GIF_OK) ok = false;
  GifFreeMapObject(map);
  return ok;
}

// Checks the stream's layout byte by byte and its pixels through giflib's own decoder.
bool Verify(const std::vector<uint8_t>& gif_bytes, const IndexedPicture& pic, std::string& why) {
  const auto& b = gif_bytes;
  // The length test comes first because the checks below index up to byte 791.
  if (b.size() < 800 || std::memcmp(b.data(), "GIF87a", 6) != 0) return why = "no GIF87a header", false;
  // Sizes are stored low byte first: 320 is 0x40, 0x01, and 0x40 | 0x01 << 8 gives 320 again.
  if ((b[6] | b[7] << 8) != kWidth || (b[8] | b[9] << 8) != kHeight) return why = "screen size", false;
  // The top bit says that a global table is present; the low three bits, 7, give 2^(7 + 1) = 256
  // entries.
  if ((b[10] & 0x87) != 0x87) return why = "no 256-entry global colour table", false;
  // 6 bytes of header, 7 of screen descriptor and 256 * 3 = 768 of colours put the separator at
  // 781.
  if (b[781] != 0x2C) return why = "image separator not at byte 781", false;
  if ((b[782] | b[783] << 8) != 0 || (b[784] | b[785] << 8) != 0 || (b[786] | b[787] << 8) != kWidth ||
      (b[788] | b[789] << 8) != kHeight)
    return why = "image descriptor", false;
  if (b[790] != 0) return why = "local colour table or interlace flag set", false;
  if (b[791] != 8) return why = "LZW minimum code size is not 8", false;
  if (b.back() != 0x3B) return why = "no trailer", false;

  Reader reader{&gif_bytes};
  int error = 0;
  GifFileType* gif = DGifOpen(&reader, ReadFromVector, &error);
  if (!gif) return why = GifErrorString(error), false;
  bool ok = DGifSlurp(gif) == GIF_OK;
  if (!ok) why = GifErrorString(gif->Error);
  // The image count is tested first, so SavedImages[0] is only touched when there is an image.
  if (ok && (gif->ImageCount != 1 || gif->ExtensionBlockCount != 0 || gif->SavedImages[0].ExtensionBlockCount != 0))
    ok = false, why = "more than one image or an extension block";
  if (ok && (!gif->SColorMap || gif->SColorMap->ColorCount != 256)) ok = false, why = "colour table";
  for (int i = 0; ok && i < 256; ++i) {
    const GifColorType& c = gif->SColorMap->Colors[i];
    if (c.Red != pic.palette[i][0] || c.Green != pic.palette[i][1] || c.Blue != pic.palette[i][2])
      ok = false, why = "colour table entry " + std::to_string(i);
  }
  if (ok) {
    const SavedImage& image = gif->SavedImages[0];
    // The size is compared before the pixels, so that memcmp stays within the decoded raster.
    if (image.ImageDesc.Interlace || image.ImageDesc.ColorMap || image.ImageDesc.Width != kWidth ||
        image.ImageDesc.Height != kHeight)
      ok = false, why = "image descriptor as decoded";
    else if (std::memcmp(image.RasterBits, pic.pixels.data(), pic.pixels.size()) != 0)
      ok = false, why = "decoded pixels differ";
  }
  // This frees the decoded image and colour table, so it has to follow the comparisons.
  DGifCloseFile(gif, &error);
  return ok;
}

// Owns the file and the libpng state, so each early return in ReadPngFile releases whatever was
// opened by then.
struct PngFile {
  std::FILE* f = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngFile() {
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    if (f) std::fclose(f);
  }
};

// libpng does not allow its error handler to return. The message goes to the caller's `why`, which
// was registered as the error pointer, and control jumps back to the setjmp in ReadPngFile.
void PngError(png_structp png, png_const_charp message) {
  auto* why = static_cast<std::string*>(png_get_error_ptr(png));
  *why = message;
  png_longjmp(png, 1);
}
void PngWarning(png_structp, png_const_charp) {}

bool ReadPngFile(const std::string& path, SourcePicture* out, std::string* why) {
  PngFile p;
  p.f = std::fopen(path.c_str(), "rb");
  if (!p.f) return *why = std::strerror(errno), false;
  p.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, why, PngError, PngWarning);
  if (!p.png) return *why = "out of memory", false;
  p.info = png_create_info_struct(p.png);
  if (!p.info) return *why = "out of memory", false;
  // Declared before setjmp, so the rows still exist after a jump back and are freed on return.
  std::vector<std::vector<png_byte>> rows;
  // Errors in the libpng calls below resume here, with `why` already filled by PngError.
  if (setjmp(png_jmpbuf(p.png))) return false;
  png_init_io(p.png, p.f);
  png_read_info(p.png, p.info);
  const png_uint_32 w = png_get_image_width(p.png, p.info), h = png_get_image_height(p.png, p.info);
  // Tested on the header alone, before memory for the rows is taken.
  if (!WithinPictureLimit(w, h, why)) return false;
  const int type = png_get_color_type(p.png, p.info);
  const bool palette = type == PNG_COLOR_TYPE_PALETTE;
  if (png_get_bit_depth(p.png, p.info) == 16) png_set_strip_16(p.png);
  if (palette) {
    png_set_packing(p.png);  // 1, 2 and 4 bits: one index a byte
  } else {
    // Brings grey, low-depth and transparent pictures to three bytes a pixel. Alpha is dropped,
    // not blended, so a transparent pixel shows its stored colour.
    png_set_expand(p.png);
    png_set_gray_to_rgb(p.png);
    png_set_strip_alpha(p.png);
  }
  png_read_update_info(p.png, p.info);
  const size_t stride = png_get_rowbytes(p.png, p.info);
  // Confirms the transformations gave the expected width, 320 or 960 bytes for 320 pixels, as the
  // loops below index rows by it.
  if (stride != (palette ? w : size_t(w) * 3)) return *why = "a pixel layout this reader does not know", false;
  rows.assign(h, std::vector<png_byte>(stride));
  std::vector<png_bytep> ptrs;
  ptrs.reserve(rows.size());
  for (auto& r : rows) ptrs.push_back(r.data());
  png_read_image(p.png, ptrs.data());
  png_read_end(p.png, nullptr);
  out->width = int(w);
  out->height = int(h);
  out->image = Image(int(w), int(h));
  if (palette) {
    png_colorp colours = nullptr;
    int count = 0;
    png_get_PLTE(p.png, p.info, &colours, &count);
    out->indexed = true;
    out->palette.resize(size_t(std::max(count, 1)));
    for (int i = 0; i < count; ++i) out->palette[size_t(i)] = {colours[i].red, colours[i].green, colours[i].blue};
    out->indices.resize(size_t(w) * h);
    for (png_uint_32 y = 0; y < h; ++y)
      for (png_uint_32 x = 0; x < w; ++x) {
        uint8_t i = rows[y][x];
        // A file can hold indices its palette lacks; such a picture is refused before the lookup.
        if (i >= out->palette.size()) return *why = "a pixel beyond the palette", false;
        out->indices[size_t(y) * w + x] = i;
        const auto& c = out->palette[i];
        out->image.at(int(x), int(y)) = {c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f};
      }
    return true;
  }
  for (png_uint_32 y = 0; y < h; ++y)
    for (png_uint_32 x = 0; x < w; ++x) {
      const png_byte* c = &rows[y][x * 3];
      out->image.at(int(x), int(y)) = {c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f};
    }
  return true;
}

// mgr must stay the first member: JpegExit casts libjpeg's pointer to it back to the whole struct.
struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// Replaces libjpeg's default handler, which would end the program. The text is saved in the
// struct, then control returns to the setjmp in ReadJpegFile.
void JpegExit(j_common_ptr info) {
  auto* e = reinterpret_cast<JpegError*>(info->err);
  (*info->err->format_message)(info, e->message);
  std::longjmp(e->jump, 1);
}

bool ReadJpegFile(const std::string& path, SourcePicture* out, std::string* why) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return *why = std::strerror(errno), false;
  // Zeroed, so that destroying it in the error branch works even if creating it failed.
  jpeg_decompress_struct info{};
  JpegError err{};
  info.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegExit;
  std::vector<uint8_t> rgb;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&info);
    std::fclose(f);
    *why = err.message;
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, f);
  jpeg_read_header(&info, TRUE);
  // Has to stand between reading the header, which sets a default, and starting the decoder, which
  // fixes the output format.
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  const unsigned w = info.output_width, h = info.output_height;
  if (!WithinPictureLimit(w, h, why) || info.output_components != 3) {
    if (info.output_components != 3) *why = "a JPEG of " + std::to_string(info.output_components) + " components";
    jpeg_destroy_decompress(&info);
    std::fclose(f);
    return false;
  }
  rgb.resize(size_t(w) * h * 3);
  // jpeg_read_scanlines advances output_scanline, which both ends the loop and picks the next row.
  while (info.output_scanline < h) {
    JSAMPROW row = &rgb[size_t(info.output_scanline) * w * 3];
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  std::fclose(f);
  out->width = int(w);
  out->height = int(h);
  out->image = Image(int(w), int(h));
  for (size_t i = 0; i < size_t(w) * h; ++i)
    out->image.px[i] = {rgb[i * 3] / 255.0f, rgb[i * 3 + 1] / 255.0f, rgb[i * 3 + 2] / 255.0f};
  return true;
}

// A picture with at most 256 distinct colours, as palette and indices in the order the
// colours first appear; false with more.
bool IndexColours(SourcePicture* p) {
  std::map<uint32_t, uint8_t> seen;
  std::vector<uint8_t> indices(p->image.px.size());
  std::vector<std::array<uint8_t, 3>> palette;
  for (size_t i = 0; i < p->image.px.size(); ++i) {
    const Rgb& c = p->image.px[i];
    // Rounding undoes the division by 255; plain truncation could turn a value just under 200 into
    // 199.
    const std::array<uint8_t, 3> b = {uint8_t(std::lround(c.r * 255)), uint8_t(std::lround(c.g * 255)),
                                      uint8_t(std::lround(c.b * 255))};
    const uint32_t key = uint32_t(b[0]) << 16 | uint32_t(b[1]) << 8 | b[2];
    auto it = seen.find(key);
    if (it == seen.end()) {
      // The 257th colour ends the attempt before it is numbered, so an index always fits a byte.
      // `p` is changed only after the loop, so a refusal leaves it as it was.
      if (palette.size() == 256) return false;
      it = seen.emplace(key, uint8_t(palette.size())).first;
      palette.push_back(b);
    }
    indices[i] = it->second;
  }
  p->indexed = true;
  p->palette = std::move(palette);
  p->indices = std::move(indices);
  return true;
}

}  // namespace

bool ReadPicture(const std::string& path, SourcePicture* out, std::string* why) {
  *out = SourcePicture{};
  if (!WithinFileLimit(path, why)) return false;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return *why = std::strerror(errno), false;
  unsigned char head[8] = {};
  const size_t n = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  bool ok = false;
  if (n == 8 && std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0)
    ok = ReadPngFile(path, out, why);
  else if (n >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF)
    ok = ReadJpegFile(path, out, why);
  else
    return *why = "neither a PNG nor a JPEG file", false;
  // The result is ignored on purpose: more than 256 colours is no error, and the picture then
  // simply stays unindexed.
  if (ok && !out->indexed) IndexColours(out);
  return ok;
}

IndexedPicture PictureForScreen(const SourcePicture& source, float dither) {
  // On this path `dither` has no effect, since no colour is changed.
  if (source.indexed && source.width == kWidth && source.height == kHeight) {
    IndexedPicture pic;
    pic.width = kWidth;
    pic.height = kHeight;
    for (size_t i = 0; i < source.palette.size() && i < 256; ++i) pic.palette[i] = source.palette[i];
    pic.pixels = source.indices;
    return pic;
  }
  // A dither of 0 is a real setting, so only negative values select the default.
  return Quantise(FitToScreen(source.image), dither < 0 ? 0.85f : dither);
}

bool DrawScene(const std::string& scene, const std::vector<uint8_t>& font16, IndexedPicture* out) {
  // A refusal comes before `out` is touched; font bytes past the first 4,096 are ignored.
  if (font16.size() < 4096 || (scene != "intro" && scene != "hidden")) return false;
  Font16 font;
  font.rows.assign(font16.begin(), font16.begin() + 4096);
  *out = Quantise(scene == "intro" ? RenderIntro(font) : RenderHidden(font), 0.6f);
  return true;
}

bool EncodePictureGif(const IndexedPicture& pic, std::vector<uint8_t>* out, std::string* why) {
  out->clear();
  if (!EncodeGif(pic, *out)) return *why = "GIF encoding failed", false;
  // Verify writes its finding into `why`, which is then prefixed. The rejected bytes stay in
  // `out`, so a caller must go by the return value.
  if (!Verify(*out, pic, *why)) return *why = "the written stream does not check out: " + *why, false;
  return true;
}

bool WritePreviewPng(const std::string& path, const IndexedPicture& pic, std::string* why) {
  return WritePreviewImpl(path, pic, why);
}

}  // namespace pictures
