#include "host/window/window_host.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "common/cp437.h"
#include "host/png_writer.h"
#include "host/program_icon.h"
#include "host/real_clock.h"
#include "host/stop_signals.h"
#include "host/window/window_keys.h"
#include "host/window/window_scale.h"
#include "host/window/window_screenshot.h"
#include "platform/machine.h"
#include "platform/vga_raster.h"

namespace qv {
namespace {

// The video drivers that show a window on a desktop.
bool IsWindowDriver(const char* name) {
  for (const char* shows : {"x11", "wayland", "cocoa", "windows", "winrt"})
    if (name && std::strcmp(name, shows) == 0) return true;
  return false;
}

// Starts SDL's video on a driver that shows a window. SDL by itself settles for any that
// starts (offscreen, dummy, evdev, kmsdrm), and the program would then run where nobody
// sees it; those are taken only when asked for by name (SDL_VIDEODRIVER). Without a
// display to show the window on, why says so: "no display for a window (DISPLAY is not set)".
bool StartWindowVideo(const Settings::Environment& env, std::string& why) {
  if (!env.sdl_videodriver.empty()) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
    why = SDL_GetError();
    return false;
  }
#if defined(__APPLE__) || defined(_WIN32)
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    why = SDL_GetError();
    return false;
  }
  if (IsWindowDriver(SDL_GetCurrentVideoDriver())) return true;
  why = std::string("no display for a window (SDL offers only ") + SDL_GetCurrentVideoDriver() + ")";
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  return false;
#else
  // The display servers named in the environment, X first as SDL orders them.
  std::vector<std::pair<const char*, std::string> > servers;
  if (!env.display.empty()) servers.emplace_back("x11", "DISPLAY=" + env.display);
  if (!env.wayland_display.empty()) servers.emplace_back("wayland", "WAYLAND_DISPLAY=" + env.wayland_display);
  if (servers.empty()) {
    why = "no display for a window (DISPLAY is not set)";
    return false;
  }
  std::string failures;
  for (const auto& [driver, named] : servers) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
      if (IsWindowDriver(SDL_GetCurrentVideoDriver())) return true;
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    failures += (failures.empty() ? "" : "; ") + ("cannot open " + named + ": " + SDL_GetError());
  }
  why = "no display for a window (" + failures + ")";
  return false;
#endif
}

// The emulated VGA in an SDL window: the rasteriser's frame in the largest 4:3 area of the
// window (see PlanPicture), letterboxed, presented when the picture changes. The machine
// counts the writes to what the picture is drawn from, so an unchanged picture costs a
// comparison of counters, and the wait loop is not woken for frames that show nothing new.
class WindowHost final : public Host {
 public:
  explicit WindowHost(const Settings& s) : Host(s), settings_(s) {}
  ~WindowHost() override { TearDown(); }

  bool Open(std::string& why) {
    if (!StartWindowVideo(settings_.environment, why)) return false;
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    bool software = PreferSoftwareRenderer(settings_.renderer);
    if (software) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // The size the window had last time, when it still fits the desktop; else 4:3 and as
    // large as fits the desktop comfortably (see AutoWindowSize).
    int width = 1066, height = 800;
    SDL_DisplayMode desktop;
    if (SDL_GetDesktopDisplayMode(0, &desktop) == 0) {
      std::tie(width, height) = AutoWindowSize(desktop.w, desktop.h);
      if (settings_.window_width > 0 && settings_.window_width <= desktop.w && settings_.window_height <= desktop.h) {
        width = settings_.window_width;
        height = settings_.window_height;
      }
    } else if (settings_.window_width > 0) {
      width = settings_.window_width;
      height = settings_.window_height;
    }
    windowed_w_ = opened_w_ = width;
    windowed_h_ = opened_h_ = height;
    window_ = SDL_CreateWindow(title_.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                               SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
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
      x11_window_ = static_cast<unsigned long>(info.info.x11.window);
      x11_fd_ = ConnectionNumber(x11_display_);
    }
#endif
    opened_fullscreen_ = settings_.fullscreen;
    if (settings_.fullscreen) SetFullscreen(true);
    return true;
  }

  int64_t join_ns() const override { return 1'000'000; }

  // The next frame matters when it would look different from the one shown, when the
  // window needs drawing, or while the key script still runs (its waits count frames).
  bool wants_frame(const Machine& m) override {
    if (dirty_ || !script_.exhausted()) return true;
    uint64_t next = m.frame_number(clock_.now_ns()) + 1;
    return StateKey(m, next, m.video_generation()) != last_key_;
  }

