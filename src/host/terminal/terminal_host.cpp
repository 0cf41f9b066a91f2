#include "host/terminal/terminal_host.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "common/cp437.h"
#include "host/real_clock.h"
#include "host/stop_signals.h"
#include "host/terminal/terminal_keys.h"
#include "host/terminal/terminal_screen.h"
#include "host/terminal/terminal_view.h"
#include "platform/machine.h"

namespace qv {
namespace {

// --- The terminal's state, shared with the signal handlers. Only one terminal host
// exists at a time; everything the handlers touch is set up before they are installed.

constexpr char kEnterSequence[] = "\x1b[?1049h\x1b[?7l\x1b[?25l\x1b[0m\x1b[2J\x1b[H";  // alternate screen, no wrap
constexpr char kLeaveSequence[] = "\x1b[0m\x1b[0 q\x1b[?25h\x1b[?7h\x1b[?1049l";

struct termios g_saved;               // the settings found at start, restored at every end
struct termios g_raw;                 // ours
volatile sig_atomic_t g_active = 0;   // the terminal is in our mode now
volatile sig_atomic_t g_resized = 0;  // SIGWINCH (or a return from a stop) since the last look
int g_wake[2] = {-1, -1};             // self-pipe: a signal wakes the poll

void WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd pfd{fd, POLLOUT, 0};
        poll(&pfd, 1, 100);
        continue;
      }
      return;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
}

// Async-signal-safe: write(), tcsetattr() only.
void RestoreTerminal() {
  if (!g_active) return;
  g_active = 0;
  WriteAll(STDOUT_FILENO, kLeaveSequence, sizeof kLeaveSequence - 1);
  tcsetattr(STDIN_FILENO, TCSADRAIN, &g_saved);
}

void EnterTerminal() {
  tcsetattr(STDIN_FILENO, TCSADRAIN, &g_raw);
  WriteAll(STDOUT_FILENO, kEnterSequence, sizeof kEnterSequence - 1);
  g_active = 1;
}

void Wake() {
  if (g_wake[1] >= 0) {
    char b = 1;
    [[maybe_unused]] ssize_t w = write(g_wake[1], &b, 1);
  }
}

// Termination and crashes: give the terminal back, then die of the same signal.
void OnFatalSignal(int sig) {
  int saved_errno = errno;
  RestoreTerminal();
  signal(sig, SIG_DFL);
  raise(sig);  // delivered when the handler returns (the signal is blocked in here)
  errno = saved_errno;
}

void OnResize(int) {
  int saved_errno = errno;
  g_resized = 1;
  Wake();
  errno = saved_errno;
}

// A stop from outside (Ctrl+Z reaches us as a key): the shell gets its terminal back
// while we are stopped; on continuing, our mode returns and the screen is redrawn.
void OnStop(int) {
  int saved_errno = errno;
  bool was_active = g_active;
  RestoreTerminal();
  signal(SIGTSTP, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(SIGTSTP);
  // ...continued.
  sigprocmask(SIG_BLOCK, &set, nullptr);
  struct sigaction sa {};
  sa.sa_handler = OnStop;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTSTP, &sa, nullptr);
  if (was_active) {
    tcgetattr(STDIN_FILENO, &g_saved);
    EnterTerminal();
  }
  g_resized = 1;
  Wake();
  errno = saved_errno;
}

// Every other signal that ends a process by default, crashes included. (SIGTERM,
// SIGINT and SIGHUP end the program through its exit path: host/stop_signals.h.)
constexpr int kFatalSignals[] = {SIGQUIT, SIGPIPE, SIGSEGV, SIGBUS,    SIGFPE,   SIGILL,  SIGABRT,
                                 SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,  SIGXCPU, SIGXFSZ,
                                 SIGSYS,  SIGTRAP, SIGIO,   SIGPWR,    SIGSTKFLT};

struct sigaction g_old_actions[NSIG];
bool g_taken[NSIG];  // the signals whose handler is ours
std::vector<char> g_alt_stack;

