// The page's entry (web build): runs the magazine or the set-up program on the web host,
// with the settings the page passes on from its address.
#include <cstdio>
#include <cstring>

#include "apps/run_on_host.h"
#include "host/web/web_host.h"
#include "setup/setup_program.h"
#include "shell/magazine.h"

extern "C" int qv_run(const char* program, const char* settings) {
  qv::Settings s = qv::WebSettings(settings ? settings : "");
  auto* run = (program && std::strcmp(program, "setup") == 0) ? &qv::RunSetup : &qv::RunMagazine;
  std::string error;
  auto host = qv::MakeWebHost(s, error);
  if (!host) {
    std::fprintf(stderr, "qv: %s\n", error.c_str());
    return 2;
  }
  return qv::RunOnHost(*host, s.machine, "/issue", run);
}
