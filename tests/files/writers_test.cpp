// Every file the programs and the tools write, against what breaks writes:
//   - links planted at every name a writer writes, and at the names earlier writers used
//     for their temporaries: the victim outside the folder is never touched;
//   - a read-only folder and a full file system: the old file intact, the reason given,
//     nothing left behind;
//   - kills at random moments during an export and during screenshots: every file present
//     is whole, byte for byte the one an uninterrupted run writes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "apps/issue_folder.h"
#include "file_systems.h"
#include "files/safe_write.h"
#include "host/png_writer.h"
#include "host/settings.h"
#include "host/window/window_screenshot.h"
#include "tools/export_support.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using test::FilesUnder;
using test::ReadFile;

struct Outcome {
  int status = 0;
  std::string said;  // standard output and error, or the reason an in-process writer gave
};

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

Outcome Shell(const std::string& command) {
  Outcome r;
  r.status = test::RunCommand(command, &r.said);
  return r;
}

// qv-02 (or set-up) on the headless host in the issue folder `issue`, with a key script.
Outcome Program(const std::string& issue, const std::string& keys, const std::string& env = "",
                const char* program = QV02_BINARY) {
  return Shell("cd " + Quoted(issue) + " && QV_HOST=headless QV_AUDIO=none QV_KEYS=" + Quoted(keys) + " " + env + " " +
               Quoted(program));
}

// The export of the sample issue, made once: what the exporter writes uninterrupted, and
// where the tools' inputs come from (a MOD, a PNG).
const std::string& Reference() {
  static const std::string dir = [] {
    std::string d = test::MakeTempDir("qv-reference-export");
    std::string out;
    if (test::RunCommand(Quoted(QV_EXPORT) + " " + Quoted(QV_ISSUE_DIR) + " -o " + Quoted(d), &out) != 0)
      ADD_FAILURE() << out;
    return d;
  }();
  return dir;
}

// One writer: the files it writes (relative to the folder it is given), what it needs in
// that folder first, and how it runs. `status_on_failure`: the exit status a failed write
// gives (the programs go on without a capture: status 0).
struct Writer {
  const char* name;
  std::vector<std::string> outputs;
  std::function<Outcome(const std::string& dir)> run;
  std::function<void(const std::string& dir)> prepare = [](const std::string&) {};
  bool writes_over_an_old_file = true;  // false: writes only when the file is missing
  int status_on_failure = 1;
};

void PrintTo(const Writer& w, std::ostream* os) { *os << w.name; }

