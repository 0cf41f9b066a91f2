/*
 * Checks how the folder that holds the issue is chosen: a current folder with an issue is used in
 * place, otherwise a copy of the installed issue is made or refreshed under the user's data
 * folder, and the current folder is the fallback. The fixture builds a scratch tree and an
 * IssueSearch that points into it; each of its tests alters files or search fields, calls the
 * chooser, then looks at the returned folder, the error text and the disk. The last two tests run
 * the built programs through the shell instead, steering them by environment variables and key
 * scripts.
 */
#include "apps/issue_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_files.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// A scratch folder with an installed issue, a program folder and a home.
class IssueFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = test::MakeTempDir("qv-issue-folder");
    // An empty root would turn the paths below into real ones such as /usr/share/games/quorvalen2,
    // so set-up stops here.
    ASSERT_FALSE(root_.empty());
    installed_ = root_ + "/usr/share/games/quorvalen2";
    fs::create_directories(installed_);
    fs::create_directories(root_ + "/usr/games");
    fs::create_directories(root_ + "/here");
    fs::create_directories(root_ + "/home");
    Install("qv-02.001", "articles");
    // The counter is one zero byte. The count-and-character constructor is needed, as a plain "\0"
    // literal would convert to an empty string.
    Install("qv-02.cfg", std::string(1, '\0'));
    Install("SOUND.CFG", "default card");
    Install("README", "not the issue's");
    search_.current = root_ + "/here";
    search_.executable_dir = root_ + "/usr/games";
    // This folder is never created, so by default the issue can only be found from executable_dir:
    // usr/games leads to usr/share/games/quorvalen2.
    search_.installed_dir = root_ + "/nowhere";
    search_.home = root_ + "/home";
  }
  void TearDown() override { fs::remove_all(root_); }

  void Install(const std::string& name, const std::string& bytes) { test::WriteFile(installed_ + "/" + name, bytes); }
  // Expected place of the copy while xdg_data_home is empty, as SetUp leaves it.
  std::string UserCopy() const { return root_ + "/home/.local/share/quorvalen2"; }
  std::string Read(const std::string& dir, const std::string& name) const { return test::ReadFile(dir + "/" + name); }

  std::string root_, installed_;
  // GoogleTest builds a new fixture for each test, so a test may change these fields without
  // affecting the next.
  IssueSearch search_;
};

TEST_F(IssueFolderTest, AFolderHoldingAnIssueIsPlayedInPlace) {
  // Any one of the issue's files, in any case, makes an issue folder.
  test::WriteFile(search_.current + "/QV-02.CFG", std::string(1, '\0'));
  IssueChoice c = ChooseIssueFolder(search_);
  EXPECT_EQ(c.dir, search_.current);
  EXPECT_TRUE(c.error.empty());
  // An installed issue is available here too, so this shows that the current folder wins over it.
  EXPECT_FALSE(fs::exists(UserCopy()));
}

TEST_F(IssueFolderTest, ElsewhereTheUserCopyIsMadeFromTheInstalledIssue) {
  IssueChoice c = ChooseIssueFolder(search_);
  EXPECT_EQ(c.dir, UserCopy());
  EXPECT_TRUE(c.error.empty()) << c.error;
  EXPECT_EQ(Read(UserCopy(), "qv-02.001"), "articles");
  EXPECT_EQ(Read(UserCopy(), "qv-02.cfg"), std::string(1, '\0'));
  EXPECT_EQ(Read(UserCopy(), "SOUND.CFG"), "default card");
  // README lies in the installed folder, yet only the issue's own files may reach the copy.
  EXPECT_FALSE(fs::exists(UserCopy() + "/README"));
  EXPECT_FALSE(fs::exists(search_.current + "/qv-02.cfg"));
}

TEST_F(IssueFolderTest, TheInstalledIssueIsFoundBesideTheProgramOrWhereItWasBuiltFor) {
  struct Case {
    const char* name;
    std::string executable_dir, installed_dir, expected;
  };
  const std::string build = root_ + "/build";
  fs::create_directories(build);
  test::WriteFile(build + "/qv-02.001", "built");
  const std::vector<Case> cases = {
      {"share folder beside the program folder", root_ + "/usr/games", root_ + "/nowhere", installed_},
      {"program folder that holds an issue: not an installed one", build, root_ + "/nowhere", ""},
      {"program folder that holds an issue, compiled-in folder", build, installed_, installed_},
      {"compiled-in folder", root_ + "/home", installed_, installed_},
      {"nothing installed", root_ + "/home", root_ + "/nowhere", ""},
  };
  for (const Case& c : cases) {
    search_.executable_dir = c.executable_dir;
    search_.installed_dir = c.installed_dir;
    // fs::canonical throws for a path that does not exist, so an empty expectation, meaning
    // nothing found, is compared as it is.
    EXPECT_EQ(InstalledIssue(search_), c.expected.empty() ? "" : fs::canonical(c.expected).string()) << c.name;
  }
}

