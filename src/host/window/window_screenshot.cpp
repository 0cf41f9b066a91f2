/*
 * Saves a picture as a numbered PNG by scanning the folder for the highest number in use and
 * trying the names after it until one can be taken.
 */
#include "host/window/window_screenshot.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "files/safe_write.h"
#include "host/png_writer.h"

namespace qv {

namespace {
constexpr char kPrefix[] = "qv-screenshot-";
constexpr char kSuffix[] = ".png";
}  // namespace

int HighestScreenshotNumber(const std::string& dir) {
  int highest = 0;
  std::error_code ec;
  // The error_code overloads keep the scan from throwing: a folder that cannot be opened gives 0,
  // and a failure midway ends the scan with the highest number found so far.
  for (std::filesystem::directory_iterator it(dir.empty() ? "." : dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    size_t p = sizeof kPrefix - 1, s = sizeof kSuffix - 1;
    if (name.size() <= p + s || name.compare(0, p, kPrefix) != 0 || name.compare(name.size() - s, s, kSuffix) != 0)
      continue;
    std::string digits = name.substr(p, name.size() - p - s);
    // Nine digits at most fit an int, so stoi cannot overflow; longer numbers are ignored.
    if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
    highest = std::max(highest, std::stoi(digits));
  }
  return highest;
}

std::string SaveScreenshot(const RgbFrame& picture, const std::string& dir, std::string& why) {
  std::string folder = dir.empty() ? "." : dir;
  // The capture folder is made when it does not exist yet.
  if (files::WriteResult made = files::MakeFolders(folder); !made) {
    why = made.message();
    return "";
  }
  std::vector<uint8_t> png;
  if (!EncodePng(picture, &png)) {
    why = folder + ": the picture cannot be encoded as a PNG";
    return "";
  }
  // Gaps are not filled: with 001 and 005 present, the first name tried is 006. Past 999 the name
  // simply grows to four digits.
  int n = HighestScreenshotNumber(folder);
  for (int tries = 0; tries < 1000; ++tries) {
    char name[64];
    std::snprintf(name, sizeof name, "%s%03d%s", kPrefix, ++n, kSuffix);
    std::string path = folder + "/" + name;
    // Written whole beside the name, which it then takes only when it is still free.
    files::WriteResult written = files::WriteFile(path, png, {.replace = false});
    // A taken name moves on to the next number, so this test has to come before the general
    // failure below, which gives up at once.
    if (written.error == EEXIST || written.error == ELOOP) continue;
    if (!written) {
      why = written.message();
      return "";
    }
    return path;
  }
  why = folder + ": no free screenshot name";
  return "";
}

}  // namespace qv
