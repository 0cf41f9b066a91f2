// The window host: key mapping, and the magazine in a real window on a virtual X
// display (skipped where Xvfb or xdotool are missing).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "host/window/window_keys.h"
#include "host/window/window_scale.h"
#include "support/test_files.h"

// Xlib's macros (None, Bool, Status) come last, after everything that could clash.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace qv {
namespace {

namespace fs = std::filesystem;

TEST(WindowKeys, MapsSdlKeysAsAPcKeyboardGivesThem) {
  struct Case {
    SDL_Keycode sym;
    uint16_t mod;
    int ch, scan;  // -1: no key; -2: Ctrl-Break
  } cases[] = {
      {SDLK_UP, 0, 0, 0x48},
      {SDLK_DOWN, 0, 0, 0x50},
      {SDLK_LEFT, 0, 0, 0x4B},
      {SDLK_RIGHT, 0, 0, 0x4D},
      {SDLK_HOME, 0, 0, 0x47},
      {SDLK_END, 0, 0, 0x4F},
      {SDLK_PAGEUP, 0, 0, 0x49},
      {SDLK_PAGEDOWN, 0, 0, 0x51},
      {SDLK_INSERT, 0, 0, 0x52},
      {SDLK_DELETE, 0, 0, 0x53},
      {SDLK_F1, 0, 0, 0x3B},
      {SDLK_F10, 0, 0, 0x44},
      {SDLK_F11, 0, 0, 0x85},
      {SDLK_F12, 0, 0, 0x86},
      {SDLK_RETURN, 0, 0x0D, 0x1C},
      {SDLK_KP_ENTER, 0, 0x0D, 0xE0},
      {SDLK_ESCAPE, 0, 0x1B, 0x01},
      {SDLK_BACKSPACE, 0, 0x08, 0x0E},
      {SDLK_TAB, 0, 0x09, 0x0F},
      {SDLK_c, KMOD_LCTRL, -2, 0},
      {SDLK_PAUSE, KMOD_RCTRL, -2, 0},
      {SDLK_a, KMOD_LCTRL, 0x01, 0x1E},
      {SDLK_a, 0, -1, 0},
      {SDLK_LSHIFT, KMOD_LSHIFT, -1, 0},
  };
  for (const auto& c : cases) {
    KeyAction a = MapSdlKey(c.sym, c.mod);
    if (c.ch == -2) {
      EXPECT_TRUE(a.ctrl_break) << c.sym;
    } else if (c.ch == -1) {
      EXPECT_FALSE(a.has_key || a.ctrl_break) << c.sym;  // printable keys come as text
    } else {
      ASSERT_TRUE(a.has_key) << c.sym;
      EXPECT_EQ(a.key.ch, c.ch) << c.sym;
      EXPECT_EQ(a.key.scan, c.scan) << c.sym;
    }
  }
}

// A window that cannot be shown ends the program at once, saying why and what to try: no
// display named, or one that is not there, and no terminal to fall back to (standard input
// is not one). SDL's drivers that show nothing are not taken instead.
TEST(WindowWithoutADisplay, EndsAtOnceWithStatus2AndSaysWhy) {
  std::string absent;  // a display number no server answers
  for (int n = 90; n < 130 && absent.empty(); ++n)
    if (!fs::exists("/tmp/.X11-unix/X" + std::to_string(n))) absent = ":" + std::to_string(n);
  ASSERT_FALSE(absent.empty());
  struct Case {
    std::string env, says;
  } cases[] = {
      {"-u DISPLAY", "qv: no display for a window (DISPLAY is not set); try QV_HOST=terminal\n"},
      {"DISPLAY=" + absent, "qv: no display for a window (cannot open DISPLAY=" + absent + ": "},
  };
  const std::string dir = test::CopyOfFolder(QV_ISSUE_DIR, "qv-no-display");
  for (const Case& c : cases) {
    // The display libraries keep allocations until exit; that is not ours to report.
    const std::string cmd = "cd '" + dir + "' && env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER " + c.env +
                            " ASAN_OPTIONS=detect_leaks=0 QV_HOST=window QV_AUDIO=none timeout -s KILL 60 '" QV_QV02
                            "' </dev/null >'" +
                            dir + "/out' 2>'" + dir + "/err'";
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << c.env << ": still running after a minute";
    EXPECT_EQ(WEXITSTATUS(status), 2) << c.env;
    const std::string err = test::ReadFile(dir + "/err");
    EXPECT_EQ(err.rfind(c.says, 0), 0u) << c.env << ": " << err;
    EXPECT_NE(err.find("try QV_HOST=terminal"), std::string::npos) << err;
  }
  fs::remove_all(dir);
}

bool Have(const char* tool) {
  std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// A virtual X display for the whole suite.
class VirtualDisplay : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!Have("Xvfb") || !Have("xdotool")) return;
    display_ = ":" + std::to_string(140 + getpid() % 50);
    pid_ = fork();
    if (pid_ == 0) {
      execlp("Xvfb", "Xvfb", display_.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 50 && !dpy_; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      dpy_ = XOpenDisplay(display_.c_str());
    }
    // A window that went away between the search and a request is no reason to end.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  static void TearDownTestSuite() {
    if (dpy_) XCloseDisplay(dpy_);
    dpy_ = nullptr;
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  void SetUp() override {
    if (!dpy_) GTEST_SKIP() << "no Xvfb or xdotool";
    dir_ = test::CopyOfFolder(QV_ISSUE_DIR, "qv-window");
  }
  void TearDown() override {
    if (child_ > 0) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  void Start(const std::string& keys) {
    ended_status_ = -1;
    child_ = fork();
    if (child_ == 0) {
      if (chdir(dir_.c_str()) != 0) _exit(126);
      setenv("DISPLAY", display_.c_str(), 1);
      setenv("QV_HOST", "window", 1);
      setenv("QV_AUDIO", "none", 1);
      setenv("QV_CAPTURE_DIR", dir_.c_str(), 1);
      setenv("QV_KEYS", keys.c_str(), 1);
      // The settings file the window remembers its size in: the test's own.
      setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
      // The display libraries keep allocations until exit; that is not ours to report.
      setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
      std::string out = dir_ + "/stdout";
      if (!freopen(out.c_str(), "w", stdout)) _exit(125);
      execl(QV_QV02, QV_QV02, static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  // True while the program runs (one that ended is reaped; Wait then gives its status).
  bool Running() {
    if (child_ <= 0) return false;
    int st = 0;
    if (waitpid(child_, &st, WNOHANG) != child_) return true;
    child_ = -1;
    ended_status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return false;
  }
  // Waits for the program to end; its exit status, or -1 on a time-out.
  int Wait(int seconds) {
    if (child_ <= 0) return ended_status_;
    for (int i = 0; i < seconds * 20; ++i) {
      int st = 0;
      if (waitpid(child_, &st, WNOHANG) == child_) {
        child_ = -1;
        return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
  }
  Window FindWindow() {
    for (int i = 0; i < 100; ++i) {
      Window found = Search(DefaultRootWindow(dpy_));
      if (found) return found;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
  }
  Window Search(Window w) {
    char* name = nullptr;
    if (XFetchName(dpy_, w, &name) && name) {
      bool match = std::string(name).find("Quorvalen") != std::string::npos;
      XFree(name);
      XWindowAttributes attrs;
      if (match && XGetWindowAttributes(dpy_, w, &attrs) && attrs.map_state == IsViewable) return w;
    }
    Window root, parent, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy_, w, &root, &parent, &kids, &n)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < n && !found; ++i) found = Search(kids[i]);
    if (kids) XFree(kids);
    return found;
  }
  // Sends key presses and releases to the window. A key that ends the program makes the
  // release fail (the window is gone by then), so the result is not checked; the keys are
  // then released on the display itself, or the next program's window would find them
  // still held (and take a held Ctrl+Pause for Ctrl-Break).
  void Keys(Window w, const std::string& keys) {
    std::string cmd = "DISPLAY=" + display_ + " xdotool key --window " + std::to_string(w) + " " + keys +
                      " 2>/dev/null; DISPLAY=" + display_ + " xdotool keyup " + keys + " 2>/dev/null";
    (void)std::system(cmd.c_str());
  }
  // Presses Print Screen until the window writes a new screenshot; its picture's size
  // (0 x 0 when none came within the time).
  std::pair<int, int> PrintScreen(Window w) {
    int before = 0;
    while (fs::exists(ShotPath(before + 1))) ++before;
    for (int i = 0; i < 100 && Running(); ++i) {
      Keys(w, "Print");
      for (int k = 0; k < 10; ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::string data = test::ReadFile(ShotPath(before + 1));
        if (data.size() > 24 && data.compare(12, 4, "IHDR") == 0) {
          auto be = [&](int at) {
            return int(uint8_t(data[at])) << 24 | int(uint8_t(data[at + 1])) << 16 | int(uint8_t(data[at + 2])) << 8 |
                   int(uint8_t(data[at + 3]));
          };
          return {be(16), be(20)};
        }
      }
    }
    return {0, 0};
  }
  std::string ShotPath(int n) {
    char name[32];
    std::snprintf(name, sizeof name, "/qv-screenshot-%03d.png", n);
    return dir_ + name;
  }
  // Presses Print Screen until the picture has the given size (a mode's picture).
  bool WaitForPicture(Window w, int width, int height) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until && Running())
      if (PrintScreen(w) == std::pair{width, height}) return true;
    return false;
  }
  // A file's pixels as RGB through ImageMagick (any format it reads, or the window
  // itself as "x:WINDOW").
  bool Pixels(const std::string& from, int& w, int& h, std::vector<uint8_t>& rgb) {
    std::string raw = dir_ + "/pixels.rgb", size = dir_ + "/pixels.size";
    std::string src =
        from.rfind("x:", 0) == 0 ? "-display " + display_ + " -window " + from.substr(2) : "'" + from + "'";
    std::string cmd = (from.rfind("x:", 0) == 0 ? "import " + src + " " : "convert " + src + " ") + "-depth 8 rgb:'" +
                      raw + "' 2>/dev/null && identify -format '%w %h' " +
                      (from.rfind("x:", 0) == 0 ? std::string("-size 1x1 ") : std::string()) + "'" +
                      (from.rfind("x:", 0) == 0 ? raw : from) + "' > '" + size + "' 2>/dev/null";
    if (from.rfind("x:", 0) == 0) {
      XWindowAttributes a;
      if (!XGetWindowAttributes(dpy_, std::stoul(from.substr(2)), &a)) return false;
      cmd = "import " + src + " -depth 8 rgb:'" + raw + "' 2>/dev/null";
      if (std::system(cmd.c_str()) != 0) return false;
      w = a.width;
      h = a.height;
    } else {
      if (std::system(cmd.c_str()) != 0) return false;
      std::ifstream in(size);
      if (!(in >> w >> h)) return false;
    }
    std::string data = test::ReadFile(raw);
    if (data.size() != size_t(w) * h * 3) return false;
    rgb.assign(data.begin(), data.end());
    return true;
  }
  // Esc at the main menu ends the program; a key pressed while the menu still slides in
  // may be taken by the slide, so Esc is pressed again until it has ended. The exit
  // status, or -1.
  int LeaveWithEscape(Window w) {
    for (int i = 0; i < 15; ++i) {
      Keys(w, "Escape");
      int status = Wait(1);
      if (status >= 0) return status;
    }
    return -1;
  }
  std::string Stdout() {
    std::ifstream in(dir_ + "/stdout");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  static inline std::string display_;
  static inline pid_t pid_ = -1;
  static inline Display* dpy_ = nullptr;
  pid_t child_ = -1;
  int ended_status_ = -1;
  std::string dir_;
};

TEST_F(VirtualDisplay, KeysFromTheWindowDriveTheMagazine) {
  Start("");
  Window w = FindWindow();
  ASSERT_NE(w, 0u);
  // Print Screen's pictures tell where the program is, however slow the build: the
  // intro's 320 x 200, then the main menu's 720 x 400.
  ASSERT_TRUE(WaitForPicture(w, 320, 200));
  Keys(w, "Return");  // ends the intro picture
  ASSERT_TRUE(WaitForPicture(w, 720, 400));
  EXPECT_EQ(LeaveWithEscape(w), 0);  // leaves the main menu
  EXPECT_NE(Stdout().find("Quorvalen Issue Numero 2"), std::string::npos);
}

TEST_F(VirtualDisplay, ClosingTheWindowEndsTheProgramNormally) {
  Start("");
  ASSERT_NE(FindWindow(), 0u);
  int status = -1;
  // The window may be made anew while the program sets up its picture: look it up again
  // before each try.
  for (int attempt = 0; attempt < 3 && status < 0; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    Window w = FindWindow();
    ASSERT_NE(w, 0u);
    // What a window manager sends when the user closes the window.
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(dpy_, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy_, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy_, w, False, NoEventMask, &ev);
    XFlush(dpy_);
    status = Wait(3);
  }
  EXPECT_EQ(status, 0);
}

TEST_F(VirtualDisplay, CtrlBreakInTheReaderEndsTheProgramAtOnce) {
  // The reader only tests for a waiting key; Ctrl-Break is one (the BIOS's 0000h keystroke).
  Start("wait:800 Enter wait:1500 Enter wait:1000 text:reader");
  Window w = FindWindow();
  ASSERT_NE(w, 0u);
  // Once the reader is there (its capture written), however slow the build.
  for (int i = 0; i < 300 && !fs::exists(dir_ + "/reader.txt"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(fs::exists(dir_ + "/reader.txt"));
  ASSERT_NE(test::ReadFile(dir_ + "/reader.txt").find("the crew"), std::string::npos);
  Keys(w, "ctrl+Pause");
  EXPECT_EQ(Wait(5), 255);
  EXPECT_NE(Stdout().find("^C"), std::string::npos) << Stdout();
}

TEST_F(VirtualDisplay, TermAndIntEndTheProgramThroughItsNormalWayOut) {
  // What kill, a logout or a service manager sends: the program ends at once, with the
  // final screen (the main menu) written out, and dies of the signal.
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(sig));
    fs::remove(dir_ + "/menu.txt");
    Start("wait:800 Enter wait:1500 text:menu");
    ASSERT_NE(FindWindow(), 0u);
    // Once the main menu is there (its capture written), however slow the build.
    for (int i = 0; i < 300 && !fs::exists(dir_ + "/menu.txt"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(fs::exists(dir_ + "/menu.txt"));
    ASSERT_GT(child_, 0);
    kill(child_, sig);
    EXPECT_EQ(Wait(5), 128 + sig);
    EXPECT_NE(Stdout().find("You have run Quorvalen "), std::string::npos) << Stdout();
  }
}

// The window's picture, area-averaged back to the VGA's 720 x 400, against the VGA's own
// picture of the same screen (as the headless host's shot: writes it): the root mean square difference
// of the colours (0..1) stays at most 0.065, and every one of the 80 text columns keeps
// its strokes (the column's profile of ink across its 9 pixels correlates above 0.8 with
// the VGA's).
struct Likeness {
  double rmse = 1;
  int columns = 0;
};

Likeness Compare(const std::vector<uint8_t>& win, int ww, int x0, int y0, int w, int h,
                 const std::vector<uint8_t>& ref) {
  RgbFrame pic{w, h, std::vector<uint8_t>(size_t(w) * h * 3)};
  for (int y = 0; y < h; ++y)
    std::copy_n(&win[(size_t(y0 + y) * ww + x0) * 3], size_t(w) * 3, &pic.rgb[size_t(y) * w * 3]);
  PictureScaler down;
  down.Configure(w, h, 720, 400, false, false);
  RgbFrame back;
  down.DrawRgb(pic, back);
  Likeness l;
  double sum = 0;
  for (size_t i = 0; i < ref.size(); ++i) sum += std::pow((back.rgb[i] - ref[i]) / 255.0, 2);
  l.rmse = std::sqrt(sum / ref.size());
  for (int c = 0; c < 80; ++c) {
    double p[9] = {}, q[9] = {};
    for (int y = 0; y < 400; ++y)
      for (int x = 0; x < 9; ++x)
        for (int k = 0; k < 3; ++k) {
          size_t at = (size_t(y) * 720 + c * 9 + x) * 3 + k;
          p[x] += back.rgb[at];
          q[x] += ref[at];
        }
    double mp = 0, mq = 0;
    for (int x = 0; x < 9; ++x) mp += p[x] / 9, mq += q[x] / 9;
    double spq = 0, spp = 0, sqq = 0;
    for (int x = 0; x < 9; ++x) {
      spq += (p[x] - mp) * (q[x] - mq);
      spp += (p[x] - mp) * (p[x] - mp);
      sqq += (q[x] - mq) * (q[x] - mq);
    }
    if (sqq < 1e-9 || spp < 1e-9 || spq / std::sqrt(spp * sqq) > 0.8) ++l.columns;
  }
  return l;
}

TEST_F(VirtualDisplay, AResizedWindowKeepsASharpFourThreePicture) {
  if (!Have("import") || !Have("convert")) GTEST_SKIP() << "no imagemagick";
  // The main menu (its capture written once it is there, however slow the build).
  Start("wait:800 Enter wait:1500 shot:menu");
  Window w = FindWindow();
  ASSERT_NE(w, 0u);
  for (int i = 0; i < 300 && !fs::exists(dir_ + "/menu.png"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(fs::exists(dir_ + "/menu.png"));
  // The windows a laptop's screen opens (1366 x 768, 1280 x 720), where each text column
  // is a whole number of pixels and all 80 keep their strokes; one at twice the lines,
  // whose columns are 13.3 pixels, where at least 55 do; and a wide one, narrower than
  // the VGA's 720 pixels, which cannot keep every stroke apart.
  struct Size {
    int w, h, min_columns;
  };
  auto laptop = AutoWindowSize(1366, 768), small_laptop = AutoWindowSize(1280, 720);
  for (auto [ww, wh, min_columns] :
       {Size{laptop.first, laptop.second, 80}, Size{small_laptop.first, small_laptop.second, 80}, Size{1066, 800, 55},
        Size{1000, 500, 0}}) {
    SCOPED_TRACE(std::to_string(ww) + "x" + std::to_string(wh));
    XResizeWindow(dpy_, w, unsigned(ww), unsigned(wh));
    XFlush(dpy_);
    PicturePlan plan = PlanPicture(ww, wh, 720, 400, "sharp");
    int x0 = (ww - plan.width) / 2, y0 = (wh - plan.height) / 2;
    Likeness best;
    std::vector<uint8_t> win, ref;
    int gw = 0, gh = 0, rw = 0, rh = 0;
    // Until the window has its new size and has drawn the picture there (and the menu
    // has ended its slide in). The VGA's picture of the moment is Print Screen's, the
    // frame the key script's shot: writes.
    for (int attempt = 0; attempt < 50 && (best.rmse > 0.065 || best.columns < min_columns) && Running(); ++attempt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      int n = 1;
      while (fs::exists(ShotPath(n))) ++n;
      if (PrintScreen(w) != std::pair{720, 400} || !Pixels(ShotPath(n), rw, rh, ref)) continue;
      if (!Pixels("x:" + std::to_string(w), gw, gh, win) || gw != ww || gh != wh) continue;
      best = Compare(win, gw, x0, y0, plan.width, plan.height, ref);
    }
    ASSERT_EQ(gw, ww);
    ASSERT_EQ(gh, wh);
    EXPECT_LE(best.rmse, 0.065);
    EXPECT_GE(best.columns, min_columns);
    // Black bars beside (or above and below) the 4:3 picture.
    for (int y = 0; y < wh; y += 7)
      for (int x = 0; x < ww; x += 7)
        if (x < x0 - 1 || x > x0 + plan.width || y < y0 - 1 || y > y0 + plan.height) {
          const uint8_t* p = &win[(size_t(y) * ww + x) * 3];
          ASSERT_EQ(p[0] + p[1] + p[2], 0) << x << "," << y;
        }
  }
  EXPECT_EQ(LeaveWithEscape(w), 0);
}

// Waits until the window has the size; false when it has not within ten seconds.
bool WaitForSize(Display* dpy, Window w, int width, int height) {
  for (int i = 0; i < 200; ++i) {
    XWindowAttributes a;
    if (XGetWindowAttributes(dpy, w, &a) && a.width == width && a.height == height) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST_F(VirtualDisplay, TheWindowRemembersItsSizeAndFullScreenAndFillsTheScreenWithoutAWindowManager) {
  std::string file = dir_ + "/quorvalen2/settings.ini";
  Start("");
  Window w = FindWindow();
  ASSERT_NE(w, 0u);
  // Opened 4:3 in nine tenths of the 1280 x 1024 screen.
  auto [aw, ah] = AutoWindowSize(1280, 1024);
  ASSERT_TRUE(WaitForSize(dpy_, w, aw, ah));
  ASSERT_TRUE(WaitForPicture(w, 320, 200));
  XResizeWindow(dpy_, w, 960, 720);
  XFlush(dpy_);
  ASSERT_TRUE(WaitForSize(dpy_, w, 960, 720));
  // Full screen, where no window manager runs: the window itself covers the screen.
  Keys(w, "alt+Return");
  EXPECT_TRUE(WaitForSize(dpy_, w, 1280, 1024));
  Keys(w, "Return");  // ends the intro picture
  ASSERT_TRUE(WaitForPicture(w, 720, 400));
  ASSERT_EQ(LeaveWithEscape(w), 0);  // leaves the main menu
  std::string settings = test::ReadFile(file);
  EXPECT_NE(settings.find("\nwindow = 960x720\n"), std::string::npos) << settings;
  EXPECT_NE(settings.find("\nfullscreen = yes\n"), std::string::npos) << settings;

  // The next run opens full screen; leaving it gives the remembered window back.
  Start("");
  w = FindWindow();
  ASSERT_NE(w, 0u);
  EXPECT_TRUE(WaitForSize(dpy_, w, 1280, 1024));
  ASSERT_TRUE(WaitForPicture(w, 320, 200));
  Keys(w, "alt+Return");
  EXPECT_TRUE(WaitForSize(dpy_, w, 960, 720));
  Keys(w, "Return");
  ASSERT_TRUE(WaitForPicture(w, 720, 400));
  ASSERT_EQ(LeaveWithEscape(w), 0);
  settings = test::ReadFile(file);
  EXPECT_NE(settings.find("\nwindow = 960x720\n"), std::string::npos) << settings;
  EXPECT_NE(settings.find("\nfullscreen = no\n"), std::string::npos) << settings;
  // Print Screen numbered on across both runs: none was written over.
  EXPECT_TRUE(fs::exists(ShotPath(4)));
}

TEST_F(VirtualDisplay, ARunEndedByASignalLeavesTheSettingsFileAsItWas) {
  Start("wait:800 Enter wait:1500 text:menu");
  Window w = FindWindow();
  ASSERT_NE(w, 0u);
  for (int i = 0; i < 300 && !fs::exists(dir_ + "/menu.txt"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::string file = dir_ + "/quorvalen2/settings.ini";
  std::string before = test::ReadFile(file);
  ASSERT_FALSE(before.empty());
  Keys(w, "alt+Return");
  ASSERT_TRUE(WaitForSize(dpy_, w, 1280, 1024));
  ASSERT_GT(child_, 0);
  kill(child_, SIGTERM);
  EXPECT_EQ(Wait(5), 128 + SIGTERM);
  EXPECT_EQ(test::ReadFile(file), before);
}

}  // namespace
}  // namespace qv
