// mkpicture: makes the 256-colour pictures as GIF streams.
//
//   mkpicture --scene intro|hidden --font FONT16.bin --gif OUT.gif [--preview OUT.png] [--dither S]
//   mkpicture --png IN.png --gif OUT.gif [--preview OUT.png] [--dither S]
//
// A scene is drawn by program; --png takes any picture instead, scales it to 320x200 and
// reduces it to 256 colours. FONT16.bin is a raw 8x16 code page 437 font (256 x 16 bytes).
// The stream is GIF87a: a 320x200 logical screen with a 256-entry global colour table,
// no extension blocks, one non-interlaced 320x200 image at 0,0 with LZW minimum code size
// 8, then the trailer. The viewer relies on exactly that layout: the colour table fills
// bytes 13 to 780, the image separator is byte 781 and the minimum code size byte 791.
// The written stream is decoded again and compared with the picture before it is kept.
#include <gif_lib.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "files/safe_write.h"
#include "files/tool_input.h"
#include "png_input.h"
#include "quantise.h"
#include "scenes.h"

using namespace pictures;

namespace {

bool WritePreview(const std::string& path, const IndexedPicture& pic) {
  std::vector<uint8_t> rgb(pic.pixels.size() * 3);
  for (size_t i = 0; i < pic.pixels.size(); ++i) std::memcpy(&rgb[i * 3], pic.palette[pic.pixels[i]].data(), 3);
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = png_uint_32(pic.width);
  png.height = png_uint_32(pic.height);
  png.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  std::vector<uint8_t> bytes;
  bool ok = png_image_write_to_memory(&png, nullptr, &size, 0, rgb.data(), 0, nullptr) != 0;
  if (ok) {
    bytes.resize(size);
    ok = png_image_write_to_memory(&png, bytes.data(), &size, 0, rgb.data(), 0, nullptr) != 0;
    bytes.resize(size);
  }
  if (!ok) {
    std::fprintf(stderr, "mkpicture: %s: %s\n", qv::files::Escaped(path).c_str(), png.message);
    return false;
  }
  qv::files::WriteResult written = qv::files::WriteFile(path, bytes);
  if (!written) {
    std::fprintf(stderr, "mkpicture: %s: cannot write: %s\n", qv::files::Escaped(path).c_str(), written.reason.c_str());
    return false;
  }
  return true;
}

int WriteToVector(GifFileType* gif, const GifByteType* bytes, int count) {
  auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
  out->insert(out->end(), bytes, bytes + count);
  return count;
}

struct Reader {
  const std::vector<uint8_t>* data;
  size_t pos = 0;
};
int ReadFromVector(GifFileType* gif, GifByteType* bytes, int count) {
  auto* r = static_cast<Reader*>(gif->UserData);
  size_t n = std::min(size_t(count), r->data->size() - r->pos);
  std::memcpy(bytes, r->data->data() + r->pos, n);
  r->pos += n;
  return int(n);
}

bool EncodeGif(const IndexedPicture& pic, std::vector<uint8_t>& out) {
  int error = 0;
  GifFileType* gif = EGifOpen(&out, WriteToVector, &error);
  if (!gif) return false;
  EGifSetGifVersion(gif, false);  // GIF87a: nothing but the image
  GifColorType colours[256];
  for (int i = 0; i < 256; ++i) colours[i] = {pic.palette[i][0], pic.palette[i][1], pic.palette[i][2]};
  ColorMapObject* map = GifMakeMapObject(256, colours);
  bool ok = map && EGifPutScreenDesc(gif, kWidth, kHeight, 8, 0, map) == GIF_OK &&
            EGifPutImageDesc(gif, 0, 0, kWidth, kHeight, false, nullptr) == GIF_OK;
  for (int y = 0; ok && y < kHeight; ++y)
    ok = EGifPutLine(gif, const_cast<GifPixelType*>(&pic.pixels[size_t(y) * kWidth]), kWidth) == GIF_OK;
  if (EGifCloseFile(gif, &error) != GIF_OK) ok = false;
  GifFreeMapObject(map);
  return ok;
}

// Checks the stream's layout byte by byte and its pixels through giflib's own decoder.
bool Verify(const std::vector<uint8_t>& gif_bytes, const IndexedPicture& pic, std::string& why) {
  const auto& b = gif_bytes;
  if (b.size() < 800 || std::memcmp(b.data(), "GIF87a", 6) != 0) return why = "no GIF87a header", false;
  if ((b[6] | b[7] << 8) != kWidth || (b[8] | b[9] << 8) != kHeight) return why = "screen size", false;
  if ((b[10] & 0x87) != 0x87) return why = "no 256-entry global colour table", false;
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
    if (image.ImageDesc.Interlace || image.ImageDesc.ColorMap || image.ImageDesc.Width != kWidth ||
        image.ImageDesc.Height != kHeight)
      ok = false, why = "image descriptor as decoded";
    else if (std::memcmp(image.RasterBits, pic.pixels.data(), pic.pixels.size()) != 0)
      ok = false, why = "decoded pixels differ";
  }
  DGifCloseFile(gif, &error);
  return ok;
}

