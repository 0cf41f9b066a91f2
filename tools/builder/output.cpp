/*
 * Builds files and folders under a temporary name and renames them to their target once they are
 * complete. The temporary one lies beside the target, since a rename works only within one file
 * system. For a folder the caller makes it, fills it and hands it to PutFolderInPlace, and clears
 * it away itself when a step fails.
 */
#include "output.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qv::build {
namespace fs = std::filesystem;

bool WriteOutput(const fs::path& path, const std::string& bytes, std::string* why) {
  std::string tmp = (path.parent_path().empty() ? fs::path(".") : path.parent_path()).string() + "/." +
                    path.filename().string() + ".XXXXXX";
  const int fd = mkstemp(tmp.data());
  if (fd < 0) {
    *why = path.string() + ": cannot write: " + std::strerror(errno);
    return false;
  }
  size_t done = 0;
  // write() may take fewer bytes than asked or be interrupted by a signal; both go round again,
  // and any other stop leaves `done` short.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  const int saved = errno;
  // mkstemp makes the file private to its user, hence the 0644; fsync comes before the rename so
  // that the name does not reach the disk ahead of the contents.
  const bool ok = done == bytes.size() && fchmod(fd, 0644) == 0 && fsync(fd) == 0;
  // close() stands first so that it runs in every case; the rename runs only when all before it
  // succeeded.
  if (::close(fd) != 0 || !ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
    *why = path.string() + ": cannot write: " + std::strerror(ok ? errno : saved);
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

bool WriteOutput(const fs::path& path, const std::vector<uint8_t>& bytes, std::string* why) {
  return WriteOutput(path, std::string(bytes.begin(), bytes.end()), why);
}

fs::path TemporaryFolderBeside(const fs::path& target, std::string* why) {
  fs::path parent = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  std::error_code ec;
  fs::create_directories(parent, ec);
  std::string name = (parent / ("." + target.filename().string() + ".building-XXXXXX")).string();
  if (!mkdtemp(name.data())) {
    *why = parent.string() + ": cannot make a folder there: " + std::strerror(errno);
    return {};
  }
  // A folder to give away: as open as any other the user makes (mkdtemp's is private).
  const mode_t mask = umask(0);
  // The mask can be read only by setting it, so it goes straight back; with 022 the folder becomes
  // 0755.
  umask(mask);
  chmod(name.c_str(), 0777 & ~mask);
  return name;
}

fs::path TemporaryFolder(const std::string& name, std::string* why) {
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::string path = (base / (name + ".XXXXXX")).string();
  if (!mkdtemp(path.data())) {
    *why = base.string() + ": cannot make a folder there: " + std::strerror(errno);
    return {};
  }
  return path;
}

bool PutFolderInPlace(const fs::path& built, const fs::path& target, const std::string& marker, std::string* why) {
  std::error_code ec;
  // Looks at a link itself and does not follow it, so a link to a folder is refused below.
  const fs::file_status st = fs::symlink_status(target, ec);
  if (!fs::exists(st)) {
    if (std::rename(built.c_str(), target.c_str()) != 0) {
      *why = target.string() + ": cannot put the issue there: " + std::strerror(errno);
      return false;
    }
    return true;
  }
  if (!fs::is_directory(st)) {
    *why = target.string() + ": is not a folder";
    return false;
  }
  bool empty = fs::is_empty(target, ec);
  if (!empty && !fs::exists(target / marker, ec)) {
    *why = target.string() + ": holds files that qv-build did not write; give a new or an empty folder";
    return false;
  }
  // What the old folder holds that the new one does not: kept.
  for (const auto& e : fs::directory_iterator(target, ec)) {
    const fs::path name = e.path().filename();
    // Compares top-level names only: a subfolder that both have is not merged, the new one stands.
    if (fs::exists(fs::symlink_status(built / name, ec))) continue;
    fs::rename(e.path(), built / name, ec);
    if (ec) {
      *why = e.path().string() + ": cannot keep it: " + ec.message();
      return false;
    }
  }
  // rename() cannot replace a folder that holds files, so the old one first needs a place to go.
  std::string old = target.string() + ".old-XXXXXX";
  if (!mkdtemp(old.data())) {
    *why = target.string() + ": cannot replace it: " + std::strerror(errno);
    return false;
  }
  // Swap: the old folder aside, the new one in, the old one gone.
  if (std::rename(target.c_str(), (old + "/issue").c_str()) != 0) {
    *why = target.string() + ": cannot replace it: " + std::strerror(errno);
    fs::remove(old, ec);
    return false;
  }
  if (std::rename(built.c_str(), target.c_str()) != 0) {
    *why = target.string() + ": cannot put the issue there: " + std::strerror(errno);
    std::rename((old + "/issue").c_str(), target.c_str());
    fs::remove(old, ec);
    return false;
  }
  // The new folder is in place by now, so a failure to clear the old one is not reported.
  fs::remove_all(old, ec);
  return true;
}

}  // namespace qv::build
