/*
 * Tests the headless host at two levels. The first tests work in-process: they parse key scripts,
 * step one against machine time, and rasterize text memory into RGB frames whose pixels are
 * checked. The later ones start the real qv-02 program through a shell, drive it by a script in
 * the environment, and judge it by exit status, standard output and capture files. Those runs work
 * on temporary copies of the issue folder, which each test removes at its end.
 */
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <cstring>
#include <filesystem>

#include "host/key_script.h"
#include "platform/vga_raster.h"
#include "test_support.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

TEST(KeyScript, ParsesTokens) {
  std::string err;
  auto s = KeyScript::Parse("Enter \"ab\" wait:300 shot:one text:two vram:three Ctrl-Break F12 Down", err);
  ASSERT_TRUE(s) << err;
  const auto& t = s->tokens();
  // Quoted text becomes one token per character, so "ab" counts twice and the eight other words
  // make ten.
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
  // An unknown key name, a wait without a number, an unclosed quote, a capture name that would
  // leave the folder, and an empty capture name.
  for (const char* bad : {"Bogus", "wait:x", "\"open", "shot:../x", "shot:"})
    EXPECT_FALSE(KeyScript::Parse(bad, err)) << bad;
}

TEST(KeyScript, WaitsAreWholeMillisecondsUpToOneBillion) {
  // The two longest numbers do not fit in 32 and 64 bits. They must be reported as too long, not
  // wrap round to a short wait that is accepted.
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
  for (const auto& c : cases) {
    std::string err;
    // Valid keys on both sides show that the error names only the offending token.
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
  // This step meets the wait and starts it, so it has to come before the delay.
  s->Step(t.pc.machine, t.dir);
  EXPECT_TRUE(t.pc.machine.keyboard.empty());
  // Delay counts in nanoseconds: this is the 100 ms of the script.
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
  // The attribute's high digit is the background (1, blue) and the low digit the foreground (Bh,
  // light cyan).
  m.text[3] = 0x1B;
  m.text[4] = 0xB3;  // a vertical line: no ninth-column repeat
  m.text[5] = 0x1B;
  // Bit 5 of the start line switches the cursor off, so it cannot cover the pixels under test.
  m.BiosSetCursorShape(0x20, 0x20);
  RgbFrame f;
  RasterizeDisplay(m, 0, f);
  ASSERT_EQ(f.width, 720);
  ASSERT_EQ(f.height, 400);
  // Cells are 9 pixels wide: column 1 covers x 9 to 17 and column 2 covers 18 to 26, so 17 and 26
  // are their ninth columns.
  auto px = [&](int x, int y) {
    const uint8_t* p = &f.rgb[(y * 720 + x) * 3];
    return (p[0] << 16) | (p[1] << 8) | p[2];
  };
  const auto& g = Machine::StandardFont();
  int line = -1;
  // The line's height is looked up in the font as the scan line with all eight pixels set.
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
  // The low byte goes to the index port and the high byte to the data port: CRTC register 8,
  // preset row scan, gets 5.
  m.out16(0x3D4, 0x0508);
  RasterizeDisplay(m, 0, b);
  // Scan line 5 of the block now shows at the top.
  EXPECT_EQ(0, std::memcmp(&a.rgb[5 * 720 * 3], &b.rgb[0], 720 * 3));
}

struct RunResult {
  int status;
  std::string out;
};

// Runs qv-02 headless in `dir`, its captures in `captures` (default: `dir`).
RunResult RunQv02(const std::string& dir, const std::string& keys, std::string captures = "") {
  if (captures.empty()) captures = dir;
  // The arguments stand in single quotes, so a script may hold double-quoted text but no single
  // quote.
  std::string cmd = "cd '" + dir + "' && QV_HOST=headless QV_CAPTURE_DIR='" + captures + "' QV_KEYS='" + keys + "' '" +
                    QV_QV02 + "' 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // The output is read to its end first, so the program cannot block on a full pipe. A run ended
  // by a signal has no exit status and counts as -1.
  int st = pclose(p);
  return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, out};
}

// Captures go into the run's own folder by default, so the runs use a copy and leave the issue
// folder unchanged.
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
  png_image img;
  // libpng's simplified interface wants the structure zeroed and the version set before reading
  // begins. Only the header is needed here, so png_image_free ends the read early.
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
  // Two levels are missing, so the parent folder has to be made as well.
  std::string captures = a + "/not/yet";
  RunResult r = RunQv02(a, "shot:intro Enter wait:1500 text:menu Esc", captures);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(fs::is_regular_file(captures + "/intro.png"));
  EXPECT_NE(test::ReadFile(captures + "/menu.txt").find("run Quorvalen"), std::string::npos);
  fs::remove_all(a);
}

TEST(HeadlessRun, AUsedUpScriptEndsAWaitForAKeyWith124) {
  std::string a = CopyIssue();
  EXPECT_EQ(RunQv02(a, "").status, 124);
  fs::remove_all(a);
}

}  // namespace
}  // namespace qv
