// A machine on the headless host, in a temporary folder of its own.
#pragma once
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "host/headless_host.h"
#include "platform/pc.h"
#include "support/fake_host.h"
#include "support/test_files.h"

namespace qv::test {

struct TestPc {
  explicit TestPc(Settings s = {}) : settings(std::move(s)), host(settings), pc(host, settings.machine) {
    dir = MakeTempDir();
    pc.dos.set_directory(dir);
  }
  ~TestPc() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  // Runs f, returning the exit status it ended with, or -1 when it returned.
  template <class F>
  int Run(F&& f) {
    return ExitStatusOf(f);
  }
  std::string Row(int row) const {  // row from 0, as characters
    std::string s;
    for (int c = 0; c < 80; ++c) s.push_back(static_cast<char>(pc.machine.text[(row * 80 + c) * 2]));
    return s;
  }
  Settings settings;
  HeadlessHost host;
  Pc pc;
  std::string dir;
};

}  // namespace qv::test
