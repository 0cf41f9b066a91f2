// The one way the programs and the tools write a file: nothing half-written under the
// file's name, nothing written through a link.
//
// A write goes into an exclusive temporary beside the target, ".NAME.XXXXXX.qvtmp" (six
// random letters and digits; created with O_CREAT|O_EXCL|O_NOFOLLOW, so it is never an
// existing file or a link planted in the folder), is flushed and synced, and is then renamed
// over the target, and the folder is synced. On every failure the temporary is removed and
// the old file is left as it was; the result names the file and the reason (the system's
// own words: "No space left on device").
//
// What is at the target decides whether it is written:
//   - nothing, or a regular file that may be written: written (a replaced file's
//     permission bits are kept; a new file gets 0666 less the umask);
//   - a symbolic link: refused ("is a symbolic link; not written through it or over it"),
//     so a link planted at a predictable name never sends the bytes elsewhere, and a link
//     the user made on purpose is not silently broken. A link that appears between the
//     check and the rename is replaced by the rename (which never follows a link), never
//     followed;
//   - a regular file without any write permission: refused ("Permission denied (the file
//     is read-only)"), as a read-only settings file is the user's way to keep it;
//   - a folder or anything else (a device, a FIFO): refused.
//
// Temporaries of this pattern older than an hour, owned by the user, are removed when
// their folder is next written (once per folder and process): what a killed writer left.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::files {

// What became of a write: ok, or the errno of the failure with the file and the reason.
struct WriteResult {
  int error = 0;       // 0 when written
  std::string path;    // the file the failure concerns
  std::string reason;  // "No space left on device", "is a symbolic link; ..."
  bool ok() const { return error == 0; }
  explicit operator bool() const { return ok(); }
  // "PATH: REASON"
  std::string message() const { return path + ": " + reason; }
};

struct WriteOptions {
  // false: the target must not exist yet; the rename does not replace one that appears
  // meanwhile (EEXIST). Print Screen's numbered files are taken this way.
  bool replace = true;
  // Missing folders on the way to the target are made first.
  bool make_folders = false;
};

// Writes `bytes` as the file at `path`, whole or not at all.
WriteResult WriteFile(const std::string& path, std::string_view bytes, const WriteOptions& options = {});
WriteResult WriteFile(const std::string& path, const std::vector<uint8_t>& bytes, const WriteOptions& options = {});

// The streaming form, for files too big to hold (the exporter's WAV files): bytes are
// appended (or written at an offset, for a header fixed up later) into the temporary, and
// Commit puts the file in place. Publish puts it in place and keeps it open: later writes
// then change the file in place (a WAV file that a kit started again goes on). Destroyed
// without a commit or a publish, the temporary is removed.
class FileWriter {
 public:
  FileWriter() = default;
  ~FileWriter();
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  WriteResult Open(const std::string& path, const WriteOptions& options = {});
  WriteResult Write(const void* data, size_t size);  // at the end
  WriteResult WriteAt(uint64_t offset, const void* data, size_t size);
  // Synced and renamed over the target; the file is then closed.
  WriteResult Commit();
  // Synced and renamed over the target, and kept open; after that only synced.
  WriteResult Publish();
  // Removes the temporary (nothing of the target changes); after a publish, only closes.
  void Abandon();

  bool is_open() const { return fd_ >= 0; }
  bool published() const { return published_; }
  const std::string& path() const { return path_; }
  const std::string& temporary() const { return temp_; }
  uint64_t size() const { return end_; }  // the highest offset written

 private:
  WriteResult Fail(int error, const std::string& reason);
  int fd_ = -1;
  bool published_ = false;
  WriteOptions options_;
  std::string path_, temp_;
  uint64_t end_ = 0;
};

// Opens an existing file for writing in place, never through a link (O_NOFOLLOW): the
// emulated DOS's files keep their DOS semantics (the run counter is rewritten in place),
// but a link at the name fails with ELOOP. `flags` are open(2)'s; O_CLOEXEC is added.
// Returns the descriptor, or -1 with errno set.
int OpenNoFollow(const std::string& path, int flags, mode_t mode = 0666);

// Makes `dir` and its missing parents (an existing folder is fine).
WriteResult MakeFolders(const std::string& dir);

// True for the names of this library's temporaries (".NAME.XXXXXX.qvtmp").
bool IsTemporaryName(std::string_view name);

// Removes the regular files in `dir` owned by the user whose names `match` and that were
// last changed more than `age` ago; returns how many went. For temporaries of other
// patterns (DOS's "XXXXXXXX.$$$", the ".new" files of earlier versions).
int RemoveStaleFiles(const std::string& dir, const std::function<bool(std::string_view)>& match,
                     std::chrono::seconds age = std::chrono::hours(1));

// This library's own stale temporaries in `dir` (see above); done by every Open, once
// per folder and process.
int RemoveStaleTemporaries(const std::string& dir);

// Where the tests break a write on purpose: a fault set for a step makes that step fail
// with the errno given (0 clears it), as a full disk or a read-only folder would.
namespace testing {
enum class Step { kCreate, kWrite, kSync, kRename };
void SetFault(Step step, int error);
void ClearFaults();
}  // namespace testing

}  // namespace qv::files
