// The window host: key mapping, and the magazine in a real window on a virtual X
// display (skipped where Xvfb or xdotool are missing).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "host/window_keys.h"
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
    child_ = fork();
    if (child_ == 0) {
      if (chdir(dir_.c_str()) != 0) _exit(126);
      setenv("DISPLAY", display_.c_str(), 1);
      setenv("QV_HOST", "window", 1);
      setenv("QV_AUDIO", "none", 1);
      setenv("QV_CAPTURE_DIR", dir_.c_str(), 1);
      setenv("QV_KEYS", keys.c_str(), 1);
      // The display libraries keep allocations until exit; that is not ours to report.
      setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
      std::string out = dir_ + "/stdout";
      if (!freopen(out.c_str(), "w", stdout)) _exit(125);
      execl(QV_QV02, QV_QV02, static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  // Waits for the program to end; its exit status, or -1 on a time-out.
  int Wait(int seconds) {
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
  // release fail (the window is gone by then), so the result is not checked.
  void Keys(Window w, const std::string& keys) {
    std::string cmd =
        "DISPLAY=" + display_ + " xdotool key --window " + std::to_string(w) + " " + keys + " 2>/dev/null";
    (void)std::system(cmd.c_str());
  }
  std::string Stdout() {
    std::ifstream in(dir_ + "/stdout");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  static inline std::string display_;
  static inline pid_t pid_ = -1;
  static inline Display* dpy_ = nullptr;
  pid_t child_ = -1;
  std::string dir_;
};

TEST_F(VirtualDisplay, KeysFromTheWindowDriveTheMagazine) {
  Start("");
  Window w = FindWindow();
  ASSERT_NE(w, 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  Keys(w, "Return");  // ends the intro picture
  std::this_thread::sleep_for(std::chrono::milliseconds(3500));
  Keys(w, "Escape");  // leaves the main menu
  EXPECT_EQ(Wait(10), 0);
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
    kill(child_, sig);
    EXPECT_EQ(Wait(5), 128 + sig);
    EXPECT_NE(Stdout().find("You have run Quorvalen "), std::string::npos) << Stdout();
  }
}

TEST_F(VirtualDisplay, AResizedWindowKeepsASharpFourThreePicture) {
  if (!Have("import")) GTEST_SKIP() << "no imagemagick";
  Start("Esc");
  Window w = FindWindow();
  ASSERT_NE(w, 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(3500));  // the main menu
  XResizeWindow(dpy_, w, 1000, 500);
  XFlush(dpy_);
  struct Look {
    int width = 0, height = 0, min_x = 0, max_x = -1;
    size_t colours = 0;
  };
  auto look = [&] {
    Look l;
    std::string txt = dir_ + "/window.txt";
    std::string cmd = "import -display " + display_ + " -window " + std::to_string(w) + " txt:- > '" + txt + "'";
    if (std::system(cmd.c_str()) != 0) return l;
    std::ifstream in(txt);
    std::string line;
    std::getline(in, line);  // "# ImageMagick pixel enumeration: W,H,..."
    if (std::sscanf(line.c_str(), "# ImageMagick pixel enumeration: %d,%d", &l.width, &l.height) != 2) return l;
    std::set<std::string> colours;
    l.min_x = l.width;
    while (std::getline(in, line)) {
      int x = 0, y = 0;
      char hash[16] = {};
      const char* h = std::strchr(line.c_str(), '#');
      if (!h || std::sscanf(line.c_str(), "%d,%d:", &x, &y) != 2) continue;
      std::sscanf(h, "%7s", hash);  // #RRGGBB, without any alpha
      colours.insert(hash);
      if (std::string(hash) != "#000000") {
        l.min_x = std::min(l.min_x, x);
        l.max_x = std::max(l.max_x, x);
      }
    }
    l.colours = colours.size();
    return l;
  };
  // 500 lines hold one whole multiple of 400: the picture is 533 x 400, centred.
  constexpr int kLeft = (1000 - 533) / 2, kRight = kLeft + 533 - 1;
  Look l;
  for (int attempt = 0; attempt < 10; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    l = look();
    if (l.width == 1000 && l.min_x >= kLeft - 1 && l.max_x <= kRight + 1) break;
  }
  EXPECT_EQ(l.width, 1000);
  EXPECT_EQ(l.height, 500);
  // No blur: only colours of the text palette appear.
  EXPECT_LE(l.colours, 16u);
  // Black bars beside the 4:3 picture, and the picture reaching both of its edges.
  EXPECT_GE(l.min_x, kLeft - 1);
  EXPECT_LE(l.min_x, kLeft + 9);
  EXPECT_LE(l.max_x, kRight + 1);
  EXPECT_GE(l.max_x, kRight - 9);
  Keys(w, "Escape");
  EXPECT_EQ(Wait(10), 0);
}

}  // namespace
}  // namespace qv
