// The issue builder's command lines: every tool answers --help; the MOD importer names
// the file and the reason when it cannot do its work; and a MOD imported into slot 1
// plays in qv-02 while the intro picture, kept at its offset, still shows. Songs of every
// tracker kind import with their report; a song no card holds is refused by the importer
// and the exporter, and at run time never leaves the reader in silence without a word.
#include <gtest/gtest.h>
#include <strings.h>
#include <zlib.h>

#include <filesystem>

#include "dsmf_writer.h"
#include "export_support.h"
#include "host/headless_host.h"
#include "picture/picture_stream.h"
#include "platform/pc.h"
#include "platform/vga_raster.h"
#include "tracker_modules.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::RunCommand;

struct ToolCase {
  const char* name;
  const char* path;
};

class EveryTool : public ::testing::TestWithParam<ToolCase> {};

TEST_P(EveryTool, AnswersHelpWithItsUsage) {
  std::string out;
  EXPECT_EQ(RunCommand(std::string("'") + GetParam().path + "' --help", &out), 0);
  EXPECT_EQ(out.rfind("usage: ", 0), 0u) << out;
}

INSTANTIATE_TEST_SUITE_P(Builder, EveryTool,
                         ::testing::Values(ToolCase{"mkarticles", MKARTICLES}, ToolCase{"mkfont", MKFONT},
                                           ToolCase{"mkbackdrop", MKBACKDROP}, ToolCase{"mkpicture", MKPICTURE},
                                           ToolCase{"mksong", MKSONG}, ToolCase{"mod2dsmf", MOD2DSMF},
                                           ToolCase{"qv_export", QV_EXPORT}, ToolCase{"mkicon", MKICON},
                                           ToolCase{"backdrop_preview", BACKDROP_PREVIEW}),
                         [](const auto& info) { return std::string(info.param.name); });

// A console font with every code page 437 character, as the build uses it.
constexpr const char* kFont16 = "/usr/share/consolefonts/default8x16.psf.gz";

// Each tool that cannot read or write a file says which file and why, and fails.
TEST(BuilderTools, NameTheFileAndTheReasonWhenTheyCannotReadOrWrite) {
  const std::string dir = test::MakeTempDir("qv-tool-errors");
  test::WriteFile(dir + "/bad-song.txt", "title \"x\"\nchannels 99\n");
  const std::string nowhere = dir + "/no-such-folder/out";
  struct Case {
    std::string command;
    std::string says;
  };
  const Case cases[] = {
      {"'" MKSONG "' '" + dir + "/missing.txt' -o '" + dir + "/out'",
       dir + "/missing.txt: cannot read: No such file or directory"},
      {"'" MKSONG "' '" + dir + "/bad-song.txt' -o '" + dir + "/out'", dir + "/bad-song.txt: line 2: "},
      {"'" MKSONG "' --jingle '" + nowhere + "'", nowhere + ": cannot write: No such file or directory"},
      {"'" MKPICTURE "' --scene intro --font '" + dir + "/missing.bin' --gif '" + dir + "/out.gif'",
       dir + "/missing.bin: cannot read the font: No such file or directory"},
      {"'" MKICON "' '" + nowhere + "'", nowhere + ": cannot write: No such file or directory"},
      {"'" MKARTICLES "' -o '" + nowhere + "' '" QV_ARTICLES_DIR "'", nowhere + ": No such file or directory"},
      {"'" MKFONT "' --height 14 --raw '" + dir + "/font' '" + dir + "/missing.psf'",
       dir + "/missing.psf: cannot read: No such file or directory"},
      {"'" MKFONT "' --height 14 --raw '" + dir + "/font' '" + dir + "/bad-song.txt'",
       dir + "/bad-song.txt: not a PSF font"},
      {"'" MKFONT "' --height 14 --raw '" + nowhere + "' " + kFont16,
       std::string(kFont16) + ": the font is 16 lines high, not 14"},
      {"'" MKFONT "' --height 16 --raw '" + nowhere + "' " + kFont16,
       nowhere + ": cannot write: No such file or directory"},
      {"'" MKFONT "' --height 16 --raw '" + dir + "/font' --standard " + kFont16 + " " + kFont16,
       std::string(kFont16) + ": the standard font is 16 lines high, not more than 16"},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(RunCommand(c.command, &out), 1) << c.command << "\n" << out;
    EXPECT_NE(out.find(c.says), std::string::npos) << c.command << "\n" << out;
  }
  fs::remove_all(dir);
}