TEST_F(IssueFolderTest, WithNothingInstalledTheCurrentFolderIsPlayedAsItIs) {
  // No share folder lies beside home, and installed_dir still names the missing folder, so both
  // lookups fail.
  search_.executable_dir = root_ + "/home";
  IssueChoice c = ChooseIssueFolder(search_);
  EXPECT_EQ(c.dir, search_.current);
  EXPECT_FALSE(fs::exists(UserCopy()));
}

TEST_F(IssueFolderTest, TheUserCopyLivesInTheDataHomeWhenThatIsAbsolute) {
  struct Case {
    const char* xdg;
    std::string expected;
  };
  // An empty or relative data home is ignored in favour of the one under home. The /srv/data case
  // checks the computed path only.
  for (const Case& c :
       {Case{"", UserCopy()}, Case{"relative/data", UserCopy()}, Case{"/srv/data", "/srv/data/quorvalen2"}}) {
    search_.xdg_data_home = c.xdg;
    EXPECT_EQ(UserIssueDir(search_), c.expected) << c.xdg;
  }
  // With neither folder known there is no place for a copy; since an issue is installed, that has
  // to be reported as an error.
  search_.xdg_data_home.clear();
  search_.home.clear();
  EXPECT_EQ(UserIssueDir(search_), "");
  IssueChoice c = ChooseIssueFolder(search_);
  EXPECT_EQ(c.dir, search_.current);
  EXPECT_FALSE(c.error.empty());
}

TEST_F(IssueFolderTest, AnUpgradeRefreshesTheIssueAndKeepsTheCounterAndSoundSettings) {
  ASSERT_EQ(ChooseIssueFolder(search_).dir, UserCopy());
  // Seven differs from the zero installed again below, so overwriting the counter would show.
  test::WriteFile(UserCopy() + "/qv-02.cfg", std::string(1, '\x07'));
  // Swapping the name's case catches a check that compares names exactly: it would miss sound.cfg
  // and put SOUND.CFG back beside it.
  fs::remove(UserCopy() + "/SOUND.CFG");
  test::WriteFile(UserCopy() + "/sound.cfg", "chosen card");  // the user's, in another case
  Install("qv-02.001", "new articles");
  Install("qv-02.003", "a new song");
  Install("qv-02.cfg", std::string(1, '\0'));
  IssueChoice c = ChooseIssueFolder(search_);
  ASSERT_EQ(c.dir, UserCopy());
  EXPECT_TRUE(c.error.empty()) << c.error;
  EXPECT_EQ(Read(UserCopy(), "qv-02.001"), "new articles");
  EXPECT_EQ(Read(UserCopy(), "qv-02.003"), "a new song");
  EXPECT_EQ(Read(UserCopy(), "qv-02.cfg"), std::string(1, '\x07'));
  EXPECT_EQ(Read(UserCopy(), "sound.cfg"), "chosen card");
  EXPECT_FALSE(fs::exists(UserCopy() + "/SOUND.CFG"));
  // A counter the user deleted comes back from the installed one.
  fs::remove(UserCopy() + "/qv-02.cfg");
  ChooseIssueFolder(search_);
  EXPECT_EQ(Read(UserCopy(), "qv-02.cfg"), std::string(1, '\0'));
}

TEST_F(IssueFolderTest, ACopyThatCannotBeMadeIsReportedAndTheCurrentFolderPlayed) {
  fs::create_directories(root_ + "/home/.local/share");
  // A plain file at this path makes creating the folder fail whatever the user's permissions are.
  test::WriteFile(UserCopy(), "a file where the folder belongs");
  IssueChoice c = ChooseIssueFolder(search_);
  EXPECT_EQ(c.dir, search_.current);
  EXPECT_NE(c.error.find(UserCopy()), std::string::npos) << c.error;
}

