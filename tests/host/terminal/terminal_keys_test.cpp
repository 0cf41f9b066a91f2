// The terminal's bytes as PC keys: a table of sequences, and the lone Esc.
#include "host/terminal/terminal_keys.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace qv {
namespace {

using Kind = TerminalInput::Kind;

TerminalInput K(uint8_t ch, uint8_t scan) { return {Kind::kKey, {ch, scan}}; }
const TerminalInput kBreak{Kind::kCtrlBreak, {}};
const TerminalInput kUp = K(0, 0x48), kDown = K(0, 0x50), kLeft = K(0, 0x4B), kRight = K(0, 0x4D);
const TerminalInput kHome = K(0, 0x47), kEnd = K(0, 0x4F), kPgUp = K(0, 0x49), kPgDn = K(0, 0x51);
const TerminalInput kIns = K(0, 0x52), kDel = K(0, 0x53), kEsc = K(0x1B, 0x01), kEnter = K(0x0D, 0x1C);
TerminalInput F(int n) { return K(0, static_cast<uint8_t>(n <= 10 ? 0x3A + n : 0x85 + n - 11)); }

struct Case {
  const char* name;
  std::string bytes;
  std::vector<TerminalInput> keys;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Bytes fed at once, then flushed (no more bytes come).
std::vector<TerminalInput> ParseAll(const std::string& bytes) {
  TerminalKeyParser p;
  std::vector<TerminalInput> out;
  p.Feed(bytes, out);
  p.Flush(out);
  return out;
}

class TerminalKeyTable : public ::testing::TestWithParam<Case> {};

TEST_P(TerminalKeyTable, BytesGiveTheKeysOfAPcKeyboard) {
  const Case& c = GetParam();
  EXPECT_EQ(ParseAll(c.bytes), c.keys);
  // The same bytes arriving one at a time give the same keys.
  TerminalKeyParser p;
  std::vector<TerminalInput> out;
  for (char b : c.bytes) p.Feed(std::string(1, b), out);
  p.Flush(out);
  EXPECT_EQ(out, c.keys);
}

const Case kCases[] = {
    // Cursor keys: normal (CSI), application (SS3), with modifiers, rxvt's shifted forms.
    {"csi_arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", {kUp, kDown, kRight, kLeft}},
    {"ss3_arrows", "\x1bOA\x1bOB\x1bOC\x1bOD", {kUp, kDown, kRight, kLeft}},
    {"modified_arrows", "\x1b[1;5A\x1b[1;2D", {kUp, kLeft}},
    {"rxvt_shift_and_ctrl_arrows", "\x1b[a\x1bOd", {kUp, kLeft}},
    // Home and End: xterm CSI and SS3, VT220 1~ 4~, rxvt 7~ 8~.
    {"home_end_xterm", "\x1b[H\x1b[F\x1bOH\x1bOF", {kHome, kEnd, kHome, kEnd}},
    {"home_end_vt220", "\x1b[1~\x1b[4~", {kHome, kEnd}},
    {"home_end_rxvt", "\x1b[7~\x1b[8~\x1b[7^", {kHome, kEnd, kHome}},
    {"editing_keys", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {kIns, kDel, kPgUp, kPgDn}},
    {"editing_keys_modified", "\x1b[3;5~\x1b[6$", {kDel, kPgDn}},
    // Function keys: SS3 F1-F4, VT220 11~-15~ and 17~-24~, xterm modified, Linux console.
    {"f1_f4_ss3", "\x1bOP\x1bOQ\x1bOR\x1bOS", {F(1), F(2), F(3), F(4)}},
    {"f1_f5_vt220", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~", {F(1), F(2), F(3), F(4), F(5)}},
    {"f6_f12",
     "\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
     {F(6), F(7), F(8), F(9), F(10), F(11), F(12)}},
    {"f1_modified_xterm", "\x1b[1;2P", {F(1)}},
    {"f1_f5_linux", "\x1b[[A\x1b[[E", {F(1), F(5)}},
    // Single bytes.
    {"enter_cr_and_lf", "\r\n", {kEnter, kEnter}},
    {"backspace_del_and_bs", "\x7f\x08", {K(0x08, 0x0E), K(0x08, 0x0E)}},
    {"tab", "\t", {K(0x09, 0x0F)}},
    {"ctrl_c_is_ctrl_break", "\x03", {kBreak}},
    {"ctrl_letters", "\x01\x1a", {K(0x01, 0x1E), K(0x1A, 0x2C)}},
    {"printable_ascii", "q1 Q", {K('q', 0x10), K('1', 0x02), K(' ', 0x39), K('Q', 0x10)}},
    // UTF-8 as code page 437; characters it lacks are dropped.
    {"utf8_to_cp437", "\xc3\xa9\xc3\x84", {K(0x82, 0), K(0x8E, 0)}},
    {"utf8_without_cp437_glyph", "\xe2\x82\xac", {}},
    {"bad_utf8_dropped",
     "\xff"
     "a",
     {K('a', 0x1E)}},
    // Esc: alone, doubled, before a key, Alt+letter.
    {"lone_esc", "\x1b", {kEsc}},
    {"two_escs", "\x1b\x1b", {kEsc, kEsc}},
    {"esc_then_digit",
     "\x1b"
     "1",
     {kEsc, K('1', 0x02)}},
    {"alt_letter", "\x1bx", {K(0, 0x2D)}},
    {"esc_then_bracket_cut_short", "\x1b[", {kEsc, K('[', 0x1A)}},
    {"unknown_sequences_dropped",
     "\x1b[200~\x1b[99X\x1bOz"
     "a",
     {K('a', 0x1E)}},
};

INSTANTIATE_TEST_SUITE_P(Sequences, TerminalKeyTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TerminalKeyParser, HoldsAnEscUntilTheSequenceCompletesOrTheTimeoutFlushesIt) {
  TerminalKeyParser p;
  std::vector<TerminalInput> out;
  p.Feed("\x1b", out);
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(p.pending());
  p.Feed("[", out);
  EXPECT_TRUE(out.empty());
  p.Feed("B", out);  // the rest of the sequence before the timeout: one key
  EXPECT_EQ(out, std::vector<TerminalInput>{kDown});
  EXPECT_FALSE(p.pending());

  out.clear();
  p.Feed("\x1b", out);
  p.Flush(out);  // no further byte within the timeout: the Esc key
  EXPECT_EQ(out, std::vector<TerminalInput>{kEsc});
  EXPECT_FALSE(p.pending());
}

TEST(TerminalKeyParser, KeysBeforeAnIncompleteSequenceAreNotHeldBack) {
  TerminalKeyParser p;
  std::vector<TerminalInput> out;
  p.Feed("a\x1b[", out);
  EXPECT_EQ(out, std::vector<TerminalInput>{K('a', 0x1E)});
  EXPECT_TRUE(p.pending());
}

TEST(TerminalKeyParser, AnEndlessSequenceIsDroppedAndParsingGoesOn) {
  std::string junk = "\x1b[" + std::string(100, '1');
  EXPECT_EQ(ParseAll(junk + "\x1b[A"), std::vector<TerminalInput>{kUp});
}

// A sequence too long to be a key is dropped up to its final byte, and the keys do not
// depend on how the terminal's bytes were split into reads.
TEST(TerminalKeyParser, AnOverlongSequenceIsDroppedWholeHoweverItsBytesArrive) {
  const std::vector<std::string> overlong = {"\x1b[" + std::string(40, ':') + "Ab",
                                             "\x1b[1;" + std::string(60, '2') + "~b",
                                             "\x1bO" + std::string(40, '5') + "Pb"};
  for (const std::string& bytes : overlong) {
    SCOPED_TRACE(bytes.size());
    EXPECT_EQ(ParseAll(bytes), std::vector<TerminalInput>{K('b', 0x30)});
    for (size_t piece : {1, 3, 7}) {
      TerminalKeyParser p;
      std::vector<TerminalInput> out;
      for (size_t at = 0; at < bytes.size(); at += piece) p.Feed(bytes.substr(at, piece), out);
      p.Flush(out);
      EXPECT_EQ(out, std::vector<TerminalInput>{K('b', 0x30)}) << "in pieces of " << piece;
    }
  }
}

}  // namespace
}  // namespace qv