// A file of `bytes` that takes no room (sparse): a tool that read it whole before refusing
// it would take minutes and gigabytes.
void SparseFile(const std::string& path, uint64_t bytes) {
  test::WriteFile(path, "");
  fs::resize_file(path, bytes);
}

// A PNG that declares a picture of width x height and holds no pixels.
std::string PngHeader(uint32_t width, uint32_t height) {
  auto chunk = [](const std::string& tag_and_data) {
    std::string c;
    const uint32_t n = static_cast<uint32_t>(tag_and_data.size() - 4);
    for (int s = 24; s >= 0; s -= 8) c.push_back(static_cast<char>(n >> s));
    c += tag_and_data;
    const uint32_t crc =
        static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(tag_and_data.data()), tag_and_data.size()));
    for (int s = 24; s >= 0; s -= 8) c.push_back(static_cast<char>(crc >> s));
    return c;
  };
  std::string ihdr = "IHDR";
  for (uint32_t v : {width, height})
    for (int s = 24; s >= 0; s -= 8) ihdr.push_back(static_cast<char>(v >> s));
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);
  return "\x89PNG\r\n\x1a\n" + chunk(ihdr) + chunk("IDAT") + chunk("IEND");
}

// Numbers on the command line are checked against their range, inputs larger than their
// format holds are refused (saying the limit) before they are read, and the bytes a
// message quotes from an input show their control bytes escaped. Nothing is written.
TEST(BuilderTools, RefuseOutOfRangeNumbersAndOversizedInputsBeforeReadingThem) {
  const std::string dir = test::MakeTempDir("qv-tool-limits");
  const std::string out = dir + "/out", song = QV_SOURCE_DIR "/issue/music/coven.txt";
  test::WriteFile(dir + "/in.gif", "GIF87a" + std::string(800, '\0'));
  test::WriteFile(dir + "/in.png", PngHeader(4, 4));
  SparseFile(dir + "/big.txt", 600ull << 20);
  SparseFile(dir + "/big.mod", 1ull << 30);
  SparseFile(dir + "/big.png", 1ull << 30);
  SparseFile(dir + "/big.psf", 600ull << 20);
  fs::create_directory(dir + "/articles");
  SparseFile(dir + "/articles/01-nfo.txt", 600ull << 20);
  test::WriteFile(dir + "/huge.png", PngHeader(20000, 20000));
  test::WriteFile(dir + "/control.txt",
                  "title \"x\"\n\x9b"
                  "31m \x1b[2J\n");
  struct Case {
    std::string command;
    int status;
    std::string says;
  };
  const Case cases[] = {
      {"'" MKSONG "' '" + song + "' -o '" + out + "' --embed '" + dir + "/in.gif@99999999999'", 2,
       "the offset must be a number from 0 to 16777216 (the module's largest size)"},
      {"'" MKSONG "' '" + song + "' -o '" + out + "' --embed '" + dir + "/in.gif@-5'", 2,
       "the offset must be a number from 0 to 16777216"},
      {"'" MKSONG "' '" + song + "' -o '" + out + "' --embed '" + dir + "/in.gif@16777000'", 1,
       "would end past 16777216, the largest module file"},
      {"'" MKSONG "' '" + song + "' -o '" + out + "' --embed '" + dir + "/in.png@269304'", 1,
       dir + "/in.png: not a GIF stream (it does not start with GIF87a or GIF89a)"},
      {"'" MKSONG "' '" + dir + "/big.txt' -o '" + out + "'", 1,
       dir + "/big.txt: cannot read: too large: 629,145,600 bytes (a song source is at most 16,777,216 bytes)"},
      {"'" MKSONG "' '" + dir + "/control.txt' -o '" + out + "'", 1, "\\x9B31m"},
      {"'" MOD2DSMF "' '" + dir + "/big.mod' -o '" + out + "'", 1,
       dir + "/big.mod: cannot read: too large: 1,073,741,824 bytes (a tracker module is at most 67,108,864 bytes)"},
      {"'" MKARTICLES "' --partial -o '" + out + "' '" + dir + "/articles'", 1,
       "cannot read the file: too large: 629,145,600 bytes (an article source is at most 1,048,576 bytes)"},
      {"'" MKBACKDROP "' --main '" + dir + "/big.txt' --area '" + dir + "/big.txt' --cpp '" + out + "'", 1,
       "cannot read: too large: 629,145,600 bytes (a backdrop source is at most 1,048,576 bytes)"},
      {"'" MKPICTURE "' --png '" + dir + "/big.png' --gif '" + out + "'", 1,
       "too large: 1,073,741,824 bytes (a PNG or JPEG picture is at most 67,108,864 bytes)"},
      {"'" MKPICTURE "' --png '" + dir + "/huge.png' --gif '" + out + "'", 1,
       "20000x20000 pixels; the picture tool takes at most 16,777,216 pixels (4096x4096), each side at most 16384"},
      {"'" MKFONT "' --height 16 --raw '" + out + "' '" + dir + "/big.psf'", 1,
       "too large: 629,145,600 bytes (a console font is at most 4,194,304 bytes)"},
  };
  for (const Case& c : cases) {
    std::string said;
    EXPECT_EQ(RunCommand(c.command, &said), c.status) << c.command << "\n" << said;
    EXPECT_NE(said.find(c.says), std::string::npos) << c.command << "\n" << said;
    EXPECT_EQ(said.find_first_of("\x1b\x9b"), std::string::npos) << c.command << "\n" << said;
    EXPECT_FALSE(fs::exists(out)) << c.command;
  }
  fs::remove_all(dir);
}