std::vector<Writer> Writers() {
  const std::string src = QV_SOURCE_DIR;
  auto issue_copy = [] { return test::CopyOfFolder(QV_ISSUE_DIR, "qv-writer-issue"); };
  return {
      {"SettingsFileOnTheFirstRun",
       {"quorvalen2/settings.ini"},
       [=](const std::string& dir) {
         const std::string issue = issue_copy();
         Outcome r = Program(issue, "Enter Esc", "XDG_CONFIG_HOME=" + Quoted(dir));
         fs::remove_all(issue);
         return r;
       },
       [](const std::string& dir) { fs::create_directories(dir + "/quorvalen2"); },
       false,
       0},
      {"WindowState",
       {"settings.ini"},
       [](const std::string& dir) {
         Settings s;
         s.file_path = dir + "/settings.ini";
         ::testing::internal::CaptureStderr();
         bool ok = s.SaveWindowState(880, 660, false);
         return Outcome{ok ? 0 : 1, ::testing::internal::GetCapturedStderr()};
       }},
      {"UserCopyOfTheIssue",
       {"qv-02.001", "QV-02.002", "qv-02.003"},
       [](const std::string& dir) {
         std::string error;
         bool ok = RefreshIssueCopy(QV_ISSUE_DIR, dir, error);
         return Outcome{ok ? 0 : 1, error};
       }},
      {"KeyScriptCaptures",
       {"menu.png", "menu.txt", "menu.bin"},
       [=](const std::string& dir) {
         const std::string issue = issue_copy();
         Outcome r = Program(issue, "Enter text:menu shot:menu vram:menu Esc", "QV_CAPTURE_DIR=" + Quoted(dir));
         fs::remove_all(issue);
         return r;
       },
       [](const std::string&) {},
       true,
       0},
      {"WavCapture",
       {"all.wav"},
       [=](const std::string& dir) {
         const std::string issue = issue_copy();
         test::WriteUltrasoundConfig(issue);  // music, so that there is audio to write
         Outcome r = Program(issue, "Enter wait:500 Esc", "QV_AUDIO=" + Quoted("wav:" + dir + "/all.wav"));
         fs::remove_all(issue);
         return r;
       },
       [](const std::string&) {},
       true,
       0},
      {"PrintScreen",
       {"qv-screenshot-001.png"},
       [](const std::string& dir) {
         std::string why;
         std::string path = SaveScreenshot(RgbFrame{4, 2, std::vector<uint8_t>(24, 90)}, dir, why);
         return Outcome{path.empty() ? 1 : 0, why};
       }},
      {"Mksong",
       {"song"},
       [=](const std::string& dir) {
         return Shell(Quoted(MKSONG) + " " + Quoted(src + "/issue/music/coven.txt") + " -o " + Quoted(dir + "/song"));
       }},
      {"MksongJingle",
       {"startup.wav"},
       [](const std::string& dir) { return Shell(Quoted(MKSONG) + " --jingle " + Quoted(dir + "/startup.wav")); }},
      {"Mod2dsmf",
       {"qv-02.005"},
       [](const std::string& dir) {
         return Shell(Quoted(MOD2DSMF) + " " + Quoted(Reference() + "/music/song3.mod") + " --slot 3 -o " +
                      Quoted(dir + "/qv-02.005"));
       }},
      {"Mkarticles",
       {"qv-02.001"},
       [=](const std::string& dir) {
         return Shell(Quoted(MKARTICLES) + " -o " + Quoted(dir + "/qv-02.001") + " " + Quoted(src + "/issue/articles"));
       }},
      {"Mkpicture",
       {"pic.gif", "pic.png"},
       [](const std::string& dir) {
         return Shell(Quoted(MKPICTURE) + " --png " + Quoted(Reference() + "/pictures/intro.png") + " --gif " +
                      Quoted(dir + "/pic.gif") + " --preview " + Quoted(dir + "/pic.png"));
       }},
      {"Mkbackdrop",
       {"main.bin", "backdrops.cpp"},
       [=](const std::string& dir) {
         return Shell(Quoted(MKBACKDROP) + " --main " + Quoted(src + "/issue/backdrops/main.ans.txt") + " --area " +
                      Quoted(src + "/issue/backdrops/area.ans.txt") + " --raw-main " + Quoted(dir + "/main.bin") +
                      " --cpp " + Quoted(dir + "/backdrops.cpp"));
       }},
      {"Mkfont",
       {"font16.bin"},
       [](const std::string& dir) {
         return Shell(Quoted(MKFONT) + " --height 16 --raw " + Quoted(dir + "/font16.bin") +
                      " /usr/share/consolefonts/default8x16.psf.gz");
       }},
      {"Mkicon",
       {"icon.png"},
       [](const std::string& dir) { return Shell(Quoted(MKICON) + " " + Quoted(dir + "/icon.png")); }},
      {"Exporter",
       {"nfo.ans", "nfo.txt", "nfo.png", "index.html", "backdrops/main.png", "pictures/intro.png", "music/song1.wav",
        "music/song1.mod", "music/startup.wav"},
       [](const std::string& dir) {
         return Shell(Quoted(QV_EXPORT) + " " + Quoted(QV_ISSUE_DIR) + " -o " + Quoted(dir));
       },
       [](const std::string& dir) {
         for (const char* sub : {"backdrops", "pictures", "music"}) fs::create_directories(dir + "/" + sub);
       }},
  };
}

