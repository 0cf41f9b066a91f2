// mkpicture: makes the 256-colour pictures as GIF streams.
//
//   mkpicture --scene intro|hidden --font FONT16.bin --gif OUT.gif [--preview OUT.png] [--dither S]
//   mkpicture --png IN.png --gif OUT.gif [--preview OUT.png] [--dither S]
//
// A scene is drawn by program; --png takes any PNG or JPEG picture instead, scales it to
// 320x200 and reduces it to 256 colours (a picture that already is 320x200 with at most
// 256 colours is kept as it is). FONT16.bin is a raw 8x16 code page 437 font (256 x 16 bytes).
// The stream is GIF87a: a 320x200 logical screen with a 256-entry global colour table,
// no extension blocks, one non-interlaced 320x200 image at 0,0 with LZW minimum code size
// 8, then the trailer. The viewer relies on exactly that layout: the colour table fills
// bytes 13 to 780, the image separator is byte 781 and the minimum code size byte 791.
// The written stream is decoded again and compared with the picture before it is kept.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "picture_build.h"
#include "scenes.h"

using namespace pictures;

namespace {

// Written beside the target and renamed over it, so that a failed write leaves the old
// file as it was.
bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  const std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out.flush()) return false;
  }
  return std::rename(tmp.c_str(), path.c_str()) == 0;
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
        std::fprintf(stderr, "mkpicture: --dither wants a strength from 0 to 1, not \"%s\"\n", v.c_str());
        return 2;
      }
    } else
      return Usage();
  }
  if (gif_out.empty() || scene.empty() == png_in.empty()) return Usage();

  IndexedPicture pic;
  std::string why;
  if (!png_in.empty()) {
    SourcePicture source;
    if (!ReadPicture(png_in, &source, &why)) {
      std::fprintf(stderr, "mkpicture: %s: %s\n", png_in.c_str(), why.c_str());
      return 1;
    }
    pic = PictureForScreen(source, dither);
  } else {
    Font16 font;
    errno = 0;
    if (!font.Load(font_path)) {
      std::fprintf(stderr, "mkpicture: %s: cannot read the font: %s\n", font_path.c_str(),
                   errno ? std::strerror(errno) : "not a 256-glyph 8x16 font");
      return 1;
    }
    if (scene != "intro" && scene != "hidden") return Usage();
    if (dither < 0) {
      DrawScene(scene, font.rows, &pic);
    } else {
      pic = Quantise(scene == "intro" ? RenderIntro(font) : RenderHidden(font), dither);
    }
  }

  std::vector<uint8_t> gif_bytes;
  if (!EncodePictureGif(pic, &gif_bytes, &why)) {
    std::fprintf(stderr, "mkpicture: %s\n", why.c_str());
    return 1;
  }
  errno = 0;
  if (!WriteBytes(gif_out, gif_bytes)) {
    std::fprintf(stderr, "mkpicture: %s: cannot write: %s\n", gif_out.c_str(),
                 errno ? std::strerror(errno) : "write error");
    return 1;
  }
  if (!preview_out.empty() && !WritePreviewPng(preview_out, pic)) {
    std::fprintf(stderr, "mkpicture: %s: cannot write\n", preview_out.c_str());
    return 1;
  }
  std::printf("mkpicture: %s, %zu bytes\n", gif_out.c_str(), gif_bytes.size());
  return 0;
}