// The font tool says what it wrote.
TEST(BuilderTools, TheFontToolSaysWhatItWrote) {
  const std::string dir = test::MakeTempDir("qv-mkfont");
  std::string out;
  ASSERT_EQ(RunCommand("'" MKFONT "' --height 16 --foot 14 --raw '" + dir + "/font' " + kFont16, &out), 0) << out;
  EXPECT_EQ(out, "mkfont: wrote " + dir + "/font (256 glyphs of 8x16 from " + kFont16 +
                     ", lines 14-15 only strokes to the foot)\n");
  EXPECT_EQ(fs::file_size(dir + "/font"), 256u * 16);
  fs::remove_all(dir);
}

class Mod2Dsmf : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = test::MakeTempDir("qv-mod2dsmf"); }
  void TearDown() override { fs::remove_all(dir_); }
  std::string dir_;
};

TEST_F(Mod2Dsmf, NamesTheFileAndTheReasonWhenItCannotImport) {
  test::WriteFile(dir_ + "/zeros.mod", std::string(2000, '\0'));
  test::WriteFile(dir_ + "/short.mod", "M.K.");
  test::WriteFile(dir_ + "/not-a-picture", std::string(300000, 'x'));
  // A real MOD to get past the reading: the exported sample song.
  ASSERT_EQ(RunCommand("'" QV_EXPORT "' '" QV_ISSUE_DIR "' -o '" + dir_ + "/export'"), 0);
  const std::string mod = dir_ + "/export/music/song3.mod";
  struct Case {
    std::string args;
    int status;
    std::string says;
  };
  const Case cases[] = {
      {"'" + dir_ + "/zeros.mod' -o '" + dir_ + "/out'", 1, dir_ + "/zeros.mod: unknown MOD signature"},
      {"'" + dir_ + "/short.mod' -o '" + dir_ + "/out'", 1, dir_ + "/short.mod: file too short"},
      {"'" + dir_ + "/missing.mod' -o '" + dir_ + "/out'", 1, dir_ + "/missing.mod: cannot read"},
      {"'" + mod + "' --slot 4", 2, "no song slot \"4\""},
      {"'" + mod + "' --slot 1 -o '" + dir_ + "/qv-02.003'", 1, dir_ + "/qv-02.003: cannot read the intro picture"},
      {"'" + mod + "' --slot 2 --picture '" + dir_ + "/not-a-picture' -o '" + dir_ + "/out'", 1,
       dir_ + "/not-a-picture: neither a GIF stream nor a file with the hidden picture at offset 121601"},
      {"'" + mod + "' --slot 3 --picture '" + dir_ + "/not-a-picture'", 2, "--picture needs --slot 1 or 2"},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(RunCommand("'" MOD2DSMF "' " + c.args, &out), c.status) << c.args;
    EXPECT_NE(out.find(c.says), std::string::npos) << c.args << "\n" << out;
  }
  EXPECT_FALSE(fs::exists(dir_ + "/out"));
  EXPECT_FALSE(fs::exists(dir_ + "/qv-02.003"));
}

