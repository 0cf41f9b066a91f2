// The safe write: whole or not at all, never through a link, the reason named, nothing
// left behind; the streaming form; stale temporaries; the in-place open of DOS's files.
#include "files/safe_write.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "file_systems.h"
#include "support/test_files.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using files::testing::Step;

// Each test gets two fresh folders: the one written to, and one outside it holding a file that
// planted links point at. A write that went through a link would show as a change to that outside
// file, even when everything in the first folder looks right.
class SafeWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test::MakeTempDir("qv-safe-write");
    outside_ = test::MakeTempDir("qv-outside");
    victim_ = outside_ + "/victim";
    test::WriteFile(victim_, "precious");
  }
  void TearDown() override {
    // Faults are set through free functions and not held by the fixture, so they are cleared here
    // too, before one can reach the next test.
    files::testing::ClearFaults();
    fs::remove_all(dir_);
    fs::remove_all(outside_);
  }
  std::string dir_, outside_, victim_;
};

TEST_F(SafeWrite, WritesANewFileAndNothingElse) {
  const std::string path = dir_ + "/new.bin";
  // The length is given because the text begins with a zero byte: built from the bare literal, the
  // string would stop there and be empty.
  files::WriteResult r = files::WriteFile(path, std::string("\0bytes\n", 7));
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(test::ReadFile(path), std::string("\0bytes\n", 7));
  // The listing includes hidden files, so comparing the whole set also shows that no temporary was
  // left.
  EXPECT_EQ(test::FilesUnder(dir_), std::set<std::string>{"new.bin"});
}

TEST_F(SafeWrite, ReplacesAFileKeepingItsPermissionBits) {
  const std::string path = dir_ + "/settings.ini";
  test::WriteFile(path, "old");
  // 0640 is neither the 0600 of a file made by mkstemp nor the 0644 usual under a umask of 022, so
  // a mode that was not carried over would be noticed.
  chmod(path.c_str(), 0640);
  ASSERT_TRUE(files::WriteFile(path, "new").ok());
  EXPECT_EQ(test::ReadFile(path), "new");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(test::FilesUnder(dir_), std::set<std::string>{"settings.ini"});
}

TEST_F(SafeWrite, MakesMissingFoldersWhenAsked) {
  const std::string path = dir_ + "/a/b/c.txt";
  // This call has to come first: once the next one has made a/b, the same write would no longer
  // fail for want of a folder.
  EXPECT_EQ(files::WriteFile(path, "x").error, ENOENT);
  ASSERT_TRUE(files::WriteFile(path, "x", {.replace = true, .make_folders = true}).ok());
  EXPECT_EQ(test::ReadFile(path), "x");
}

// What stands at the target: each is refused with its reason, the thing itself and what
// a link points to left as they were, and nothing left beside it.
struct AtTarget {
  // Serves twice: the test body compares it to choose what to set up, and it becomes the end of
  // the test's name, so it must be unique and hold only letters, digits or underscores.
  const char* name;
  int error;
  // A part of the expected reason, looked for anywhere in the text.
  const char* reason;
};

class WhatIsAtTheTarget : public SafeWrite, public ::testing::WithParamInterface<AtTarget> {};

TEST_P(WhatIsAtTheTarget, IsRefusedWithItsReasonAndLeftAsItWas) {
  const std::string path = dir_ + "/out.png";
  const std::string kind = GetParam().name;
  if (kind == "LinkToAFileOutside") fs::create_symlink(victim_, path);
  // The link's target does not exist. Creating a file through the link would make it, which the
  // check for that name below would catch.
  if (kind == "LinkToNothing") fs::create_symlink(outside_ + "/made-through-the-link", path);
  if (kind == "LinkToAFolder") fs::create_directory_symlink(outside_, path);
  if (kind == "Folder") fs::create_directory(path);
  if (kind == "Fifo") {
    // Opening a FIFO for writing normally waits for a reader, and there is none here: a writer
    // that opened it blindly would hang instead of failing.
    ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
  }
  if (kind == "ReadOnlyFile") {
    test::WriteFile(path, "kept");
    // Replacing a file by a rename needs write permission on its folder, not on the file, so these
    // bits alone would not stop it; the refusal has to come from looking at them.
    chmod(path.c_str(), 0444);
  }
  // Taken after the set-up, so the planted thing is part of it. A plain folder is not listed,
  // which makes the set empty in that case.
  const auto before = test::FilesUnder(dir_);
  files::WriteResult r = files::WriteFile(path, "new bytes");
  EXPECT_EQ(r.error, GetParam().error);
  EXPECT_EQ(r.path, path);
  EXPECT_NE(r.reason.find(GetParam().reason), std::string::npos) << r.reason;
  EXPECT_EQ(test::FilesUnder(dir_), before);
  EXPECT_EQ(test::ReadFile(victim_), "precious");
  EXPECT_FALSE(fs::exists(outside_ + "/made-through-the-link"));
  // True for the three kinds whose name starts with "Link". A rename over the link would leave the
  // outside file untouched yet put a regular file in the link's place, so the link itself is
  // tested too.
  if (kind.rfind("Link", 0) == 0) {
    EXPECT_TRUE(fs::is_symlink(path));
  }
  if (kind == "ReadOnlyFile") {
    EXPECT_EQ(test::ReadFile(path), "kept");
  }
}

