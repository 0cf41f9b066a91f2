/*
 * Serves DOS file, clock and run-time error calls from the host's file system and the emulated
 * machine. Names are resolved to host paths below dir_, and host failures come back as DOS error
 * codes, with kOk for success. Dos opens or creates a file and hands the caller a DosFile, which
 * reads, writes and charges growth to the simulated free space; TextFile adds buffered text
 * reading on top of one. The clock is a base time plus the machine time elapsed since that base
 * was set, so setting the time or date replaces both together.
 */
#include "platform/dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "files/safe_write.h"
#include "platform/console.h"
#include "platform/host_interface.h"
#include "platform/machine.h"

namespace qv {
namespace {

// Days since 1980-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int y, int m, int d) {
  // Years are counted from March, so a leap day is the last day of its year. For 2000-02-29, y
  // becomes 1999, yoe 399, doy 365 and doe 146096, the last day of its 400-year era; the result is
  // 7364.
  y -= m <= 2;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468 - 3652;  // 3652 days from 1970 to 1980
}

// The inverse of DaysFromCivil: day 7364 gives 2000-02-29 again.
void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468 + 3652;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  // The last term matters on the final day of an era only: doe 146096 gives 145999 / 365 = 399,
  // where 146000 would give year 400.
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  d = int(doy - (153 * mp + 2) / 5 + 1);
  m = int(mp < 10 ? mp + 3 : mp - 9);
  y = int(yoe + era * 400 + (m <= 2));
}

// A failed query counts as writable, which leaves the error to be reported by the file call that
// follows.
bool ReadOnlyFileSystem(const std::string& path) {
  struct statvfs v {};
  return statvfs(path.c_str(), &v) == 0 && (v.f_flag & ST_RDONLY);
}

uint16_t FromErrno(int e, uint16_t fallback) {
  switch (e) {
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
      return kPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
      return kAccessDenied;
    case EROFS:
      return kDiskWriteProtected;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kWriteFailure;
    default:
      return fallback;
  }
}

}  // namespace

Dos::Dos(Machine& m) : m_(m) {
  // The DOS clock starts from the real-time clock, as at boot.
  auto bcd = [&](int r) {
    // The clock's registers hold packed decimal: 0x59 becomes 5 * 10 + 9 = 59.
    uint8_t v = m_.RtcRegister(uint8_t(r));
    return (v >> 4) * 10 + (v & 15);
  };
  int year = bcd(0x32) * 100 + bcd(9);
  clock_base_seconds_ = DaysFromCivil(year, bcd(8), bcd(7)) * 86400 + bcd(4) * 3600 + bcd(2) * 60 + bcd(0);
  clock_base_ns_ = m_.now_ns();
  disk_free_ = m_.config().disk_free_bytes;
}

Dos::~Dos() = default;

// Returns an empty string for a refused name: an empty one, one that starts at the root, or one
// with two dots in a row anywhere. An exact match wins; otherwise the last component is looked up
// without regard to case, while directories in the name must match as written. With no match the
// exact path is returned, so that Create can make the file there.
std::string Dos::Resolve(std::string_view name) const {
  std::string n(name);
  for (char& c : n)
    if (c == '\\') c = '/';
  if (n.empty() || n[0] == '/' || n.find("..") != std::string::npos) return {};
  std::string dir = dir_;
  std::string base = n;
  if (auto slash = n.rfind('/'); slash != std::string::npos) {
    dir = dir_ + "/" + n.substr(0, slash);
    base = n.substr(slash + 1);
  }
  std::string exact = dir + "/" + base;
  struct stat st {};
  if (stat(exact.c_str(), &st) == 0) return exact;
  if (DIR* d = opendir(dir.c_str())) {
    std::string found;
    while (dirent* e = readdir(d)) {
      if (strcasecmp(e->d_name, base.c_str()) == 0) {
        found = dir + "/" + e->d_name;
        break;
      }
    }
    closedir(d);
    if (!found.empty()) return found;
  }
  return exact;
}