// A picture (0 intro, 1 hidden) as the viewer draws it from the issue in `dir`.
std::vector<uint8_t> ShownPicture(const std::string& dir, int number) {
  Settings settings;
  HeadlessHost host(settings);
  Pc pc(host, settings.machine);
  pc.dos.set_directory(dir);
  ShowPicture(pc, number);
  RgbFrame f;
  RasterizeDisplay(pc.machine, 0, f);
  return f.rgb;
}

// Without -o, the slot's file in the current folder is replaced however its name is
// cased there, and the picture it carried stays at its offset.
TEST_F(Mod2Dsmf, ReplacesTheSlotsFileAsItIsSpelledInTheFolder) {
  ASSERT_EQ(RunCommand("'" QV_EXPORT "' '" QV_ISSUE_DIR "' -o '" + dir_ + "/export'"), 0);
  const std::string issue = test::CopyOfFolder(QV_ISSUE_DIR, "qv-slot2");
  std::string name;
  for (const auto& e : fs::directory_iterator(issue))
    if (strcasecmp(e.path().filename().c_str(), "QV-02.004") == 0) name = e.path().filename().string();
  ASSERT_FALSE(name.empty());
  const std::string before = ReadFile(issue + "/" + name);
  std::string out;
  ASSERT_EQ(RunCommand("cd '" + issue + "' && '" MOD2DSMF "' '" + dir_ + "/export/music/song1.mod' --slot 2", &out), 0)
      << out;
  EXPECT_EQ(out.rfind(name + ": slot 2, ", 0), 0u) << out;
  EXPECT_NE(out.find("hidden picture at 121601 to "), std::string::npos) << out;
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(issue))
    files += strcasecmp(e.path().filename().c_str(), "QV-02.004") == 0;
  EXPECT_EQ(files, 1u);
  const std::string after = ReadFile(issue + "/" + name);
  EXPECT_NE(after, before);
  EXPECT_TRUE(ShownPicture(issue, 1) == ShownPicture(QV_ISSUE_DIR, 1));
  fs::remove_all(issue);
}

