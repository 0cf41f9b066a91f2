// qv-build: makes a playable issue of the magazine from a source folder (its issue.toml
// and the files it names). docs/making-an-issue.md is the maker's guide.
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "common/cp437.h"
#include "issue/issue_description.h"
#include "issue_builder.h"
#include "issue_check.h"
#include "manifest.h"
#include "output.h"
#include "starter.h"

namespace fs = std::filesystem;
using namespace qv::build;

namespace {

constexpr const char* kUsage =
    "usage: qv-build SRC -o OUT          build the issue of SRC (a folder with issue.toml) into OUT\n"
    "       qv-build SRC --run           build it into a temporary folder and play it there\n"
    "       qv-build SRC --web OUT [--site DIR]   write a web page of the issue into OUT\n"
    "       qv-build --new DIR           write a small complete issue to start from\n"
    "       qv-build SRC --cpp FILE      the built-in issue's tables (the programs' build)\n"
    "Every problem is told as file:line: message, and then nothing is written.\n"
    "docs/making-an-issue.md describes the manifest's keys.\n";

int Usage() {
  std::cerr << kUsage;
  return 2;
}

void Say(const std::string& s) { std::cout << "qv-build: " << s << '\n'; }

#ifndef QV_BUILD_PROGRAM_DIR
#define QV_BUILD_PROGRAM_DIR ""
#endif
#ifndef QV_BUILD_SITE_DIR
#define QV_BUILD_SITE_DIR ""
#endif

// Asks Linux for the running program's own path, so the result depends neither on argv[0] nor on
// the current folder; empty when the link cannot be read.
fs::path SelfDir() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : self.parent_path();
}

// Builds the manifest's issue; false after telling every problem.
bool Build(const fs::path& src, bool describe_only, BuiltIssue* built) {
  Problems problems;
  std::optional<Manifest> manifest = ReadManifest(src, problems);
  if (manifest) {
    BuildOptions options;
    options.describe_only = describe_only;
    options.progress = [](const std::string& s) { Say(s); };
    // Adds to the same list that ReadManifest used, so the test below covers both stages; a
    // manifest that failed is never built.
    BuildIssue(*manifest, options, built, problems);
    for (const std::string& note : built->notes) Say(note);
  }
  for (const Problem& p : problems.list) std::cerr << p.Text() << '\n';
  if (!problems.empty()) {
    std::cerr << "qv-build: " << problems.list.size() << (problems.list.size() == 1 ? " problem" : " problems")
              << "; nothing written\n";
    return false;
  }
  return true;
}

// Writes the built issue's files and its description into the (new, empty) folder and
// checks them there through the magazine's own loaders.
bool WriteIssueFolder(const BuiltIssue& built, const fs::path& dir, std::string* why) {
  for (const auto& [name, bytes] : built.files)
    if (!WriteOutput(dir / name, bytes, why)) return false;
  const std::string description = qv::WriteIssueDescription(built.issue);
  std::string parse_error;
  // Parsed back before it is written, so a description that does not parse ends the build here.
  if (!qv::IssueDescription::Parse(description, &parse_error)) {
    *why = "the description written does not read back: " + parse_error;
    return false;
  }
  if (!WriteOutput(dir / std::string(qv::kDescriptionFile), description, why)) return false;
  const qv::Issue& is = built.issue;
  // The checks open files in `dir`, so they come after all the writing; the first one that fails
  // ends them.
  for (const qv::SongEntry& song : is.songs)
    if (std::string w = CheckSongLoads(dir.string(), std::string(song.file), std::string(is.sample_file)); !w.empty()) {
      std::string from;
      *why = std::string(song.file) + " (\"" + qv::Cp437ToUtf8(song.title) + "\"): " + w;
      return false;
    }
  for (const qv::PicturePlace* p : {&is.intro, &is.hidden})
    if (std::string w = CheckPictureShows(dir.string(), std::string(p->file), p->offset); !w.empty()) {
      *why = std::string(p->file) + ": " + w;
      return false;
    }
  return true;
}

// Fills a folder beside `out` and moves it there only after the checks have passed. The
// description file is the marker by which a later build knows the folder as its own and may
// replace it.
int BuildInto(const fs::path& src, const fs::path& out) {
  BuiltIssue built;
  if (!Build(src, false, &built)) return 1;
  std::string why;
  const fs::path tmp = TemporaryFolderBeside(out, &why);
  std::error_code ec;
  // Evaluated left to right, so each step runs only when the one before it succeeded, and `why`
  // holds the reason of the one that stopped.
  if (tmp.empty() || !WriteIssueFolder(built, tmp, &why) ||
      !PutFolderInPlace(tmp, out, std::string(qv::kDescriptionFile), &why)) {
    if (!tmp.empty()) fs::remove_all(tmp, ec);
    std::cerr << "qv-build: " << why << "; nothing written at " << out.string() << '\n';
    return 1;
  }
  Say("wrote " + out.string() + ": " + std::to_string(built.files.size() + 1) + " files (" +
      std::string(qv::kDescriptionFile) + " describes the issue); qv-02 started there plays it");
  return 0;
}

