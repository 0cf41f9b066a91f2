// What the fuzz targets share: a folder of their own for the files they write.
#pragma once
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace qv::fuzz {

// Makes /tmp/qv-NAME-XXXXXX, removed when the process ends normally; each target calls
// it once and keeps the result.
inline std::string MakeScratchDir(const char* name) {
  static std::string made;
  std::string tmpl = std::string("/tmp/qv-") + name + "-XXXXXX";
  const char* d = mkdtemp(tmpl.data());
  if (!d) std::abort();
  made = d;
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(made, ec);
  });
  return made;
}

}  // namespace qv::fuzz