TEST_F(Mod2Dsmf, AModInSlot1PlaysInQv02AndTheIntroPictureStillShows) {
  ASSERT_EQ(RunCommand("'" QV_EXPORT "' '" QV_ISSUE_DIR "' -o '" + dir_ + "/export'"), 0);
  const std::string issue = test::CopyOfFolder(QV_ISSUE_DIR, "qv-slot1");
  std::string out;
  ASSERT_EQ(
      RunCommand("'" MOD2DSMF "' '" + dir_ + "/export/music/song3.mod' --slot 1 -o '" + issue + "/qv-02.003'", &out), 0)
      << out;
  EXPECT_NE(out.find("qv-02.003: slot 1, "), std::string::npos) << out;
  EXPECT_NE(out.find("song length 7 orders, 6 channels"), std::string::npos) << out;
  EXPECT_NE(out.find("intro picture at 269304 to "), std::string::npos) << out;

  // The imported song as the kit renders it.
  ASSERT_EQ(RunCommand("'" QV_EXPORT "' '" + issue + "' -o '" + dir_ + "/export2'"), 0);

  // The song the magazine starts with, then slot 1 from the sound options.
  fs::remove(issue + "/qv-02.006");
  test::WriteUltrasoundConfig(issue);
  ASSERT_EQ(test::RunMagazine(issue,
                              "shot:intro Enter wait:300 Down Down Down Down Down Down Down Enter wait:300 Enter "
                              "wait:3000 Esc",
                              "wav:cap/all.wav"),
            0);
  const test::Picture shot = test::ReadPng(issue + "/cap/intro.png");
  EXPECT_TRUE(shot.rgb == ShownPicture(QV_ISSUE_DIR, 0));

  // What qv-02 played after the change is the imported song, as the kit renders it.
  const std::vector<int16_t> song = test::ReadWav(dir_ + "/export2/music/song1.wav").Samples16();
  const std::vector<int16_t> captured = test::ReadWav(issue + "/cap/all.wav").Samples16();
  const ptrdiff_t start = test::FindStart(captured, song, 2);
  ASSERT_GT(start, 0) << "the imported song is not in what qv-02 played";
  const size_t n = std::min(song.size(), captured.size() - static_cast<size_t>(start));
  EXPECT_GT(n, 2u * 44100 * 2);
  EXPECT_TRUE(std::equal(song.begin(), song.begin() + static_cast<ptrdiff_t>(n), captured.begin() + start));
  fs::remove_all(issue);
}

// Modules of every kind through the importer: its first line names the written file, then
// the kind it came from, what was not carried over and the cards that hold the song.
TEST_F(Mod2Dsmf, ImportsEveryTrackerKindAndSaysWhatItCouldNotCarryOver) {
  using namespace tracker_test;
  SourceSong wide;
  wide.channels = 32;
  for (int c = 0; c < 32; ++c) wide.At(0, 0, c) = {428, 1, -1, -1, 0};
  SourceSong s3m;
  s3m.At(0, 0, 0) = {0x40, 1, -1, 9, 0x21};  // tremor
  SourceSong xm;
  xm.At(0, 0, 0) = {49, 1, -1, 0x19, 0x10};  // panning slide
  SourceSong it;
  it.At(0, 0, 0) = {60, 1, -1, 26, 0x40};  // filter
  struct Case {
    const char* file;
    std::vector<uint8_t> bytes;
    std::string from, lost;
  };
  const Case cases[] = {
      {"wide.mod", BuildMod(wide), "32CH, 32 channels",
       "notes that found the kit's 16 channels all sounding (32 channels in the song share them): 16, first in pattern "
       "0, row 0"},
      {"song.s3m", BuildS3m(s3m), "S3M, 4 channels", "tremor: 1, first in pattern 0, row 0"},
      {"song.xm", BuildXm(xm), "XM 1.04, 4 channels", "panning slides: 1, first in pattern 0, row 0"},
      {"song.it", BuildIt(it), "IT 2.14, 1 channel\n", "resonant filters: 1, first in pattern 0, row 0"},
  };
  for (const Case& c : cases) {
    const std::string in = dir_ + "/" + c.file, out = dir_ + "/" + c.file + ".dsm";
    test::WriteFile(in, std::string(c.bytes.begin(), c.bytes.end()));
    std::string said;
    ASSERT_EQ(RunCommand("'" MOD2DSMF "' '" + in + "' -o '" + out + "'", &said), 0) << said;
    EXPECT_EQ(said.rfind(out + ": ", 0), 0u) << said;
    EXPECT_NE(said.find(c.from), std::string::npos) << said;
    EXPECT_NE(said.find("  not carried over: " + c.lost), std::string::npos) << said;
    EXPECT_NE(said.find("  card memory: fits every card: "), std::string::npos) << said;
    const std::string dsm = ReadFile(out);
    EXPECT_EQ(dsm.compare(0, 4, "RIFF"), 0);
    EXPECT_EQ(dsm.compare(8, 4, "DSMF"), 0);
  }
}

