// Files for tests: temporary folders, whole-file reads and writes, copies of the built
// issue folder.
#pragma once
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace qv::test {

// A new folder under the system's temporary directory, named PREFIX-XXXXXX.
inline std::string MakeTempDir(const char* prefix = "qv-test") {
  std::string tmpl = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  const char* d = mkdtemp(tmpl.data());
  return d ? std::string(d) : std::string();
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream o(path, std::ios::binary);
  o.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream i(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(i), {});
}

// A copy of the folder `from` (the built sample issue, say) in a new temporary folder.
inline std::string CopyOfFolder(const std::string& from, const char* prefix) {
  std::string d = MakeTempDir(prefix);
  std::filesystem::copy(from, d,
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
  return d;
}

}  // namespace qv::test