// The fatal signals, and the real-time ones (which also end a process by default) that
// nothing else has taken.
template <class F>
void ForEachFatalSignal(F&& f) {
  for (int s : kFatalSignals) f(s, false);
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) f(s, true);
}

void InstallSignalHandlers() {
  // A stack overflow must still find a stack to restore the terminal on.
  g_alt_stack.resize(64 * 1024);
  stack_t ss{};
  ss.ss_sp = g_alt_stack.data();
  ss.ss_size = g_alt_stack.size();
  sigaltstack(&ss, nullptr);
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_ONSTACK;
  sa.sa_handler = OnFatalSignal;
  ForEachFatalSignal([&](int s, bool only_default) {
    // A signal the program was started ignoring stays ignored.
    g_taken[s] = sigaction(s, nullptr, &g_old_actions[s]) == 0 && g_old_actions[s].sa_handler != SIG_IGN &&
                 (!only_default || g_old_actions[s].sa_handler == SIG_DFL) && sigaction(s, &sa, nullptr) == 0;
  });
  sa.sa_flags = SA_RESTART;
  sa.sa_handler = OnResize;
  sigaction(SIGWINCH, &sa, &g_old_actions[SIGWINCH]);
  sa.sa_handler = OnStop;
  sigaction(SIGTSTP, &sa, &g_old_actions[SIGTSTP]);
}

void RemoveSignalHandlers() {
  ForEachFatalSignal([](int s, bool) {
    if (g_taken[s]) sigaction(s, &g_old_actions[s], nullptr);
    g_taken[s] = false;
  });
  sigaction(SIGWINCH, &g_old_actions[SIGWINCH], nullptr);
  sigaction(SIGTSTP, &g_old_actions[SIGTSTP], nullptr);
}

class TerminalHost final : public Host {
 public:
  explicit TerminalHost(const Settings& s)
      : Host(s), screen_(DetectColourDepth(s.environment.colorterm.c_str(), s.environment.term.c_str())) {}
  ~TerminalHost() override { TearDown(); }

