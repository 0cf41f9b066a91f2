// qv-02: the magazine. It reads no command line.
#include "apps/program_main.h"
#include "shell/magazine.h"

int main() { return qv::RunProgram(&qv::RunMagazine); }
