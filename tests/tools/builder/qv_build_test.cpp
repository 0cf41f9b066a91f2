// qv-build as a maker uses it: the starter issue built and played, every kind of bad
// source refused with its file and line and nothing written, menus nested and gone back
// up, a rebuild that sees a changed file, the export built back, and the web page put
// together from a built page's folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>

#include "support/test_files.h"

namespace qv::test {
namespace {
namespace fs = std::filesystem;

// The status stays -1 when the command could not be started or its shell did not exit normally, so
// a check for 0 also catches those cases.
struct Result {
  int status = -1;
  std::string output;
};

// Runs the command through the shell and gathers what it prints. The appended 2>&1 binds to the
// last command of an && chain, so in Play it covers the magazine's run but not the cd before it.
Result Shell(const std::string& command) {
  Result r;
  std::FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  // The pipe is read to its end before pclose, because a child that fills the pipe while nobody
  // reads would block and pclose would wait for it forever.
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  const int status = pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// Single quotes keep spaces, dollar signs and double quotes literal for the shell. The string
// itself must hold no single quote, as that would end the quoting early.
std::string Quote(const std::string& s) { return "'" + s + "'"; }

// The arguments go into the command line as they are, so that one string can carry several
// options; callers pass each path through Quote first.
Result QvBuild(const std::string& args) { return Shell(std::string(QV_BUILD_BINARY) + " " + args); }

// Plays the issue folder headless with the keys; the captures go to DIR/cap.
Result Play(const std::string& dir, const std::string& keys) {
  fs::create_directories(dir + "/cap");
  // Overwritten before every play, so that no run starts from what an earlier one left in this
  // file. The count-and-character constructor is needed because a "\0" literal would convert to an
  // empty string.
  WriteFile(dir + "/qv-02.cfg", std::string(1, '\0'));
  // The variables are set for this one command only. A key script that fails to end the magazine
  // is stopped by timeout after 60 seconds and gives status 124, so the test fails instead of
  // hanging.
  return Shell("cd " + Quote(dir) + " && QV_HOST=headless QV_KEYS=" + Quote(keys) +
               " QV_CAPTURE_DIR=" + Quote(dir + "/cap") + " timeout 60 " + QV02_BINARY);
}

// Changes the first occurrence only. When the text is missing, the ASSERT records a failure and
// leaves this function with the file untouched, but the calling test goes on; it also requires the
// void return type.
void Replace(const std::string& path, const std::string& from, const std::string& to) {
  std::string s = ReadFile(path);
  const size_t at = s.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  s.replace(at, from.size(), to);
  WriteFile(path, s);
}

// Each test gets its own temporary folder with a fresh starter issue in src_. Outputs go beside it
// under dir_, so one remove_all clears everything. If the ASSERT in SetUp fails, the test body is
// skipped and TearDown still runs.
class QvBuildTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeTempDir("qv-build-test");
    src_ = dir_ + "/src";
    const Result r = QvBuild("--new " + Quote(src_));
    ASSERT_EQ(r.status, 0) << r.output;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string dir_, src_;
};

TEST_F(QvBuildTest, TheStarterIssueBuildsAndPlaysWithItsOwnTexts) {
  const Result built = QvBuild(Quote(src_) + " -o " + Quote(dir_ + "/out"));
  ASSERT_EQ(built.status, 0) << built.output;
  EXPECT_NE(built.output.find("wrote " + dir_ + "/out"), std::string::npos) << built.output;
  // The word after text: names the capture, here cap/main.txt. The farewell checked last is looked
  // for in what the program prints, not in a capture, so the run has to get as far as leaving by
  // Esc.
  const Result played = Play(dir_ + "/out", "Enter text:main Esc");
  EXPECT_EQ(played.status, 0) << played.output;
  const std::string main = ReadFile(dir_ + "/out/cap/main.txt");
  EXPECT_NE(main.find("About this issue"), std::string::npos) << main;
  EXPECT_NE(main.find("You have run Starter 1 times"), std::string::npos) << main;
  EXPECT_NE(main.find("Music: First tune (c) You"), std::string::npos) << main;
  EXPECT_NE(played.output.find("Thanks for reading Starter #1"), std::string::npos) << played.output;
}

// A MOD whose samples take `bytes` in all (4 channels, one empty pattern).
std::string BigMod(size_t bytes) {
  std::string m(20, '\0');
  // An equal share for each of the 31 samples, even because lengths are stored in words, and
  // capped at 65535 words. Adding 2 before rounding down keeps 31 shares at or above the total:
  // 800000 gives 25808 each, so 30 samples take 774240 and the last takes the remaining 25760.
  // Pass an even total of at most 4063170 bytes, or the headers cannot describe it all.
  const size_t per = std::min<size_t>(bytes / 31 + 2, 131070) & ~size_t(1);
  size_t left = bytes;
  std::vector<size_t> lengths;
  for (int i = 0; i < 31; ++i) {
    const size_t len = std::min(per, left);
    left -= len;
    lengths.push_back(len);
    std::string h(30, '\0');
    // The length is a big-endian count of words: 25808 bytes are 12904 words, 0x3268, stored as
    // 0x32 then 0x68.
    h[22] = static_cast<char>((len / 2) >> 8);
    h[23] = static_cast<char>((len / 2) & 0xFF);
    // Full volume, and below it a loop length of one word, which is how a MOD marks a sample that
    // does not loop.
    h[25] = 64;
    h[29] = 1;
    m += h;
  }
  // The song is one order long, and the 128 zero bytes of the order table all point at pattern 0,
  // so a single pattern has to follow.
  m += '\x01';
  m += '\x7F';
  m += std::string(128, '\0');
  m += "M.K.";
  // One pattern is 64 rows of 4 channels at 4 bytes a note, 1024 bytes in all.
  m += std::string(1024, '\0');
  // Sample data follows the pattern in the order of the headers, with exactly the lengths written
  // there, since a loader finds each sample by adding up the ones before it.
  for (size_t len : lengths)
    for (size_t i = 0; i < len; ++i) m += static_cast<char>((i * 7) & 0x7F);
  return m;
}

// One way to break the starter issue. The spoil function gets the source folder after it has been
// made and edits it in place; the label also becomes the test's name.
struct BadSource {
  const char* label;
  std::function<void(const std::string& src)> spoil;
  const char* want;  // a regular expression over the output
};

class BadSources : public testing::TestWithParam<BadSource> {};

TEST_P(BadSources, AreRefusedWithTheirFileAndLineAndNothingWritten) {
  const std::string dir = MakeTempDir("qv-build-bad"), src = dir + "/src", out = dir + "/out";
  ASSERT_EQ(QvBuild("--new " + Quote(src)).status, 0);
  // A Replace that finds nothing inside spoil marks the test failed but does not stop it, so the
  // checks below then run on an unspoiled source and fail as well.
  GetParam().spoil(src);
  const Result r = QvBuild(Quote(src) + " -o " + Quote(out));
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(std::regex_search(r.output, std::regex(GetParam().want))) << r.output;
  EXPECT_NE(r.output.find("nothing written"), std::string::npos) << r.output;
  EXPECT_FALSE(fs::exists(out));
  // Looks at the whole parent folder, so that a temporary or half-made output left beside the
  // source under another name is caught too.
  for (const auto& e : fs::directory_iterator(dir)) EXPECT_EQ(e.path().filename(), "src") << e.path();
  fs::remove_all(dir);
}

// Gives n lines in all: n - 1 numbered ones and then the last. Rows(643, "the end") runs from Row
// 1 to Row 642 and closes with "the end", which is the 643 that the refusal reports.
std::string Rows(int n, const std::string& last) {
  std::string s;
  for (int i = 1; i < n; ++i) s += "Row " + std::to_string(i) + "\n";
  return s + last + "\n";
}

// The first case fixes the line number, 13, so adding or removing lines above the credit key in
// the starter's issue.toml means changing it here. The other issue.toml cases accept any line.
const BadSource kBadSources[] = {
    {"unknown key", [](const std::string& s) { Replace(s + "/issue.toml", "credit =", "credt ="); },
     R"(issue\.toml:13: unknown key "credt" in \[magazine\]; did you mean "credit"\?)"},
    {"missing file", [](const std::string& s) { fs::remove(s + "/music/tune.txt"); },
     R"(issue\.toml:\d+: \S*music/tune\.txt: no such file)"},
    {"item pointing at no section",
     [](const std::string& s) { Replace(s + "/issue.toml", "section = \"story\"", "section = \"storey\""); },
     R"(issue\.toml:\d+: no section "storey"; did you mean "story"\?)"},
    {"item pointing at no menu",
     [](const std::string& s) { Replace(s + "/issue.toml", "menu = \"articles\"", "menu = \"articels\""); },
     R"(issue\.toml:\d+: no menu "articels"; did you mean "articles"\?)"},
    {"menu of nine items",
     [](const std::string& s) {
       // Puts five items after an existing one. The expected count of 9 therefore depends on the
       // starter's main menu having four of its own.
       Replace(s + "/issue.toml", "  { text = \" Sound options\", action = \"sound\" },\n",
               std::string("  { text = \" Sound options\", action = \"sound\" },\n") + std::string(5 * 1, ' ') +
                   "{ text = \"a\", action = \"back\" }, { text = \"b\", action = \"back\" },\n" +
                   "  { text = \"c\", action = \"back\" }, { text = \"d\", action = \"back\" }, { text = \"e\", action "
                   "= \"back\" },\n");
     },
     R"(issue\.toml:\d+: menu "main" has 9 items; a menu holds 8)"},
    {"article over the reader's rows",
     [](const std::string& s) { WriteFile(s + "/articles/story.txt", Rows(643, "the end")); },
     R"(story\.txt: 643 rows; the reader holds 204: split it into two sections)"},
    {"line wider than 79 columns",
     [](const std::string& s) { WriteFile(s + "/articles/about.txt", "one\n" + std::string(80, 'x') + "\nend\n"); },
     R"(about\.txt:2: line is 80 columns wide; at most 79 fit on a row)"},
    {"picture that cannot be read", [](const std::string& s) { WriteFile(s + "/pictures/intro.png", "GIF89a..."); },
     R"(issue\.toml:\d+: the intro picture: \S*intro\.png: cannot be read: neither a PNG nor a JPEG file)"},
    {"song the smallest card memory cannot hold",
     [](const std::string& s) {
       // The size is chosen to fall between the two limits in the message: 800000 bytes of samples
       // are more than 560 KiB (573440) but less than 1024 KiB (1048576).
       WriteFile(s + "/music/big.mod", BigMod(800000));
       // Only the path changes, so the song keeps its title "First tune", which the expected
       // message quotes.
       Replace(s + "/issue.toml", "music/tune.txt", "music/big.mod");
     },
     R"(qv-02\.003 \("First tune"\): the Sound Blaster cards, which play from the 560 KiB of system memory, cannot hold )"
     R"(this song .*; only the Gravis Ultrasound, with its own 1024 KiB of card memory, can)"},
    {"ANSI art beyond the screen's colours",
     [](const std::string& s) {
       WriteFile(s + "/articles/story.ans", "fine\r\n\x1B[38;5;9mred\r\n");
       Replace(s + "/issue.toml", "articles/story.txt", "articles/story.ans");
     },
     R"(story\.ans:2: column 1: ESC\[38;5;9m: colour code 38 chooses from more than the screen's 16 colours)"},
};

// GoogleTest accepts only letters, digits and underscores in these names and needs them unique, so
// labels must differ in more than punctuation. "unknown key" becomes unknown_key.
INSTANTIATE_TEST_SUITE_P(Cases, BadSources, testing::ValuesIn(kBadSources), [](const auto& info) {
  std::string name;
  // The cast matters because isalnum is undefined for a negative char.
  for (char ch : std::string(info.param.label)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
});

TEST_F(QvBuildTest, MenusNestAndAnItemGoesBackUpToAMenuOnTheWay) {
  Replace(src_ + "/issue.toml", "  { text = \" Our story\", section = \"story\" },\n",
          "  { text = \" Deeper\", menu = \"deeper\" },\n");
  std::string toml = ReadFile(src_ + "/issue.toml");
  // In TOML a [[menu]] header starts a new element of the array wherever it stands, so the menu
  // can simply be added at the end of the file.
  toml +=
      "\n[[menu]]\nname = \"deeper\"\nitems = [\n  { text = \" Home\", menu = \"main\" },\n"
      "  { text = \" Up\", action = \"back\" },\n]\n";
  WriteFile(src_ + "/issue.toml", toml);
  ASSERT_EQ(QvBuild(Quote(src_) + " -o " + Quote(dir_ + "/out")).status, 0);
  // Main, articles, deeper; Up to articles; deeper again; Home to main; Escape ends it.
  const Result r = Play(dir_ + "/out",
                        "Enter Down Enter text:articles Enter text:deeper Down Enter text:up Enter Enter "
                        "text:home Esc");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(ReadFile(dir_ + "/out/cap/articles.txt").find("Deeper"), std::string::npos);
  EXPECT_NE(ReadFile(dir_ + "/out/cap/deeper.txt").find(" Home"), std::string::npos);
  // The item called Up must land on the articles menu again, which is recognised by the same
  // Deeper item as in the first capture.
  EXPECT_NE(ReadFile(dir_ + "/out/cap/up.txt").find("Deeper"), std::string::npos);
  EXPECT_NE(ReadFile(dir_ + "/out/cap/home.txt").find("About this issue"), std::string::npos);
  // Only one Esc follows Home. The farewell therefore shows that Home went back to the main menu
  // itself and did not open another one on top of the three already entered.
  EXPECT_NE(r.output.find("Thanks for reading Starter #1"), std::string::npos) << r.output;
}

TEST_F(QvBuildTest, ARebuildSeesAChangedFileAndKeepsWhatTheFolderGotSince) {
  const std::string out = dir_ + "/out";
  ASSERT_EQ(QvBuild(Quote(src_) + " -o " + Quote(out)).status, 0);
  const std::string before = ReadFile(out + "/qv-02.001");
  // A file that the build did not make, put there between two builds; the rebuild has to replace
  // its own data files and carry this one over unchanged.
  WriteFile(out + "/SOUND.CFG", "12345678");
  Replace(src_ + "/articles/about.txt", "starter issue", "first issue");
  ASSERT_EQ(QvBuild(Quote(src_) + " -o " + Quote(out)).status, 0);
  EXPECT_NE(ReadFile(out + "/qv-02.001"), before);
  // The search runs over the raw data file, so it relies on article text being stored there as
  // plain readable bytes.
  EXPECT_NE(ReadFile(out + "/qv-02.001").find("first issue"), std::string::npos);
  EXPECT_EQ(ReadFile(out + "/SOUND.CFG"), "12345678");
  // A folder qv-build did not write is left alone.
  fs::create_directories(dir_ + "/mine");
  WriteFile(dir_ + "/mine/notes.txt", "mine");
  const Result r = QvBuild(Quote(src_) + " -o " + Quote(dir_ + "/mine"));
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.output.find("did not write"), std::string::npos) << r.output;
  EXPECT_EQ(ReadFile(dir_ + "/mine/notes.txt"), "mine");
}

TEST_F(QvBuildTest, AnExportBuildsBackToTheSameScreens) {
  const std::string out = dir_ + "/out", exp = dir_ + "/exp", back = dir_ + "/back";
  ASSERT_EQ(QvBuild(Quote(src_) + " -o " + Quote(out)).status, 0);
  // The exporter is given only the built folder, so whatever the second build gets right must have
  // come through the data files and not from src_.
  const Result x = Shell(std::string(QV_EXPORT_BINARY) + " " + Quote(out) + " -o " + Quote(exp));
  ASSERT_EQ(x.status, 0) << x.output;
  ASSERT_TRUE(fs::exists(exp + "/issue.toml"));
  const Result b = QvBuild(Quote(exp) + " -o " + Quote(back));
  ASSERT_EQ(b.status, 0) << b.output;
  // Visits the intro, the main menu, the about page, and the end of the story inside the articles
  // menu; the three Escs then leave the story, the articles and the magazine.
  const std::string keys =
      "shot:intro Enter text:main Enter text:about Esc Down Enter Enter End text:story Esc Esc Esc";
  // Each folder is played once from the same reset settings file. That matters for main.txt, as
  // the main menu shows how many times the issue has been run.
  ASSERT_EQ(Play(out, keys).status, 0);
  ASSERT_EQ(Play(back, keys).status, 0);
  for (const char* f : {"main.txt", "about.txt", "story.txt", "intro.png"})
    EXPECT_EQ(ReadFile(out + "/cap/" + f), ReadFile(back + "/cap/" + f)) << f;
}

TEST_F(QvBuildTest, TheWebPageIsTheBuiltPageWithTheIssuesFiles) {
  const std::string site = dir_ + "/site", web = dir_ + "/web";
  fs::create_directories(site + "/issue");
  WriteFile(site + "/index.html", "<html></html>");
  WriteFile(site + "/qvweb.js", "js");
  WriteFile(site + "/qvweb.wasm", "wasm");
  // Has the same name as one of the starter's own files, so the test can tell that the issue in
  // the page is replaced and not merely added to.
  WriteFile(site + "/issue/qv-02.001", "issue 2's");
  const Result r = QvBuild(Quote(src_) + " --web " + Quote(web) + " --site " + Quote(site));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(ReadFile(web + "/qvweb.wasm"), "wasm");
  EXPECT_EQ(ReadFile(web + "/index.html"), "<html></html>");
  EXPECT_NE(ReadFile(web + "/issue/qv-02.001"), "issue 2's");
  const std::string json = ReadFile(web + "/issue/files.json");
  EXPECT_NE(json.find("\"title\": \"Starter issue #1\""), std::string::npos) << json;
  for (const auto& e : fs::directory_iterator(web + "/issue")) {
    if (e.path().filename() == "files.json") continue;
    // The expected text stops right after the size because some entries close there and others go
    // on with "first".
    const std::string entry =
        "{\"name\": \"" + e.path().filename().string() + "\", \"size\": " + std::to_string(fs::file_size(e.path()));
    EXPECT_NE(json.find(entry), std::string::npos) << entry << "\n" << json;
  }
  // What the magazine opens before its first picture is marked so and listed first, in the
  // order it opens them (the starter's intro picture is in the song that starts: that file
  // whole); the articles come after the picture.
  const size_t description = json.find("{\"name\": \"qv-02.iss\", \"size\": "),
               font = json.find("{\"name\": \"QV-02.002\", \"size\": "),
               articles = json.find("{\"name\": \"qv-02.001\", \"size\": ");
  ASSERT_NE(description, std::string::npos) << json;
  EXPECT_LT(description, font) << json;
  // This also catches a missing font entry: npos is the largest size_t, so it can be less than
  // nothing.
  EXPECT_LT(font, articles) << json;
  // Cuts one entry out of the list, from its opening brace to the next closing one. This works
  // because an entry holds no nested braces; byte ranges are written in square brackets.
  auto entry = [&json](size_t at) { return json.substr(at, json.find('}', at) + 1 - at); };
  EXPECT_NE(entry(description).find("\"first\": true"), std::string::npos) << json;
  EXPECT_NE(entry(font).find("\"first\": true"), std::string::npos) << json;
  // A file not needed for the first picture has no "first" key at all, rather than one set to
  // false.
  EXPECT_EQ(entry(articles).find("first"), std::string::npos) << json;
  // No built page: said how to make one, nothing written.
  const Result none = QvBuild(Quote(src_) + " --web " + Quote(dir_ + "/web2") + " --site " + Quote(dir_ + "/nothing"));
  EXPECT_NE(none.status, 0);
  EXPECT_NE(none.output.find("no built page"), std::string::npos) << none.output;
  EXPECT_FALSE(fs::exists(dir_ + "/web2"));
}

// Issue 2's page: of the song file that holds the intro picture, the list gives only the
// picture's bytes (from its place to the end of the file) as what the first picture needs.
TEST(IssueTwo, QvBuildsWebListGivesThePartOfAFileTheIntroNeeds) {
  const std::string dir = MakeTempDir("qv-build-issue2-web"), site = dir + "/site";
  fs::create_directories(site + "/issue");
  // An index.html and an empty issue folder are enough here for the site to be taken as a built
  // page.
  WriteFile(site + "/index.html", "<html></html>");
  const Result r = QvBuild(Quote(QV_SOURCE_ISSUE) + " --web " + Quote(dir + "/web") + " --site " + Quote(site));
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string json = ReadFile(dir + "/web/issue/files.json");
  // Read from the written file because the size appears twice in the entry: as the file's size and
  // as the end of the range. The pair is a start and an end offset, not a start and a length.
  const std::string size = std::to_string(fs::file_size(dir + "/web/issue/qv-02.003"));
  EXPECT_NE(json.find("{\"name\": \"qv-02.003\", \"size\": " + size + ", \"first\": [[269304, " + size + "]]}"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("{\"name\": \"qv-02.004\", \"size\": 160864, \"first\": true}"), std::string::npos) << json;
  // The closing brace straight after the size is what shows that this file is not marked as needed
  // first.
  EXPECT_NE(json.find("{\"name\": \"qv-02.005\", \"size\": 114691}"), std::string::npos) << json;
  fs::remove_all(dir);
}

// Issue 2 made from issue/issue.toml by the tool is the sample issue the build made.
TEST(IssueTwo, QvBuildMakesTheSampleIssuesDataFiles) {
  const std::string dir = MakeTempDir("qv-build-issue2");
  const Result r = QvBuild(Quote(QV_SOURCE_ISSUE) + " -o " + Quote(dir + "/out"));
  ASSERT_EQ(r.status, 0) << r.output;
  // The names keep their mixed case, which matters on a case-sensitive file system. The files are
  // compared byte for byte, with EXPECT so that each one that differs is named.
  for (const char* f : {"qv-02.001", "QV-02.002", "qv-02.003", "qv-02.004", "qv-02.005", "qv-02.006"})
    EXPECT_EQ(ReadFile(dir + "/out/" + f), ReadFile(std::string(QV_ISSUE_DIR) + "/" + f)) << f;
  fs::remove_all(dir);
}

}  // namespace
}  // namespace qv::test
