// The one way through a run, for every program on every host: the PC is made, the program
// runs in the issue's folder and leaves through its exit path (the normal end, the
// run-time's error stop, Ctrl-Break, a stop request), the host shows what is left, and
// the status is the program's exit code.
#pragma once
#include <string>

#include "platform/machine_config.h"

namespace qv {

class Host;
struct Pc;

int RunOnHost(Host& host, const MachineConfig& config, const std::string& issue_dir, void (*program)(Pc&));

}  // namespace qv
