/*
 * Drives the emulated PC through its console, BIOS, DOS, heap, timer, video and clock interfaces
 * and checks what a program would see. Most tests build a TestPc, push keys, write ports or files,
 * then read back text memory, registers or result codes. Code expected to end the program goes
 * through Run, which hands back the exit status. Delays and port polls move the machine's virtual
 * time, so seconds there cost almost no real time; the RealClock test is the one that truly
 * sleeps.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <iterator>

#include "host/real_clock.h"
#include "support/test_pc.h"

namespace qv {
namespace {

using test::TestPc;

TEST(Console, LineInputEdits) {
  TestPc t;
  auto& m = t.pc.machine;
  for (char c : std::string("abcx")) m.PushKey({uint8_t(c), 0});
  m.PushKey({8, 0x0E});  // Backspace removes the x
  m.PushKey({0, 0x48});  // an arrow is no character
  m.PushKey({0x0D, 0x1C});
  EXPECT_EQ(t.pc.console.ReadLine(), "abc");
  EXPECT_EQ(m.cursor_row, 1);
  EXPECT_EQ(m.cursor_col, 0);

  for (char c : std::string("gone")) m.PushKey({uint8_t(c), 0});
  m.PushKey({0x1B, 0x01});  // Escape removes everything typed
  m.PushKey({'o', 0});
  m.PushKey({'k', 0});
  m.PushKey({0x0D, 0x1C});
  EXPECT_EQ(t.pc.console.ReadLine(), "ok");
}

TEST(Console, LineInputTakesAtMost126Characters) {
  // Type 127 characters and Enter, feeding the 15-key buffer as it empties: a small
  // host that refills from a queue each time the console tests the keyboard.
  struct QueueHost final : HostInterface {
    std::deque<KeyStroke> q;
    int64_t now = 0;
    NullAudioOut out;
    int64_t now_ns() override { return now; }
    // The max keeps time from running backwards when the deadline has already passed.
    void sleep_until(Machine&, int64_t t) override { now = std::max(now, t); }
    void keyboard_test(Machine& mm) override {
      // Stopping at 15 leaves the rest queued here, so no key is pushed at a full buffer and the
      // 126 in the result can come only from the line input's own limit.
      while (!q.empty() && mm.keyboard.size() < 15) {
        mm.PushKey(q.front());
        q.pop_front();
      }
    }
    AudioOut& audio() override { return out; }
  } host;
  for (int i = 0; i < 127; ++i) host.q.push_back({'q', 0x10});
  host.q.push_back({0x0D, 0x1C});
  Settings s;
  Pc pc(host, s.machine);
  // The 127th q is dropped, yet the Enter after it still ends the line.
  EXPECT_EQ(pc.console.ReadLine(), std::string(126, 'q'));
}

TEST(Console, CtrlBreakWritesCaretCAndEndsWith255) {
  TestPc t;
  // The flag alone is raised here, with no keystroke in the buffer, so it is Write that has to
  // notice it.
  t.pc.machine.ctrl_break = true;
  int status = t.Run([&] { t.pc.console.Write("never"); });
  EXPECT_EQ(status, 255);
  // The blank after ^C shows that no part of "never" reached the row.
  EXPECT_EQ(t.Row(0).substr(0, 3), "^C ");
  EXPECT_EQ(t.pc.machine.cursor_row, 1);
}

TEST(Console, CtrlBreakEndsTheProgramAtTheNextKeyTestReadOrWrite) {
  // The BIOS's Ctrl-Break: the buffer emptied, a 0000h keystroke in it, the break flag up.
  const struct {
    const char* name;
    void (*use)(Console&);
  } cases[] = {
      {"key test", [](Console& c) { c.KeyPressed(); }},    {"key read", [](Console& c) { c.ReadKey(); }},
      {"line input", [](Console& c) { c.ReadLine(); }},    {"text", [](Console& c) { c.Write("never"); }},
      {"character", [](Console& c) { c.WriteChar('x'); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestPc t;
    t.pc.machine.PushKey({'a', 0x1E});
    t.pc.machine.CtrlBreak();
    // The a typed before the break is gone: the single key left is the 0000h one.
    ASSERT_EQ(t.pc.machine.keyboard.size(), 1u);
    EXPECT_EQ(t.pc.machine.keyboard.front().ch, 0);
    EXPECT_EQ(t.pc.machine.keyboard.front().scan, 0);
    EXPECT_EQ(t.Run([&] { c.use(t.pc.console); }), 255);
    EXPECT_EQ(t.Row(0).substr(0, 3), "^C ");
  }
}

TEST(Bios, CtrlBreakIsAKeystrokeOf0000hToAProgramWithoutTheConsole) {
  // Set-up reads the BIOS directly: the break is one key of code 0, then the next key.
  TestPc t;
  t.pc.machine.CtrlBreak();
  t.pc.machine.PushKey({0x1B, 0x01});
  KeyStroke k = t.pc.machine.BiosReadKey();
  EXPECT_EQ(k.ch, 0);
  EXPECT_EQ(k.scan, 0);
  k = t.pc.machine.BiosReadKey();
  EXPECT_EQ(k.ch, 0x1B);
  EXPECT_EQ(t.Run([&] { t.pc.machine.BiosReadKey(); }), 124);  // then it waits; the script has no more
}

TEST(Console, ScrollsItsWindowAtTheBottomRow) {
  TestPc t;
  auto& c = t.pc.console;
  c.attribute = 0x1E;
  for (int i = 0; i < 26; ++i) c.WriteLn("line " + std::to_string(i));
  // 26 line breaks on 25 rows: the first two lines scrolled away.
  EXPECT_EQ(t.Row(0).substr(0, 6), "line 2");
  EXPECT_EQ(t.Row(23).substr(0, 7), "line 25");
  EXPECT_EQ(t.pc.machine.text[(24 * 80) * 2 + 1], 0x1E);  // the new row is blank in the attribute
  EXPECT_EQ(t.pc.machine.cursor_row, 24);
}

TEST(Console, WritesWrapAtColumn80AndClearToEol) {
  TestPc t;
  auto& c = t.pc.console;
  c.GotoXY(79, 1);
  c.Write("ab");
  EXPECT_EQ(t.Row(0)[78], 'a');
  EXPECT_EQ(t.Row(0)[79], 'b');
  EXPECT_EQ(c.WhereY(), 2);
  EXPECT_EQ(c.WhereX(), 1);
  c.GotoXY(1, 1);
  c.ClearToEol();
  EXPECT_EQ(t.Row(0), std::string(80, ' '));
  c.SetForeground(12);
  EXPECT_EQ(c.attribute, 0x0C);
  c.attribute = 0x9F;
  // 9Fh is blink (80h), background 1 (10h) and foreground 15; setting foreground 3 keeps only the
  // 10h, which gives 13h.
  c.SetForeground(3);  // blink off, background kept
  EXPECT_EQ(c.attribute, 0x13);
}

TEST(Console, ExtendedKeyArrivesAsZeroThenScanCode) {
  TestPc t;
  t.pc.machine.PushKey({0, 0x50});
  EXPECT_TRUE(t.pc.console.KeyPressed());
  EXPECT_EQ(t.pc.console.ReadKey(), 0);
  // Between the two reads the buffer holds no further key, yet KeyPressed must answer true, or a
  // program would miss the scan code still owed to it.
  EXPECT_TRUE(t.pc.console.KeyPressed());
  EXPECT_EQ(t.pc.console.ReadKey(), 0x50);
  EXPECT_FALSE(t.pc.console.KeyPressed());
}

TEST(Console, TextModeRestoresTheStartAttribute) {
  TestPc t;
  t.pc.console.attribute = 0x4E;
  t.pc.console.TextMode(3);
  EXPECT_EQ(t.pc.console.attribute, 0x07);
}

TEST(DosFiles, NamesMatchWithoutRegardToCase) {
  TestPc t;
  test::WriteFile(t.dir + "/QV-02.003", "abc");
  std::unique_ptr<DosFile> f;
  ASSERT_EQ(t.pc.dos.Open("qv-02.003", OpenMode::kRead, f), kOk);
  char buf[4];
  size_t got = 0;
  // Asking for 4 bytes of a 3-byte file is no error: the read succeeds and the count tells how
  // much came.
  EXPECT_EQ(f->Read(buf, 4, got), kOk);
  EXPECT_EQ(got, 3u);
}

TEST(DosFiles, ErrorCodes) {
  TestPc t;
  test::WriteFile(t.dir + "/ro.cfg", "x");
  chmod((t.dir + "/ro.cfg").c_str(), 0444);
  mkdir((t.dir + "/sub").c_str(), 0755);
  std::unique_ptr<DosFile> f;
  struct Case {
    const char* name;
    OpenMode mode;
    uint16_t want;
  } cases[] = {
      {"missing.cfg", OpenMode::kRead, kFileNotFound},
      {"nodir/x.cfg", OpenMode::kRead, kPathNotFound},
      {"ro.cfg", OpenMode::kReadWrite, kAccessDenied},  // even for root
      {"ro.cfg", OpenMode::kRead, kOk},
      {"sub", OpenMode::kRead, kAccessDenied},
  };
  for (const auto& c : cases) EXPECT_EQ(t.pc.dos.Open(c.name, c.mode, f), c.want) << c.name;
  // Create must refuse an existing read-only file as well, not empty it.
  EXPECT_EQ(t.pc.dos.Create("ro.cfg", f), kAccessDenied);
}

TEST(DosFiles, AFullDiskIsAWriteFailure) {
  Settings s;
  s.machine.disk_free_bytes = 3;
  TestPc t(s);
  std::unique_ptr<DosFile> f;
  ASSERT_EQ(t.pc.dos.Create("out.bin", f), kOk);
  size_t put = 0;
  // The write fails but still stores what fits, so the error code and the count of 3 have to be
  // read together.
  EXPECT_EQ(f->Write("12345678", 8, put), kWriteFailure);
  EXPECT_EQ(put, 3u);
}

TEST(DosFiles, RewritingBytesAFileHasTakesNoFreeSpace) {
  // A full disk: bytes written over the file's own go through; only growth fails.
  Settings s;
  s.machine.disk_free_bytes = 0;
  TestPc t(s);
  std::ofstream(t.dir + "/five.bin", std::ios::binary) << "abcde";
  std::unique_ptr<DosFile> f;
  ASSERT_EQ(t.pc.dos.Open("five.bin", OpenMode::kReadWrite, f), kOk);
  size_t put = 0;
  ASSERT_EQ(f->Seek(1, SeekFrom::kStart), kOk);
  EXPECT_EQ(f->Write("XY", 2, put), kOk);
  EXPECT_EQ(put, 2u);
  ASSERT_EQ(f->Seek(3, SeekFrom::kStart), kOk);
  EXPECT_EQ(f->Write("1234", 4, put), kWriteFailure);  // two over the end, none free
  EXPECT_EQ(put, 2u);
  ASSERT_EQ(f->Close(), kOk);
  std::ifstream in(t.dir + "/five.bin", std::ios::binary);
  // Traced: abcde becomes aXYde, then 1 and 2 replace d and e, while 3 and 4 would lengthen the
  // file and are lost.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "aXY12");
}

TEST(DosFiles, FreeSpaceIsTakenOnlyByGrowth) {
  Settings s;
  // The first write uses up both free bytes, so the g finds none, and the last write succeeds only
  // because it stays within the four bytes the file now has.
  s.machine.disk_free_bytes = 2;
  TestPc t(s);
  std::ofstream(t.dir + "/two.bin", std::ios::binary) << "ab";
  std::unique_ptr<DosFile> f;
  ASSERT_EQ(t.pc.dos.Open("two.bin", OpenMode::kReadWrite, f), kOk);
  size_t put = 0;
  EXPECT_EQ(f->Write("cdef", 4, put), kOk);  // two in place, two new
  EXPECT_EQ(f->Write("g", 1, put), kWriteFailure);
  EXPECT_EQ(put, 0u);
  ASSERT_EQ(f->Seek(0, SeekFrom::kStart), kOk);
  EXPECT_EQ(f->Write("ABCD", 4, put), kOk);  // the whole file again, in place
}

TEST(DosFiles, RuntimeErrorStopShowsCodeAndPlace) {
  TestPc t;
  int status = t.Run([&] { t.pc.dos.RuntimeError(2, "RunCounter open"); });
  EXPECT_EQ(status, 2);
  // The code is padded to three digits on screen, while the exit status carries the plain number.
  EXPECT_EQ(t.Row(0).substr(0, 37), "Runtime error 002 at RunCounter open.");
}

TEST(DosFiles, ExitHooksRunOnceOnEveryEnd) {
  TestPc t;
  int calls = 0;
  t.pc.machine.AddExitHook([&] { ++calls; });
  EXPECT_EQ(t.Run([&] { t.pc.dos.RuntimeError(5, "x"); }), 5);
  EXPECT_EQ(t.Run([&] { t.pc.machine.Exit(0); }), 0);
  // Two ends, one call: a hook that has run is not run again when the program is ended a second
  // time.
  EXPECT_EQ(calls, 1);
}

TEST(DosClock, SettingItNeverTouchesTheHostAndRunsOnMachineTime) {
  Settings s;
  s.machine.rtc = CivilTime{1997, 12, 31, 23, 59, 58};
  TestPc t(s);
  auto before = std::time(nullptr);
  ASSERT_TRUE(t.pc.dos.SetDate(1997, 12, 31));
  ASSERT_TRUE(t.pc.dos.SetTime(23, 59, 59, 0));
  // DOS dates begin in 1980. The refused call must also leave the date alone, or the roll into
  // 1998 below would not come out.
  EXPECT_FALSE(t.pc.dos.SetDate(1979, 1, 1));
  // Two seconds from 23:59:59 pass midnight and the year's end, giving 00:00:01 on 1 January 1998.
  t.pc.console.Delay(2000);
  DosDateTime d = t.pc.dos.GetDateTime();
  EXPECT_EQ(d.year, 1998);
  EXPECT_EQ(d.month, 1);
  EXPECT_EQ(d.day, 1);
  EXPECT_EQ(d.second, 1);
  EXPECT_LT(std::time(nullptr) - before, 2);  // the host's clock is not ours to set
}

TEST(Heap, ExhaustionAnswersNoBlock) {
  Heap h(1000);
  void* a = h.Allocate(600);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(h.Allocate(600), nullptr);
  // The refused request took nothing: 1000 less the first 600 is still 400.
  EXPECT_EQ(h.FreeTotal(), 400u);
  h.Release(a, 600);
  EXPECT_EQ(h.FreeTotal(), 1000u);
  // One block of the full size shows that the release gave back all the space in one piece.
  EXPECT_NE(h.Allocate(1000), nullptr);
}

TEST(Clock, VirtualDelayReturnsAtOnceWithTheMachineTwoSecondsOn) {
  TestPc t;
  auto wall = std::chrono::steady_clock::now();
  int64_t before = t.pc.machine.now_ns();
  t.pc.console.Delay(2000);
  EXPECT_EQ(t.pc.machine.now_ns() - before, 2'000'000'000);
  EXPECT_LT(std::chrono::steady_clock::now() - wall, std::chrono::milliseconds(500));
}

TEST(Clock, RealClockSleeps) {
  RealClock c;
  int64_t t0 = c.now_ns();
  c.SleepUntil(t0 + 50'000'000);
  // Only a lower bound, as the system may wake a sleeper late.
  EXPECT_GE(c.now_ns() - t0, 50'000'000);
}

TEST(Timer, BiosCountsTicksAtTheStandardRate) {
  TestPc t;
  t.pc.console.Delay(60'000);
  // 18.2065 ticks a second.
  EXPECT_NEAR(t.pc.machine.bios_ticks, 1092, 1);
  // Each tick is acknowledged to the interrupt controller exactly once.
  EXPECT_EQ(t.pc.machine.eoi_count, t.pc.machine.bios_ticks);
}

TEST(Timer, ProgrammedRateDrivesTheVector) {
  TestPc t;
  auto& m = t.pc.machine;
  // Static so that the handler, a lambda without captures, can reach it; it is zeroed separately
  // because a repeated run in the same process would keep the old count.
  static int calls;
  calls = 0;
  m.vectors[8] = {[](Machine& mm, void*) {
                    ++calls;
                    // End of interrupt: without it the controller would hold back the timer's next
                    // interrupts.
                    mm.out8(0x20, 0x20);
                  },
                  nullptr};
  // 36h selects counter 0, low byte then high byte, so the order of the next two writes matters.
  // 17045 is 4295h, sent as 95h and 42h. At 1193182 counts a second, 70 periods take 1193150, so
  // the 70th interrupt just falls within the second.
  m.out8(0x43, 0x36);
  m.out8(0x40, 17045 & 0xFF);
  m.out8(0x40, 17045 >> 8);
  m.Delay(1'000'000'000);
  EXPECT_EQ(calls, 70);
}

TEST(Vga, RetracePollWaitsForTheChange) {
  TestPc t;
  auto& m = t.pc.machine;
  // Wait for the start of a retrace as a program would, twice: one frame apart.
  auto wait_start = [&] {
    // Letting a retrace in progress finish first makes the second loop catch a beginning, not the
    // tail of the same retrace. Both loops end only because polling the port moves virtual time
    // on.
    while (m.in8(0x3DA) & 8) {
    }
    while (!(m.in8(0x3DA) & 8)) {
    }
    return m.now_ns();
  };
  int64_t a = wait_start();
  int64_t b = wait_start();
  EXPECT_EQ(b - a, Machine::kFrameNs);
}

TEST(Vga, DacWritesAutoAdvanceAndCrtcTakesIndexedValues) {
  TestPc t;
  auto& m = t.pc.machine;
  // Each entry is three bytes, so entry 5 starts at 15; six values fill entries 5 and 6, up to
  // byte 20, without the index being set again.
  m.out8(0x3C8, 5);
  for (int v : {1, 2, 3, 4, 5, 6}) m.out8(0x3C9, uint8_t(v));
  EXPECT_EQ(m.dac[15], 1);
  EXPECT_EQ(m.dac[20], 6);
  // The low byte picks the register and the high byte is its value: 120Ch puts 12h in register
  // 0Ch, the high half of the display start.
  m.out16(0x3D4, 0x120C);
  m.out16(0x3D4, 0x340D);
  m.out16(0x3D4, 0x0708);
  EXPECT_EQ(m.display_start(), 0x1234);
  EXPECT_EQ(m.preset_row_scan(), 7);
}

TEST(Vga, ModeSetsClearMemoryAndLoadDefaults) {
  TestPc t;
  auto& m = t.pc.machine;
  // The remainder keeps the index inside the buffer whatever its size; the mode set must wipe this
  // cell.
  m.text[40000 % kTextBufferBytes] = 'x';
  m.BiosSetMode(3);
  for (size_t i = 0; i < kTextBufferBytes; i += 2) {
    ASSERT_EQ(m.text[i], 0x20);
    ASSERT_EQ(m.text[i + 1], 0x07);
  }
  m.BiosSetMode(0x13);
  EXPECT_EQ(m.video_mode, 0x13);
  EXPECT_EQ(m.graphics[63999], 0);
  // DAC levels have six bits, so 63 is full brightness; this looks at the red part.
  EXPECT_EQ(m.dac[15 * 3], 63);  // entry 15 white
}

TEST(Rtc, ReadsBcdRegisters) {
  Settings s;
  s.machine.rtc = CivilTime{1997, 12, 31, 23, 59, 59};
  TestPc t(s);
  auto reg = [&](uint8_t r) {
    // The register number must go to port 70h before port 71h is read. Values come as BCD, so 59
    // seconds read as 59h, not 3Bh.
    t.pc.machine.out8(0x70, r);
    return t.pc.machine.in8(0x71);
  };
  EXPECT_EQ(reg(0), 0x59);
  EXPECT_EQ(reg(4), 0x23);
  EXPECT_EQ(reg(7), 0x31);
  EXPECT_EQ(reg(8), 0x12);
  EXPECT_EQ(reg(9), 0x97);
}

}  // namespace
}  // namespace qv
