// Runs of the built qv-02 on a copy of the sample issue, driven by key scripts on the
// headless host: every menu item and back, Escape everywhere, the run counter, the
// closing text and the exit status.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "shell/menus.h"
#include "support/test_files.h"

namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Repeat(const std::string& keys, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += keys + " ";
  return s;
}
std::string Downs(int n) { return Repeat("Down", n); }

// The reader takes a key that is already waiting when it starts, and drops one that is
// waiting when it ends; a script that types like a person leaves it time on both sides.
const std::string kPause = "wait:200";

class MagazineRun : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = qv::test::CopyOfFolder(QV_ISSUE_DIR, "qv-shell-run");
    ASSERT_FALSE(dir_.empty());
    fs::remove(dir_ / "qv-02");  // the program runs from the build, the data from here
    fs::create_directories(dir_ / "cap");
    SetCounter(std::string(1, '\0'));
  }
  void TearDown() override {
    if (fs::exists(counter())) fs::permissions(counter(), fs::perms::owner_all);
    fs::remove_all(dir_);
  }

  fs::path counter() const { return dir_ / "qv-02.cfg"; }
  void SetCounter(const std::string& bytes) { std::ofstream(counter(), std::ios::binary | std::ios::trunc) << bytes; }
  std::string Counter() const { return Slurp(counter()); }

  // Runs qv-02 in the issue folder; returns its exit status.
  int Run(const std::string& keys, const std::string& args = "") {
    setenv("QV_HOST", "headless", 1);
    setenv("QV_KEYS", keys.c_str(), 1);
    setenv("QV_CAPTURE_DIR", (dir_ / "cap").c_str(), 1);
    unsetenv("QV_AUDIO");
    const std::string cmd = "cd '" + dir_.string() + "' && '" QV02_BINARY "' " + args + " >'" +
                            (dir_ / "cap/stdout").string() + "' 2>'" + (dir_ / "cap/stderr").string() + "'";
    int status = std::system(cmd.c_str());
    out = Slurp(dir_ / "cap/stdout");
    err = Slurp(dir_ / "cap/stderr");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Text(const std::string& name) const { return Slurp(dir_ / "cap" / (name + ".txt")); }
  std::string Vram(const std::string& name) const { return Slurp(dir_ / "cap" / (name + ".bin")); }
  // Row 1.. of a text capture.
  std::string TextRow(const std::string& name, int row) const {
    std::string t = Text(name);
    size_t pos = 0;
    for (int r = 1; r < row && pos != std::string::npos; ++r) {
      pos = t.find('\n', pos);
      if (pos != std::string::npos) ++pos;
    }
    if (pos == std::string::npos || pos >= t.size()) return {};
    return t.substr(pos, t.find('\n', pos) - pos);
  }
  // The light bar sits on item `item` of the menu box (rows from 14, columns 43 to 74).
  bool LitOn(const std::string& name, int item) const {
    std::string v = Vram(name);
    if (v.size() < 4000) return false;
    for (int i = 1; i <= 8; ++i)
      for (int col = 43; col <= 74; ++col) {
        uint8_t a = static_cast<uint8_t>(v[((13 + i - 1) * 80 + col - 1) * 2 + 1]);
        if ((i == item) != (a == 0x19)) return false;
      }
    return true;
  }

  fs::path dir_;
  std::string out, err;
};

// The first item of each menu, as the screens show it.
const char* const kMain = "About Quorvalen";
const char* const kArticles = "A foreword of this area";
const char* const kLibrary = "Foreword  for this  area";
const char* const kReviews = "We need YOUR reviews";
const char* const kReleases = "30th March 1997";

struct Path {
  std::string keys;   // from the main menu to the screen
  const char* first;  // its first item
};
const Path kMainPath{"", kMain};
const Path kArticlesPath{"Down Enter", kArticles};
const Path kLibraryPath{"Down Down Enter", kLibrary};
const Path kReviewsPath{"Down Down Down Enter", kReviews};
const Path kReleasesPath{"Down Down Down Down Down Enter", kReleases};

enum class Target { kSection, kMenu, kQuiz, kMusic };

struct ItemCase {
  const Path* from;
  int item;
  Target target;
  const char* shows;  // for a menu target: its first item
  const Path* back;   // where leaving the target lands
};

std::string Describe(const ItemCase& c) { return std::string(c.from->first) + " item " + std::to_string(c.item); }

