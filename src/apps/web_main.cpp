// The page's entry (web build): runs the magazine or the set-up program on the web host,
// with the settings the page passes on from its address.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "apps/run_on_host.h"
#include "host/web/web_host.h"
#include "issue/issue_description.h"
#include "setup/setup_program.h"
#include "shell/magazine.h"
#include "shell/menus.h"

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

// The keys a reader types from the intro picture to open the magazine's section of that
// name (a link's #section=NAME): any key past the picture, then on each menu Down to the
// item and Enter, along the path the shell finds in the issue's menus (its description's,
// else the built-in issue's). Empty when no menu holds that section.
extern "C" const char* qv_section_keys(const char* name) {
  static std::string keys;
  keys.clear();
  std::unique_ptr<qv::IssueDescription> described;
  const std::string file = "/issue/" + std::string(qv::kDescriptionFile);
  if (std::FILE* in = std::fopen(file.c_str(), "rb")) {
    std::string bytes;
    bytes.resize(qv::kMaxDescriptionBytes + 1);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), in));
    std::fclose(in);
    std::string why;
    described = qv::IssueDescription::Parse(bytes, &why);
  }
  const qv::Issue& issue = described ? described->issue() : qv::kBuiltInIssue;
  std::vector<int16_t> path = qv::MenuPathToSection(issue, name ? name : "");
  if (path.empty()) return "";
  keys = "Enter";
  for (int16_t item : path) {
    for (int i = 1; i < item; ++i) keys += " Down";
    keys += " Enter";
  }
  return keys.c_str();
}