// The writers of the emulated DOS's files, for the planted links only: a full or
// read-only disk is theirs to report as DOS did.
std::vector<Writer> DosWriters() {
  return {
      {"RunCounter",
       {"qv-02.cfg"},
       [](const std::string& dir) { return Program(dir, "Enter Esc"); },
       [](const std::string& dir) {
         fs::copy(QV_ISSUE_DIR, dir, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
         fs::remove(dir + "/qv-02.cfg");
       }},
      {"SetUpsSoundConfig",
       {"SOUND.CFG"},
       [](const std::string& dir) { return Program(dir, "Down Enter", "", QV_SETUP); }},
  };
}

std::vector<Writer> AllWriters() {
  std::vector<Writer> all = Writers(), dos = DosWriters();
  all.insert(all.end(), dos.begin(), dos.end());
  return all;
}

std::string WriterName(const ::testing::TestParamInfo<Writer>& info) { return info.param.name; }

class EveryWriter : public ::testing::TestWithParam<Writer> {};
class EveryNonDosWriter : public ::testing::TestWithParam<Writer> {};

// Links to a file outside the folder at each name the writer writes, and at the names
// earlier writers used beside them (NAME.tmp, NAME.new, .NAME.new), and a link to nothing:
// the victim keeps its bytes and nothing is made where the dangling link points.
TEST_P(EveryWriter, FollowsNoLinkPlantedAtItsNames) {
  const Writer& w = GetParam();
  const std::string dir = test::MakeTempDir("qv-links"), outside = test::MakeTempDir("qv-victim");
  const std::string victim = outside + "/victim";
  test::WriteFile(victim, "precious");
  w.prepare(dir);
  for (const std::string& out : w.outputs) {
    const fs::path p = fs::path(dir) / out;
    fs::create_directories(p.parent_path());
    for (const std::string& name : {p.filename().string(), p.filename().string() + ".tmp",
                                    p.filename().string() + ".new", "." + p.filename().string() + ".new"})
      fs::create_symlink(victim, p.parent_path() / name);
  }
  fs::create_symlink(outside + "/made-through-a-link", dir + "/" + w.outputs[0] + ".part");
  Outcome r = w.run(dir);
  EXPECT_EQ(ReadFile(victim), "precious") << r.said;
  EXPECT_EQ(FilesUnder(outside), std::set<std::string>{"victim"}) << r.said;
  fs::remove_all(dir);
  fs::remove_all(outside);
}

// Old files in a folder that has become read-only: they stay as they were, the reason is
// given (naming the folder's file), and nothing is left beside them.
TEST_P(EveryNonDosWriter, LeavesTheOldFileInAReadOnlyFolderAndSaysWhy) {
  const Writer& w = GetParam();
  test::ReadOnlyFolder folder;
  const std::string& dir = folder.dir();
  w.prepare(dir);
  if (w.writes_over_an_old_file)
    for (const std::string& out : w.outputs) test::WriteFile(dir + "/" + out, "old " + out);
  const auto before = FilesUnder(dir);
  std::string why;
  if (!folder.Lock(&why)) GTEST_SKIP() << why;
  Outcome r = w.run(dir);
  EXPECT_EQ(r.status, w.status_on_failure) << r.said;
  EXPECT_NE(r.said.find(dir + "/"), std::string::npos) << r.said;
  EXPECT_TRUE(r.said.find("Read-only file system") != std::string::npos ||
              r.said.find("Permission denied") != std::string::npos)
      << r.said;
  EXPECT_EQ(FilesUnder(dir), before) << r.said;
  if (w.writes_over_an_old_file) {
    for (const std::string& out : w.outputs) EXPECT_EQ(ReadFile(dir + "/" + out), "old " + out);
  }
}

// The same on a file system with no room left: "No space left on device".
TEST_P(EveryNonDosWriter, LeavesTheOldFileOnAFullFileSystemAndSaysWhy) {
  const Writer& w = GetParam();
  test::SmallTmpfs full(512 * 1024);
  if (!full.ok()) GTEST_SKIP() << full.why();
  const std::string& dir = full.dir();
  w.prepare(dir);
  if (w.writes_over_an_old_file)
    for (const std::string& out : w.outputs) test::WriteFile(dir + "/" + out, "old " + out);
  full.Fill();
  const auto before = FilesUnder(dir);
  Outcome r = w.run(dir);
  EXPECT_EQ(r.status, w.status_on_failure) << r.said;
  EXPECT_NE(r.said.find(dir + "/"), std::string::npos) << r.said;
  EXPECT_NE(r.said.find("No space left on device"), std::string::npos) << r.said;
  EXPECT_EQ(FilesUnder(dir), before) << r.said;
  if (w.writes_over_an_old_file) {
    for (const std::string& out : w.outputs) EXPECT_EQ(ReadFile(dir + "/" + out), "old " + out);
  }
}

INSTANTIATE_TEST_SUITE_P(Writers, EveryWriter, ::testing::ValuesIn(AllWriters()), WriterName);
INSTANTIATE_TEST_SUITE_P(Writers, EveryNonDosWriter, ::testing::ValuesIn(Writers()), WriterName);

// Whatever a writer left in `dir` after a kill: only whole files (each the same as in
// `reference`) under final names, and temporaries of the safe write's own pattern.
void ExpectOnlyWholeFiles(const std::string& dir, const std::string& reference, const std::string& trial) {
  int whole = 0, temporaries = 0;
  for (const std::string& name : FilesUnder(dir)) {
    if (files::IsTemporaryName(fs::path(name).filename().string())) {
      ++temporaries;
      continue;
    }
    ASSERT_TRUE(fs::exists(reference + "/" + name)) << trial << ": " << name;
    EXPECT_EQ(ReadFile(dir + "/" + name), ReadFile(reference + "/" + name)) << trial << ": " << name << " is partial";
    ++whole;
  }
  std::printf("%s: %d whole files, %d temporaries\n", trial.c_str(), whole, temporaries);
}

// Runs the shell command `command` in a process group of its own, kills the group
// (SIGKILL) after `after`, and waits for it.
void KillAfter(const std::string& command, std::chrono::microseconds after) {
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    execl("/bin/sh", "sh", "-c", (command + " >/dev/null 2>&1").c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  setpgid(pid, pid);
  std::this_thread::sleep_for(after);
  kill(-pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// The kill moments: spread over an uninterrupted run's duration, from a fixed seed.
std::vector<std::chrono::microseconds> KillMoments(std::chrono::microseconds run, int count) {
  std::mt19937 rng(1997);
  std::vector<std::chrono::microseconds> at;
  for (int i = 0; i < count; ++i)
    at.push_back(std::chrono::microseconds(std::uniform_int_distribution<int64_t>(0, run.count())(rng)));
  return at;
}

TEST(KilledWriters, AnExportKilledAtAnyMomentLeavesOnlyWholeFiles) {
  const std::string& reference = Reference();
  const std::string command = "exec " + Quoted(QV_EXPORT) + " " + Quoted(QV_ISSUE_DIR) + " -o ";
  const std::string timed = test::MakeTempDir("qv-export-timed");
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(test::RunCommand(command + Quoted(timed)), 0);
  const auto run = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);
  fs::remove_all(timed);
  int trial = 0;
  for (auto at : KillMoments(run, 12)) {
    const std::string dir = test::MakeTempDir("qv-export-killed");
    // Half the trials over a complete export, as the user exports again.
    if (trial % 2) fs::copy(reference, dir, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    KillAfter(command + Quoted(dir), at);
    ExpectOnlyWholeFiles(dir, reference, "kill " + std::to_string(trial) + " at " + std::to_string(at.count()) + " us");
    fs::remove_all(dir);
    ++trial;
  }
}

// The key script's shots, killed while the program takes them one after another (each run
// in a fresh copy of the issue, so that every run counts its first).
TEST(KilledWriters, HeadlessShotsKilledAtAnyMomentAreWholeOrNotThere) {
  std::string keys = "Enter wait:200";
  for (int i = 0; i < 24; ++i) keys += " shot:s" + std::to_string(i) + " text:t" + std::to_string(i);
  keys += " Esc";
  auto command = [&](const std::string& issue, const std::string& captures) {
    return "cd " + Quoted(issue) + " && QV_HOST=headless QV_AUDIO=none QV_KEYS=" + Quoted(keys) +
           " QV_CAPTURE_DIR=" + Quoted(captures) + " exec " + Quoted(QV02_BINARY);
  };
  const std::string reference = test::MakeTempDir("qv-shots-reference");
  std::string issue = test::CopyOfFolder(QV_ISSUE_DIR, "qv-shots-issue");
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(test::RunCommand(command(issue, reference)), 0);
  const auto run = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);
  fs::remove_all(issue);
  int trial = 0;
  for (auto at : KillMoments(run, 10)) {
    const std::string dir = test::MakeTempDir("qv-shots-killed");
    issue = test::CopyOfFolder(QV_ISSUE_DIR, "qv-shots-issue");
    KillAfter(command(issue, dir), at);
    ExpectOnlyWholeFiles(dir, reference, "kill " + std::to_string(trial) + " at " + std::to_string(at.count()) + " us");
    fs::remove_all(dir);
    fs::remove_all(issue);
    ++trial;
  }
  fs::remove_all(reference);
}

// Print Screen's files, killed while a process saves one after another: each present is the
// same PNG as the one written whole.
TEST(KilledWriters, PrintScreenKilledAtAnyMomentLeavesWholePictures) {
  RgbFrame frame{720, 400, std::vector<uint8_t>(720 * 400 * 3)};
  for (size_t i = 0; i < frame.rgb.size(); ++i) frame.rgb[i] = static_cast<uint8_t>(i * 7 / 5);
  std::vector<uint8_t> png;
  ASSERT_TRUE(EncodePng(frame, &png));
  const std::string whole(png.begin(), png.end());
  std::mt19937 rng(2);
  for (int trial = 0; trial < 10; ++trial) {
    const std::string dir = test::MakeTempDir("qv-print-screen");
    pid_t pid = fork();
    if (pid == 0) {
      std::string why;
      for (int i = 0; i < 400; ++i) SaveScreenshot(frame, dir, why);
      _exit(0);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 200000));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    int pictures = 0, temporaries = 0;
    for (const std::string& name : FilesUnder(dir)) {
      if (files::IsTemporaryName(name)) {
        ++temporaries;
        continue;
      }
      EXPECT_EQ(ReadFile(dir + "/" + name), whole) << "trial " << trial << ": " << name << " is partial";
      ++pictures;
    }
    std::printf("kill %d: %d whole pictures, %d temporaries\n", trial, pictures, temporaries);
    fs::remove_all(dir);
  }
}

}  // namespace
}  // namespace qv
