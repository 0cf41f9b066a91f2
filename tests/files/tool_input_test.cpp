// The tools' checked inputs: reads bounded before they begin, numbers within their range,
// control bytes escaped in messages.
#include "files/tool_input.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

#include "support/test_files.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Checks the helpers that command-line tools use on their input: a read that stops at a byte
// limit, a strict parser for unsigned numbers, an escaper for text shown in messages, and a
// formatter that groups digits. The read tests work on real files, a folder and a pipe in a
// scratch folder that they remove at the end. The parser and the escaper are driven by tables,
// where each row becomes a test of its own.
TEST(ReadBounded, ReadsAFileWithinTheLimitWhole) {
  const std::string dir = test::MakeTempDir("qv-bounded");
  test::WriteFile(dir + "/in", std::string(1024, 'a'));
  std::string out, why;
  // The limit is inclusive: 1024 bytes pass a limit of 1024.
  ASSERT_TRUE(files::ReadBounded(dir + "/in", 1024, "a thing", &out, &why)) << why;
  EXPECT_EQ(out, std::string(1024, 'a'));
  EXPECT_FALSE(files::ReadBounded(dir + "/missing", 1024, "a thing", &out, &why));
  EXPECT_EQ(why, "No such file or directory");
  EXPECT_FALSE(files::ReadBounded(dir, 1024, "a thing", &out, &why));
  EXPECT_EQ(why, "is a folder");
  fs::remove_all(dir);
}

