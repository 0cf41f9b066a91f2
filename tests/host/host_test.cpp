/*
 * Tests the key scripts, the raster of text screens, whole headless runs and the report of sound
 * that is not heard. The script and raster tests drive a TestPc inside the test process. The run
 * tests start the real program through a shell in a copy of the issue folder and judge it by its
 * exit status, its output and the files it leaves there. The last test needs no program: it puts
 * an audio device that reports trouble after a few writes into a host and calls that host
 * directly.
 */
#include "host/host.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/key_script.h"
#include "kit/audio_out.h"
#include "platform/pc.h"
#include "platform/vga_raster.h"
#include "support/test_pc.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Quoted text gives one token per character, so nine words make ten tokens: "ab" fills indexes 1
// and 2, and the words after it sit one place later, with wait:300 at index 3 and Down at index 9.
TEST(KeyScript, ParsesTokens) {
  std::string err;
  auto s = KeyScript::Parse("Enter \"ab\" wait:300 shot:one text:two vram:three Ctrl-Break F12 Down", err);
  ASSERT_TRUE(s) << err;
  const auto& t = s->tokens();
  ASSERT_EQ(t.size(), 10u);
  EXPECT_EQ(t[0].key.ch, 0x0D);
  EXPECT_EQ(t[1].key.ch, 'a');
  EXPECT_EQ(t[1].key.scan, 0x1E);
  EXPECT_EQ(t[3].kind, ScriptToken::Kind::kWait);
  EXPECT_EQ(t[3].wait_ms, 300);
  EXPECT_EQ(t[4].kind, ScriptToken::Kind::kShot);
  EXPECT_EQ(t[7].kind, ScriptToken::Kind::kCtrlBreak);
  EXPECT_EQ(t[8].key.scan, 0x86);
  EXPECT_EQ(t[9].key.scan, 0x50);
  // A capture name becomes a file name, so one that climbs out of the folder is refused just like
  // an unknown key, an unclosed quote or a name left out.
  for (const char* bad : {"Bogus", "wait:x", "\"open", "shot:../x", "shot:"})
    EXPECT_FALSE(KeyScript::Parse(bad, err)) << bad;
}

TEST(KeyScript, WaitsAreWholeMillisecondsUpToOneBillion) {
  // The limit itself passes and one more is refused. Machine time counts in nanoseconds: 10^13 ms
  // would be 10^19 ns, past the 9.2 * 10^18 that a signed 64-bit number holds. The longest row
  // does not even fit in 64 bits as milliseconds, yet must still be called too long, not
  // malformed.
  const struct {
    const char* script;
    const char* error;  // empty: accepted
  } cases[] = {
      {"wait:0", ""},
      {"wait:1000000000", ""},
      {"wait:1000000001", "wait too long (at most 1000000000 ms): wait:1000000001"},
      {"wait:10000000000000", "wait too long (at most 1000000000 ms): wait:10000000000000"},
      {"wait:99999999999999999999999", "wait too long (at most 1000000000 ms): wait:99999999999999999999999"},
      {"wait:", "bad wait: wait:"},
      {"wait:-5", "bad wait: wait:-5"},
      {"wait:+5", "bad wait: wait:+5"},
      {"wait:5ms", "bad wait: wait:5ms"},
      {"wait:0x10", "bad wait: wait:0x10"},
  };
  // The keys on both sides show that the message quotes the offending word alone, not the whole
  // script.
  for (const auto& c : cases) {
    std::string err;
    auto s = KeyScript::Parse(std::string("Enter ") + c.script + " Esc", err);
    EXPECT_EQ(s.has_value(), *c.error == 0) << c.script;
    EXPECT_EQ(err, c.error) << c.script;
  }
}