INSTANTIATE_TEST_SUITE_P(Refused, WhatIsAtTheTarget,
                         ::testing::Values(AtTarget{"LinkToAFileOutside", ELOOP, "is a symbolic link"},
                                           AtTarget{"LinkToNothing", ELOOP, "is a symbolic link"},
                                           AtTarget{"LinkToAFolder", ELOOP, "is a symbolic link"},
                                           AtTarget{"Folder", EISDIR, "is a folder"},
                                           AtTarget{"Fifo", EINVAL, "not a regular file"},
                                           AtTarget{"ReadOnlyFile", EACCES, "the file is read-only"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Links planted at the names other writers use for their temporaries are never used.
TEST_F(SafeWrite, LinksAtLikelyTemporaryNamesAreNotFollowed) {
  const std::string path = dir_ + "/song";
  // All four links lead to the outside file, so writing through any one of them would overwrite
  // "precious".
  for (const char* n : {"/song.tmp", "/song.new", "/.song.new", "/.song.tmp"}) fs::create_symlink(victim_, dir_ + n);
  ASSERT_TRUE(files::WriteFile(path, "song").ok());
  EXPECT_EQ(test::ReadFile(path), "song");
  EXPECT_EQ(test::ReadFile(victim_), "precious");
}

// The temporary's name: ".NAME.", six random letters and digits, ".qvtmp"; two writers at
// once get two of them.
TEST_F(SafeWrite, TemporariesHaveUnguessableNamesOfTheirOwnPattern) {
  files::FileWriter a, b;
  ASSERT_TRUE(a.Open(dir_ + "/menu.png").ok());
  // Opened while the first writer still holds its temporary for the same target, so the two must
  // differ.
  ASSERT_TRUE(b.Open(dir_ + "/menu.png").ok());
  EXPECT_NE(a.temporary(), b.temporary());
  for (const files::FileWriter* w : {&a, &b}) {
    const std::string name = fs::path(w->temporary()).filename().string();
    EXPECT_TRUE(files::IsTemporaryName(name)) << name;
    EXPECT_EQ(name.rfind(".menu.png.", 0), 0u) << name;
    EXPECT_EQ(name.size(), std::string(".menu.png.XXXXXX.qvtmp").size()) << name;
  }
  // Neither writer has committed, so the target's own name is still free.
  EXPECT_FALSE(fs::exists(dir_ + "/menu.png"));
  for (const char* n : {".menu.png.AbC12z.qvtmp", ".x.123456.qvtmp"}) EXPECT_TRUE(files::IsTemporaryName(n)) << n;
  // Each name breaks one part of the pattern: no leading dot, four characters for six, a hyphen
  // among the six, no NAME before them, or another ending.
  for (const char* n : {"menu.png.AbC12z.qvtmp", ".menu.png.AbC1.qvtmp", ".menu.png.AbC12-.qvtmp", ".AbC123.qvtmp",
                        ".menu.png.AbC123.tmp", "settings.ini.new"})
    EXPECT_FALSE(files::IsTemporaryName(n)) << n;
}

// A fault at any step leaves the old file as it was and no temporary, and says why.
struct Fault {
  const char* name;
  Step step;
  // The errno value the step is made to fail with; it must come back unchanged in the result.
  int error;
};

class AFaultAtAnyStep : public SafeWrite, public ::testing::WithParamInterface<Fault> {};

TEST_P(AFaultAtAnyStep, LeavesTheOldFileAndNothingElse) {
  const std::string path = dir_ + "/index.html";
  test::WriteFile(path, "old page");
  files::testing::SetFault(GetParam().step, GetParam().error);
  files::WriteResult r = files::WriteFile(path, std::string(100000, 'n'));
  files::testing::ClearFaults();
  EXPECT_EQ(r.error, GetParam().error);
  // The message names the target the caller asked for, not the temporary on which the step failed.
  EXPECT_EQ(r.message(), path + ": " + std::strerror(GetParam().error));
  EXPECT_EQ(test::ReadFile(path), "old page");
  EXPECT_EQ(test::FilesUnder(dir_), std::set<std::string>{"index.html"});
}

// Create and write are each tried with two errors, which shows that the error is passed on and not
// fixed for the step.
INSTANTIATE_TEST_SUITE_P(Faults, AFaultAtAnyStep,
                         ::testing::Values(Fault{"CreateInAReadOnlyFolder", Step::kCreate, EROFS},
                                           Fault{"CreateWithoutPermission", Step::kCreate, EACCES},
                                           Fault{"WriteOnAFullDisk", Step::kWrite, ENOSPC},
                                           Fault{"WriteOverTheQuota", Step::kWrite, EDQUOT},
                                           Fault{"SyncFailing", Step::kSync, EIO},
                                           Fault{"RenameFailing", Step::kRename, EXDEV}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SafeWrite, AFullFileSystemGivesTheReasonAndLeavesTheOldFile) {
  // 256 KiB against the 1 MiB written below: space runs out after about a quarter of the new
  // bytes, with the old file already in place.
  test::SmallTmpfs full(256 * 1024);
  if (!full.ok()) GTEST_SKIP() << full.why() << "; the injected faults above stand in for it";
  const std::string path = full.dir() + "/song2.wav";
  test::WriteFile(path, "the old song");
  files::WriteResult r = files::WriteFile(path, std::string(1 << 20, 'w'));
  EXPECT_EQ(r.error, ENOSPC);
  EXPECT_EQ(r.message(), path + ": No space left on device");
  EXPECT_EQ(test::ReadFile(path), "the old song");
  EXPECT_EQ(test::FilesUnder(full.dir()), std::set<std::string>{"song2.wav"});
}

TEST_F(SafeWrite, AReadOnlyFolderGivesTheReasonAndLeavesTheOldFile) {
  test::ReadOnlyFolder folder;
  const std::string path = folder.dir() + "/settings.ini";
  test::WriteFile(path, "old");
  std::string why;
  // Locked only after the old file is written, as nothing can be added to the folder afterwards.
  if (!folder.Lock(&why)) GTEST_SKIP() << why;
  files::WriteResult r = files::WriteFile(path, "new");
  // Root meets the read-only mount (EROFS), anybody else the missing write permission (EACCES).
  EXPECT_TRUE(r.error == EROFS || r.error == EACCES) << r.message();
  EXPECT_EQ(r.message(), path + ": " + std::strerror(r.error));
  EXPECT_EQ(test::ReadFile(path), "old");
  EXPECT_EQ(test::FilesUnder(folder.dir()), std::set<std::string>{"settings.ini"});
}

// Print Screen's way: the name is taken only while it is free.
TEST_F(SafeWrite, WithoutReplacingAnExistingFileIsKept) {
  const std::string path = dir_ + "/qv-screenshot-001.png";
  test::WriteFile(path, "first");
  files::WriteResult r = files::WriteFile(path, "second", {.replace = false});
  EXPECT_EQ(r.error, EEXIST);
  EXPECT_EQ(test::ReadFile(path), "first");
  // A file that appears while the writer writes is not replaced either.
  files::FileWriter w;
  const std::string other = dir_ + "/qv-screenshot-002.png";
  ASSERT_TRUE(w.Open(other, {.replace = false}).ok());
  ASSERT_TRUE(w.Write("mine", 4).ok());
  // The name was free at Open and is taken only now, so the test for it has to be made again at
  // the commit; a plain rename would silently replace this file.
  test::WriteFile(other, "theirs");
  EXPECT_EQ(w.Commit().error, EEXIST);
  EXPECT_EQ(test::ReadFile(other), "theirs");
  // The writer is still in scope here, so the failed commit itself must have removed the
  // temporary. The extra parentheses keep the macro from splitting the list at its comma.
  EXPECT_EQ(test::FilesUnder(dir_), (std::set<std::string>{"qv-screenshot-001.png", "qv-screenshot-002.png"}));
}

// The streaming form: nothing under the name until the commit; the header written last.
TEST_F(SafeWrite, AStreamTakesItsNameOnlyWhenCommitted) {
  const std::string path = dir_ + "/song1.wav";
  test::WriteFile(path, "old song");
  {
    files::FileWriter w;
    ASSERT_TRUE(w.Open(path).ok());
    ASSERT_TRUE(w.Write("....data", 8).ok());
    // Overwrites the four dots that held the header's place, so the size stays 8.
    ASSERT_TRUE(w.WriteAt(0, "HEAD", 4).ok());
    EXPECT_EQ(w.size(), 8u);
    EXPECT_EQ(test::ReadFile(path), "old song");
    ASSERT_TRUE(w.Commit().ok());
  }
  EXPECT_EQ(test::ReadFile(path), "HEADdata");
  {
    files::FileWriter w;  // abandoned: the temporary goes, the file stays
    ASSERT_TRUE(w.Open(path).ok());
    ASSERT_TRUE(w.Write("half", 4).ok());
  }
  // Read after the closing brace, because it is the writer's destructor that discards the
  // uncommitted bytes.
  EXPECT_EQ(test::ReadFile(path), "HEADdata");
  EXPECT_EQ(test::FilesUnder(dir_), std::set<std::string>{"song1.wav"});
}

// Published, the file is in place and later writes change it there (a WAV file that a kit
// started again goes on in).
TEST_F(SafeWrite, APublishedStreamGoesOnInPlace) {
  const std::string path = dir_ + "/all.wav";
  files::FileWriter w;
  ASSERT_TRUE(w.Open(path).ok());
  ASSERT_TRUE(w.Write("one", 3).ok());
  ASSERT_TRUE(w.Publish().ok());
  EXPECT_EQ(test::ReadFile(path), "one");
  // Goes on after the three bytes already published, so the file grows to "onetwo" and is not
  // begun again.
  ASSERT_TRUE(w.Write("two", 3).ok());
  ASSERT_TRUE(w.Publish().ok());
  EXPECT_EQ(test::ReadFile(path), "onetwo");
  ASSERT_TRUE(w.Commit().ok());
  EXPECT_EQ(test::FilesUnder(dir_), std::set<std::string>{"all.wav"});
}

// What a killed writer left: its temporaries of an hour and more go when the folder is
// next written; younger ones, other names and links stay.
TEST_F(SafeWrite, StaleTemporariesGoWhenTheFolderIsNextWritten) {
  auto age = [&](const std::string& name, int seconds) {
    const std::string p = dir_ + "/" + name;
    struct timeval tv[2] = {{time(nullptr) - seconds, 0}, {time(nullptr) - seconds, 0}};
    // Sets the times of a link itself; utimes would follow it, age the outside file and leave the
    // link looking new.
    lutimes(p.c_str(), tv);
  };
  test::WriteFile(dir_ + "/.nfo.png.Ab3dE9.qvtmp", "killed two hours ago");
  age(".nfo.png.Ab3dE9.qvtmp", 7200);
  test::WriteFile(dir_ + "/.nfo.txt.zz99ZZ.qvtmp", "being written now");
  age(".nfo.txt.zz99ZZ.qvtmp", 600);
  test::WriteFile(dir_ + "/notes.qvtmp", "the user's own");
  // Old enough to go, but without the leading dot and the six characters it is not a temporary's
  // name.
  age("notes.qvtmp", 7200);
  fs::create_symlink(victim_, dir_ + "/.x.AAAAAA.qvtmp");
  // Both its name and its age fit, so only its being a link keeps it.
  age(".x.AAAAAA.qvtmp", 7200);
  ASSERT_TRUE(files::WriteFile(dir_ + "/index.html", "page").ok());
  EXPECT_EQ(test::FilesUnder(dir_),
            (std::set<std::string>{".nfo.txt.zz99ZZ.qvtmp", "notes.qvtmp", ".x.AAAAAA.qvtmp", "index.html"}));
  EXPECT_EQ(test::ReadFile(victim_), "precious");
  // Other patterns, on request: set-up's "XXXXXXXX.$$$".
  test::WriteFile(dir_ + "/0A1B2C3D.$$$", "set-up killed");
  // 3,661 seconds, just over the hour.
  age("0A1B2C3D.$$$", 3601 + 60);
  // The result is the number of files removed. The two-hour-old notes.qvtmp is still there, but
  // the given test does not match it, so the count is 1.
  EXPECT_EQ(files::RemoveStaleFiles(dir_, [](std::string_view n) { return n == "0A1B2C3D.$$$"; }), 1);
  EXPECT_FALSE(fs::exists(dir_ + "/0A1B2C3D.$$$"));
}

TEST_F(SafeWrite, InPlaceOpensNeverGoThroughALink) {
  const std::string counter = dir_ + "/qv-02.cfg";
  test::WriteFile(counter, std::string(1, '\0'));
  int fd = files::OpenNoFollow(counter, O_RDWR);
  ASSERT_GE(fd, 0);
  close(fd);
  fs::remove(counter);
  fs::create_symlink(victim_, counter);
  EXPECT_EQ(files::OpenNoFollow(counter, O_RDWR), -1);
  EXPECT_EQ(errno, ELOOP);
  // With O_TRUNC, following the link would empty the outside file at the open alone, before any
  // write; the last check would see that.
  EXPECT_EQ(files::OpenNoFollow(counter, O_WRONLY | O_CREAT | O_TRUNC), -1);
  EXPECT_EQ(test::ReadFile(victim_), "precious");
}

}  // namespace
}  // namespace qv
