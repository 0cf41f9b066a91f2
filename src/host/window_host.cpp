#include "host/window_host.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/cp437.h"
#include "host/png_writer.h"
#include "host/real_clock.h"
#include "host/window_icon.h"
#include "host/window_keys.h"
#include "platform/machine.h"
#include "platform/vga_raster.h"

namespace qv {
namespace {

// The emulated VGA in an SDL window: the rasteriser's frame, scaled to 4:3 with nearest
// neighbours (sharp), letterboxed, presented when the picture changes.
class WindowHost final : public Host {
 public:
  explicit WindowHost(const Settings& s) : Host(s), settings_(s) {}
  ~WindowHost() override { TearDown(); }

  bool Open(std::string& why) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      why = SDL_GetError();
      return false;
    }
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    bool software = PreferSoftwareRenderer(settings_.renderer);
    if (software) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // As tall as a whole multiple of 400 lines that fits the desktop comfortably.
    int height = 400;
    SDL_DisplayMode desktop;
    if (SDL_GetDesktopDisplayMode(0, &desktop) == 0)
      while (height + 400 <= desktop.h * 9 / 10) height += 400;
    window_ = SDL_CreateWindow("Quorvalen issue #2", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, height * 4 / 3,
                               height, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window_) {
      why = SDL_GetError();
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      return false;
    }
    SetIcon();
    if (!software) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED);
    if (!renderer_ && !SDL_GetWindowSurface(window_)) {
      why = SDL_GetError();
      return false;
    }
    SDL_StartTextInput();
    // On X11 the connection's socket tells whether any event is pending, far more
    // cheaply than a pass through SDL's event pump at every wake-up.
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
#if defined(SDL_VIDEO_DRIVER_X11)
    if (SDL_GetWindowWMInfo(window_, &info) && info.subsystem == SDL_SYSWM_X11) {
      x11_display_ = info.info.x11.display;
      x11_fd_ = ConnectionNumber(x11_display_);
    }
#endif
    return true;
  }

  int64_t now_ns() override { return clock_.now_ns(); }

  void sleep_until(Machine& m, int64_t t_ns) override {
    for (;;) {
      int64_t left = t_ns - clock_.now_ns();
      if (left <= 0) return;
      if (x11_fd_ >= 0) {
        if (X11Queued() && DrainEvents(m)) return;
        // Sleep on the display connection until the deadline (rounded up to whole
        // milliseconds by poll, then the rest precisely).
        pollfd p{x11_fd_, POLLIN, 0};
        int ms = static_cast<int>(left / 1'000'000);
        int r = ms > 0 ? poll(&p, 1, ms) : 0;
        if (r > 0) {
          if (DrainEvents(m)) return;
          continue;
        }
        if (clock_.now_ns() < t_ns) clock_.SleepUntil(t_ns);
        return;
      }
      SDL_Event ev;
      // Wake a little early and sleep the rest precisely, so that frames stay even.
      int ms = static_cast<int>(left / 1'000'000);
      if (ms >= 2 ? SDL_WaitEventTimeout(&ev, ms - 1) : SDL_PollEvent(&ev)) {
        Handle(m, ev);
        if (!m.keyboard.empty()) return;
        continue;
      }
      if (clock_.now_ns() < t_ns && ms < 2) clock_.SleepUntil(t_ns);
    }
  }

  // Events that Xlib has already read from the connection (while the picture was sent,
  // say) wait in its queue where a poll of the socket cannot see them.
  bool X11Queued() const {
#if defined(SDL_VIDEO_DRIVER_X11)
    return x11_display_ && XEventsQueued(static_cast<Display*>(x11_display_), QueuedAlready) > 0;
#else
    return false;
#endif
  }

  // Takes every pending event; true when a key (or Ctrl-Break) arrived.
  bool DrainEvents(Machine& m) {
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) Handle(m, ev);
    return !m.keyboard.empty();
  }

  void frame(Machine& m) override {
    uint64_t frame = m.frame_number(m.now_ns());
    uint64_t content = ContentKey(m);
    uint64_t key = StateKey(m, frame, content);
    if (key == last_key_ && !dirty_) return;
    last_key_ = key;
    dirty_ = false;
    bool scrolled = content == last_content_;
    last_content_ = content;
    if (scrolled && FromPage(m, content)) {
      Present();
      ++presents_;
      return;
    }
    RasterizeDisplay(m, frame, picture_);
    Present();
    ++presents_;
  }

 protected:
  void PumpInput(Machine& m) override {
    if (x11_fd_ >= 0 && !X11Queued()) {
      pollfd p{x11_fd_, POLLIN, 0};
      if (poll(&p, 1, 0) <= 0) return;
    }
    DrainEvents(m);
  }

  void ShowAudioTrouble(const std::string& trouble) override {
    if (window_) SDL_SetWindowTitle(window_, ("Quorvalen issue #2 - no sound: " + trouble).c_str());
  }

  void TearDown() override {
    if (std::getenv("QV_WINDOW_STATS"))
      std::fprintf(stderr, "qv: %llu frames presented\n", (unsigned long long)presents_);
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
  // SDL's own software renderer, when the only OpenGL is itself emulated on the CPU
  // (no GPU, as under Xvfb): for a picture of this size it costs far less. The renderer
  // setting (software or gpu) overrides the choice.
  static bool PreferSoftwareRenderer(const std::string& force) {
    if (force == "software") return true;
    if (force == "gpu") return false;
    // No render node: no GPU, and no need to wake an emulated OpenGL to find that out.
    bool render_node = false;
    for (int i = 128; i < 136 && !render_node; ++i)
      render_node = access(("/dev/dri/renderD" + std::to_string(i)).c_str(), F_OK) == 0;
    if (!render_node) return true;
    SDL_Window* probe = SDL_CreateWindow("", 0, 0, 16, 16, SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL);
    if (!probe) return true;
    bool software = true;
    if (SDL_Renderer* r = SDL_CreateRenderer(probe, -1, SDL_RENDERER_ACCELERATED)) {
      software = SoftwareGl();
      SDL_DestroyRenderer(r);
    }
    SDL_DestroyWindow(probe);
    return software;
  }

  static bool SoftwareGl() {
    if (!SDL_GL_GetCurrentContext()) return false;
    using GetString = const unsigned char* (*)(unsigned int);
    auto get = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    if (!get) return false;
    const char* r = reinterpret_cast<const char*>(get(0x1F01));  // GL_RENDERER
    if (!r) return false;
    std::string name(r);
    return name.find("llvmpipe") != std::string::npos || name.find("softpipe") != std::string::npos ||
           name.find("Software") != std::string::npos;
  }

  static void Mix(uint64_t& h, const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; i += 8) {
      uint64_t v = 0;
      std::memcpy(&v, p + i, std::min<size_t>(8, n - i));
      h = (h ^ v) * 1099511628211ull;
    }
  }

  // A cheap fingerprint of the video memory, font and palette.
  static uint64_t ContentKey(const Machine& m) {
    uint64_t h = 1469598103934665603ull ^ m.video_mode;
    if (m.video_mode == 0x13) {
      Mix(h, m.graphics.data(), 64000);
    } else {
      Mix(h, m.text.data(), m.text.size());
      Mix(h, m.char_gen.data(), m.char_gen.size());
    }
    Mix(h, m.dac.data(), m.dac.size());
    return h;
  }

  // ... and of everything else the picture depends on.
  static uint64_t StateKey(const Machine& m, uint64_t frame, uint64_t content) {
    uint64_t h = content;
    Mix(h, m.crtc.data(), m.crtc.size());
    if (m.video_mode != 0x13) {
      // The blink phases matter only while something on screen blinks.
      if (m.cursor_visible()) h ^= ((frame / 8) & 1) * 0x9E3779B97F4A7C15ull;
      if (AnyBlinkingCell(m)) h ^= ((frame / 16) & 1) * 0xC2B2AE3D27D4EB4Full;
    }
    return h;
  }

  // While the reader scrolls, only the display start and the row scan change: the
  // picture is a window onto the whole text buffer drawn once.
  bool FromPage(const Machine& m, uint64_t content) {
    constexpr int kRows = static_cast<int>(kTextBufferBytes / 160);  // 204 whole rows
    int start = m.display_start();
    if (m.video_mode != 3 || start % 80 != 0 || start / 80 + 26 > kRows || m.cursor_visible() || AnyBlinkingCell(m))
      return false;
    if (page_key_ != content || page_.empty()) {
      page_.resize(static_cast<size_t>(kRows) * 16 * 720 * 3);
      RasterizeTextLines(m, 0, 0, 0, kRows * 16, page_.data());
      page_key_ = content;
    }
    size_t first = (static_cast<size_t>(start / 80) * 16 + m.preset_row_scan()) * 720 * 3;
    picture_.width = 720;
    picture_.height = 400;
    picture_.rgb.assign(page_.begin() + static_cast<std::ptrdiff_t>(first),
                        page_.begin() + static_cast<std::ptrdiff_t>(first + 400 * 720 * 3));
    return true;
  }

  // The picture's size in a window of ow x oh: 4:3, and as tall as a whole multiple of
  // the source's lines allows, so that every scan line is repeated equally often (only
  // a window smaller than the source gets an uneven vertical scale).
  static std::pair<int, int> PictureSize(int ow, int oh, int source_lines) {
    int h = std::min(oh, (ow * 3 + 2) / 4);  // a width of 1066 holds 800 lines
    if (source_lines > 0 && h >= source_lines) h -= h % source_lines;
    return {std::min(ow, h * 4 / 3), h};
  }

  static bool AnyBlinkingCell(const Machine& m) {
    int first = m.display_start();
    for (int i = 0; i < 80 * 26; ++i)
      if (m.text[(static_cast<size_t>(first + i) * 2 + 1) % kTextBufferBytes] & 0x80) return true;
    return false;
  }

  // Without a GPU: scale straight into the window's own surface, one source row
  // expanded once and copied for each window row it covers. Only the source rows that
  // changed since the last frame are drawn and sent to the display.
  void PresentToSurface() {
    SDL_Surface* surf = SDL_GetWindowSurface(window_);
    if (!surf || surf->format->BytesPerPixel != 4) return;
    int ow = surf->w, oh = surf->h;
    auto [w, h] = PictureSize(ow, oh, picture_.height);
    int x0 = (ow - w) / 2, y0 = (oh - h) / 2;
    bool all = ow != surf_w_ || oh != surf_h_ || surf != last_surface_ || shown_.width != picture_.width ||
               shown_.height != picture_.height || force_full_;
    force_full_ = false;
    last_surface_ = surf;
    SDL_LockSurface(surf);
    auto* base = static_cast<uint8_t*>(surf->pixels);
    if (all) {
      for (int y = 0; y < oh; ++y)
        std::memset(base + static_cast<size_t>(y) * surf->pitch, 0, static_cast<size_t>(ow) * 4);
      surf_w_ = ow;
      surf_h_ = oh;
    }
    const SDL_PixelFormat* f = surf->format;
    src_row_.resize(static_cast<size_t>(picture_.width));
    row_.resize(static_cast<size_t>(w));
    if (xmap_.size() != static_cast<size_t>(w) || xmap_src_ != picture_.width) {
      xmap_.resize(static_cast<size_t>(w));
      for (int x = 0; x < w; ++x) xmap_[x] = static_cast<int>(static_cast<int64_t>(x) * picture_.width / w);
      xmap_src_ = picture_.width;
    }
    size_t stride = static_cast<size_t>(picture_.width) * 3;
    int last_src = -1, first_out = -1, last_out = -1;
    bool dirty = false;
    for (int y = 0; y < h; ++y) {
      int sy = static_cast<int>(static_cast<int64_t>(y) * picture_.height / h);
      if (sy != last_src) {
        const uint8_t* p = &picture_.rgb[static_cast<size_t>(sy) * stride];
        dirty = all || std::memcmp(p, &shown_.rgb[static_cast<size_t>(sy) * stride], stride) != 0;
        if (dirty) {
          for (int x = 0; x < picture_.width; ++x, p += 3)
            src_row_[x] = (uint32_t(p[0]) << f->Rshift) | (uint32_t(p[1]) << f->Gshift) | (uint32_t(p[2]) << f->Bshift);
          for (int x = 0; x < w; ++x) row_[x] = src_row_[xmap_[x]];
        }
        last_src = sy;
      }
      if (!dirty) continue;
      if (first_out < 0) first_out = y;
      last_out = y;
      std::memcpy(base + static_cast<size_t>(y0 + y) * surf->pitch + static_cast<size_t>(x0) * 4, row_.data(),
                  static_cast<size_t>(w) * 4);
    }
    SDL_UnlockSurface(surf);
    shown_ = picture_;
    if (all) {
      SDL_UpdateWindowSurface(window_);
    } else if (first_out >= 0) {
      SDL_Rect r{x0, y0 + first_out, w, last_out - first_out + 1};
      SDL_UpdateWindowSurfaceRects(window_, &r, 1);
    }
  }

  void Present() {
    if (!renderer_) {
      if (window_ && !picture_.rgb.empty()) PresentToSurface();
      return;
    }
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
    auto [w, h] = PictureSize(ow, oh, picture_.height);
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
        force_full_ = true;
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
        if (a.ctrl_break)
          m.CtrlBreak();
        else if (a.has_key)
          m.PushKey(a.key);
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
    const RgbFrame icon = WindowIcon();
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, icon.width, icon.height, 32, SDL_PIXELFORMAT_RGBA32);
    if (!s) return;
    auto* px = static_cast<uint32_t*>(s->pixels);
    for (int i = 0; i < icon.width * icon.height; ++i)
      px[i] = SDL_MapRGBA(s->format, icon.rgb[i * 3], icon.rgb[i * 3 + 1], icon.rgb[i * 3 + 2], 255);
    SDL_SetWindowIcon(window_, s);
    SDL_FreeSurface(s);
  }

  RealClock clock_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  int tex_w_ = 0, tex_h_ = 0;
  int surf_w_ = 0, surf_h_ = 0;
  std::vector<int> xmap_;
  std::vector<uint8_t> page_;
  uint64_t page_key_ = 0;
  uint64_t last_content_ = 0;
  std::vector<uint32_t> src_row_, row_;
  RgbFrame shown_;
  SDL_Surface* last_surface_ = nullptr;
  bool force_full_ = true;
  int x11_fd_ = -1;
  void* x11_display_ = nullptr;
  int xmap_src_ = 0;
  RgbFrame picture_;
  uint64_t last_key_ = 0;
  bool dirty_ = true;
  bool fullscreen_ = false;
  unsigned long long presents_ = 0;
  Settings settings_;
};

}  // namespace

std::unique_ptr<Host> MakeWindowHost(const Settings& settings, std::string& why) {
  auto host = std::make_unique<WindowHost>(settings);
  if (!host->Open(why)) return nullptr;
  return host;
}

}  // namespace qv