// 24 samples of 100,000 bytes: halved to fit the loader, 1.2 MB, more than any card holds.
std::string TooBigForAnyCard() {
  std::string m(20, '\0');
  m.replace(0, 4, "huge");
  for (int i = 0; i < 31; ++i) {
    std::string h(30, '\0');
    const int words = i < 24 ? 50000 : 0;
    h[22] = static_cast<char>(words >> 8);
    h[23] = static_cast<char>(words & 0xFF);
    h[25] = 64;
    h[29] = 1;
    m += h;
  }
  m += std::string("\x01\x7F", 2) + std::string(128, '\0') + "M.K.";
  std::string pattern(1024, '\0');
  pattern.replace(0, 4, std::string("\x10\xD6\x00\x00", 4));
  m += pattern;
  for (int i = 0; i < 24 * 100000; ++i) m += static_cast<char>((i * 37) & 0x7F);
  return m;
}

TEST_F(Mod2Dsmf, RefusesASongNoCardHoldsAndLeavesTheTargetAsItWas) {
  test::WriteFile(dir_ + "/huge.mod", TooBigForAnyCard());
  test::WriteFile(dir_ + "/qv-02.005", "the song that was here");
  std::string said;
  EXPECT_EQ(RunCommand("'" MOD2DSMF "' '" + dir_ + "/huge.mod' --slot 3 -o '" + dir_ + "/qv-02.005'", &said), 1);
  EXPECT_NE(said.find(dir_ + "/huge.mod: the song's samples take 1,200,000 bytes"), std::string::npos) << said;
  EXPECT_NE(said.find("fits no card: Sound Blaster, Sound Blaster 2.01, Sound Blaster Pro and Sound Blaster 16"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("Gravis Ultrasound (1,200,000 of "), std::string::npos) << said;
  EXPECT_EQ(ReadFile(dir_ + "/qv-02.005"), "the song that was here");
}

// A DSMF module whose samples take `bytes` (in samples of 60,000), made by the writer, as
// a song for a slot that no importer would have let through.
std::string DsmfOfSampleBytes(uint32_t bytes) {
  music::Song song;
  song.title = "big";
  song.orders = {0};
  song.patterns.resize(1);
  for (int r = 0; r < 64; r += 4)
    for (int c = 0; c < 4; ++c)
      song.patterns[0].rows[r][c] = {49, static_cast<uint8_t>(1 + (r / 4 + c) % 4), -1, -1, 0};
  for (uint32_t left = bytes; left > 0;) {
    music::Instrument inst;
    inst.data.assign(std::min<uint32_t>(left, 60000), 0);
    for (size_t i = 0; i < inst.data.size(); ++i) inst.data[i] = static_cast<int8_t>((i % 64) < 32 ? 60 : -60);
    left -= static_cast<uint32_t>(inst.data.size());
    song.instruments.push_back(std::move(inst));
  }
  std::vector<uint8_t> out;
  EXPECT_EQ(music::BuildDsmf(song, {}, &out), "");
  return std::string(out.begin(), out.end());
}

// A song the card cannot hold, at start-up or chosen on the sound-options screen: the
// program says at its end why there was no music; a chosen one leaves the song that plays
// playing and its title in the status panel.
struct NoRoom {
  const char* name;
  const char* config;  // SOUND.CFG
  int slot;
  uint32_t sample_bytes;
  const char* says;
};

class SongWithoutRoom : public ::testing::TestWithParam<NoRoom> {};

TEST_P(SongWithoutRoom, NeverLeavesTheReaderInSilenceWithoutAWord) {
  const NoRoom& c = GetParam();
  const std::string issue = test::CopyOfFolder(QV_ISSUE_DIR, "qv-no-room");
  test::WriteFile(issue + "/SOUND.CFG", std::string(c.config, 8));
  std::string file;
  for (const auto& e : fs::directory_iterator(issue))
    if (strcasecmp(e.path().filename().c_str(), c.slot == 2 ? "QV-02.004" : "qv-02.005") == 0)
      file = e.path().filename().string();
  ASSERT_FALSE(file.empty());
  test::WriteFile(issue + "/" + file, DsmfOfSampleBytes(c.sample_bytes));
  const bool at_start = c.slot == 2;
  // From the main menu: the sound options (the eighth item) and the third song.
  const std::string keys = std::string("wait:2000 Enter wait:500 ") +
                           (at_start ? "" : "Down Down Down Down Down Down Down Enter wait:300 Down Down Enter ") +
                           "wait:3000 text:after Esc";
  fs::create_directories(issue + "/cap");
  std::string said;
  EXPECT_EQ(
      RunCommand("cd '" + issue + "' && QV_HOST=headless QV_CAPTURE_DIR=cap QV_AUDIO='wav:cap/all.wav' QV_KEYS='" +
                     keys + "' '" QV02_BINARY "'",
                 &said),
      0);
  EXPECT_NE(said.find(c.says), std::string::npos) << said;
  const std::vector<int16_t> pcm = test::ReadWav(issue + "/cap/all.wav").Samples16();
  const size_t last_second = std::min<size_t>(pcm.size(), 44100 * 2);
  const bool heard = std::any_of(pcm.end() - static_cast<ptrdiff_t>(last_second), pcm.end(),
                                 [](int16_t v) { return v > 300 || v < -300; });
  const std::string after = ReadFile(issue + "/cap/after.txt");
  if (at_start) {
    EXPECT_FALSE(heard) << "no music at all, said at the end";
  } else {
    EXPECT_TRUE(heard) << "the song that played goes on";
    EXPECT_NE(after.find("Smash!"), std::string::npos) << after;
  }
  fs::remove_all(issue);
}

INSTANTIATE_TEST_SUITE_P(Cards, SongWithoutRoom,
                         ::testing::Values(NoRoom{"SoundBlasterAtStartUp", "\x04\x00\x20\x02\x07\x01\x44\xAC", 2,
                                                  720000, "qv: no sound: qv-02.004 needs 7"},
                                           NoRoom{"SoundBlasterChosen", "\x04\x00\x20\x02\x07\x01\x44\xAC", 3, 720000,
                                                  "qv: no sound: qv-02.005 needs 7"},
                                           NoRoom{"UltrasoundChosen", "\x05\x00\x40\x02\x05\x03\x44\xAC", 3, 1200000,
                                                  "qv: no sound: qv-02.005 needs 1,2"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The exporter plays the songs on the Ultrasound: one it cannot hold stops the export
// before anything is written.
TEST_F(Mod2Dsmf, TheExporterWritesNothingWhenASongDoesNotFit) {
  const std::string issue = test::CopyOfFolder(QV_ISSUE_DIR, "qv-export-no-room");
  test::WriteFile(issue + "/qv-02.005", DsmfOfSampleBytes(1200000));
  std::string said;
  EXPECT_EQ(RunCommand("'" QV_EXPORT "' '" + issue + "' -o '" + dir_ + "/export'", &said), 1);
  EXPECT_NE(said.find("qv-02.005 needs 1,2"), std::string::npos) << said;
  EXPECT_NE(said.find("wrote nothing"), std::string::npos) << said;
  EXPECT_FALSE(fs::exists(dir_ + "/export"));
  fs::remove_all(issue);
}

}  // namespace
}  // namespace qv
