// The magazine program: from the moment DOS starts it until it returns to DOS.
#pragma once
#include <string_view>

namespace qv {

struct Pc;
struct MagazineState;

// The run counter's file, in the current directory; never created by the program.
inline constexpr std::string_view kRunCounterFile = "qv-02.cfg";

// Runs the magazine on the given PC: the issue that the current folder's description
// file gives (a description it cannot read ends the program with its reason and status
// 1), or else the built-in issue 2. Returns at the normal end; every other end leaves
// through Machine::Exit.
void RunMagazine(Pc& pc);

// Reads the count from the run counter's first byte, adds one (in 8 bits) into RunCount
// and writes it back. Any failure stops the program through the run-time error stop.
void UpdateRunCounter(MagazineState& state);

}  // namespace qv
