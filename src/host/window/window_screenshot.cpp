#include "host/window/window_screenshot.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "host/png_writer.h"

namespace qv {

namespace {
constexpr char kPrefix[] = "qv-screenshot-";
constexpr char kSuffix[] = ".png";
}  // namespace

int HighestScreenshotNumber(const std::string& dir) {
  int highest = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir.empty() ? "." : dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    size_t p = sizeof kPrefix - 1, s = sizeof kSuffix - 1;
    if (name.size() <= p + s || name.compare(0, p, kPrefix) != 0 || name.compare(name.size() - s, s, kSuffix) != 0)
      continue;
    std::string digits = name.substr(p, name.size() - p - s);
    if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
    highest = std::max(highest, std::stoi(digits));
  }
  return highest;
}

std::string SaveScreenshot(const RgbFrame& picture, const std::string& dir, std::string& why) {
  std::string folder = dir.empty() ? "." : dir;
  int n = HighestScreenshotNumber(folder);
  for (int tries = 0; tries < 1000; ++tries) {
    char name[64];
    std::snprintf(name, sizeof name, "%s%03d%s", kPrefix, ++n, kSuffix);
    std::string path = folder + "/" + name;
    // The name is taken by creating the file; only then is the picture written into it.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) {
      why = path + ": " + std::strerror(errno);
      return "";
    }
    close(fd);
    if (!WritePng(picture, path)) {
      why = path + ": cannot write the PNG";
      unlink(path.c_str());
      return "";
    }
    return path;
  }
  why = folder + ": no free screenshot name";
  return "";
}

}  // namespace qv
