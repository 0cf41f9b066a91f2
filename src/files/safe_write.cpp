/*
 * Puts bytes under a file's name by way of a temporary in the same folder, so that until a publish
 * nobody meets a half-written target. FileWriter carries the state from Open through WriteAt to
 * Commit or Publish, and WriteFile runs that sequence in one call. After a failed write, sync or
 * rename the descriptor is closed, and the temporary is dropped unless it has already taken the
 * target's name. Errors travel as errno values with 0 for success, and the fault table can inject
 * one ahead of the create, write, sync and rename steps.
 */
#include "files/safe_write.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>

namespace qv::files {
namespace {

constexpr std::string_view kTemporarySuffix = ".qvtmp";
constexpr size_t kRandomLetters = 6;
// A name's part kept in its temporary's name, so that the temporary fits in NAME_MAX.
constexpr size_t kNameKept = 200;

// One errno per Step, indexed by the enumerator's value, so a new Step needs a larger array.
// Static storage starts them all at 0, which means no fault.
std::atomic<int> g_faults[4];

int Fault(testing::Step step) { return g_faults[static_cast<int>(step)].load(std::memory_order_relaxed); }

std::string Reason(int error) { return std::strerror(error); }

// The folder of a path and its last name: "a/b" -> ("a", "b"), "b" -> (".", "b").
std::pair<std::string, std::string> Split(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return {".", path};
  // For "/b" the part before the slash is empty and stands for the root. For "a/" the name comes
  // out empty, which Open refuses as a folder.
  std::string dir = path.substr(0, slash);
  return {dir.empty() ? "/" : dir, path.substr(slash + 1)};
}

// Peels six base-62 digits off a 64-bit value (sizeof counts the terminator, hence the - 1). That
// gives about 57 billion names, and a clash does no harm because Open creates with O_EXCL and
// draws again.
std::string RandomLetters() {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::mutex m;
  static std::mt19937_64 rng = [] {
    std::random_device rd;
    std::seed_seq seq{rd(), rd(), rd(), rd(), static_cast<unsigned>(getpid())};
    return std::mt19937_64(seq);
  }();
  // Each name also takes fresh randomness, so that no two processes share a sequence.
  std::random_device rd;
  // The lock covers the shared generator, whose state each draw advances; the random_device above
  // belongs to this call alone.
  std::lock_guard<std::mutex> lock(m);
  uint64_t bits = rng() ^ (uint64_t{rd()} << 32 | rd());
  std::string s;
  for (size_t i = 0; i < kRandomLetters; ++i) {
    s.push_back(kLetters[bits % (sizeof kLetters - 1)]);
    bits /= sizeof kLetters - 1;
  }
  return s;
}

void SyncFolder(const std::string& dir) {
  // Best effort: the file is in place whatever the folder's sync says.
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// fsync, where a file system that cannot sync (EINVAL) is no failure.
int Sync(int fd) {
  if (int e = Fault(testing::Step::kSync)) return e;
  if (fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP) return 0;
  return errno;
}

// The temporary renamed to the target: over it, or only when there is none.
int RenameInto(const std::string& temp, const std::string& path, bool replace) {
  if (int e = Fault(testing::Step::kRename)) return e;
  if (replace) return rename(temp.c_str(), path.c_str()) == 0 ? 0 : errno;
#if defined(__linux__) && defined(RENAME_NOREPLACE)
  // Checks for a target and renames in one atomic step. EINVAL and ENOSYS mean that the file
  // system or the kernel lacks the flag, so the ways below are tried; any other error, EEXIST
  // included, is the answer.
  if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
#endif
  // A second name for the temporary, which fails when the target exists; then the
  // temporary's own name goes.
  if (link(temp.c_str(), path.c_str()) == 0) {
    // Both names now lead to the same file, so dropping this one leaves the data under the
    // target's name.
    unlink(temp.c_str());
    return 0;
  }
  if (errno == EEXIST) return EEXIST;
  // No links here (some file systems): checked, then renamed.
  struct stat st {};
  // lstat rather than stat, so that a link pointing nowhere still counts as an existing name.
  if (lstat(path.c_str(), &st) == 0) return EEXIST;
  return rename(temp.c_str(), path.c_str()) == 0 ? 0 : errno;
}

}  // namespace

// The tail is 1 + 6 + 6 = 13 characters, and a dot and at least one character of the name come
// before it, so ".a.Ab3xYz.qvtmp" with 15 is the shortest match. The length is tested first
// because the subtractions below would wrap on a shorter name.
bool IsTemporaryName(std::string_view name) {
  const size_t tail = 1 + kRandomLetters + kTemporarySuffix.size();  // ".XXXXXX.qvtmp"
  if (name.size() < 2 + tail || name[0] != '.') return false;
  if (name.substr(name.size() - kTemporarySuffix.size()) != kTemporarySuffix) return false;
  if (name[name.size() - tail] != '.') return false;
  for (size_t i = name.size() - tail + 1; i < name.size() - kTemporarySuffix.size(); ++i) {
    char c = name[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

int RemoveStaleFiles(const std::string& dir, const std::function<bool(std::string_view)>& match,
                     std::chrono::seconds age) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return 0;
  const time_t before = std::time(nullptr) - static_cast<time_t>(age.count());
  int removed = 0;
  while (dirent* e = readdir(d)) {
    if (!match(e->d_name)) continue;
    struct stat st {};
    // Looks up the name relative to the open folder, as the removal below does, so both act in the
    // same folder even if its path is renamed meanwhile. A link is judged as itself and then fails
    // the regular-file test, so it stays.
    if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_mtime >= before) continue;
    if (unlinkat(dirfd(d), e->d_name, 0) == 0) ++removed;
  }
  closedir(d);
  return removed;
}

int RemoveStaleTemporaries(const std::string& dir) {
  static std::mutex m;
  static std::set<std::string> done;
  {
    std::lock_guard<std::mutex> lock(m);
    // The folder is marked before it is scanned, so one that cannot be read is not tried again.
    // Paths are compared as spelled: "a" and "./a" are scanned once each. The lock ends with this
    // block and is not held during the scan.
    if (!done.insert(dir).second) return 0;
  }
  return RemoveStaleFiles(dir, IsTemporaryName);
}

WriteResult MakeFolders(const std::string& dir) {
  if (dir.empty()) return {};
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return {ec.value() ? ec.value() : EIO, dir, ec.message()};
  if (!std::filesystem::is_directory(dir, ec)) return {ENOTDIR, dir, Reason(ENOTDIR)};
  return {};
}

// O_NOFOLLOW concerns the last name of the path only; links among its parent folders are followed
// as usual. The mode matters only when the flags create a file.
int OpenNoFollow(const std::string& path, int flags, mode_t mode) {
  return open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
}

FileWriter::~FileWriter() { Abandon(); }

// The error arrives by value, taken before Abandon's close and unlink can change errno. Afterwards
// fd_ is -1, so further writes return EBADF until the next Open.
WriteResult FileWriter::Fail(int error, const std::string& reason) {
  Abandon();
  return {error, path_, reason};
}

WriteResult FileWriter::Open(const std::string& path, const WriteOptions& options) {
  // Lets one writer serve several files in turn. This must come before the resets below, because
  // Abandon reads the previous file's published_ and temp_ to decide what to unlink.
  Abandon();
  path_ = path;
  options_ = options;
  published_ = false;
  end_ = 0;
  auto [dir, name] = Split(path);
  if (name.empty() || name == "." || name == "..") return {EISDIR, path, "is a folder"};
  if (options.make_folders) {
    WriteResult made = MakeFolders(dir);
    if (!made) return made;
  }
  RemoveStaleTemporaries(dir);

  bool keep_mode = false;
  mode_t mode = 0;
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) return {ELOOP, path, "is a symbolic link; not written through it or over it"};
    if (S_ISDIR(st.st_mode)) return {EISDIR, path, "is a folder"};
    if (!S_ISREG(st.st_mode)) return {EINVAL, path, "is not a regular file (a device or a pipe, say); not written"};
    if (!options.replace) return {EEXIST, path, Reason(EEXIST)};
    // The rename needs write permission on the folder, not on the file, so without this test a
    // file of mode 0444 would be replaced all the same.
    if ((st.st_mode & 0222) == 0) return {EACCES, path, Reason(EACCES) + " (the file is read-only)"};
    keep_mode = true;
    mode = st.st_mode & 0777;
  } else if (errno != ENOENT) {
    return {errno, path, Reason(errno)};
  }