constexpr const char* kUsage =
    "usage: mkpicture (--scene intro|hidden --font FONT16.bin | --png IN.png) --gif OUT.gif\n"
    "                 [--preview OUT.png] [--dither STRENGTH 0..1]\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string scene, font_path, png_in, gif_out, preview_out;
  float dither = -1;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (a == "--scene")
      scene = next();
    else if (a == "--font")
      font_path = next();
    else if (a == "--png")
      png_in = next();
    else if (a == "--gif")
      gif_out = next();
    else if (a == "--preview")
      preview_out = next();
    else if (a == "--dither") {
      std::string v = next();
      char* end = nullptr;
      dither = std::strtof(v.c_str(), &end);
      if (v.empty() || *end || !(dither >= 0 && dither <= 1)) {
        std::fprintf(stderr, "mkpicture: --dither wants a strength from 0 to 1, not \"%s\"\n",
                     qv::files::Escaped(v).c_str());
        return 2;
      }
    } else
      return Usage();
  }
  if (gif_out.empty() || scene.empty() == png_in.empty()) return Usage();

  Image picture;
  if (!png_in.empty()) {
    Image source;
    std::string why;
    if (!ReadPng(png_in, source, why)) {
      std::fprintf(stderr, "mkpicture: %s: %s\n", qv::files::Escaped(png_in).c_str(), qv::files::Escaped(why).c_str());
      return 1;
    }
    picture = FitToScreen(source);
    if (dither < 0) dither = 0.85f;
  } else {
    Font16 font;
    std::string why;
    if (!font.Load(font_path, &why)) {
      std::fprintf(stderr, "mkpicture: %s: cannot read the font: %s\n", qv::files::Escaped(font_path).c_str(),
                   why.c_str());
      return 1;
    }
    if (scene == "intro")
      picture = RenderIntro(font);
    else if (scene == "hidden")
      picture = RenderHidden(font);
    else
      return Usage();
    if (dither < 0) dither = 0.6f;
  }

  IndexedPicture pic = Quantise(picture, dither);
  std::vector<uint8_t> gif_bytes;
  if (!EncodeGif(pic, gif_bytes)) {
    std::fprintf(stderr, "mkpicture: GIF encoding failed\n");
    return 1;
  }
  std::string why;
  if (!Verify(gif_bytes, pic, why)) {
    std::fprintf(stderr, "mkpicture: the written stream does not check out: %s\n", why.c_str());
    return 1;
  }
  qv::files::WriteResult written = qv::files::WriteFile(gif_out, gif_bytes);
  if (!written) {
    std::fprintf(stderr, "mkpicture: %s: cannot write: %s\n", qv::files::Escaped(gif_out).c_str(),
                 written.reason.c_str());
    return 1;
  }
  if (!preview_out.empty() && !WritePreview(preview_out, pic)) return 1;
  std::printf("mkpicture: %s, %zu bytes\n", qv::files::Escaped(gif_out).c_str(), gif_bytes.size());
  return 0;
}
