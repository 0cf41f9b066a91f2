// The built magazine on the terminal host in a detached 80x25 tmux pane: the pane shows
// what the headless host captures, keys arrive as a terminal sends them, and the
// terminal's settings are the same after every kind of end as before the run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "host/terminal/terminal_host.h"
#include "support/test_files.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

std::string Shell(const std::string& cmd, int* status = nullptr) {
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int st = pclose(p);
  if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
}

bool HaveTmux() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

// Each row with its trailing blanks removed, blank rows at the end dropped.
std::string Trimmed(const std::string& text) {
  std::string out, line;
  auto flush = [&] {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.pop_back();
    out += line + "\n";
    line.clear();
  };
  for (char c : text) {
    if (c == '\n')
      flush();
    else
      line += c;
  }
  if (!line.empty()) flush();
  while (out.size() >= 2 && out[out.size() - 1] == '\n' && out[out.size() - 2] == '\n') out.pop_back();
  return out;
}

std::string ConfigHome() {
  const char* d = std::getenv("XDG_CONFIG_HOME");
  return d ? d : "";
}

std::string FreshIssue() { return test::CopyOfFolder(QV_ISSUE_DIR, "qv-term"); }

// The visible text the headless host captures after the keys (ending in text:shot).
std::string HeadlessText(const std::string& keys) {
  std::string d = FreshIssue();
  Shell("cd '" + d + "' && QV_HOST=headless QV_CAPTURE_DIR='" + d + "' QV_KEYS='" + keys +
        " text:shot' timeout 60 '" QV_QV02 "' >/dev/null 2>&1");
  std::string text = test::ReadFile((fs::path(d) / "shot.txt").string());
  fs::remove_all(d);
  return text;
}