TEST_F(MagazineRun, EveryItemReachesItsTargetAndComesBack) {
  const ItemCase cases[] = {
      {&kMainPath, 1, Target::kSection, nullptr, &kMainPath},
      {&kMainPath, 2, Target::kMenu, kArticles, &kArticlesPath},
      {&kMainPath, 3, Target::kMenu, kLibrary, &kLibraryPath},
      {&kMainPath, 4, Target::kMenu, kReviews, &kReviewsPath},
      {&kMainPath, 5, Target::kSection, nullptr, &kMainPath},
      {&kMainPath, 6, Target::kMenu, kReleases, &kReleasesPath},
      {&kMainPath, 7, Target::kQuiz, nullptr, &kMainPath},
      {&kMainPath, 8, Target::kMusic, nullptr, &kMainPath},
      {&kArticlesPath, 1, Target::kSection, nullptr, &kArticlesPath},
      {&kArticlesPath, 2, Target::kSection, nullptr, &kArticlesPath},
      {&kArticlesPath, 3, Target::kSection, nullptr, &kArticlesPath},
      {&kArticlesPath, 4, Target::kSection, nullptr, &kArticlesPath},
      {&kArticlesPath, 5, Target::kSection, nullptr, &kArticlesPath},
      {&kArticlesPath, 6, Target::kMenu, kMain, &kMainPath},
      {&kArticlesPath, 7, Target::kMenu, kMain, &kMainPath},
      {&kArticlesPath, 8, Target::kMenu, kMain, &kMainPath},
      {&kLibraryPath, 1, Target::kSection, nullptr, &kLibraryPath},
      {&kLibraryPath, 2, Target::kSection, nullptr, &kLibraryPath},
      {&kLibraryPath, 3, Target::kSection, nullptr, &kLibraryPath},
      {&kLibraryPath, 4, Target::kMenu, kMain, &kMainPath},
      {&kLibraryPath, 5, Target::kMenu, kMain, &kMainPath},
      {&kLibraryPath, 6, Target::kMenu, kMain, &kMainPath},
      {&kLibraryPath, 7, Target::kMenu, kMain, &kMainPath},
      {&kLibraryPath, 8, Target::kMenu, kMain, &kMainPath},
      {&kReviewsPath, 1, Target::kMenu, kReviews, &kReviewsPath},
      {&kReviewsPath, 2, Target::kMenu, kMain, &kMainPath},
      {&kReviewsPath, 3, Target::kMenu, kMain, &kMainPath},
      {&kReviewsPath, 4, Target::kMenu, kMain, &kMainPath},
      {&kReviewsPath, 5, Target::kMenu, kMain, &kMainPath},
      {&kReviewsPath, 6, Target::kMenu, kMain, &kMainPath},
      {&kReviewsPath, 7, Target::kMenu, kMain, &kMainPath},
      {&kReviewsPath, 8, Target::kMenu, kMain, &kMainPath},
      {&kReleasesPath, 1, Target::kSection, nullptr, &kReleasesPath},
      {&kReleasesPath, 2, Target::kSection, nullptr, &kReleasesPath},
      {&kReleasesPath, 3, Target::kSection, nullptr, &kReleasesPath},
      {&kReleasesPath, 4, Target::kSection, nullptr, &kReleasesPath},
      {&kReleasesPath, 5, Target::kSection, nullptr, &kReleasesPath},
      {&kReleasesPath, 6, Target::kSection, nullptr, &kReleasesPath},
      {&kReleasesPath, 7, Target::kMenu, kMain, &kMainPath},
  };
  for (const ItemCase& c : cases) {
    SCOPED_TRACE(Describe(c));
    std::string leave;
    if (c.target == Target::kSection) leave = "Esc " + kPause;
    if (c.target == Target::kMusic) leave = "Esc";
    if (c.target == Target::kQuiz) leave = "\"x\" Enter Space";  // a wrong word, then a key
    const std::string escapes = c.back == &kMainPath ? "Esc" : "Esc Esc";
    const std::string keys = "Enter " + c.from->keys + " " + Downs(c.item - 1) + "Enter " + kPause +
                             " text:target vram:target " + leave + " text:back vram:back " + escapes;
    ASSERT_EQ(Run(keys), 0) << err;

    const std::string target = Text("target");
    switch (c.target) {
      case Target::kSection:
        EXPECT_EQ(target.find("You have run Quorvalen"), std::string::npos) << target;
        EXPECT_NE(target.find_first_not_of(" \n"), std::string::npos);
        break;
      case Target::kMenu:
        EXPECT_NE(target.find(c.shows), std::string::npos) << target;
        EXPECT_TRUE(LitOn("target", 1));
        break;
      case Target::kQuiz:
        EXPECT_NE(target.find(" Quiz time!"), std::string::npos) << target;
        break;
      case Target::kMusic:
        EXPECT_NE(target.find("Set volume to low"), std::string::npos) << target;
        break;
    }
    EXPECT_NE(Text("back").find(c.back->first), std::string::npos) << Text("back");
    EXPECT_NE(Text("back").find("You have run Quorvalen"), std::string::npos);
    EXPECT_TRUE(LitOn("back", 1));
    EXPECT_NE(out.find("Quorvalen Issue Numero 2"), std::string::npos);
  }
}

