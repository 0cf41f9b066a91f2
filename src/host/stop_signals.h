// The signals by which a user or the system asks a program to end: SIGTERM (kill, a
// logout, a service manager), SIGINT and SIGHUP. The first one is a request: the wait
// loop ends the program through its one exit path (sound stopped, files closed, the
// final screen written), and the process then dies of that signal, as the shell
// expects. Another one while that is under way ends the process at once, after the
// emergency restore that the host has set (the terminal's).
#pragma once

namespace qv {

// Takes the three signals, except one that the program was started ignoring (nohup).
void InstallStopSignals();
// The signal that asked the program to end, 0 when none has.
int PendingStopSignal();
// An async-signal-safe routine run before the process dies at once; nullptr for none.
void SetEmergencyRestore(void (*restore)());
// After the program has ended through its exit path: dies of the pending stop signal,
// if there is one (returns otherwise).
void DieOfPendingStopSignal();

}  // namespace qv