// On failure, out is null, whatever it held before. The host's hook runs before the name is
// resolved, so files it puts in place are found.
uint16_t Dos::Open(std::string_view name, OpenMode mode, std::unique_ptr<DosFile>& out) {
  out.reset();
  m_.host().before_open(m_, name);
  std::string path = Resolve(name);
  if (path.empty()) return kPathNotFound;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    std::string dir = path.substr(0, path.rfind('/'));
    struct stat ds {};
    // DOS tells a missing file from a missing directory, but the host gives ENOENT for both, so
    // the parent is checked.
    return (stat(dir.c_str(), &ds) == 0 && S_ISDIR(ds.st_mode)) ? kFileNotFound : kPathNotFound;
  }
  if (S_ISDIR(st.st_mode)) return kAccessDenied;
  bool write = mode != OpenMode::kRead;
  // The read-only attribute is the file's missing write permission, checked here
  // because the host would let a privileged user write anyway.
  if (write && (st.st_mode & 0222) == 0) return kAccessDenied;
  // A write-protected disk opens its files for writing as any other: DOS finds the
  // protection only when a write reaches the disk, so the file is read here and its
  // first write fails with 150.
  bool protected_disk = write && ReadOnlyFileSystem(path);
  // A file opened for writing is rewritten in place (the run counter), never through a
  // link: a link at the name is a file this PC may not write (access denied).
  std::FILE* f = nullptr;
  if (write && !protected_disk) {
    int fd = files::OpenNoFollow(path, O_RDWR);
    f = fd >= 0 ? fdopen(fd, "r+b") : nullptr;
    if (fd >= 0 && !f) close(fd);
  } else {
    f = std::fopen(path.c_str(), "rb");
  }
  // The host may refuse the write only at the open itself; that disk is then treated like one
  // found read-only above.
  if (!f && write && errno == EROFS) {
    protected_disk = true;
    f = std::fopen(path.c_str(), "rb");
  }
  if (!f) return FromErrno(errno, kAccessDenied);
  out.reset(new DosFile(f, write, this, name));
  out->write_protected_ = protected_disk;
  return kOk;
}

uint16_t Dos::Create(std::string_view name, std::unique_ptr<DosFile>& out) {
  out.reset();
  std::string path = Resolve(name);
  if (path.empty()) return kPathNotFound;
  std::string dir = path.substr(0, path.rfind('/'));
  struct stat st {};
  // Resolve has already found a file whose name differs only in case, so that file is emptied and
  // keeps its spelling.
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode) || (st.st_mode & 0222) == 0) return kAccessDenied;
  } else if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return kPathNotFound;
  }
  // Unlike Open, this reports a protected disk at once, because creating a file already changes
  // the directory.
  if (ReadOnlyFileSystem(dir)) return kDiskWriteProtected;
  // Made or emptied in place, as DOS does, but never through a link at the name.
  int fd = files::OpenNoFollow(path, O_WRONLY | O_CREAT | O_TRUNC);
  std::FILE* f = fd >= 0 ? fdopen(fd, "wb") : nullptr;
  if (fd >= 0 && !f) close(fd);
  if (!f) return FromErrno(errno, kAccessDenied);
  out.reset(new DosFile(f, true, this, name));
  return kOk;
}