TEST_F(IssueFolderTest, AFileThatCannotBeRefreshedIsReportedAndTheCopyStillPlays) {
  ASSERT_EQ(ChooseIssueFolder(search_).dir, UserCopy());
  Install("qv-02.001", "new articles");
  Install("qv-02.003", "a new song");
  // A folder with something in it cannot be replaced by a file of the same name, so refreshing
  // this one file fails.
  fs::create_directories(UserCopy() + "/qv-02.003/in the way");
  IssueChoice c = ChooseIssueFolder(search_);
  EXPECT_EQ(c.dir, UserCopy());
  EXPECT_NE(c.error.find("qv-02.003"), std::string::npos) << c.error;
  EXPECT_EQ(Read(UserCopy(), "qv-02.001"), "new articles");
  // The failed refresh must leave no partial file under this name.
  EXPECT_FALSE(fs::exists(UserCopy() + "/.qv-02.003.new"));
}

// The built programs laid out as a package installs them (programs in games/, the issue in
// share/games/quorvalen2/), started outside any issue folder, share one copy of the issue.
TEST(IssueFolderPrograms, InstalledProgramsPlayTheUserCopyAndCountInIt) {
  const std::string root = test::MakeTempDir("qv-issue-programs");
  ASSERT_FALSE(root.empty());
  const std::string games = root + "/prefix/games", share = root + "/prefix/share/games/quorvalen2";
  fs::create_directories(games);
  fs::create_directories(share);
  fs::create_directories(root + "/play");
  fs::copy_file(QV_QV02, games + "/qv-02");
  fs::copy_file(QV_SETUP, games + "/qv-02-setup");
  for (const auto& entry : fs::directory_iterator(QV_ISSUE_DIR)) {
    const std::string name = entry.path().filename().string();
    // The prefix has six characters, so a name needs at least one more. SOUND.CFG is left out,
    // which means the one checked later was written by set-up.
    if (entry.is_regular_file() && name.size() > 6 && (name.rfind("qv-02.", 0) == 0 || name.rfind("QV-02.", 0) == 0))
      fs::copy_file(entry.path(), share + "/" + name);
  }
  const std::string env =
      "cd '" + root + "/play' && XDG_DATA_HOME='" + root + "/data' QV_HOST=headless QV_CAPTURE_DIR='" + root + "' ";
  // The second run can only show 2 if the first stored its count in the shared copy and the
  // refresh at start kept it.
  for (int run = 1; run <= 2; ++run) {
    std::string cmd = env + "QV_KEYS='Enter wait:1500 text:menu" + std::to_string(run) + " Esc' '" + games +
                      "/qv-02' >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    EXPECT_NE(test::ReadFile(root + "/menu" + std::to_string(run) + ".txt")
                  .find("You have run Quorvalen " + std::to_string(run) + " times"),
              std::string::npos)
        << "run " << run;
  }
  // Set-up: no card, then save; the copy's SOUND.CFG says so and the folder stays clean.
  std::string cmd = env + "QV_KEYS='Enter Up Enter Down Enter' '" + games + "/qv-02-setup' >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  const std::string copy = root + "/data/quorvalen2";
  EXPECT_EQ(test::ReadFile(copy + "/SOUND.CFG").substr(0, 1), std::string(1, '\0'));
  // Still two after set-up has run: it neither counts as a run nor resets the counter.
  EXPECT_EQ(test::ReadFile(copy + "/qv-02.cfg"), std::string(1, '\x02'));
  EXPECT_EQ(test::ReadFile(copy + "/qv-02.001"), test::ReadFile(QV_ISSUE_DIR "/qv-02.001"));
  EXPECT_FALSE(fs::exists(copy + "/qv-02"));
  EXPECT_FALSE(fs::exists(root + "/play/SOUND.CFG"));
  EXPECT_FALSE(fs::exists(root + "/play/qv-02.cfg"));
  fs::remove_all(root);
}

// The build tree's programs sit beside their issue; started elsewhere they work on the current
// folder, as the DOS programs did: set-up saves SOUND.CFG there and no copy is made.
TEST(IssueFolderPrograms, BuildTreeProgramsStartedElsewhereWorkOnTheCurrentFolder) {
  const std::string root = test::MakeTempDir("qv-issue-here");
  ASSERT_FALSE(root.empty());
  std::string cmd = "cd '" + root + "' && XDG_DATA_HOME='" + root +
                    "/data' QV_HOST=headless QV_KEYS='Down Enter' '" QV_SETUP "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  // Eight bytes is the whole sound configuration; the card chosen is not checked here.
  EXPECT_EQ(test::ReadFile(root + "/SOUND.CFG").size(), 8u);
  EXPECT_FALSE(fs::exists(root + "/data"));
  fs::remove_all(root);
}

}  // namespace
}  // namespace qv
