#include "text/reader.h"

#include <algorithm>

#include "platform/pc.h"
#include "text/ansi_writer.h"
#include "text/article_renderer.h"
#include "text/text_screen.h"

namespace qv {

namespace {

constexpr uint16_t kCrtcIndexPort = 0x3D4;
constexpr uint16_t kInputStatusPort = 0x3DA;
constexpr uint8_t kVerticalRetrace = 0x08;
constexpr uint8_t kPresetRowScan = 0x08;
constexpr uint8_t kStartAddressHigh = 0x0C;
constexpr uint8_t kStartAddressLow = 0x0D;
constexpr int kScanLinesPerRow = 16;
constexpr int kScreenRows = kTextRows;

constexpr uint8_t kEnter = 13, kSpace = 32, kEscape = 27;
constexpr uint8_t kHome = 71, kUp = 72, kPgUp = 73, kEnd = 79, kDown = 80, kPgDn = 81;

void WriteCrtc(Pc& pc, uint8_t index, uint8_t value) {
  pc.machine.out16(kCrtcIndexPort, static_cast<uint16_t>(index | (value << 8)));
}

int8_t LimitVelocity(int v) { return static_cast<int8_t>(std::clamp(v, -kScrollVelocityLimit, kScrollVelocityLimit)); }

// A key typed ahead: one already in the keyboard buffer. Unlike the loop's own key
// test this does not ask the host for input that has not arrived yet, so the reader
// takes or drops only keys that were waiting when it started or ended, never the
// next key of a script meant for the menu after it.
bool KeyWaiting(Pc& pc) { return !pc.machine.keyboard.empty(); }

// Halves the velocity towards zero and turns it round: the bounce at either end.
int8_t Bounce(int8_t v) { return static_cast<int8_t>(-(v / 2)); }

// The scroll loop over a long page, one pass a display frame, until Escape.
void ScrollLoop(Pc& pc, const AnsiWriter& writer, uint8_t& last_key) {
  const int32_t bottom = (static_cast<int32_t>(writer.MaxRow) - kScreenRows) * kScanLinesPerRow;
  // Five rows above the bottom, as an unsigned 16-bit number: for a page of 26 to 29
  // rows it wraps round above every position, so Page Down always adds 16 there.
  const int32_t near_bottom = static_cast<uint16_t>((static_cast<int32_t>(writer.MaxRow) - 30) * kScanLinesPerRow);

  int32_t ScrollPosition = 0;
  int8_t ScrollVelocity = 0;
  uint8_t FrameCount = 0;
  do {
    // The display shows, in each frame, the position the previous frame computed.
    SetScroll(pc, static_cast<uint16_t>(ScrollPosition));

    uint8_t ExtendedKey = 0;
    if (pc.console.KeyPressed()) {  // at most one key a frame
      last_key = pc.console.ReadKey();
      if (last_key == 0) ExtendedKey = pc.console.ReadKey();
    }

    // Enter and Space hold the page still in every frame until another key is read.
    if (last_key == kEnter || last_key == kSpace) ScrollVelocity = 0;
    switch (ExtendedKey) {
      case kHome:
        ScrollVelocity = 0;
        ScrollPosition = 0;
        break;
      case kEnd:
        ScrollVelocity = 0;
        ScrollPosition = bottom;
        break;
      case kUp:
        ScrollVelocity = -4;
        break;
      case kDown:
        ScrollVelocity = 4;
        break;
      case kPgUp:
        ScrollVelocity = LimitVelocity(ScrollVelocity - (ScrollPosition > 10 * kScanLinesPerRow ? 16 : 6));
        break;
      case kPgDn:
        ScrollVelocity = LimitVelocity(ScrollVelocity + (ScrollPosition < near_bottom ? 16 : 6));
        break;
      default:
        break;
    }

    ScrollPosition += ScrollVelocity;
    // Friction: one scan line a frame less every third frame.
    if (++FrameCount == 3) {
      FrameCount = 0;
      if (ScrollVelocity > 0)
        --ScrollVelocity;
      else if (ScrollVelocity < 0)
        ++ScrollVelocity;
    }
    if (ScrollPosition > bottom) {
      ScrollPosition = bottom;
      ScrollVelocity = Bounce(ScrollVelocity);
    }
    if (ScrollPosition < 0) {
      ScrollPosition = 0;
      ScrollVelocity = Bounce(ScrollVelocity);
    }
  } while (last_key != kEscape);
}

}  // namespace

void SetScroll(Pc& pc, uint16_t position) {
  // The cell number of the first visible row, in 16 bits.
  auto start = static_cast<uint16_t>((position / kScanLinesPerRow) * 80);
  WriteCrtc(pc, kStartAddressHigh, static_cast<uint8_t>(start >> 8));
  WriteCrtc(pc, kStartAddressLow, static_cast<uint8_t>(start & 0xFF));
  // Each poll that would see the same bit again waits for it to change.
  while ((pc.machine.in8(kInputStatusPort) & kVerticalRetrace) == 0) {
  }
  WriteCrtc(pc, kPresetRowScan, static_cast<uint8_t>(position % kScanLinesPerRow));
  while ((pc.machine.in8(kInputStatusPort) & kVerticalRetrace) != 0) {
  }
}

void ShowSection(Pc& pc, TextScreen& screen, AnsiWriter& writer, const LenString& marker, int16_t count) {
  RenderSection(pc, writer, marker, count);

  // A key already waiting is taken now (one read): Escape there leaves a long page after
  // its first frame, while a short page goes on waiting for an Escape of its own.
  uint8_t last_key = KeyWaiting(pc) ? pc.console.ReadKey() : 0;

  if (writer.MaxRow > kScreenRows) {
    ScrollLoop(pc, writer, last_key);
  } else {
    // A page that fits the screen does not move; every key but Escape is ignored.
    while (pc.console.ReadKey() != kEscape) {
    }
  }

  if (KeyWaiting(pc)) pc.console.ReadKey();  // one read, dropped
  SetScroll(pc, 0);
  screen.ResetTextScreen();
}

}  // namespace qv
