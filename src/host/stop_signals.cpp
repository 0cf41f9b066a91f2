/*
 * The handler only records the first stop signal, for the program to poll; the process dies of a
 * signal when another arrives, or when DieOfPendingStopSignal raises the recorded one again.
 */
#include "host/stop_signals.h"

#include <signal.h>

#include <cerrno>

namespace qv {
namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

volatile sig_atomic_t g_stop_signal = 0;
void (*volatile g_emergency_restore)() = nullptr;

void OnStopSignal(int sig) {
  if (g_stop_signal == 0) {
    g_stop_signal = sig;
    return;
  }
  // Asked again while ending: end now.
  int saved_errno = errno;
  if (void (*restore)() = g_emergency_restore) restore();
  signal(sig, SIG_DFL);
  raise(sig);  // delivered when the handler returns (the signal is blocked in here)
  errno = saved_errno;
}

}  // namespace

void InstallStopSignals() {
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  // While the handler runs for one of the three, the others are held back, so none can interrupt
  // it between testing and setting g_stop_signal.
  for (int s : kStopSignals) sigaddset(&sa.sa_mask, s);
  sa.sa_handler = OnStopSignal;
  for (int s : kStopSignals) {
    struct sigaction old {};
    if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(s, &sa, nullptr);
  }
}

int PendingStopSignal() { return g_stop_signal; }

void SetEmergencyRestore(void (*restore)()) { g_emergency_restore = restore; }

void DieOfPendingStopSignal() {
  int sig = g_stop_signal;
  if (sig == 0) return;
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  // Were the signal still blocked, raise would leave it pending and return.
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
}

}  // namespace qv
