#include "host/window_host.h"

namespace qv {

std::unique_ptr<Host> MakeWindowHost(const Settings&, std::string& why) {
  why = "the window host is not built yet";
  return nullptr;
}

}  // namespace qv
