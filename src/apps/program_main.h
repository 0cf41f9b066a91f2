// The main() of both programs: choose a host, run the program, leave through the one
// exit path, map the exit status.
#pragma once

namespace qv {

struct Pc;

int RunProgram(void (*program)(Pc&));

}  // namespace qv
