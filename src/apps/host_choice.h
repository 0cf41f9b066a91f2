// Which host a program runs on, chosen from the settings and what the process has.
#pragma once
#include <memory>
#include <string>

#include "host/host.h"
#include "host/settings.h"

namespace qv {

// By QV_HOST, else by what is there: a window when a display is there, else the terminal
// when standard input and output are terminals, else headless. The window and terminal
// hosts play through the computer's audio device; null, with the error, when the settings
// ask for something that cannot be.
std::unique_ptr<Host> ChooseHost(const Settings& settings, std::string& error);

}  // namespace qv