  bool Open(std::string& why) {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
      why = "standard input and output are not a terminal";
      return false;
    }
    if (g_wake[0] >= 0) {
      why = "a terminal host is already running";
      return false;
    }
    if (tcgetattr(STDIN_FILENO, &g_saved) != 0) {
      why = std::string("cannot read the terminal settings: ") + std::strerror(errno);
      return false;
    }
    if (pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
      why = std::string("cannot make a pipe: ") + std::strerror(errno);
      g_wake[0] = g_wake[1] = -1;
      return false;
    }
    // Raw: every byte as it comes, no echo, no signals from the keyboard (Ctrl+C is
    // read as 03h and becomes Ctrl-Break), no CR/LF translation on input.
    g_raw = g_saved;
    g_raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    g_raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    g_raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    g_raw.c_cflag |= CS8;
    g_raw.c_cc[VMIN] = 1;
    g_raw.c_cc[VTIME] = 0;
    InstallSignalHandlers();
    SetEmergencyRestore(RestoreTerminal);  // a second SIGTERM while the program ends
    std::atexit(RestoreTerminal);          // a program that leaves by exit() still gives it back
    EnterTerminal();
    open_ = true;
    QuerySize();
    return true;
  }

  int64_t now_ns() override { return clock_.now_ns(); }

  int64_t join_ns() const override { return 1'000'000; }

  // The next frame matters when the picture may differ from the one last looked at, when
  // the terminal needs drawing or has grown, or while the key script still runs (its waits
  // count frames).
  bool wants_frame(const Machine& m) override {
    if (!open_) return false;
    if (g_resized || size_changed_ || !script_.exhausted()) return true;
    return !seen_.Same(m);
  }

  void sleep_until(Machine& m, int64_t t_ns) override {
    for (;;) {
      int64_t now = clock_.now_ns();
      if (TakeEscTimeout(m, now)) return;
      int64_t until = t_ns;
      if (parser_.pending()) until = std::min(until, last_byte_ns_ + TerminalKeyParser::kEscTimeoutNs);
      int64_t left = until - now;
      if (left <= 0) {
        if (until == t_ns) return;
        continue;
      }
      pollfd fds[2] = {{input_closed_ ? -1 : STDIN_FILENO, POLLIN, 0}, {g_wake[0], POLLIN, 0}};
      timespec ts{static_cast<time_t>(left / kNsPerSecond), static_cast<long>(left % kNsPerSecond)};
      int n = ppoll(fds, 2, &ts, nullptr);
      if (n < 0 && errno != EINTR) return;
      polled_ns_ = clock_.now_ns();
      if (n > 0 && (fds[1].revents & POLLIN)) {
        DrainWake();
        // A new size is drawn at the next frame: the wait loop sets its wake-up anew.
        if (g_resized) return;
      }
      if (n > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
        if (ReadInput(m)) return;
      }
    }
  }

  void frame(Machine& m) override {
    if (!open_) return;
    if (g_resized) {
      g_resized = 0;
      QuerySize();
      screen_.Invalidate();
    }
    // Too small a terminal for the text screen shows a message, and keys wait for it to
    // grow rather than act unseen.
    message_shown_ = m.video_mode != 0x13 && !TextFits(cols_, rows_);
    if (!message_shown_ && !held_.empty()) {
      keys_.swap(held_);
      held_.clear();
      Deliver(m);
    }
    seen_.Keep(m);
    if (!NeedsDrawing(m)) return;
    int first_row = 0;
    if (m.video_mode != 0x13 && rows_ == kTextRows - 1) first_row = view_.Follow(view_.Look(m));
    ComposeGrid(m, cols_, rows_, grid_, first_row);
    if (m.video_mode != 0x13) ComposeStatusLine();
    std::string out = screen_.Update(grid_);
    if (!out.empty()) WriteAll(STDOUT_FILENO, out.data(), out.size());
  }

  void keyboard_test(Machine& m) override {
    // The key script waits with the user's keys.
    if (message_shown_)
      PumpInput(m);
    else
      Host::keyboard_test(m);
  }

  bool input_exhausted(Machine&) override { return input_closed_ && !parser_.pending(); }

 protected:
  void PumpInput(Machine& m) override {
    if (!open_) return;
    int64_t now = clock_.now_ns();
    TakeEscTimeout(m, now);
    // Right after a wait that found no input there is nothing new to look for.
    if (now - polled_ns_ < kRecentPollNs) return;
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    if (!input_closed_ && poll(&fd, 1, 0) > 0) ReadInput(m);
  }

  // In the terminal's title (the one it had comes back at the end), and on the line
  // under the text screen where the terminal has one.
  void ShowAudioTrouble(const std::string& trouble) override {
    status_ = "no sound: " + trouble;
    if (!open_) return;
    const std::string title = "\x1b[22;2t\x1b]2;" + title_ + " - " + status_ + "\x07";
    WriteAll(STDOUT_FILENO, title.data(), title.size());
    title_pushed_ = true;
    size_changed_ = true;  // drawn at the next frame
  }

  // Only kept for the title that ShowAudioTrouble sets: the terminal's own title is left.
  void set_title(std::string_view title) override { title_ = Cp437ToUtf8(title); }

  void TearDown() override {
    if (!open_) return;
    open_ = false;
    if (title_pushed_) WriteAll(STDOUT_FILENO, "\x1b[23;2t", 7);
    RestoreTerminal();
    SetEmergencyRestore(nullptr);
    RemoveSignalHandlers();
    close(g_wake[0]);
    close(g_wake[1]);
    g_wake[0] = g_wake[1] = -1;
  }

 private:
  // The status line (when there is one) on the terminal's last row, below the 25 text rows.
  void ComposeStatusLine() {
    if (status_.empty() || rows_ <= kTextRows) return;
    const size_t row = static_cast<size_t>(rows_ - 1) * static_cast<size_t>(cols_);
    for (int c = 0; c < cols_ && c < static_cast<int>(status_.size()); ++c) {
      TerminalCell& cell = grid_.cells[row + static_cast<size_t>(c)];
      cell.ch = static_cast<unsigned char>(status_[static_cast<size_t>(c)]);
      cell.fg = 0x555555;
      cell.bg = 0;
      cell.blink = false;
    }
  }

  void QuerySize() {
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
      cols_ = ws.ws_col;
      rows_ = ws.ws_row;
    } else {
      cols_ = 80;
      rows_ = 25;
    }
    size_changed_ = true;
  }

  // True when the picture may have changed since the frame last drawn (by the same state
  // that decides whether a frame wakes the loop), or the terminal needs drawing anew.
  bool NeedsDrawing(const Machine& m) {
    if (drawn_.Same(m) && !size_changed_) return false;
    drawn_.Keep(m);
    size_changed_ = false;
    return true;
  }

  void DrainWake() {
    char buf[64];
    while (read(g_wake[0], buf, sizeof buf) > 0) {
    }
  }

  // Reads what the terminal sent; true when a key (or Ctrl-Break) went to the machine.
  bool ReadInput(Machine& m) {
    char buf[4096];
    ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
      input_closed_ = true;  // the terminal has gone
      return false;
    }
    if (n < 0) return false;
    last_byte_ns_ = clock_.now_ns();
    keys_.clear();
    parser_.Feed(std::string_view(buf, static_cast<size_t>(n)), keys_);
    return Deliver(m);
  }

  // A held ESC that no further byte followed in time is the Esc key.
  bool TakeEscTimeout(Machine& m, int64_t now) {
    if (!parser_.pending() || now - last_byte_ns_ < TerminalKeyParser::kEscTimeoutNs) return false;
    keys_.clear();
    parser_.Flush(keys_);
    return Deliver(m);
  }

  // True when something reached the machine. While the message shows, keys are held
  // (as many as the BIOS buffer takes); Ctrl-Break still ends the program.
  bool Deliver(Machine& m) {
    bool delivered = false;
    for (const auto& k : keys_) {
      if (k.kind == TerminalInput::Kind::kCtrlBreak) {
        m.CtrlBreak();
      } else if (message_shown_) {
        if (held_.size() < kHeldKeys) held_.push_back(k);
        continue;
      } else {
        m.PushKey(k.key);
      }
      delivered = true;
    }
    return delivered;
  }

  RealClock clock_;
  TerminalScreen screen_;
  TerminalGrid grid_;
  TerminalKeyParser parser_;
  std::vector<TerminalInput> keys_;
  std::vector<TerminalInput> held_;  // typed while the terminal was too small
  static constexpr size_t kHeldKeys = 15;
  bool message_shown_ = false;
  TerminalView view_;
  static constexpr int64_t kRecentPollNs = 1'000'000;
  int64_t last_byte_ns_ = 0;
  int64_t polled_ns_ = -kRecentPollNs;
  int cols_ = 80, rows_ = 25;
  bool open_ = false;
  std::string status_;                        // what the line under the text screen says
  std::string title_ = "Quorvalen issue #2";  // until the program names its issue
  bool title_pushed_ = false;
  bool input_closed_ = false;
  bool size_changed_ = true;
  TerminalFrameState seen_;   // at the last frame
  TerminalFrameState drawn_;  // at the last frame drawn
};

}  // namespace

bool TerminalFrameState::Same(const Machine& m) const {
  return m.video_generation() == generation_ && m.crtc == crtc_ && m.video_mode == mode_;
}

void TerminalFrameState::Keep(const Machine& m) {
  generation_ = m.video_generation();
  crtc_ = m.crtc;
  mode_ = m.video_mode;
}

std::unique_ptr<Host> MakeTerminalHost(const Settings& settings, std::string& why) {
  auto host = std::make_unique<TerminalHost>(settings);
  if (!host->Open(why)) return nullptr;
  return host;
}

}  // namespace qv
