#include "apps/program_main.h"

#include <cstdio>
#include <exception>
#include <memory>

#include "apps/issue_folder.h"
#include "host/host.h"
#include "host/stop_signals.h"
#include "platform/kit.h"
#include "platform/pc.h"

namespace qv {

int RunProgram(void (*program)(Pc&)) {
  Settings settings = Settings::Load();
  std::string error;
  std::unique_ptr<Host> host = CreateHost(settings, error);
  if (!host) {
    std::fprintf(stderr, "qv: %s\n", error.c_str());
    return 2;
  }
  int status = 0;
  {
    Pc pc(*host, settings);
    const IssueChoice issue = ChooseIssueFolder(IssueSearch::FromProcess());
    if (!issue.error.empty()) std::fprintf(stderr, "qv: %s\n", issue.error.c_str());
    pc.dos.set_directory(issue.dir);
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
    host->Finish(pc.machine, pc.dos);
    // The title screen's "Error Initializing the Sound System." is gone under the intro
    // picture by now: say here which card was asked for and which the PC has.
    if (!pc.kit->missing_card().empty()) std::fprintf(stderr, "qv: no sound: %s\n", pc.kit->missing_card().c_str());
    // So is a song that found no room on the card.
    if (!pc.kit->song_refused().empty()) std::fprintf(stderr, "qv: no sound: %s\n", pc.kit->song_refused().c_str());
  }
  host.reset();
  // Ended by SIGTERM, SIGINT or SIGHUP: having gone the normal way out, die of it.
  DieOfPendingStopSignal();
  return status;
}

}  // namespace qv
