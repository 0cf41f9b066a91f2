#include "apps/run_on_host.h"

#include <cstdio>
#include <exception>

#include "host/host.h"
#include "kit/kit.h"
#include "platform/pc.h"

namespace qv {

int RunOnHost(Host& host, const MachineConfig& config, const std::string& issue_dir, void (*program)(Pc&)) {
  int status = 0;
  Pc pc(host, config);
  pc.dos.set_directory(issue_dir);
  try {
    try {
      program(pc);
      pc.machine.Exit(0);
    } catch (const ProgramExit&) {
      throw;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "qv: internal error: %s\n", e.what());
      pc.machine.Exit(70);
    }
  } catch (const ProgramExit& e) {
    status = e.status;
  }
  host.Finish(pc.machine, pc.dos);
  // The title screen's "Error Initializing the Sound System." is gone under the intro
  // picture by now: say here which card was asked for and which the PC has.
  if (!pc.kit->missing_card().empty()) std::fprintf(stderr, "qv: no sound: %s\n", pc.kit->missing_card().c_str());
  // So is a song that found no room on the card.
  if (!pc.kit->song_refused().empty()) std::fprintf(stderr, "qv: no sound: %s\n", pc.kit->song_refused().c_str());
  return status;
}

}  // namespace qv