struct Visit {
  const Path* from;
  int item;
  const char* name;
};
const Visit kVisits[] = {
    {&kMainPath, 1, "nfo"},         {&kMainPath, 5, "news"},         {&kArticlesPath, 1, "foreword"},
    {&kArticlesPath, 2, "history"}, {&kArticlesPath, 3, "brisdemo"}, {&kArticlesPath, 4, "quotes"},
    {&kArticlesPath, 5, "etn"},     {&kLibraryPath, 1, "foreword2"}, {&kLibraryPath, 2, "bbshack"},
    {&kLibraryPath, 3, "sparkers"}, {&kReleasesPath, 1, "0330"},     {&kReleasesPath, 2, "0402"},
    {&kReleasesPath, 3, "0403"},    {&kReleasesPath, 4, "0404"},     {&kReleasesPath, 5, "0405"},
    {&kReleasesPath, 6, "0406"},
};

TEST_F(MagazineRun, SectionsShowTheirOwnText) {
  const auto& visits = kVisits;
  // One run: each visit enters the section from its menu and leaves it and the menu.
  std::string keys = "Enter ";
  for (const Visit& v : visits) {
    keys += v.from->keys + " " + Downs(v.item - 1) + "Enter " + kPause + " text:" + v.name + " Esc " + kPause + " ";
    if (v.from != &kMainPath) keys += "Esc ";
  }
  ASSERT_EQ(Run(keys + "Esc"), 0) << err;
  std::map<std::string, std::string> shown;
  for (const Visit& v : visits) shown[v.name] = Text(v.name);
  // The two forewords are the same section; every other section is a text of its own.
  EXPECT_EQ(shown["foreword"], shown["foreword2"]);
  for (const Visit& a : visits)
    for (const Visit& b : visits) {
      if (&a >= &b || std::string(b.name) == "foreword2") continue;
      EXPECT_NE(shown[a.name], shown[b.name]) << a.name << " and " << b.name;
    }
}

// The way through the menus that the shell finds from its own tables (what a link to a
// section takes) shows what a reader's own way there shows.
TEST_F(MagazineRun, TheMenuPathToASectionOpensIt) {
  std::string keys = "Enter ";
  for (const Visit& v : kVisits) {
    std::string name = std::string(v.name) == "foreword2" ? "foreword" : v.name;
    keys += v.from->keys + " " + Downs(v.item - 1) + "Enter " + kPause + " text:by-hand-" + v.name + " Esc " + kPause +
            " " + (v.from != &kMainPath ? "Esc " : "");
    std::vector<int16_t> path = qv::MenuPathToSection(qv::kBuiltInIssue, name);
    ASSERT_FALSE(path.empty()) << name;
    for (int16_t item : path) keys += Downs(item - 1) + "Enter " + kPause + " ";
    keys += "text:by-path-" + std::string(v.name) + " " + Repeat("Esc " + kPause, static_cast<int>(path.size()));
  }
  ASSERT_EQ(Run(keys + "Esc"), 0) << err;
  for (const Visit& v : kVisits)
    EXPECT_EQ(Text(std::string("by-path-") + v.name), Text(std::string("by-hand-") + v.name)) << v.name;
  for (const char* unknown : {"", "nosuch", "HISTORY", "\xFEhistory"})
    EXPECT_TRUE(qv::MenuPathToSection(qv::kBuiltInIssue, unknown).empty()) << unknown;
}

TEST_F(MagazineRun, EscapeOnEveryAreaReturnsToTheMainMenu) {
  for (const Path* p : {&kArticlesPath, &kLibraryPath, &kReviewsPath, &kReleasesPath}) {
    SCOPED_TRACE(p->first);
    ASSERT_EQ(Run("Enter " + p->keys + " Down Down text:area Esc text:main vram:main Esc"), 0) << err;
    EXPECT_NE(Text("area").find(p->first), std::string::npos);
    EXPECT_NE(Text("main").find(kMain), std::string::npos);
    EXPECT_TRUE(LitOn("main", 1));
  }
}