TEST(KeyScript, WaitHoldsKeysBackForMachineTime) {
  test::TestPc t;
  std::string err;
  auto s = KeyScript::Parse("wait:100 Esc", err);
  ASSERT_TRUE(s);
  s->Step(t.pc.machine, t.dir);
  EXPECT_TRUE(t.pc.machine.keyboard.empty());
  // Delay takes nanoseconds, so this is 100 ms, the same as the wait. The second Step must then
  // pass the wait and put Esc in the queue in one call.
  t.pc.machine.Delay(100'000'000);
  s->Step(t.pc.machine, t.dir);
  ASSERT_EQ(t.pc.machine.keyboard.size(), 1u);
  EXPECT_TRUE(s->exhausted());
}

TEST(Raster, TextCellsAndTheNinthColumn) {
  test::TestPc t;
  auto& m = t.pc.machine;
  // A horizontal line (C4h) in light cyan on blue at row 0, column 1; a letter at 2.
  m.text[2] = 0xC4;
  // Text memory holds a character byte and then its attribute, so offsets 2 and 3 are column 1. In
  // 1Bh the high digit 1 is the blue background and the low digit Bh the light cyan foreground.
  m.text[3] = 0x1B;
  m.text[4] = 0xB3;  // a vertical line: no ninth-column repeat
  m.text[5] = 0x1B;
  // Bit 5 of the start line hides the cursor, which could otherwise cover pixels that are compared
  // below.
  m.BiosSetCursorShape(0x20, 0x20);
  RgbFrame f;
  RasterizeDisplay(m, 0, f);
  ASSERT_EQ(f.width, 720);
  ASSERT_EQ(f.height, 400);
  // Packs a pixel as RRGGBB. Cells are 9 pixels wide, so column 1 covers x = 9 to 17 and column 2
  // covers x = 18 to 26; the ninth columns are x = 17 and x = 26.
  auto px = [&](int x, int y) {
    const uint8_t* p = &f.rgb[(y * 720 + x) * 3];
    return (p[0] << 16) | (p[1] << 8) | p[2];
  };
  const auto& g = Machine::StandardFont();
  // Looks up in the font which of the 16 scan lines of C4h has its eight pixels set, rather than
  // fixing the number here. The assertion stops the test before a row of -1 could be read.
  int line = -1;
  for (int y = 0; y < 16; ++y)
    if (g[0xC4 * 16 + y] == 0xFF) line = y;
  ASSERT_GE(line, 0);
  EXPECT_EQ(px(9, line), 0x55FFFF);
  EXPECT_EQ(px(17, line), 0x55FFFF);  // the ninth column repeats the eighth
  EXPECT_EQ(px(9, 0), 0x0000AA);      // background
  EXPECT_EQ(px(26, 0), 0x0000AA);     // ninth column of B3h stays background
}

TEST(Raster, PresetRowScanShiftsByScanLines) {
  test::TestPc t;
  auto& m = t.pc.machine;
  m.text[0] = 0xDB;  // a full block at row 0
  m.text[1] = 0x0F;
  m.BiosSetCursorShape(0x20, 0x20);
  RgbFrame a, b;
  RasterizeDisplay(m, 0, a);
  // One word write sets both CRTC ports: the low byte 08h selects the preset row scan register at
  // 3D4h, and the high byte 05h goes to 3D5h as its value.
  m.out16(0x3D4, 0x0508);
  RasterizeDisplay(m, 0, b);
  // Scan line 5 of the block now shows at the top.
  EXPECT_EQ(0, std::memcmp(&a.rgb[5 * 720 * 3], &b.rgb[0], 720 * 3));
}

struct RunResult {
  // The exit status, or -1 when the shell did not end by a normal exit.
  int status;
  std::string out;
};

// Runs qv-02 headless in `dir`, its captures in `captures` (default: `dir`).
RunResult RunQv02(const std::string& dir, const std::string& keys, std::string captures = "") {
  // Folders and keys stand between single quotes in the command, so they must not contain one
  // themselves. Double quotes in a key script pass through unchanged.
  if (captures.empty()) captures = dir;
  std::string cmd = "cd '" + dir + "' && QV_HOST=headless QV_CAPTURE_DIR='" + captures + "' QV_KEYS='" + keys + "' '" +
                    QV_QV02 + "' 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // The pipe has been read to its end by now; closing it earlier could stop the program while it
  // still writes. pclose gives a raw wait status, which has to be unpacked.
  int st = pclose(p);
  return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, out};
}

