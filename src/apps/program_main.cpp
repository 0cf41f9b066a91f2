#include "apps/program_main.h"

#include <cstdio>
#include <memory>

#include "apps/host_choice.h"
#include "apps/issue_folder.h"
#include "apps/run_on_host.h"
#include "host/host.h"
#include "host/settings.h"
#include "host/stop_signals.h"

namespace qv {

int RunProgram(void (*program)(Pc&)) {
  Settings settings = Settings::Load();
  std::string error;
  std::unique_ptr<Host> host = ChooseHost(settings, error);
  if (!host) {
    std::fprintf(stderr, "qv: %s\n", error.c_str());
    return 2;
  }
  const IssueChoice issue =
      ChooseIssueFolder(IssueSearch::FromProcess(settings.environment.xdg_data_home, settings.environment.home));
  if (!issue.error.empty()) std::fprintf(stderr, "qv: %s\n", issue.error.c_str());
  const int status = RunOnHost(*host, settings.machine, issue.dir, program);
  host.reset();
  // Ended by SIGTERM, SIGINT or SIGHUP: having gone the normal way out, die of it.
  DieOfPendingStopSignal();
  return status;
}

}  // namespace qv
