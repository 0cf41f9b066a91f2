#include "apps/issue_folder.h"

#include <pwd.h>
#include <stdlib.h>
#include <strings.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <ios>
#include <iterator>
#include <system_error>

#include "files/safe_write.h"

#ifndef QV_INSTALLED_ISSUE_DIR
#define QV_INSTALLED_ISSUE_DIR "/usr/share/games/quorvalen2"
#endif

namespace qv {
namespace fs = std::filesystem;

namespace {

// The description (qv-02.iss) that a built issue other than issue 2 carries included.
constexpr const char* kIssueFiles[] = {"qv-02.cfg", "qv-02.001", "qv-02.002", "qv-02.003",
                                       "qv-02.004", "qv-02.005", "qv-02.006", "qv-02.iss"};
// The user's own state in a copy: the run counter and the sound card choice.
constexpr const char* kUserFiles[] = {"qv-02.cfg", "SOUND.CFG"};

bool SameName(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

bool IsUserFile(const std::string& name) {
  for (const char* u : kUserFiles)
    if (SameName(name, u)) return true;
  return false;
}

// The issue's files: "qv-02.*" and SOUND.CFG, without regard to case.
bool IsIssueFileName(const std::string& name) {
  return (name.size() > 6 && strncasecmp(name.c_str(), "qv-02.", 6) == 0) || SameName(name, "SOUND.CFG");
}

// The name of an existing entry of `dir` that matches `name` without case, or empty.
std::string FindWithoutCase(const std::string& dir, const std::string& name) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string n = it->path().filename().string();
    if (SameName(n, name.c_str())) return n;
  }
  return {};
}

// Reads a regular file whole; false for anything else (a folder in the way, say).
bool ReadWhole(const fs::path& p, std::string& out) {
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) return false;
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  try {
    out.assign(std::istreambuf_iterator<char>(in), {});
  } catch (const std::ios_base::failure&) {
    return false;
  }
  return !in.bad();
}

// Writes `bytes` beside `target` and renames it into place, so a copy is never half-written
// (and never written through a link planted at its name).
bool WriteReplacing(const fs::path& target, const std::string& bytes, std::string& error) {
  files::WriteResult written = files::WriteFile(target.string(), bytes);
  if (!written) error = "cannot write " + written.message();
  return written.ok();
}

std::string ExecutableDir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.parent_path().string();
}

std::string HomeDir(const std::string& home) {
  if (!home.empty()) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return {};
}

}  // namespace

IssueSearch IssueSearch::FromProcess(const std::string& xdg_data_home, const std::string& home) {
  IssueSearch s;
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  s.current = ec ? "." : cwd.string();
  s.executable_dir = ExecutableDir();
  s.installed_dir = QV_INSTALLED_ISSUE_DIR;
  s.xdg_data_home = xdg_data_home;
  s.home = HomeDir(home);
  return s;
}

bool HoldsIssue(const std::string& dir) {
  if (dir.empty()) return false;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string n = it->path().filename().string();
    for (const char* f : kIssueFiles)
      if (SameName(n, f)) return true;
  }
  return false;
}

std::string InstalledIssue(const IssueSearch& search) {
  // Only an installed issue: programs that sit beside their issue (a build tree, a folder
  // copied whole) started elsewhere work on the current folder, as they always did.
  std::vector<std::string> candidates;
  if (!search.executable_dir.empty())
    candidates.push_back((fs::path(search.executable_dir) / ".." / "share" / "games" / "quorvalen2").string());
  candidates.push_back(search.installed_dir);
  for (const std::string& c : candidates) {
    if (!HoldsIssue(c)) continue;
    std::error_code ec;
    fs::path canonical = fs::canonical(c, ec);
    return ec ? c : canonical.string();
  }
  return {};
}

std::string UserIssueDir(const IssueSearch& search) {
  // Relative values of XDG_DATA_HOME are to be ignored.
  if (!search.xdg_data_home.empty() && search.xdg_data_home[0] == '/')
    return (fs::path(search.xdg_data_home) / "quorvalen2").string();
  if (!search.home.empty()) return (fs::path(search.home) / ".local" / "share" / "quorvalen2").string();
  return {};
}

bool RefreshIssueCopy(const std::string& from, const std::string& to, std::string& error) {
  std::error_code ec;
  fs::create_directories(to, ec);
  if (ec || !fs::is_directory(to, ec)) {
    error = "cannot make the folder " + to;
    return false;
  }
  bool ok = true;
  // What earlier versions left beside a file of the copy when a write was cut short.
  files::RemoveStaleFiles(to, [](std::string_view n) {
    return n.size() > 5 && n[0] == '.' && n.substr(n.size() - 4) == ".new" &&
           IsIssueFileName(std::string(n.substr(1, n.size() - 5)));
  });
  for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    std::error_code kind;
    if (!IsIssueFileName(name) || !it->is_regular_file(kind)) continue;
    std::string existing = FindWithoutCase(to, name);
    if (IsUserFile(name) && !existing.empty()) continue;  // the user's own, kept as it is
    std::string source;
    if (!ReadWhole(it->path(), source)) {
      error = "cannot read " + it->path().string();
      ok = false;
      continue;
    }
    fs::path target = fs::path(to) / (existing.empty() ? name : existing);
    std::string current;
    if (!existing.empty() && ReadWhole(target, current) && current == source) continue;
    std::string why;
    if (!WriteReplacing(target, source, why)) {
      error = why;
      ok = false;
    }
  }
  if (ec) {
    error = "cannot read the folder " + from;
    return false;
  }
  return ok;
}

IssueChoice ChooseIssueFolder(const IssueSearch& search) {
  if (HoldsIssue(search.current)) return {search.current, {}};
  std::string installed = InstalledIssue(search);
  if (installed.empty()) return {search.current, {}};
  std::string user = UserIssueDir(search);
  if (user.empty()) return {search.current, "no home folder for the issue's copy"};
  std::error_code ec;
  if (fs::equivalent(installed, user, ec)) return {user, {}};
  std::string error;
  if (RefreshIssueCopy(installed, user, error)) return {user, {}};
  // A copy that could only partly be refreshed still plays.
  if (HoldsIssue(user)) return {user, error};
  return {search.current, error};
}

}  // namespace qv