uint16_t Dos::CreateUnique(std::string_view extension, std::string& name, std::unique_ptr<DosFile>& out) {
  out.reset();
  name.clear();
  struct stat st {};
  if (stat(dir_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kPathNotFound;
  if (ReadOnlyFileSystem(dir_)) return kDiskWriteProtected;
  // Names of this form left by a program that never got to rename or delete them (set-up
  // killed while saving SOUND.CFG): gone once they are an hour old.
  files::RemoveStaleFiles(dir_, [&](std::string_view n) {
    // Eight digits, a dot and the extension: 12 characters for a three-letter extension.
    if (n.size() != 9 + extension.size() || n[8] != '.' ||
        strncasecmp(n.data() + 9, extension.data(), extension.size()) != 0)
      return false;
    return n.substr(0, 8).find_first_not_of("0123456789ABCDEF") == std::string_view::npos;
  });
  // Zero marks a seed not drawn yet; later calls continue the same sequence.
  if (unique_seed_ == 0) {
    std::random_device rd;
    unique_seed_ = (uint64_t{rd()} << 32) ^ rd() ^ static_cast<uint64_t>(getpid());
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    // A 64-bit mix of the seed's next step: eight hex digits of it are the name.
    uint64_t z = (unique_seed_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    char base[9];
    std::snprintf(base, sizeof base, "%08X", static_cast<unsigned>(z & 0xFFFFFFFFu));
    std::string candidate = std::string(base) + "." + std::string(extension);
    std::string path = Resolve(candidate);
    if (path.empty()) return kPathNotFound;
    // lstat also sees a link that points nowhere, which stat would report as a free name.
    if (lstat(path.c_str(), &st) == 0) continue;  // taken (in any case of its letters)
    // O_EXCL settles the race with other programs: a file that appears after the check gives
    // EEXIST, and the next name is tried.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return FromErrno(errno, kAccessDenied);
    }
    std::FILE* f = fdopen(fd, "wb");
    if (!f) {
      close(fd);
      // The file made a moment ago is removed, so that a failure leaves nothing behind.
      std::remove(path.c_str());
      return kGeneralFailure;
    }
    name = std::move(candidate);
    out.reset(new DosFile(f, true, this, name));
    return kOk;
  }
  return kAccessDenied;  // no free name found
}

uint16_t Dos::Rename(std::string_view source, std::string_view target) {
  std::string from = Resolve(source), to = Resolve(target);
  if (from.empty() || to.empty()) return kPathNotFound;
  struct stat st {};
  if (stat(from.c_str(), &st) != 0) return kFileNotFound;
  // An existing target is replaced by the host's rename, unless it is a directory or read-only.
  if (stat(to.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || (st.st_mode & 0222) == 0)) return kAccessDenied;
  if (std::rename(from.c_str(), to.c_str()) != 0) return FromErrno(errno, kAccessDenied);
  return kOk;
}

uint16_t Dos::Delete(std::string_view name) {
  std::string path = Resolve(name);
  if (path.empty()) return kPathNotFound;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return kFileNotFound;
  // The host decides a removal by the directory's permissions, so the file's own read-only state
  // has to be tested here.
  if ((st.st_mode & 0222) == 0) return kAccessDenied;
  if (std::remove(path.c_str()) != 0) return FromErrno(errno, kAccessDenied);
  return kOk;
}

DosDateTime Dos::GetDateTime() {
  int64_t elapsed_ns = m_.now_ns() - clock_base_ns_;
  // A hundredth is 10,000,000 ns. With a base of 50 and 1.23 s elapsed the sum is 173: one second
  // carries over and 73 hundredths remain.
  int64_t hundredths = hundredths_base_ + elapsed_ns / 10'000'000;
  int64_t secs = clock_base_seconds_ + hundredths / 100;
  DosDateTime t;
  t.hundredths = int(hundredths % 100);
  CivilFromDays(secs / 86400, t.year, t.month, t.day);
  int64_t s = secs % 86400;
  t.hour = int(s / 3600);
  t.minute = int(s / 60 % 60);
  t.second = int(s % 60);
  return t;
}

bool Dos::SetTime(int hour, int minute, int second, int hundredths) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || hundredths < 0 ||
      hundredths > 99)
    return false;
  // The date is read before the base changes, since GetDateTime computes it from that base.
  DosDateTime now = GetDateTime();
  clock_base_seconds_ = DaysFromCivil(now.year, now.month, now.day) * 86400 + hour * 3600 + minute * 60 + second;
  hundredths_base_ = hundredths;
  // Elapsed time restarts from zero here; otherwise the time since the old base would be added to
  // the new one.
  clock_base_ns_ = m_.now_ns();
  return true;
}

bool Dos::SetDate(int year, int month, int day) {
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month is tested before it indexes the table. February passes with 29 days here and is
  // checked against the year below.
  if (year < 1980 || year > 2099 || month < 1 || month > 12 || day < 1 || day > kDays[month - 1]) return false;
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month == 2 && day == 29 && !leap) return false;
  DosDateTime now = GetDateTime();
  clock_base_seconds_ = DaysFromCivil(year, month, day) * 86400 + now.hour * 3600 + now.minute * 60 + now.second;
  hundredths_base_ = now.hundredths;
  clock_base_ns_ = m_.now_ns();
  return true;
}

// Ends the program with the DOS error code as its status. The message goes to the screen only in
// text mode 3 with a console attached; otherwise it is kept in unshown_.
void Dos::RuntimeError(uint16_t code, std::string_view place) {
  char msg[128];
  std::snprintf(msg, sizeof msg, "Runtime error %03u at %.*s.", unsigned(code), int(place.size()), place.data());
  if (console_ && m_.video_mode == 3) {
    console_->WriteLn(msg);
  } else {
    unshown_.emplace_back(msg);
  }
  m_.Exit(code);
}

// An error while closing is lost here; a writer that needs to know calls Close first.
DosFile::~DosFile() {
  if (f_) std::fclose(f_);
}

// Reaching the end of the file is no error: the result is kOk with got below n, which is how
// ReadBlock recognises its last block.
uint16_t DosFile::Read(void* buf, size_t n, size_t& got) {
  got = 0;
  if (!f_) return kFileNotOpen;
  if (dos_) dos_->m_.host().before_read(dos_->m_, name_, Position(), n);
  got = std::fread(buf, 1, n, f_);
  if (got < n && std::ferror(f_)) {
    std::clearerr(f_);
    return kGeneralFailure;
  }
  return kOk;
}

