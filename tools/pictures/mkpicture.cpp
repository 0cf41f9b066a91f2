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
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "files/safe_write.h"
#include "files/tool_input.h"
#include "picture_build.h"
#include "scenes.h"

using namespace pictures;

namespace {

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

  IndexedPicture pic;
  std::string why;
  if (!png_in.empty()) {
    SourcePicture source;
    if (!ReadPicture(png_in, &source, &why)) {
      std::fprintf(stderr, "mkpicture: %s: %s\n", qv::files::Escaped(png_in).c_str(), qv::files::Escaped(why).c_str());
      return 1;
    }
    pic = PictureForScreen(source, dither);
  } else {
    Font16 font;
    if (!font.Load(font_path, &why)) {
      std::fprintf(stderr, "mkpicture: %s: cannot read the font: %s\n", qv::files::Escaped(font_path).c_str(),
                   why.c_str());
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
  // Whole or not at all: a failed write leaves the old file as it was.
  const qv::files::WriteResult written = qv::files::WriteFile(gif_out, gif_bytes);
  if (!written) {
    std::fprintf(stderr, "mkpicture: %s: cannot write: %s\n", qv::files::Escaped(gif_out).c_str(),
                 written.reason.c_str());
    return 1;
  }
  if (!preview_out.empty() && !WritePreviewPng(preview_out, pic, &why)) {
    std::fprintf(stderr, "mkpicture: %s: cannot write: %s\n", qv::files::Escaped(preview_out).c_str(), why.c_str());
    return 1;
  }
  std::printf("mkpicture: %s, %zu bytes\n", qv::files::Escaped(gif_out).c_str(), gif_bytes.size());
  return 0;
}
