// Every test program runs with a configuration folder of its own, made at start-up and
// removed at the end, so that no test reads or changes the settings file of the person
// running the tests; the programs a test starts inherit the folder. The data folder (where
// the user's own copy of the issue lives) is one of its own too, inside it.
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace {

struct OwnConfigFolder {
  OwnConfigFolder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qv-config-XXXXXX").string();
    if (mkdtemp(tmpl.data())) dir = tmpl;
    if (!dir.empty()) setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    if (!dir.empty()) setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
  }
  ~OwnConfigFolder() {
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
  std::string dir;
};

const OwnConfigFolder own_config_folder;

}  // namespace