// The runs write into their folder, so a test takes its own copy and removes it at the end.
std::string CopyIssue() { return test::CopyOfFolder(QV_ISSUE_DIR, "qv-run"); }

TEST(HeadlessRun, AKeyScriptDrivesARunReproducibly) {
  std::string a = CopyIssue(), b = CopyIssue();
  const char* keys = "shot:intro Enter wait:2000 shot:menu vram:screen Esc";
  RunResult ra = RunQv02(a, keys);
  RunResult rb = RunQv02(b, keys);
  EXPECT_EQ(ra.status, 0);
  EXPECT_NE(ra.out.find("Quorvalen Issue Numero 2"), std::string::npos);
  EXPECT_EQ(ra.out, rb.out);
  for (const char* f : {"/intro.png", "/menu.png", "/screen.bin"})
    EXPECT_EQ(test::ReadFile(a + f), test::ReadFile(b + f)) << f;
  // libpng's simplified reader wants the structure zeroed and the version set before the first
  // call. Reading the header is enough for the size, and png_image_free then releases what the
  // unfinished read holds.
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&img, (a + "/menu.png").c_str()));
  EXPECT_EQ(img.width, 720u);
  EXPECT_EQ(img.height, 400u);
  png_image_free(&img);
  fs::remove_all(a);
  fs::remove_all(b);
}

TEST(HeadlessRun, CapturesGoIntoAFolderMadeWhenItDoesNotExist) {
  std::string a = CopyIssue();
  // Two levels are missing, so the parent has to be made as well. The folder lies inside the copy
  // and goes away with it.
  std::string captures = a + "/not/yet";
  RunResult r = RunQv02(a, "shot:intro Enter wait:1500 text:menu Esc", captures);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(fs::is_regular_file(captures + "/intro.png"));
  EXPECT_NE(test::ReadFile(captures + "/menu.txt").find("run Quorvalen"), std::string::npos);
  fs::remove_all(a);
}

TEST(HeadlessRun, AUsedUpScriptEndsAWaitForAKeyWith124) {
  std::string a = CopyIssue();
  // 124 sets this end apart from a normal one, which gives 0 in the runs above.
  EXPECT_EQ(RunQv02(a, "").status, 124);
  fs::remove_all(a);
}

// The audio device: what a run says when its sound is not heard. With sound meant for a
// device that is not there, one line at the end on standard error; none where the device
// plays, where the program makes no sound, or where no device was asked for. A PC without
// the card SOUND.CFG names says that instead (its sound was never meant for the device).
struct AudioCase {
  const char* name;
  const char* env;  // before the program
  bool sound_cfg;   // SOUND.CFG with the default answer
  int lines;        // "qv: no sound: " lines on standard error
  const char* says;
};

class AudioTroubleRun : public ::testing::TestWithParam<AudioCase> {};

TEST_P(AudioTroubleRun, SaysOnceAtTheEndWhenTheSoundIsNotHeard) {
  const AudioCase& c = GetParam();
  const std::string dir = CopyIssue();
  // The length is given because the second byte is zero; without it the string would end after one
  // byte.
  if (c.sound_cfg) test::WriteFile(dir + "/SOUND.CFG", std::string("\x01\x00\x20\x02\x07\x01\x80\x3E", 8));
  const std::string cmd = "cd '" + dir + "' && " + c.env +
                          " QV_HOST=headless QV_KEYS='wait:1000 Enter wait:1000 Esc' '" + QV_QV02 +
                          "' >out.txt 2>err.txt";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const std::string err = test::ReadFile(dir + "/err.txt");
  size_t lines = 0;
  // Goes on one character past the last match, so each message is counted once.
  for (size_t at = err.find("qv: no sound: "); at != std::string::npos; at = err.find("qv: no sound: ", at + 1))
    ++lines;
  EXPECT_EQ(lines, static_cast<size_t>(c.lines)) << err;
  EXPECT_NE(err.find(c.says), std::string::npos) << err;
  // After the final screen: the closing lines went out before it.
  EXPECT_NE(test::ReadFile(dir + "/out.txt").find("Quorvalen Issue Numero 2"), std::string::npos);
  fs::remove_all(dir);
}