TEST_F(MagazineRun, EscapeOnTheMainMenuEnds) {
  ASSERT_EQ(Run("Enter Down Down Esc"), 0) << err;
  // The closing lines are what DOS is left with.
  EXPECT_EQ(out, "Quorvalen Issue Numero 2\nSend comments & articles to ed@quorvalen.example\n");
}

TEST_F(MagazineRun, TitleScreenStaysInViewAfterAnErrorStop) {
  // Without a run counter the program stops on the title screen, so DOS is left with
  // the title lines, the sound line on row 4 (this issue has no SOUND.CFG) and the error.
  ASSERT_TRUE(fs::remove(counter()));
  EXPECT_EQ(Run("Enter Esc"), 2);
  EXPECT_EQ(out.rfind("QUORVALEN ISSUE #2\n\nfor command line help : qv-02 -h\n"
                      "Please run SETUP.EXE to configure.\nRuntime error 002 at ",
                      0),
            0u)
      << out;
}

struct CounterCase {
  const char* name;
  std::optional<std::string> before;  // none: no file
  bool read_only;
  int status;
  std::string after;  // the file afterwards
  const char* shown;  // on the main menu, or the error line
};

TEST_F(MagazineRun, RunCounter) {
  const CounterCase cases[] = {
      {"zero", std::string(1, '\0'), false, 0, "\x01", "You have run Quorvalen 1 times"},
      {"41", std::string(1, '\x29'), false, 0, "\x2a", "You have run Quorvalen 42 times"},
      {"wraps", std::string(1, '\xff'), false, 0, std::string(1, '\0'), "You have run Quorvalen 0 times"},
      {"five bytes", std::string("\x07\x01\x02\x03\x04", 5), false, 0, std::string("\x08\x01\x02\x03\x04", 5),
       "You have run Quorvalen 8 times"},
      {"missing", std::nullopt, false, 2, "", "Runtime error 002 at"},
      {"read-only", std::string(1, '\x05'), true, 5, "\x05", "Runtime error 005 at"},
      {"empty", std::string(), false, 100, "", "Runtime error 100 at"},
  };
  for (const CounterCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (fs::exists(counter())) fs::permissions(counter(), fs::perms::owner_all);
    fs::remove(counter());
    if (c.before) SetCounter(*c.before);
    if (c.read_only) fs::permissions(counter(), fs::perms::owner_read | fs::perms::group_read);
    const int status = Run("Enter text:main Esc");
    EXPECT_EQ(status, c.status) << err;
    if (c.status == 0) {
      EXPECT_NE(Text("main").find(c.shown), std::string::npos) << Text("main");
    } else {
      // The error stop on the title screen, and nothing after it: no menu, no closing.
      EXPECT_NE(out.find(c.shown), std::string::npos) << out;
      EXPECT_EQ(out.find("Quorvalen Issue Numero 2"), std::string::npos) << out;
      EXPECT_EQ(out.find("About Quorvalen"), std::string::npos) << out;
    }
    EXPECT_EQ(fs::exists(counter()), c.before.has_value()) << "the program never creates the file";
    if (c.before) {
      EXPECT_EQ(Counter(), c.after);
    }
  }
}

TEST_F(MagazineRun, AFullDiskStillRewritesTheCountersByte) {
  setenv("QV_DISK_FREE", "0", 1);
  const int status = Run("Enter text:main Esc");
  unsetenv("QV_DISK_FREE");
  ASSERT_EQ(status, 0) << err;
  EXPECT_NE(Text("main").find("You have run Quorvalen 1 times"), std::string::npos) << Text("main");
  EXPECT_EQ(Counter(), "\x01");
}

