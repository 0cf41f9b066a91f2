// Folders that refuse writes as the real world does, for the writers' tests: a full file
// system (a small tmpfs, which needs root) and a read-only folder (a read-only bind mount
// for root, whom permissions do not stop; a folder without write permission for others).
// Each says why it cannot be had, for the test to skip with.
#pragma once
#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/test_files.h"

namespace qv::test {

// A tmpfs of `bytes` mounted on a new folder (root only); unmounted at the end.
class SmallTmpfs {
 public:
  explicit SmallTmpfs(size_t bytes) {
    dir_ = MakeTempDir("qv-full");
    if (geteuid() != 0) {
      why_ = "a small tmpfs needs root (mount)";
    } else if (mount("tmpfs", dir_.c_str(), "tmpfs", 0, ("size=" + std::to_string(bytes)).c_str()) != 0) {
      why_ = std::string("cannot mount a small tmpfs: ") + std::strerror(errno);
    } else {
      mounted_ = true;
    }
  }
  ~SmallTmpfs() {
    if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;
  bool ok() const { return mounted_; }
  const std::string& why() const { return why_; }
  const std::string& dir() const { return dir_; }

  // Fills what is left of the file system with one file, so that no byte more fits.
  void Fill() const {
    int fd = open((dir_ + "/.filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return;
    std::vector<char> block(4096, 'f');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    while (write(fd, block.data(), 1) > 0) {
    }
    close(fd);
  }

 private:
  std::string dir_, why_;
  bool mounted_ = false;
};

// A folder made read-only once its files are in place: a read-only bind mount of itself
// for root, its write permission taken away for anybody else. Undone at the end.
class ReadOnlyFolder {
 public:
  ReadOnlyFolder() : dir_(MakeTempDir("qv-read-only")) {}
  ~ReadOnlyFolder() {
    if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
    if (chmoded_) chmod(dir_.c_str(), 0755);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;
  const std::string& dir() const { return dir_; }

  // False, with why, when the folder cannot be made read-only here.
  bool Lock(std::string* why) {
    if (geteuid() == 0) {
      if (mount(dir_.c_str(), dir_.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        *why = std::string("cannot bind-mount a folder read-only: ") + std::strerror(errno);
        return false;
      }
      mounted_ = true;
      if (mount(nullptr, dir_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
        *why = std::string("cannot remount a folder read-only: ") + std::strerror(errno);
        return false;
      }
      return true;
    }
    // Every folder below loses its write permission too.
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir_))
      if (e.is_directory()) chmod(e.path().c_str(), 0555);
    chmod(dir_.c_str(), 0555);
    chmoded_ = true;
    return true;
  }

 private:
  std::string dir_;
  bool mounted_ = false, chmoded_ = false;
};

// Every file under `dir` (relative names), links included; temporaries show up here.
inline std::set<std::string> FilesUnder(const std::string& dir) {
  std::set<std::string> names;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec); !ec && it != decltype(it)(); it.increment(ec))
    if (!it->is_directory(ec) || it->is_symlink(ec)) names.insert(it->path().lexically_relative(dir).string());
  return names;
}

}  // namespace qv::test
