// What the fuzz targets share: a folder of their own for the files they write.
#pragma once
#include <unistd.h>

#include <string>

namespace qv::fuzz {

// Makes /tmp/qv-NAME-XXXXXX; each target calls it once and keeps the result.
inline std::string MakeScratchDir(const char* name) {
  std::string tmpl = std::string("/tmp/qv-") + name + "-XXXXXX";
  const char* d = mkdtemp(tmpl.data());
  return d ? std::string(d) : std::string("/tmp");
}

}  // namespace qv::fuzz