// A file of 600 GB (sparse: it takes no room) is refused by its size, before a byte of it
// is read; a pipe that brings more than the limit is cut off one piece past it.
TEST(ReadBounded, RefusesALargerInputBeforeReadingItWhole) {
  const std::string dir = test::MakeTempDir("qv-bounded");
  const std::string big = dir + "/big.txt";
  int fd = open(big.c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  // 600 * 2^30 is 644,245,094,400, the size the message must quote; the limit below, 16 * 2^20, is
  // 16,777,216.
  if (ftruncate(fd, 600ll << 30) != 0) GTEST_SKIP() << "no sparse files of 600 GB here";
  close(fd);
  std::vector<uint8_t> out;
  std::string why;
  EXPECT_FALSE(files::ReadBounded(big, 16u << 20, "a song source", &out, &why));
  EXPECT_EQ(why, "too large: 644,245,094,400 bytes (a song source is at most 16,777,216 bytes)");
  EXPECT_TRUE(out.empty());

  const std::string fifo = dir + "/pipe";
  // Without this, writing to a pipe with no reader would kill the whole test process; ignored, the
  // signal turns into a failed write that ends the writer's loop.
  signal(SIGPIPE, SIG_IGN);  // the reader stops before the writer does
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  // Opening a FIFO for writing blocks until a reader opens it, so the writer needs its own thread
  // while ReadBounded runs on this one.
  std::thread writer([&] {
    int w = open(fifo.c_str(), O_WRONLY);
    std::string chunk(65536, 'p');
    // Up to 64 * 65,536 = 4,194,304 bytes are offered, far past the 100,000 allowed.
    for (int i = 0; i < 64 && write(w, chunk.data(), chunk.size()) > 0; ++i) {
    }
    close(w);
  });
  // A pipe has no size to ask for beforehand, so the message can say only "more than" the limit.
  EXPECT_FALSE(files::ReadBounded(fifo, 100000, "a MOD file", &out, &why));
  writer.join();
  EXPECT_EQ(why, "too large: more than 100,000 bytes (a MOD file is at most 100,000 bytes)");
  fs::remove_all(dir);
}

// An empty value means the text must be refused, which keeps a refusal distinct from a parsed 0.
// The name becomes part of the test's name, so it must be unique and made of letters and digits.
struct NumberCase {
  const char* name;
  const char* text;
  uint64_t max;
  std::optional<uint64_t> value;
};

class ParseUnsigned : public ::testing::TestWithParam<NumberCase> {};

TEST_P(ParseUnsigned, TakesOnlyWholeNumbersWithinTheRange) {
  EXPECT_EQ(files::ParseUnsigned(GetParam().text, GetParam().max), GetParam().value) << GetParam().text;
}

// The maximum is inclusive, in hexadecimal too: 1 << 20 is 0x100000, so 0x100001 is one past it.
// 18446744073709551616 is 2^64, which would wrap to 0 in 64 bits. "1e3" and "269304k" have values
// or leading digits below their maximum, so only their letters can get them refused.
INSTANTIATE_TEST_SUITE_P(
    Numbers, ParseUnsigned,
    ::testing::Values(NumberCase{"Zero", "0", 10, 0}, NumberCase{"TheLimit", "16777216", 16777216, 16777216},
                      NumberCase{"OnePastTheLimit", "16777217", 16777216, std::nullopt},
                      NumberCase{"PastThirtyTwoBits", "99999999999", 0xFFFFFFFFu, std::nullopt},
                      NumberCase{"PastSixtyFourBits", "18446744073709551616", UINT64_MAX, std::nullopt},
                      NumberCase{"SixtyFourBits", "18446744073709551615", UINT64_MAX, UINT64_MAX},
                      NumberCase{"Hexadecimal", "0x41C78", 1u << 20, 0x41C78},
                      NumberCase{"HexadecimalPastTheLimit", "0x100001", 1u << 20, std::nullopt},
                      NumberCase{"Negative", "-1", 10, std::nullopt}, NumberCase{"Plus", "+1", 10, std::nullopt},
                      NumberCase{"LeadingBlank", " 1", 10, std::nullopt},
                      NumberCase{"TrailingBlank", "1 ", 10, std::nullopt}, NumberCase{"Empty", "", 10, std::nullopt},
                      NumberCase{"BareHexPrefix", "0x", 10, std::nullopt},
                      NumberCase{"Exponent", "1e3", 10000, std::nullopt},
                      NumberCase{"TrailingLetters", "269304k", 1u << 24, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The text is a std::string because a C string would end at the zero byte in the NulByte row.
struct EscapeCase {
  const char* name;
  std::string text, shown;
};

class Escaped : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(Escaped, ShowsControlBytesAsHex) { EXPECT_EQ(files::Escaped(GetParam().text), GetParam().shown); }

// The literals after \x9b are split because a hex escape takes in every hex digit that follows,
// here the 3 and the 1. C2 9B is valid UTF-8 for the control character U+009B, so valid encoding
// alone doesn't spare a sequence, while E2 96 lacks its third byte.
INSTANTIATE_TEST_SUITE_P(
    Messages, Escaped,
    ::testing::Values(EscapeCase{"PlainText", "line 1: unknown word \"x\"", "line 1: unknown word \"x\""},
                      EscapeCase{"Escape", "\x1b[2J", "\\x1B[2J"}, EscapeCase{"Tab", "a\tb", "a\\x09b"},
                      EscapeCase{"Delete", "a\x7f", "a\\x7F"},
                      EscapeCase{"RawControlSequenceIntroducer",
                                 "\x9b"
                                 "31m",
                                 "\\x9B31m"},
                      EscapeCase{"Utf8ControlSequenceIntroducer",
                                 "\xc2\x9b"
                                 "31m",
                                 "\\xC2\\x9B31m"},
                      EscapeCase{"Utf8TextStays", "caf\xc3\xa9 \xe2\x96\x91", "caf\xc3\xa9 \xe2\x96\x91"},
                      EscapeCase{"NotUtf8", "\xff\xfe", "\\xFF\\xFE"},
                      EscapeCase{"CutSequence", "\xe2\x96", "\\xE2\\x96"},
                      EscapeCase{"NulByte", std::string("a\0b", 3), "a\\x00b"}),
    [](const auto& info) { return std::string(info.param.name); });

// 999 and 1000 sit on either side of the first separator.
TEST(Grouped, PutsThousandsSeparators) {
  EXPECT_EQ(files::Grouped(0), "0");
  EXPECT_EQ(files::Grouped(999), "999");
  EXPECT_EQ(files::Grouped(1000), "1,000");
  EXPECT_EQ(files::Grouped(16777216), "16,777,216");
}

}  // namespace
}  // namespace qv
