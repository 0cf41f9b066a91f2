// setup: the sound set-up program. It reads no command line.
#include "apps/program_main.h"
#include "setup/setup_program.h"

int main() { return qv::RunProgram(&qv::RunSetup); }
