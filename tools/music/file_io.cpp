/*
 * Moves whole files between disk and byte vectors, turning a failure into text for the caller to
 * print.
 */
#include "file_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace qv::music {

bool ReadFile(const std::string& path, std::vector<uint8_t>* out, std::string* why) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *why = std::strerror(errno);
    return false;
  }
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    *why = "read error";
    return false;
  }
  return true;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& data, std::string* why) {
  const std::string tmp = path + ".tmp";
  {
    errno = 0;
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    // A failed open also ends up here, as writing to a failed stream does nothing. Flushing first
    // makes a full disk show before the old file is replaced.
    if (!out.flush()) {
      *why = errno ? std::strerror(errno) : "write error";
      std::remove(tmp.c_str());
      return false;
    }
  }
  // The block above has closed the stream by now.
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    *why = std::strerror(errno);
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

}  // namespace qv::music
