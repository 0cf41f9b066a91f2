/*
 * Leaves the reason in why and hands back no host.
 */
#include "host/terminal_host.h"

namespace qv {

std::unique_ptr<Host> MakeTerminalHost(const Settings&, std::string& why) {
  why = "the terminal host is not built yet";
  return nullptr;
}

}  // namespace qv