uint16_t DosFile::Write(const void* buf, size_t n, size_t& put) {
  put = 0;
  if (!f_) return kFileNotOpen;
  if (!writable_) return kAccessDenied;
  if (write_protected_) return kDiskWriteProtected;
  size_t want = n;
  uint64_t* free_bytes = dos_ && dos_->disk_free_ ? &*dos_->disk_free_ : nullptr;
  size_t in_place = 0;  // bytes that overwrite what the file already has: no new space
  if (free_bytes) {
    // Size asks the host, which does not know of bytes still in the stream's buffer, so they are
    // flushed first.
    std::fflush(f_);
    int64_t pos = Position(), size = Size();
    if (pos >= 0 && size > pos) in_place = static_cast<size_t>(std::min<int64_t>(size - pos, static_cast<int64_t>(n)));
    // Only growth needs free space. At position 90 of a 100-byte file, writing 30 bytes with 5
    // free gives in_place 10 and want 15; those 15 are written, 5 are charged, and the call
    // returns kWriteFailure.
    want = in_place + static_cast<size_t>(std::min<uint64_t>(n - in_place, *free_bytes));
  }
  put = std::fwrite(buf, 1, want, f_);
  if (free_bytes) *free_bytes -= put > in_place ? put - in_place : 0;
  if (put < n) return kWriteFailure;
  return kOk;
}

uint16_t DosFile::Seek(int64_t offset, SeekFrom from) {
  if (!f_) return kFileNotOpen;
  int whence = from == SeekFrom::kStart ? SEEK_SET : from == SeekFrom::kCurrent ? SEEK_CUR : SEEK_END;
  if (std::fseek(f_, static_cast<long>(offset), whence) != 0) return kSeekError;
  return kOk;
}

int64_t DosFile::Position() const { return f_ ? std::ftell(f_) : -1; }

int64_t DosFile::Size() const {
  if (!f_) return -1;
  struct stat st {};
  return fstat(fileno(f_), &st) == 0 ? st.st_size : -1;
}

uint16_t DosFile::Close() {
  if (!f_) return kFileNotOpen;
  int r = std::fclose(f_);
  // The stream is gone even when fclose fails, so the pointer is cleared in both cases and the
  // destructor does not close it again.
  f_ = nullptr;
  return r == 0 ? kOk : kWriteFailure;
}

uint16_t TextFile::Open(Dos& dos, std::string_view name) {
  buf_.clear();
  pos_ = 0;
  at_end_ = false;
  error_ = dos.Open(name, OpenMode::kRead, file_);
  return error_;
}

// A read that delivers nothing ends the text, whether by end of file or by failure; error_ tells
// the two apart.
void TextFile::Fill() {
  if (at_end_ || !file_) {
    at_end_ = true;
    return;
  }
  buf_.resize(4096);
  size_t got = 0;
  error_ = file_->Read(buf_.data(), buf_.size(), got);
  buf_.resize(got);
  pos_ = 0;
  if (got == 0) at_end_ = true;
}

int TextFile::Peek() {
  if (pos_ >= buf_.size()) Fill();
  if (pos_ >= buf_.size()) return -1;
  return buf_[pos_];
}

// Ctrl-Z (0x1A) ends a DOS text file even when more bytes follow.
bool TextFile::Eof() {
  int c = Peek();
  return c < 0 || c == 0x1A;
}

bool TextFile::Eoln() {
  int c = Peek();
  return c < 0 || c == 0x0D || c == 0x1A;
}

uint8_t TextFile::ReadChar() {
  int c = Peek();
  // The position stays put at the end, so repeated calls keep returning 0x1A.
  if (c < 0 || c == 0x1A) return 0x1A;
  ++pos_;
  return static_cast<uint8_t>(c);
}

// Characters beyond max_chars are consumed but dropped: with a limit of 3, "ABCDE" gives "ABC" and
// the next call starts on the next line. At the end of the text the result is empty, as for a
// blank line, so callers tell them apart with Eof.
std::string TextFile::ReadLine(size_t max_chars) {
  std::string line;
  while (!Eoln()) {
    uint8_t c = ReadChar();
    if (line.size() < max_chars) line.push_back(static_cast<char>(c));
  }
  SkipLineEnd();
  return line;
}

void TextFile::SkipLineEnd() {
  if (Peek() == 0x0D) ++pos_;
  // Peek refills the buffer if the carriage return was its last byte, so a pair split between two
  // blocks is still skipped whole.
  if (Peek() == 0x0A) ++pos_;
}

uint16_t TextFile::Close() {
  if (!file_) return kFileNotOpen;
  uint16_t r = file_->Close();
  file_.reset();
  return r;
}

}  // namespace qv