// The magazine in a tmux session of its own (80x25 unless asked otherwise), started by a
// small script that records stty -a before and after the run, the program's process id
// and its exit status.
class TmuxRun {
 public:
  explicit TmuxRun(const std::string& prelude = "", int cols = 80, int rows = 25) : dir_(FreshIssue()) {
    static int n = 0;
    session_ = "qvterm" + std::to_string(getpid()) + "_" + std::to_string(++n);
    std::ofstream(fs::path(dir_) / "run.sh")
        << "cd \"$(dirname \"$0\")\"\n"
        << prelude
        << "\n"
        // A tmux server that was already running does not pass the test's own
        // configuration folder on: name it here.
        << "export XDG_CONFIG_HOME='" << ConfigHome() << "'\n"
        << "stty -a > before\n"
        << "QV_HOST=terminal QV_AUDIO=${QV_AUDIO:-none} sh -c 'echo $$ > pid; exec \"$0\"' '" << QV_QV02
        << "' 2>stderr\n"
        << "echo $? > exit\n"
        << "stty -a > after\n"
        << "sleep 120\n";
    Shell("tmux new-session -d -s " + session_ + " -x " + std::to_string(cols) + " -y " + std::to_string(rows) +
          " \"sh '" + dir_ + "/run.sh'\"");
  }
  ~TmuxRun() {
    Shell("tmux kill-session -t " + session_ + " 2>/dev/null");
    fs::remove_all(dir_);
  }
  const std::string& dir() const { return dir_; }
  const std::string& session() const { return session_; }
  void Keys(const std::string& keys) { Shell("tmux send-keys -t " + session_ + " " + keys); }
  void Resize(int cols, int rows) {
    Shell("tmux resize-window -t " + session_ + " -x " + std::to_string(cols) + " -y " + std::to_string(rows));
  }
  bool Ended() { return !test::ReadFile((fs::path(dir_) / "exit").string()).empty(); }
  std::string Pane() { return Shell("tmux capture-pane -p -t " + session_); }
  // The pane's alternate-screen, cursor-shown and line-wrap modes, as "0 1 1".
  std::string Modes() {
    std::string m = Shell("tmux display -p -t " + session_ + " '#{alternate_on} #{cursor_flag} #{wrap_flag}'");
    while (!m.empty() && m.back() == '\n') m.pop_back();
    return m;
  }
  // Waits (up to a limit) until the pane satisfies ok; the pane as last seen.
  std::string WaitForPane(const std::function<bool(const std::string&)>& ok) {
    std::string p;
    for (int i = 0; i < 150; ++i) {
      p = Pane();
      if (ok(p)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return p;
  }
  // The exit status once the program has ended (-1 if it does not end in time).
  int WaitForExit() {
    for (int i = 0; i < 150; ++i) {
      std::string s = test::ReadFile((fs::path(dir_) / "exit").string());
      if (!s.empty() && fs::exists(fs::path(dir_) / "after") &&
          !test::ReadFile((fs::path(dir_) / "after").string()).empty())
        return std::atoi(s.c_str());
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return -1;
  }
  bool TerminalRestored() {
    return test::ReadFile((fs::path(dir_) / "before").string()) == test::ReadFile((fs::path(dir_) / "after").string());
  }
  // The program's process id, once it runs.
  pid_t Pid() {
    for (int i = 0; i < 100; ++i) {
      std::string s = test::ReadFile((fs::path(dir_) / "pid").string());
      if (!s.empty()) return static_cast<pid_t>(std::atoi(s.c_str()));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return 0;
  }
  // Waits for the title picture (drawn in half blocks), and a moment for the program
  // to reach its first key read.
  void WaitForTitle() {
    WaitForPane([](const std::string& p) { return p.find("\u2580") != std::string::npos; });
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  }

 private:
  std::string dir_;
  std::string session_;
};

bool Contains(const std::string& s, const char* what) { return s.find(what) != std::string::npos; }

#define SKIP_WITHOUT_TMUX() \
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed"

TEST(TerminalInTmux, PanesShowWhatTheHeadlessHostCapturesAndEscapeEndsTheRun) {
  SKIP_WITHOUT_TMUX();
  struct Step {
    const char* tmux_keys;
    const char* script;  // the same keys for the headless host, with time to settle
  } steps[] = {
      {"Enter", "Enter wait:3000"},                            // the main menu
      {"Down Enter", "Enter wait:3000 Down Enter wait:3000"},  // cursor key sequence: the articles
  };
  std::string expected[2];
  for (int i = 0; i < 2; ++i) expected[i] = Trimmed(HeadlessText(steps[i].script));
  ASSERT_TRUE(Contains(expected[0], "Sound options"));
  ASSERT_NE(expected[0], expected[1]);

  TmuxRun run;
  run.WaitForTitle();
  for (int i = 0; i < 2; ++i) {
    run.Keys(steps[i].tmux_keys);
    std::string pane = run.WaitForPane([&](const std::string& p) { return Trimmed(p) == expected[i]; });
    EXPECT_EQ(Trimmed(pane), expected[i]) << "after " << steps[i].tmux_keys;
  }
  run.Keys("Escape");  // the articles menu back to the main menu
  run.WaitForPane([&](const std::string& p) { return Contains(p, "Sound options"); });
  run.Keys("Escape");  // a lone Esc: the end
  EXPECT_EQ(run.WaitForExit(), 0);
  EXPECT_TRUE(run.TerminalRestored());
}

// Rows from..to (from 1) of a text.
std::string Rows(const std::string& text, int from, int to) {
  std::string out, line;
  int row = 1;
  for (char c : text) {
    if (c != '\n') {
      line += c;
      continue;
    }
    if (row >= from && row <= to) out += line + "\n";
    line.clear();
    ++row;
  }
  return out;
}

TEST(TerminalInTmux, In24RowsTheMenuShowsWholeAndTheReaderReachesThePagesLastRow) {
  SKIP_WITHOUT_TMUX();
  // The main menu (rows 1 to 23 drawn) and the foot of the first article, scrolled to
  // its end: there the view shows rows 2 to 25.
  std::string menu = HeadlessText("Enter wait:3000"),
              end = HeadlessText("Enter wait:3000 Enter wait:1500 End wait:1000");
  ASSERT_TRUE(Contains(Rows(end, 25, 25), "\u2580")) << end;  // the page's closing border
  std::string expected[2] = {Trimmed(Rows(menu, 1, 24)), Trimmed(Rows(end, 2, 25))};

  TmuxRun run("", 80, 24);
  run.WaitForTitle();
  run.Keys("Enter");
  std::string pane = run.WaitForPane([&](const std::string& p) { return Trimmed(p) == expected[0]; });
  EXPECT_EQ(Trimmed(pane), expected[0]);
  run.Keys("Enter");
  run.WaitForPane([&](const std::string& p) { return Contains(p, "cursor keys scroll"); });
  run.Keys("End");
  pane = run.WaitForPane([&](const std::string& p) { return Trimmed(p) == expected[1]; });
  EXPECT_EQ(Trimmed(pane), expected[1]);
  run.Keys("Escape");
  run.WaitForPane([&](const std::string& p) { return Contains(p, "Sound options"); });
  run.Keys("Escape");
  EXPECT_EQ(run.WaitForExit(), 0);
}

TEST(TerminalInTmux, BelowEightyByTwentyFourKeysWaitForTheTerminalToGrow) {
  SKIP_WITHOUT_TMUX();
  TmuxRun run;
  run.WaitForTitle();
  run.Keys("Enter");
  run.WaitForPane([&](const std::string& p) { return Contains(p, "Sound options"); });
  run.Resize(80, 23);
  std::string pane = run.WaitForPane([&](const std::string& p) { return Contains(p, "at least 80 x 24"); });
  ASSERT_TRUE(Contains(pane, "This one has 80 x 23")) << pane;
  // Escape on the main menu ends the program, but not while nobody can see the menu.
  run.Keys("Escape");
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_FALSE(run.Ended());
  EXPECT_TRUE(Contains(run.Pane(), "at least 80 x 24"));
  run.Resize(80, 24);  // large enough again: the held Escape acts
  EXPECT_EQ(run.WaitForExit(), 0);
}

// Sound meant for an audio device that is not there: the terminal's title says so, and the
// line under the text screen where the terminal has one; standard error once at the end.
TEST(TerminalInTmux, WithoutAnAudioDeviceTheTitleTheStatusLineAndStandardErrorSaySo) {
  SKIP_WITHOUT_TMUX();
  TmuxRun run(
      "printf '\\001\\000\\040\\002\\007\\001\\200\\076' > SOUND.CFG; export QV_AUDIO=device "
      "SDL_AUDIODRIVER=no-such-driver",
      80, 27);
  run.WaitForTitle();
  run.Keys("Enter");
  const char* says = "qv: no sound: no audio device was found (Audio target 'no-such-driver' not available)";
  const char* status = "no sound: no audio device was found (Audio target";  // as far as 80 columns go
  std::string pane =
      run.WaitForPane([&](const std::string& p) { return Contains(p, "Sound options") && Contains(p, status); });
  EXPECT_TRUE(Contains(Rows(pane, 27, 27), status)) << pane;
  EXPECT_TRUE(Contains(Rows(pane, 1, 25), "Sound options")) << pane;
  EXPECT_TRUE(Contains(Shell("tmux display -p -t " + run.session() + " '#{pane_title}'"),
                       "Quorvalen issue #2 - no sound: no audio device was found"));
  run.Keys("Escape");
  EXPECT_EQ(run.WaitForExit(), 0);
  EXPECT_TRUE(run.TerminalRestored());
  EXPECT_EQ(test::ReadFile((fs::path(run.dir()) / "stderr").string()), std::string(says) + "\n");
}

TEST(TerminalInTmux, ARunTimeErrorStopRestoresTheTerminalAndLeavesTheMessageInView) {
  SKIP_WITHOUT_TMUX();
  // Without its configuration file the magazine stops at once with a run-time error.
  TmuxRun run("rm -f qv-02.cfg");
  EXPECT_EQ(run.WaitForExit(), 2);
  EXPECT_TRUE(run.TerminalRestored());
  std::string pane = run.WaitForPane([](const std::string& p) { return Contains(p, "Runtime error 002"); });
  EXPECT_TRUE(Contains(pane, "Runtime error 002")) << pane;
}

TEST(TerminalInTmux, CtrlCIsCtrlBreakAndEndsWithTheTerminalRestored) {
  SKIP_WITHOUT_TMUX();
  TmuxRun run;
  run.WaitForTitle();
  run.Keys("C-c");
  EXPECT_EQ(run.WaitForExit(), 255);
  EXPECT_TRUE(run.TerminalRestored());
}

TEST(TerminalInTmux, CtrlCInTheReaderEndsTheProgramAtOnce) {
  // The reader only tests for a waiting key; Ctrl-C is one (the BIOS's 0000h keystroke).
  SKIP_WITHOUT_TMUX();
  TmuxRun run;
  run.WaitForTitle();
  run.Keys("Enter");
  run.WaitForPane([](const std::string& p) { return Contains(p, "About Quorvalen"); });
  run.Keys("Enter");  // "About Quorvalen", a page longer than the screen
  run.WaitForPane([](const std::string& p) { return !Contains(p, "About Quorvalen"); });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  run.Keys("C-c");
  EXPECT_EQ(run.WaitForExit(), 255);
  EXPECT_TRUE(run.TerminalRestored());
  EXPECT_EQ(run.Modes(), "0 1 1");
}

// Termination, an interrupt and a hang-up end the program through its normal way out:
// the terminal is given back, the final screen (the main menu) is written to it, and
// then the program dies of the signal (the shell reports 128 + its number).
TEST(TerminalInTmux, StopSignalsEndTheProgramThroughItsNormalWayOut) {
  SKIP_WITHOUT_TMUX();
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    TmuxRun run;
    run.WaitForTitle();
    run.Keys("Enter");
    run.WaitForPane([](const std::string& p) { return Contains(p, "About Quorvalen"); });
    pid_t pid = run.Pid();
    ASSERT_GT(pid, 0);
    kill(pid, sig);
    EXPECT_EQ(run.WaitForExit(), 128 + sig);
    EXPECT_TRUE(run.TerminalRestored());
    EXPECT_EQ(run.Modes(), "0 1 1");
    EXPECT_TRUE(Contains(run.Pane(), "About Quorvalen")) << run.Pane();
  }
}

// Every other signal that ends a process by default, crashes included: the terminal is
// given back (off the alternate screen, cursor shown, lines wrapping), then the program
// dies of the signal.
TEST(TerminalInTmux, EveryOtherDeadlySignalRestoresTheTerminalFirst) {
  SKIP_WITHOUT_TMUX();
  for (int sig :
       {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGSYS, SIGTRAP, SIGSEGV, SIGRTMIN + 1}) {
    SCOPED_TRACE(strsignal(sig));
    TmuxRun run;
    run.WaitForTitle();
    pid_t pid = run.Pid();
    ASSERT_GT(pid, 0);
    kill(pid, sig);
    EXPECT_EQ(run.WaitForExit(), 128 + sig);
    EXPECT_TRUE(run.TerminalRestored());
    EXPECT_EQ(run.Modes(), "0 1 1");
  }
}

TEST(TerminalHost, IsRefusedWhenStandardInputIsNotATerminal) {
  int saved = dup(STDIN_FILENO);
  int null_fd = open("/dev/null", O_RDONLY);
  ASSERT_GE(null_fd, 0);
  dup2(null_fd, STDIN_FILENO);
  std::string why;
  auto host = MakeTerminalHost(Settings{}, why);
  dup2(saved, STDIN_FILENO);
  close(saved);
  close(null_fd);
  EXPECT_EQ(host, nullptr);
  EXPECT_NE(why.find("not a terminal"), std::string::npos) << why;
}

}  // namespace
}  // namespace qv