  int64_t now_ns() override { return clock_.now_ns(); }

  void sleep_until(Machine& m, int64_t t_ns) override {
    for (;;) {
      int64_t left = t_ns - clock_.now_ns();
      if (left <= 0) return;
      if (x11_fd_ >= 0) {
        if (X11Queued() && DrainEvents(m)) return;
        // One sleep on the display connection until the deadline, to the nanosecond. A
        // signal (a stop request) ends it early.
        pollfd p{x11_fd_, POLLIN, 0};
        timespec ts{static_cast<time_t>(left / 1'000'000'000), static_cast<long>(left % 1'000'000'000)};
        int r = ppoll(&p, 1, &ts, nullptr);
        if (r > 0) {
          if (DrainEvents(m)) return;
          continue;
        }
        return;
      }
      SDL_Event ev;
      // Wake a little early and sleep the rest precisely, so that frames stay even.
      int ms = static_cast<int>(std::min<int64_t>(left / 1'000'000, 1000));
      if (ms >= 2 ? SDL_WaitEventTimeout(&ev, ms - 1) : SDL_PollEvent(&ev)) {
        Handle(m, ev);
        if (!m.keyboard.empty() || dirty_) return;
        continue;
      }
      if (clock_.now_ns() < t_ns && ms < 2) clock_.SleepUntil(t_ns);
    }
  }

