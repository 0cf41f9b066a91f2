// The magazine program: from the moment DOS starts it until it returns to DOS.
#pragma once

namespace qv {

struct Pc;

// Runs the magazine on the given PC. Returns at the normal end; every other end leaves
// through Machine::Exit.
void RunMagazine(Pc& pc);

}  // namespace qv