  if (int e = Fault(testing::Step::kCreate)) return {e, path, Reason(e)};
  // The temporary shares the target's folder because a rename cannot cross file systems:
  // "docs/a.txt" gives the prefix "docs/.a.txt." and then, say, "docs/.a.txt.Ab3xYz.qvtmp".
  const size_t slash = path.find_last_of('/');
  const std::string prefix =
      (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + "." + name.substr(0, kNameKept) + ".";
  for (int attempt = 0; attempt < 32; ++attempt) {
    std::string temp = prefix + RandomLetters() + std::string(kTemporarySuffix);
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    // Only a name already taken leads to another draw; any other error would meet the next name
    // too and ends the loop.
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return {errno, path, Reason(errno)};
    fd_ = fd;
    temp_ = std::move(temp);
    // Set on the descriptor because the mode given to open is cut down by the umask.
    if (keep_mode) fchmod(fd_, mode);
    return {};
  }
  return {EEXIST, path, "no free name for a temporary beside it"};
}

WriteResult FileWriter::Write(const void* data, size_t size) { return WriteAt(end_, data, size); }

WriteResult FileWriter::WriteAt(uint64_t offset, const void* data, size_t size) {
  if (fd_ < 0) return {EBADF, path_, "not open for writing"};
  if (int e = Fault(testing::Step::kWrite)) return Fail(e, Reason(e));
  const char* p = static_cast<const char*>(data);
  size_t left = size;
  uint64_t at = offset;
  // pwrite may take less than it is given: if 60 of 100 bytes go out, the next round asks for the
  // other 40, 60 bytes further on. A signal only repeats the call, and a return of 0 is made an
  // error since the loop would not advance.
  while (left > 0) {
    ssize_t n = pwrite(fd_, p, left, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(errno, Reason(errno));
    if (n == 0) return Fail(EIO, Reason(EIO));
    p += n;
    left -= static_cast<size_t>(n);
    at += static_cast<uint64_t>(n);
  }
  // Rewriting earlier bytes does not move the append position: with end_ at 1000, 44 bytes written
  // at offset 0 leave it at 1000.
  end_ = std::max(end_, offset + size);
  return {};
}

WriteResult FileWriter::Publish() {
  if (fd_ < 0) return {EBADF, path_, "not open for writing"};
  // Synced before the rename, so that the name does not come to stand for data still waiting to
  // reach the disk. The descriptor follows the file through the rename, which is why writing can
  // go on afterwards.
  if (int e = Sync(fd_)) return Fail(e, Reason(e));
  if (published_) return {};
  if (int e = RenameInto(temp_, path_, options_.replace)) return Fail(e, Reason(e));
  published_ = true;
  SyncFolder(Split(path_).first);
  return {};
}

WriteResult FileWriter::Commit() {
  if (fd_ < 0) return {EBADF, path_, "not open for writing"};
  if (int e = Sync(fd_)) return Fail(e, Reason(e));
  // A file system may report a failed write only now (NFS, say).
  int fd = fd_;
  // Cleared before the close, so that the destructor cannot close the same number again, by then
  // perhaps another file's. Abandon does nothing from here on, so the failures below unlink the
  // temporary themselves.
  fd_ = -1;
  if (close(fd) != 0 && errno != EINTR) {
    int e = errno;
    if (!published_) unlink(temp_.c_str());
    return {e, path_, Reason(e)};
  }
  if (published_) return {};
  if (int e = RenameInto(temp_, path_, options_.replace)) {
    unlink(temp_.c_str());
    return {e, path_, Reason(e)};
  }
  published_ = true;
  SyncFolder(Split(path_).first);
  return {};
}

// Harmless to repeat, since the first call leaves fd_ at -1. After a publish the temporary's name
// is gone, and only the descriptor is left to close.
void FileWriter::Abandon() {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
    if (!published_) unlink(temp_.c_str());
  }
}

WriteResult WriteFile(const std::string& path, std::string_view bytes, const WriteOptions& options) {
  FileWriter w;
  // An early return leaves the clean-up to the writer's destructor.
  if (WriteResult r = w.Open(path, options); !r) return r;
  if (WriteResult r = w.Write(bytes.data(), bytes.size()); !r) return r;
  return w.Commit();
}

WriteResult WriteFile(const std::string& path, const std::vector<uint8_t>& bytes, const WriteOptions& options) {
  return WriteFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), options);
}

namespace testing {
void SetFault(Step step, int error) { g_faults[static_cast<int>(step)].store(error, std::memory_order_relaxed); }
void ClearFaults() {
  for (auto& f : g_faults) f.store(0, std::memory_order_relaxed);
}
}  // namespace testing

}  // namespace qv::files
