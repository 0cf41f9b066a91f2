// The page's entry (web build): runs the magazine or the set-up program on the web host,
// with the settings the page passes on from its address.
#include <cstring>

#include "host/web_host.h"
#include "setup/setup_program.h"
#include "shell/magazine.h"

extern "C" int qv_run(const char* program, const char* settings) {
  qv::Settings s = qv::WebSettings(settings ? settings : "");
  auto* run = (program && std::strcmp(program, "setup") == 0) ? &qv::RunSetup : &qv::RunMagazine;
  return qv::RunOnWebHost(run, s, "/issue");
}
