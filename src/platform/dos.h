// DOS services: files in the current directory, the run-time's error stop, the DOS
// clock, standard output.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

class Machine;
class Console;

// DOS and run-time error codes.
enum DosError : uint16_t {
  kOk = 0,
  kFileNotFound = 2,
  kPathNotFound = 3,
  kAccessDenied = 5,
  kInvalidHandle = 6,
  kReadPastEnd = 100,
  kWriteFailure = 101,
  kFileNotOpen = 103,
  kDiskWriteProtected = 150,
  kDriveNotReady = 152,
  kSeekError = 156,
  kGeneralFailure = 162,
};

enum class OpenMode { kRead, kWrite, kReadWrite };
enum class SeekFrom { kStart, kCurrent, kEnd };

class DosFile;

// A date and time as DOS keeps them.
struct DosDateTime {
  int year = 1980, month = 1, day = 1, hour = 0, minute = 0, second = 0, hundredths = 0;
};

class Dos {
 public:
  explicit Dos(Machine& m);
  ~Dos();

  // The directory that plays the DOS current directory (the process's own by default).
  void set_directory(std::string dir) { dir_ = std::move(dir); }
  const std::string& directory() const { return dir_; }

  // Opens an existing file, the name matched without regard to case. A file without
  // write permission is read-only: opening it for writing answers 5, whoever runs us.
  // On a write-protected disk (a read-only mount) the open succeeds and the first
  // write answers 150.
  uint16_t Open(std::string_view name, OpenMode mode, std::unique_ptr<DosFile>& out);
  // Creates or truncates a file for writing.
  uint16_t Create(std::string_view name, std::unique_ptr<DosFile>& out);
  // Creates a new file for writing under a name that no file or folder in the current
  // directory has (as DOS's create-unique-file service does): eight hex digits and the
  // extension given, made exclusively, so an existing file is never opened, truncated or
  // trusted. The name made is returned in `name`.
  uint16_t CreateUnique(std::string_view extension, std::string& name, std::unique_ptr<DosFile>& out);
  // Replaces the file `target` by `source` (both in the current directory); the
  // target's read-only attribute refuses it with 5.
  uint16_t Rename(std::string_view source, std::string_view target);
  uint16_t Delete(std::string_view name);
  // The host path that a DOS name resolves to (existing file matched without case,
  // else the name as given); empty for names that leave the current directory.
  std::string Resolve(std::string_view name) const;

  // The DOS clock: emulated, set only through these services; it runs on machine time.
  DosDateTime GetDateTime();
  bool SetTime(int hour, int minute, int second, int hundredths);
  bool SetDate(int year, int month, int day);

  // The run-time's error stop: "Runtime error NNN at PLACE." on the console, then
  // the program ends with the code as its status.
  [[noreturn]] void RuntimeError(uint16_t code, std::string_view place);

  void set_console(Console* c) { console_ = c; }
  // Messages that could not be shown because the display was not in text mode.
  const std::vector<std::string>& unshown() const { return unshown_; }

 private:
  Machine& m_;
  Console* console_ = nullptr;
  std::string dir_ = ".";
  // DOS clock as an offset from machine time.
  int64_t clock_base_seconds_ = 0;  // seconds since 1980-01-01 at clock_base_ns_
  int64_t clock_base_ns_ = 0;
  int hundredths_base_ = 0;
  std::vector<std::string> unshown_;
  friend class DosFile;
  std::optional<uint64_t> disk_free_;  // bytes the disk still takes, when limited
  uint64_t unique_seed_ = 0;           // for CreateUnique's names
};

class DosFile {
 public:
  ~DosFile();
  DosFile(const DosFile&) = delete;
  DosFile& operator=(const DosFile&) = delete;
  // Reads up to n bytes; `got` is what arrived (a short count at the end of the file).
  uint16_t Read(void* buf, size_t n, size_t& got);
  // Writes n bytes at the position. Only bytes past the end of the file take free
  // space; rewriting bytes the file has needs none.
  uint16_t Write(const void* buf, size_t n, size_t& put);
  uint16_t Seek(int64_t offset, SeekFrom from);
  int64_t Position() const;
  int64_t Size() const;
  uint16_t Close();
  bool is_open() const { return f_ != nullptr; }

 private:
  friend class Dos;
  DosFile(std::FILE* f, bool writable, Dos* dos, std::string_view name)
      : f_(f), writable_(writable), dos_(dos), name_(name) {}
  std::FILE* f_;
  bool writable_;
  bool write_protected_ = false;  // opened for writing on a write-protected disk
  Dos* dos_;
  std::string name_;  // as the program named it, for the host's before_read
};

// A text file opened read-only, read character by character with one character of
// look-ahead, as the run-time's text files are. A byte 1Ah ends the text.
class TextFile {
 public:
  uint16_t Open(Dos& dos, std::string_view name);
  bool Eof();          // at the end of the file or at a 1Ah
  bool Eoln();         // at a CR, at a 1Ah or at the end
  int Peek();          // next byte, or -1 at the end
  uint8_t ReadChar();  // next byte (1Ah at the end)
  // Reads to the end of the line (CR LF not included; longer lines are cut to
  // max_chars), then skips the line end.
  std::string ReadLine(size_t max_chars);
  void SkipLineEnd();  // a CR and the LF after it
  uint16_t Close();
  uint16_t error() const { return error_; }

 private:
  void Fill();
  std::unique_ptr<DosFile> file_;
  std::vector<uint8_t> buf_;
  size_t pos_ = 0;
  bool at_end_ = false;
  uint16_t error_ = 0;
};

}  // namespace qv
