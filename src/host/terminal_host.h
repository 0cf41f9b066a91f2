// The terminal host: the magazine in a text terminal, drawn with UTF-8 and colours.
#pragma once
#include <memory>
#include <string>

#include "host/host.h"

namespace qv {

// A terminal host, or nullptr (with the reason) when standard input and output are
// not a usable terminal.
std::unique_ptr<Host> MakeTerminalHost(const Settings& settings, std::string& why);

}  // namespace qv