  // Events that Xlib has already read from the connection (while the picture was sent,
  // say) wait in its queue where a poll of the socket cannot see them; and those SDL has
  // taken from there (while it waited for full screen, say) wait in SDL's.
  bool X11Queued() const {
#if defined(SDL_VIDEO_DRIVER_X11)
    return x11_display_ && (XEventsQueued(static_cast<Display*>(x11_display_), QueuedAlready) > 0 ||
                            SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT));
#else
    return false;
#endif
  }

  // Takes every pending event; true when a key (or Ctrl-Break) arrived or the window
  // needs drawing.
  bool DrainEvents(Machine& m) {
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) Handle(m, ev);
    return !m.keyboard.empty() || dirty_;
  }

  void frame(Machine& m) override {
    uint64_t frame = m.frame_number(m.now_ns());
    uint64_t content = m.video_generation();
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
    page_line_ = -1;
    RasterizeDisplay(m, frame, picture_);
    Present();
    ++presents_;
  }

 protected:
  void PumpInput(Machine& m) override {
    // A program that looks for a key at every step of its own loop (the reader while it
    // glides) looks at the display at most once a millisecond.
    const int64_t now = clock_.now_ns();
    if (now - pumped_ns_ < kRecentPumpNs) return;
    pumped_ns_ = now;
    if (x11_fd_ >= 0 && !X11Queued()) {
      pollfd p{x11_fd_, POLLIN, 0};
      if (poll(&p, 1, 0) <= 0) return;
    }
    DrainEvents(m);
  }

  void ShowAudioTrouble(const std::string& trouble) override {
    trouble_ = " - no sound: " + trouble;
    if (window_) SDL_SetWindowTitle(window_, (title_ + trouble_).c_str());
  }

 public:
  void set_title(std::string_view title) override {
    title_ = Cp437ToUtf8(title);
    if (window_) SDL_SetWindowTitle(window_, (title_ + trouble_).c_str());
  }

 protected:
  void TearDown() override {
    if (settings_.window_stats) std::fprintf(stderr, "qv: %llu frames presented\n", (unsigned long long)presents_);
    if (window_) SaveWindowState();
    if (stage_) SDL_DestroyTexture(stage_);
    stage_ = nullptr;
    if (scaled_) SDL_DestroyTexture(scaled_);
    scaled_ = nullptr;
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

  // A fingerprint of everything the picture depends on: the machine's count of writes to
  // the video memory, font and palette, the CRTC registers, and the blink phases.
  uint64_t StateKey(const Machine& m, uint64_t frame, uint64_t content) {
    uint64_t h = (1469598103934665603ull ^ content ^ (uint64_t(m.video_mode) << 56)) * 1099511628211ull;
    Mix(h, m.crtc.data(), m.crtc.size());
    if (m.video_mode != 0x13) {
      // The blink phases matter only while something on screen blinks.
      if (m.cursor_visible()) h ^= ((frame / 8) & 1) * 0x9E3779B97F4A7C15ull;
      if (Blinking(m, content)) h ^= ((frame / 16) & 1) * 0xC2B2AE3D27D4EB4Full;
    }
    return h;
  }

  // Whether a cell on screen blinks, looked at again only when the text or its place
  // changed.
  bool Blinking(const Machine& m, uint64_t content) {
    if (content != blink_content_ || m.display_start() != blink_start_) {
      blink_content_ = content;
      blink_start_ = m.display_start();
      blinking_ = AnyBlinkingCell(m);
    }
    return blinking_;
  }

  // While the reader scrolls, only the display start and the row scan change: the
  // picture is a window onto the whole text buffer drawn once.
  static constexpr int kPageRows = static_cast<int>(kTextBufferBytes / 160);  // 204 whole rows

  bool FromPage(const Machine& m, uint64_t content) {
    constexpr int kRows = kPageRows;
    int start = m.display_start();
    if (m.video_mode != 3 || start % 80 != 0 || start / 80 + 26 > kRows || m.cursor_visible() || Blinking(m, content))
      return false;
    if (page_key_ != content || page_.empty()) {
      page_.resize(static_cast<size_t>(kRows) * 16 * 720 * 3);
      RasterizeTextLines(m, 0, 0, 0, kRows * 16, page_.data());
      page_key_ = content;
    }
    page_line_ = start / 80 * 16 + m.preset_row_scan();
    size_t first = static_cast<size_t>(page_line_) * 720 * 3;
    picture_.width = 720;
    picture_.height = 400;
    picture_.rgb.assign(page_.begin() + static_cast<std::ptrdiff_t>(first),
                        page_.begin() + static_cast<std::ptrdiff_t>(first + 400 * 720 * 3));
    return true;
  }

  static bool AnyBlinkingCell(const Machine& m) {
    int first = m.display_start();
    for (int i = 0; i < 80 * 26; ++i)
      if (m.text[(static_cast<size_t>(first + i) * 2 + 1) % kTextBufferBytes] & 0x80) return true;
    return false;
  }

  // Without a GPU: scale straight into the window's own surface (see PictureScaler).
  // Only the rows made of source rows that changed since the last frame are drawn and
  // sent to the display.
  void PresentToSurface() {
    SDL_Surface* surf = SDL_GetWindowSurface(window_);
    if (!surf || surf->format->BytesPerPixel != 4) return;
    int ow = surf->w, oh = surf->h;
    PicturePlan plan = PlanPicture(ow, oh, picture_.width, picture_.height, settings_.scaling);
    int w = plan.width, h = plan.height;
    if (w <= 0 || h <= 0) return;
    int x0 = (ow - w) / 2, y0 = (oh - h) / 2;
    bool all = ow != surf_w_ || oh != surf_h_ || surf != last_surface_ || shown_.width != picture_.width ||
               shown_.height != picture_.height || force_full_;
    force_full_ = false;
    last_surface_ = surf;
    changed_.clear();
    if (!all && page_line_ < 0) {
      size_t stride = static_cast<size_t>(picture_.width) * 3;
      changed_.resize(static_cast<size_t>(picture_.height));
      for (int y = 0; y < picture_.height; ++y)
        changed_[y] = std::memcmp(&picture_.rgb[y * stride], &shown_.rgb[y * stride], stride) != 0;
    }
    SDL_LockSurface(surf);
    auto* base = static_cast<uint8_t*>(surf->pixels);
    if (all) {
      for (int y = 0; y < oh; ++y)
        std::memset(base + static_cast<size_t>(y) * surf->pitch, 0, static_cast<size_t>(ow) * 4);
      surf_w_ = ow;
      surf_h_ = oh;
    }
    const SDL_PixelFormat* f = surf->format;
    scaler_.Configure(picture_.width, picture_.height, w, h, plan.nearest_x, plan.nearest_y);
    uint8_t* at = base + static_cast<size_t>(y0) * surf->pitch + size_t(x0) * 4;
    int first_out = 0, last_out = h - 1;
    if (page_line_ >= 0) {
      // A frame of the text page at another line (the glide): drawn from the page scaled
      // across once.
      scaler_.DrawFromPage(page_.data(), kPageRows * 16, page_key_, page_line_, at, static_cast<size_t>(surf->pitch),
                           f->Rshift, f->Gshift, f->Bshift);
    } else {
      std::tie(first_out, last_out) = scaler_.Draw(picture_.rgb.data(), changed_, at, static_cast<size_t>(surf->pitch),
                                                   f->Rshift, f->Gshift, f->Bshift);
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

  // A texture of w x h, made again when its size changes.
  SDL_Texture* Texture(SDL_Texture*& t, int& tw, int& th, int w, int h, int access, SDL_ScaleMode mode) {
    if (!t || tw != w || th != h) {
      if (t) SDL_DestroyTexture(t);
      t = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24, access, w, h);
      if (!t && access == SDL_TEXTUREACCESS_TARGET)
        t = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, access, w, h);
      if (t) SDL_SetTextureScaleMode(t, mode);
      tw = w;
      th = h;
    }
    return t;
  }

  // With a renderer: nearest neighbour straight to the window; or, for the smooth scale,
  // nearest neighbour up to the whole multiple (a render target) and linear filtering from
  // there down to the picture's size. A renderer without render targets is given the
  // picture scaled on the CPU instead.
  void Present() {
    if (!renderer_) {
      if (window_ && !picture_.rgb.empty()) PresentToSurface();
      return;
    }
    SDL_Texture* tex = Texture(texture_, tex_w_, tex_h_, picture_.width, picture_.height, SDL_TEXTUREACCESS_STREAMING,
                               SDL_ScaleModeNearest);
    if (!tex) return;
    SDL_UpdateTexture(tex, nullptr, picture_.rgb.data(), picture_.width * 3);
    int ow = 0, oh = 0;
    SDL_GetRendererOutputSize(renderer_, &ow, &oh);
    PicturePlan plan = PlanPicture(ow, oh, picture_.width, picture_.height, settings_.scaling);
    SDL_Rect dst{(ow - plan.width) / 2, (oh - plan.height) / 2, plan.width, plan.height};
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_Texture* from = tex;
    if (!plan.nearest() && SDL_RenderTargetSupported(renderer_)) {
      SDL_Texture* stage = Texture(stage_, stage_w_, stage_h_, plan.stage_w, plan.stage_h, SDL_TEXTUREACCESS_TARGET,
                                   SDL_ScaleModeLinear);
      if (stage && SDL_SetRenderTarget(renderer_, stage) == 0) {
        SDL_RenderCopy(renderer_, tex, nullptr, nullptr);
        SDL_SetRenderTarget(renderer_, nullptr);
        from = stage;
      }
    } else if (!plan.nearest()) {
      SDL_Texture* scaled = Texture(scaled_, scaled_w_, scaled_h_, plan.width, plan.height, SDL_TEXTUREACCESS_STREAMING,
                                    SDL_ScaleModeNearest);
      if (scaled) {
        scaler_.Configure(picture_.width, picture_.height, plan.width, plan.height, plan.nearest_x, plan.nearest_y);
        scaler_.DrawRgb(picture_, scaled_frame_);
        SDL_UpdateTexture(scaled, nullptr, scaled_frame_.rgb.data(), plan.width * 3);
        from = scaled;
      }
    }
    SDL_RenderCopy(renderer_, from, nullptr, &dst);
    SDL_RenderPresent(renderer_);
  }

  void Screenshot() {
    std::string why;
    std::string path = SaveScreenshot(picture_, capture_dir_, why);
    if (path.empty())
      std::fprintf(stderr, "qv: no screenshot: %s\n", why.c_str());
    else
      std::fprintf(stderr, "qv: screenshot saved as %s\n", path.c_str());
  }

  // Whether a window manager runs (one that follows the freedesktop rules says so on the
  // root window); without one, full screen is the window's own business.
  bool WindowManagerRuns() const {
#if defined(SDL_VIDEO_DRIVER_X11)
    if (!x11_display_) return true;
    auto* d = static_cast<Display*>(x11_display_);
    Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == 0) return false;
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type, &format, &n, &after,
                                    &data) == Success &&
                 n == 1;
    if (data) XFree(data);
    return found;