TEST_F(MagazineRun, AWriteProtectedDiskShowsTheTitleAndStopsAtTheCountersWrite) {
  // The issue on a read-only mount (a tmpfs in a mount namespace of the test's own):
  // files open for writing as on any disk, the font loads and the title is shown, and
  // the first write, the run counter's, is refused with 150.
  if (std::system("unshare -rm true >/dev/null 2>&1") != 0) GTEST_SKIP() << "no mount namespace for a read-only mount";
  const fs::path mnt = qv::test::MakeTempDir("qv-shell-ro");
  setenv("QV_HOST", "headless", 1);
  setenv("QV_KEYS", "Enter Esc", 1);
  unsetenv("QV_CAPTURE_DIR");
  unsetenv("QV_AUDIO");
  const std::string script = "mount -t tmpfs tmpfs '" + mnt.string() + "' && cp -a '" + dir_.string() + "/.' '" +
                             mnt.string() + "/' && mount -o remount,ro '" + mnt.string() + "' && cd '" + mnt.string() +
                             "' && exec '" QV02_BINARY "'";
  const std::string cmd = "unshare -rm sh -c \"" + script + "\" >'" + (dir_ / "cap/stdout").string() + "' 2>'" +
                          (dir_ / "cap/stderr").string() + "'";
  const int status = std::system(cmd.c_str());
  fs::remove(mnt);  // the mount went with its namespace
  out = Slurp(dir_ / "cap/stdout");
  err = Slurp(dir_ / "cap/stderr");
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 150) << out << err;
  EXPECT_EQ(out.rfind("QUORVALEN ISSUE #2\n\nfor command line help : qv-02 -h\n", 0), 0u) << out;
  EXPECT_NE(out.find("Runtime error 150 at RunCounter write."), std::string::npos) << out;
  EXPECT_EQ(Counter(), std::string(1, '\0'));
}

TEST_F(MagazineRun, AnOverlongWaitInTheScriptIsRefused) {
  EXPECT_EQ(Run("wait:1500 Enter wait:10000000000000 Esc"), 2);
  EXPECT_EQ(err, "qv: QV_KEYS: wait too long (at most 1000000000 ms): wait:10000000000000\n");
  EXPECT_EQ(Counter(), std::string(1, '\0'));  // refused before the program starts
}

TEST_F(MagazineRun, ArgumentsAreIgnored) {
  ASSERT_EQ(Run("Enter text:plain Esc"), 0) << err;
  const std::string plain = Text("plain"), plain_out = out;
  for (const char* args : {"-h", "-h /? foo", "--help qv-02.cfg"}) {
    SCOPED_TRACE(args);
    SetCounter(std::string(1, '\0'));
    ASSERT_EQ(Run("Enter text:args Esc", args), 0) << err;
    EXPECT_EQ(Text("args"), plain);
    EXPECT_EQ(out, plain_out);
    EXPECT_EQ(Counter(), "\x01");
  }
}

TEST_F(MagazineRun, TheIntroKeyIsNotSeenByTheMainMenu) {
  // An extended key leaves its scan code for the main menu, which ignores it; Enter then
  // opens the first item, the "nfo" section, whatever the intro key was.
  for (const char* key : {"Down", "Up", "End", "PgDn", "F1", "Esc", "Space", "Enter"}) {
    SCOPED_TRACE(key);
    ASSERT_EQ(Run(std::string(key) + " vram:menu Enter " + kPause + " text:section Esc " + kPause + " text:again Esc"),
              0)
        << err;
    EXPECT_TRUE(LitOn("menu", 1));
    EXPECT_EQ(Text("section").find("You have run Quorvalen"), std::string::npos) << Text("section");
    EXPECT_NE(Text("again").find(kMain), std::string::npos);
  }
}

TEST_F(MagazineRun, AThousandVisitsEndNormally) {
  std::string keys = "Enter ";
  keys += Repeat("Down Enter Esc", 400);                      // the articles menu and back
  keys += Repeat("Enter " + kPause + " Esc " + kPause, 300);  // "About Quorvalen" and back
  keys += Repeat("Down Down Down Enter Enter Esc", 300);      // reviews, shown again, back
  ASSERT_EQ(Run(keys + "text:last vram:last Esc"), 0) << err;
  EXPECT_NE(Text("last").find(kMain), std::string::npos);
  EXPECT_TRUE(LitOn("last", 1));
  EXPECT_NE(out.find("Quorvalen Issue Numero 2"), std::string::npos);
}

TEST_F(MagazineRun, CtrlBreakEndsWith255) {
  // At a menu's key read, and in the reader, which only tests for a waiting key: the
  // break alone ends the run there, with no key after it.
  for (const char* keys : {"Enter Down Ctrl-Break", "Enter wait:500 Enter wait:500 Ctrl-Break wait:3000"}) {
    SCOPED_TRACE(keys);
    ASSERT_EQ(Run(keys), 255) << err;
    EXPECT_NE(out.find("^C"), std::string::npos) << out;
    EXPECT_EQ(out.find("Quorvalen Issue Numero 2"), std::string::npos);
  }
}

}  // namespace