// SDL's dummy driver accepts sound without any hardware, which stands for a device that plays. In
// card_none the device is absent too, but the one line must name the card.
INSTANTIATE_TEST_SUITE_P(
    Cases, AudioTroubleRun,
    ::testing::Values(
        AudioCase{"no_device", "QV_AUDIO=device SDL_AUDIODRIVER=no-such-driver", true, 1,
                  "qv: no sound: no audio device was found (Audio target 'no-such-driver' not available)\n"},
        AudioCase{"device_plays", "QV_AUDIO=device SDL_AUDIODRIVER=dummy", true, 0, ""},
        AudioCase{"no_sound_meant", "QV_AUDIO=device SDL_AUDIODRIVER=no-such-driver", false, 0, ""},
        AudioCase{"card_none", "QV_AUDIO=device SDL_AUDIODRIVER=no-such-driver QV_SOUND_CARDS=none", true, 1,
                  "qv: no sound: SOUND.CFG names a Sound Blaster at port 220h, IRQ 7, DMA 1, and the PC's cards are "
                  "none"},
        AudioCase{"no_device_asked_for", "QV_AUDIO=none SDL_AUDIODRIVER=no-such-driver", true, 0, ""}),
    [](const testing::TestParamInfo<AudioCase>& i) { return std::string(i.param.name); });

// A host whose audio device stops in the middle of the run.
class FailingDevice final : public AudioOut {
 public:
  void Open(int) override {}
  void Write(const int16_t*, size_t) override { ++writes; }
  void Close() override {}
  std::string trouble() const override { return writes > 3 ? "the audio device stopped during the run" : ""; }
  // Counts calls, not samples, so a Write of nothing moves the device towards its failure.
  int writes = 0;
};

class TroubleHost final : public Host {
 public:
  explicit TroubleHost(const Settings& s) : Host(s) { audio_ = std::make_unique<FailingDevice>(); }
  // The clock stands still and sleeping returns at once, so the test takes no real time.
  int64_t now_ns() override { return 0; }
  void sleep_until(Machine&, int64_t) override {}
  // The cast holds because the constructor put a FailingDevice into audio_; nothing may replace it
  // later.
  FailingDevice& device() { return static_cast<FailingDevice&>(*audio_); }
  std::vector<std::string> shown;

 protected:
  void ShowAudioTrouble(const std::string& trouble) override { shown.push_back(trouble); }
};

TEST(AudioTrouble, ADeviceThatFailsMidRunIsShownOnceAndNamedOnceAtTheEnd) {
  Settings settings;
  TroubleHost host(settings);
  Pc pc(host, settings.machine);
  // The check comes before the write, so round i sees i writes. Round 3 sees 3 and shows nothing,
  // round 4 sees 4, which is over the limit of 3, and shows the trouble; rounds 5 to 9 must not
  // add it again.
  for (int i = 0; i < 10; ++i) {
    host.keyboard_test(pc.machine);
    EXPECT_EQ(host.shown.size(), i < 4 ? 0u : 1u) << i;
    host.device().Write(nullptr, 0);
  }
  ASSERT_EQ(host.shown.size(), 1u);
  EXPECT_EQ(host.shown[0], "the audio device stopped during the run");
  testing::internal::CaptureStderr();
  // Standard output is caught as well, to keep what Finish prints there out of the test's own
  // output.
  testing::internal::CaptureStdout();
  host.Finish(pc.machine, pc.dos);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "qv: no sound: the audio device stopped during the run\n");
}

}  // namespace
}  // namespace qv
