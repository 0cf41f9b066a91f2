#include "host/window_host.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/cp437.h"
#include "host/png_writer.h"
#include "host/real_clock.h"
#include "host/window_keys.h"
#include "platform/machine.h"
#include "platform/vga_raster.h"

namespace qv {
namespace {

// The emulated VGA in an SDL window: the rasteriser's frame, scaled to 4:3 with nearest
// neighbours (sharp), letterboxed, presented when the picture changes.
class WindowHost final : public Host {
 public:
  explicit WindowHost(const Settings& s) : Host(s) {}
  ~WindowHost() override { TearDown(); }

  bool Open(std::string& why) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      why = SDL_GetError();
      return false;
    }
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    window_ = SDL_CreateWindow("Quorvalen issue #2", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 960, 720,
                               SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window_) {
      why = SDL_GetError();
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      return false;
    }
    SetIcon();
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED);
    if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer_) {
      why = SDL_GetError();
      return false;
    }
    SDL_StartTextInput();
    return true;
  }

  int64_t now_ns() override { return clock_.now_ns(); }

  void sleep_until(Machine& m, int64_t t_ns) override {
    for (;;) {
      int64_t left = t_ns - clock_.now_ns();
      if (left <= 0) return;
      SDL_Event ev;
      // Wake a little early and sleep the rest precisely, so that frames stay even.
      int ms = static_cast<int>(left / 1'000'000);
      if (ms >= 2 ? SDL_WaitEventTimeout(&ev, ms - 1) : SDL_PollEvent(&ev)) {
        Handle(m, ev);
        if (!m.keyboard.empty() || m.ctrl_break) return;
        continue;
      }
      if (clock_.now_ns() < t_ns && ms < 2) clock_.SleepUntil(t_ns);
    }
  }

  void frame(Machine& m) override {
    uint64_t frame = m.frame_number(m.now_ns());
    uint64_t key = StateKey(m, frame);
    if (key == last_key_ && !dirty_) return;
    last_key_ = key;
    dirty_ = false;
    RasterizeDisplay(m, frame, picture_);
    Present();
  }

 protected:
  void PumpInput(Machine& m) override {
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) Handle(m, ev);
  }

  void TearDown() override {
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) {
      SDL_DestroyWindow(window_);
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    texture_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
  }

 private:
  // A cheap fingerprint of everything the picture depends on.
  static uint64_t StateKey(const Machine& m, uint64_t frame) {
    uint64_t h = 1469598103934665603ull;
    auto mix = [&](const uint8_t* p, size_t n) {
      for (size_t i = 0; i < n; i += 8) {
        uint64_t v = 0;
        std::memcpy(&v, p + i, std::min<size_t>(8, n - i));
        h = (h ^ v) * 1099511628211ull;
      }
    };
    if (m.video_mode == 0x13) {
      mix(m.graphics.data(), 64000);
    } else {
      mix(m.text.data(), m.text.size());
      mix(m.char_gen.data(), m.char_gen.size());
      h ^= (frame / 8) * 0x9E3779B97F4A7C15ull;  // blink phases
    }
    mix(m.dac.data(), m.dac.size());
    mix(m.crtc.data(), m.crtc.size());
    return h ^ m.video_mode;
  }

  void Present() {
    if (!renderer_) return;
    if (!texture_ || tex_w_ != picture_.width || tex_h_ != picture_.height) {
      if (texture_) SDL_DestroyTexture(texture_);
      texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, picture_.width,
                                   picture_.height);
      tex_w_ = picture_.width;
      tex_h_ = picture_.height;
    }
    SDL_UpdateTexture(texture_, nullptr, picture_.rgb.data(), picture_.width * 3);
    int ow = 0, oh = 0;
    SDL_GetRendererOutputSize(renderer_, &ow, &oh);
    // The largest 4:3 area that fits; the remainder is black.
    int w = ow, h = ow * 3 / 4;
    if (h > oh) {
      h = oh;
      w = oh * 4 / 3;
    }
    SDL_Rect dst{(ow - w) / 2, (oh - h) / 2, w, h};
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, &dst);
    SDL_RenderPresent(renderer_);
  }

  void Screenshot() {
    static int n = 0;
    char name[64];
    std::snprintf(name, sizeof name, "qv-screenshot-%03d.png", ++n);
    std::string path = (capture_dir_.empty() ? std::string(".") : capture_dir_) + "/" + name;
    if (!WritePng(picture_, path)) std::fprintf(stderr, "qv: cannot write %s\n", path.c_str());
  }

  void Handle(Machine& m, const SDL_Event& ev) {
    switch (ev.type) {
      case SDL_QUIT:
        m.Exit(0);
      case SDL_WINDOWEVENT:
        dirty_ = true;
        if (!picture_.rgb.empty()) Present();
        break;
      case SDL_KEYDOWN: {
        const SDL_Keysym& k = ev.key.keysym;
        if ((k.sym == SDLK_RETURN || k.sym == SDLK_KP_ENTER) && (k.mod & KMOD_ALT)) {
          fullscreen_ = !fullscreen_;
          SDL_SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
          dirty_ = true;
          break;
        }
        if (k.sym == SDLK_PRINTSCREEN) {
          Screenshot();
          break;
        }
        KeyAction a = MapSdlKey(k.sym, k.mod);
        if (a.ctrl_break) m.ctrl_break = true;
        else if (a.has_key) m.PushKey(a.key);
        break;
      }
      case SDL_TEXTINPUT: {
        if (SDL_GetModState() & (KMOD_CTRL | KMOD_ALT)) break;
        auto bytes = Utf8ToCp437(ev.text.text);
        if (!bytes) break;
        for (char c : *bytes)
          if (static_cast<uint8_t>(c) >= 0x20) m.PushKey(KeyForChar(static_cast<uint8_t>(c)));
        break;
      }
      default:
        break;
    }
  }

  void SetIcon() {
    // A 32x32 icon of ours: a cyan "Q" ring on dark blue.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 32, 32, 32, SDL_PIXELFORMAT_RGBA32);
    if (!s) return;
    auto* px = static_cast<uint32_t*>(s->pixels);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        int dx = x - 15, dy = y - 14, d2 = dx * dx + dy * dy;
        bool ring = d2 >= 64 && d2 <= 144;
        bool tail = x >= 18 && x <= 27 && y >= 21 && y <= 29 && std::abs((x - 18) - (y - 21)) <= 1;
        uint8_t r = 0x00, g = 0x00, b = 0x55;
        if (ring || tail) {
          r = 0x55;
          g = 0xFF;
          b = 0xFF;
        }
        px[y * 32 + x] = SDL_MapRGBA(s->format, r, g, b, 255);
      }
    SDL_SetWindowIcon(window_, s);
    SDL_FreeSurface(s);
  }

  RealClock clock_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  int tex_w_ = 0, tex_h_ = 0;
  RgbFrame picture_;
  uint64_t last_key_ = 0;
  bool dirty_ = true;
  bool fullscreen_ = false;
};

}  // namespace

std::unique_ptr<Host> MakeWindowHost(const Settings& settings, std::string& why) {
  auto host = std::make_unique<WindowHost>(settings);
  if (!host->Open(why)) return nullptr;
  return host;
}

}  // namespace qv
