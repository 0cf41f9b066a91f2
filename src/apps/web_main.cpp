// The page's entry (web build): runs the magazine or the set-up program on the web host,
// with the settings the page passes on from its address.
#include <cstring>
#include <string>
#include <vector>

#include "host/web_host.h"
#include "setup/setup_program.h"
#include "shell/magazine.h"
#include "shell/menus.h"

extern "C" int qv_run(const char* program, const char* settings) {
  qv::Settings s = qv::WebSettings(settings ? settings : "");
  auto* run = (program && std::strcmp(program, "setup") == 0) ? &qv::RunSetup : &qv::RunMagazine;
  return qv::RunOnWebHost(run, s, "/issue");
}

// The keys a reader types from the intro picture to open the magazine's section of that
// name (a link's #section=NAME): any key past the picture, then on each menu Down to the
// item and Enter, along the path the shell finds in its own menus. Empty when no menu
// holds that section.
extern "C" const char* qv_section_keys(const char* name) {
  static std::string keys;
  keys.clear();
  std::vector<int16_t> path = qv::MenuPathToSection(name ? name : "");
  if (path.empty()) return "";
  keys = "Enter";
  for (int16_t item : path) {
    for (int i = 1; i < item; ++i) keys += " Down";
    keys += " Enter";
  }
  return keys.c_str();
}