#else
    return true;
#endif
  }

  // Full screen on the whole desktop, or back to the window. Where no window manager
  // would make the window as large as the screen, the window is moved and sized here, so
  // that the picture is drawn for the window's real size.
  void SetFullscreen(bool on) {
    fullscreen_ = on;
    SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
#if defined(SDL_VIDEO_DRIVER_X11)
    if (x11_display_ && x11_window_ && !WindowManagerRuns()) {
      auto* d = static_cast<Display*>(x11_display_);
      int w = windowed_w_, h = windowed_h_, x = 0, y = 0;
      SDL_DisplayMode desktop;
      if (SDL_GetDesktopDisplayMode(SDL_GetWindowDisplayIndex(window_), &desktop) == 0) {
        if (on) {
          w = desktop.w;
          h = desktop.h;
        } else {
          x = std::max(0, (desktop.w - w) / 2);
          y = std::max(0, (desktop.h - h) / 2);
        }
      }
      XMoveResizeWindow(d, x11_window_, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h));
      if (on) XRaiseWindow(d, x11_window_);
      XSync(d, False);
      SDL_SetWindowSize(window_, w, h);
    }
#endif
    dirty_ = true;
    force_full_ = true;
  }

  // The window's size and full-screen state go to the settings file when the user changed
  // them in this run and ended it from the programs (a run stopped by a signal leaves
  // the file as it was).
  void SaveWindowState() {
    if (PendingStopSignal() || settings_.file_path.empty()) return;
    bool resized = windowed_w_ != opened_w_ || windowed_h_ != opened_h_;
    if (!resized && fullscreen_ == opened_fullscreen_) return;
    settings_.SaveWindowState(resized ? windowed_w_ : 0, resized ? windowed_h_ : 0, fullscreen_);
  }

  void Handle(Machine& m, const SDL_Event& ev) {
    switch (ev.type) {
      case SDL_QUIT:
        m.Exit(0);
      case SDL_WINDOWEVENT:
        if (ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED && !fullscreen_ &&
            !(SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN))
          SDL_GetWindowSize(window_, &windowed_w_, &windowed_h_);
        dirty_ = true;
        force_full_ = true;
        if (!picture_.rgb.empty()) Present();
        break;
      case SDL_KEYDOWN: {
        const SDL_Keysym& k = ev.key.keysym;
        if ((k.sym == SDLK_RETURN || k.sym == SDLK_KP_ENTER) && (k.mod & KMOD_ALT)) {
          SetFullscreen(!fullscreen_);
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
    const RgbFrame icon = ProgramIcon();
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, icon.width, icon.height, 32, SDL_PIXELFORMAT_RGBA32);
    if (!s) return;
    auto* px = static_cast<uint32_t*>(s->pixels);
    for (int i = 0; i < icon.width * icon.height; ++i)
      px[i] = SDL_MapRGBA(s->format, icon.rgb[i * 3], icon.rgb[i * 3 + 1], icon.rgb[i * 3 + 2], 255);
    SDL_SetWindowIcon(window_, s);
    SDL_FreeSurface(s);
  }

  static constexpr int64_t kRecentPumpNs = 1'000'000;
  RealClock clock_;
  int64_t pumped_ns_ = -kRecentPumpNs;  // when PumpInput last looked
  SDL_Window* window_ = nullptr;
  std::string title_ = "Quorvalen issue #2";  // until the program names its issue
  std::string trouble_;                       // what keeps the sound from being heard
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  SDL_Texture* stage_ = nullptr;   // the whole multiple, for the smooth scale
  SDL_Texture* scaled_ = nullptr;  // the picture scaled on the CPU (no render targets)
  int tex_w_ = 0, tex_h_ = 0, stage_w_ = 0, stage_h_ = 0, scaled_w_ = 0, scaled_h_ = 0;
  int surf_w_ = 0, surf_h_ = 0;
  PictureScaler scaler_;
  std::vector<bool> changed_;
  RgbFrame scaled_frame_;
  int windowed_w_ = 0, windowed_h_ = 0, opened_w_ = 0, opened_h_ = 0;
  bool opened_fullscreen_ = false;
  unsigned long x11_window_ = 0;
  uint64_t blink_content_ = ~0ull;
  int blink_start_ = -1;
  bool blinking_ = false;
  std::vector<uint8_t> page_;
  uint64_t page_key_ = 0;
  int page_line_ = -1;  // the page's line the picture starts at, when it was made from the page
  uint64_t last_content_ = 0;
  RgbFrame shown_;
  SDL_Surface* last_surface_ = nullptr;
  bool force_full_ = true;
  int x11_fd_ = -1;
  void* x11_display_ = nullptr;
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