// The magazine's program: beside this one, in the games folder of an installation, or
// in the build tree this was built in.
fs::path FindProgram() {
  const fs::path self = SelfDir();
  std::error_code ec;
  for (const fs::path& p : {self / "qv-02", self / ".." / "games" / "qv-02", fs::path(QV_BUILD_PROGRAM_DIR) / "qv-02",
                            fs::path("/usr/games/qv-02")})
    if (!p.empty() && fs::is_regular_file(p, ec) && access(p.c_str(), X_OK) == 0) return p;
  return {};
}

// Builds into a throwaway folder, plays there in a child process and returns the player's exit
// code. The folder goes afterwards, with whatever the program saved in it.
int Run(const fs::path& src) {
  const fs::path program = FindProgram();
  if (program.empty()) {
    std::cerr << "qv-build: no qv-02 program found beside qv-build or in its build tree\n";
    return 1;
  }
  std::string why;
  const fs::path dir = TemporaryFolder("qv-build-run", &why);
  if (dir.empty()) {
    std::cerr << "qv-build: " << why << '\n';
    return 1;
  }
  std::error_code ec;
  // A level below `dir`, because BuildInto makes its own temporary folder beside its target: that
  // too lands in `dir` and is cleared with it.
  const fs::path out = dir / "issue";
  if (BuildInto(src, out) != 0) {
    fs::remove_all(dir, ec);
    return 1;
  }
  Say("playing it: " + program.string() + " in " + out.string());
  // Sent out before the fork, so that the line comes ahead of the program's output and no
  // unwritten copy of it is left in the child.
  std::cout.flush();
  const pid_t pid = fork();
  if (pid == 0) {
    // The child alone changes folder. It leaves with _exit, not exit, so that it does not run the
    // clean-up it shares with the parent; 127 is the shell's code for a command that could not be
    // run.
    if (chdir(out.c_str()) != 0) _exit(127);
    execl(program.c_str(), "qv-02", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  // A wait status keeps the exit code in its second byte, so 1 << 8 reads below as a normal exit
  // with code 1 when fork or waitpid fails.
  if (pid < 0 || waitpid(pid, &status, 0) < 0) status = 1 << 8;
  fs::remove_all(dir, ec);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

std::string Json(std::string_view s) {
  std::string o = "\"";
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      o += '\\';
      o += ch;
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      o += buf;
    } else {
      o += ch;
    }
  }
  return o + "\"";
}

// What the magazine opens before its first picture, in the order it opens them, for the
// page's list of files (docs/web.md): the description, the font, the sound set-up, the song
// that starts, the start-up sample and the run counter, each whole, and of the file that holds
// the intro picture only the picture (from its place to the end of the file), unless the
// intro needs that file whole anyway. Each as its name in `names` (matched without regard to
// case) and its "first" mark: true, or [[FROM, TO]].
std::vector<std::pair<std::string, std::string>> FirstFiles(const qv::Issue& is,
                                                            const std::vector<std::string>& names) {
  std::vector<std::pair<std::string, std::string>> first;
  // Adds the real name of the file that matches `want`, once; a file that is not in the issue is
  // passed over. The lengths are compared first because strncasecmp alone would accept a longer
  // name that begins with `want`.
  auto add = [&](std::string_view want, const std::string& mark) {
    for (const std::string& n : names) {
      if (n.size() != want.size() || strncasecmp(n.c_str(), want.data(), want.size()) != 0) continue;
      for (const auto& f : first)
        if (f.first == n) return;
      first.emplace_back(n, mark);
      return;
    }
  };
  const qv::SongEntry& song = is.songs[static_cast<size_t>(is.start_song)];
  for (std::string_view whole :
       {std::string_view(qv::kDescriptionFile), std::string_view("QV-02.002"), std::string_view("SOUND.CFG"),
        std::string_view(song.file), std::string_view(is.sample_file), std::string_view("qv-02.cfg")})
    add(whole, "true");
  // Must come last: when the intro's file is already listed as whole, add() returns early and its
  // mark "true" stays. Otherwise the empty mark tells Web() to work out the range.
  add(is.intro.file, "");  // its mark below, once its size is known
  return first;
}

// The built page: --site, beside an installed program, or this build tree's.
fs::path FindSite(const std::string& given, std::string* why) {
  std::error_code ec;
  auto is_site = [&](const fs::path& p) {
    return fs::is_regular_file(p / "index.html", ec) && fs::is_directory(p, ec);
  };
  // A folder the user names is taken or refused; the search below does not step in for it.
  if (!given.empty()) {
    if (is_site(given)) return given;
    *why = given + ": no built page there (no index.html)";
    return {};
  }
  const fs::path self = SelfDir();
  for (const fs::path& p : {self / ".." / "share" / "games" / "quorvalen2" / "site", fs::path(QV_BUILD_SITE_DIR)})
    if (!p.empty() && is_site(p)) return p;
  *why = std::string("no built page to put the issue in: build it with \"bash scripts/run-web.sh --build-only\" ") +
         "(it makes " + (std::string(QV_BUILD_SITE_DIR).empty() ? "build/web/site" : QV_BUILD_SITE_DIR) +
         "), or give one with --site DIR";
  return {};
}

// Copies the built page, puts the issue in its issue folder and writes files.json, the page's list
// of files, then moves the whole into place.
int Web(const fs::path& src, const fs::path& out, const std::string& site_given) {
  std::string why;
  // Looked for before the build, so that a missing page is told at once.
  const fs::path site = FindSite(site_given, &why);
  if (site.empty()) {
    std::cerr << "qv-build: " << why << '\n';
    return 1;
  }
  BuiltIssue built;
  if (!Build(src, false, &built)) return 1;
  const fs::path tmp = TemporaryFolderBeside(out, &why);
  std::error_code ec;
  // Each failure from here on goes through this, which clears the temporary folder and gives the
  // exit code.
  auto fail = [&](const std::string& w) {
    if (!tmp.empty()) fs::remove_all(tmp, ec);
    std::cerr << "qv-build: " << w << "; nothing written at " << out.string() << '\n';
    return 1;
  };
  if (tmp.empty()) return fail(why);
  // The page's own files, without the issue it was built with.
  for (const auto& e : fs::directory_iterator(site, ec)) {
    if (e.path().filename() == "issue") continue;
    fs::copy(e.path(), tmp / e.path().filename(), fs::copy_options::recursive, ec);
    if (ec) return fail(e.path().string() + ": cannot copy: " + ec.message());
  }
  const fs::path issue = tmp / "issue";
  fs::create_directory(issue, ec);
  if (ec || !WriteIssueFolder(built, issue, &why)) return fail(ec ? issue.string() + ": " + ec.message() : why);
  // The files the first picture needs first (in the order the magazine opens them), then the
  // others by name.
  std::vector<std::string> names;
  // Read back from disk, so the description is in the list too; files.json is not, as it is
  // written later.
  for (const auto& e : fs::directory_iterator(issue, ec))
    if (e.is_regular_file()) names.push_back(e.path().filename().string());
  // A folder is listed in no set order; sorting makes the same issue give the same files.json.
  std::sort(names.begin(), names.end());
  std::vector<std::pair<std::string, std::string>> first = FirstFiles(built.issue, names);
  for (auto& [name, mark] : first) {
    if (!mark.empty()) continue;
    const auto size = static_cast<int64_t>(fs::file_size(issue / name, ec));
    const int64_t at = built.issue.intro.offset;
    // With the picture at 4096 in a file of 10000 bytes the mark is [[4096, 10000]]. At 0 the
    // range would be the whole file, and a place outside the file or an unknown size also falls
    // back to "true".
    mark = (ec || at <= 0 || at >= size) ? "true" : "[[" + std::to_string(at) + ", " + std::to_string(size) + "]]";
  }
  std::vector<std::string> order;
  order.reserve(names.size());
  for (const auto& f : first) order.push_back(f.first);
  for (const std::string& n : names)
    if (std::find(order.begin(), order.end(), n) == order.end()) order.push_back(n);
  std::string list;
  for (const std::string& n : order) {
    std::string mark;
    for (const auto& f : first)
      if (f.first == n) mark = ", \"first\": " + f.second;
    list += std::string(list.empty() ? "" : ",\n") + "    {\"name\": " + Json(n) +
            ", \"size\": " + std::to_string(fs::file_size(issue / n, ec)) + mark + "}";
  }
  const std::string json = "{\n  \"title\": " + Json(qv::Cp437ToUtf8(built.issue.window_title)) +
                           ",\n  \"files\": [\n" + list + "\n  ]\n}\n";
  if (!WriteOutput(issue / "files.json", json, &why)) return fail(why);
  // files.json is the last file written and serves as the marker: a target that holds files but
  // not this one is refused.
  if (!PutFolderInPlace(tmp, out, "issue/files.json", &why)) return fail(why);
  Say("wrote the page " + out.string() + " (from " + site.string() + ") with the issue in " + (out / "issue").string() +
      "; serve the folder from any web server");
  return 0;
}

// Writes the starter files into a temporary folder and renames it to `dir`, which must be absent
// or empty. Unlike a build it does not replace or merge an earlier result.
int New(const fs::path& dir) {
  std::error_code ec;
  if (fs::exists(dir, ec) && !(fs::is_directory(dir, ec) && fs::is_empty(dir, ec))) {
    std::cerr << "qv-build: " << dir.string() << " exists and is not empty; give a new folder\n";
    return 1;
  }
  std::string why;
  const fs::path tmp = TemporaryFolderBeside(dir, &why);
  if (tmp.empty()) {
    std::cerr << "qv-build: " << why << '\n';
    return 1;
  }
  for (const auto& [name, bytes] : StarterFiles()) {
    // Names may hold subfolders, which have to exist before the file is written.
    fs::create_directories((tmp / name).parent_path(), ec);
    if (bytes.empty() || !WriteOutput(tmp / name, bytes, &why)) {
      fs::remove_all(tmp, ec);
      std::cerr << "qv-build: " << (bytes.empty() ? name + ": cannot be made" : why) << '\n';
      return 1;
    }
  }
  // Removes only an empty folder, so if files have turned up in `dir` since the test above, they
  // stay and the rename fails.
  if (fs::exists(dir, ec)) fs::remove(dir, ec);
  if (std::rename(tmp.c_str(), dir.c_str()) != 0) {
    std::cerr << "qv-build: " << dir.string() << ": " << std::strerror(errno) << '\n';
    fs::remove_all(tmp, ec);
    return 1;
  }
  for (const auto& [name, bytes] : StarterFiles()) Say("wrote " + (dir / name).string());
  Say("a starter issue in " + dir.string() + ": edit its issue.toml and files, then \"qv-build " + dir.string() +
      " --run\"");
  return 0;
}

// Builds with describe_only set and writes the issue as C++ source to one file, without the folder
// steps and loader checks of BuildInto.
int Cpp(const fs::path& src, const fs::path& out) {
  BuiltIssue built;
  if (!Build(src, true, &built)) return 1;
  std::string why;
  fs::path manifest = fs::is_directory(src) ? src / "issue.toml" : src;
  if (!WriteOutput(out, BuiltInIssueCpp(built, manifest.filename().string()), &why)) {
    std::cerr << "qv-build: " << why << '\n';
    return 1;
  }
  Say("wrote " + out.string() + " (the built-in issue \"" + qv::Cp437ToUtf8(built.issue.name) + "\")");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string src, out, web, site, cpp, fresh;
  bool run = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the next argument as the option's value and moves i past it, whatever it looks like;
    // false when there is none.
    auto value = [&](std::string* to) {
      if (i + 1 >= argc) return false;
      *to = argv[++i];
      return true;
    };
    if (a == "-h" || a == "--help") {
      std::cout << kUsage;
      return 0;
    }
    if (a == "-o") {
      if (!value(&out)) return Usage();
    } else if (a == "--web") {
      if (!value(&web)) return Usage();
    } else if (a == "--site") {
      if (!value(&site)) return Usage();
    } else if (a == "--cpp") {
      if (!value(&cpp)) return Usage();
    } else if (a == "--new") {
      if (!value(&fresh)) return Usage();
    } else if (a == "--run") {
      run = true;
    } else if (!a.empty() && a[0] != '-' && src.empty()) {
      src = a;
    } else {
      return Usage();
    }
  }
  const int modes = !out.empty() + !web.empty() + !cpp.empty() + !fresh.empty() + run;
  // Exactly one mode, and either --new or a source but not both: "SRC --new DIR" makes the two
  // empty() tests equal and is refused, as is "-o OUT" without SRC. --site is accepted only with
  // --web.
  if (modes != 1 || (fresh.empty() == src.empty()) || (!site.empty() && web.empty())) return Usage();
  if (!fresh.empty()) return New(fresh);
  if (!out.empty()) return BuildInto(src, out);
  if (run) return Run(src);
  if (!web.empty()) return Web(src, web, site);
  return Cpp(src, cpp);
}
