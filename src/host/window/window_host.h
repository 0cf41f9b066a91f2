// The window host: the magazine in an SDL2 window, as a VGA monitor showed it.
#pragma once
#include <memory>
#include <string>

#include "host/host.h"

namespace qv {

// A window host, or nullptr (with the reason) when no window can be opened.
std::unique_ptr<Host> MakeWindowHost(const Settings& settings, std::string& why);

}  // namespace qv
