#include "platform/machine.h"

#include <algorithm>
#include <climits>
#include <ctime>

#include "platform/host_interface.h"

namespace qv {
namespace {

// Text colour n is shown through attribute-controller palette register n, which the
// mode set points at these DAC entries.
constexpr uint8_t kTextPaletteRegister[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                              0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

// One of the 64 EGA colours: bits 0-2 blue, green and red at two thirds, bits 3-5 the
// same at one third.
void SetEga(uint8_t* rgb, int e) {
  rgb[0] = static_cast<uint8_t>(42 * ((e >> 2) & 1) + 21 * ((e >> 5) & 1));
  rgb[1] = static_cast<uint8_t>(42 * ((e >> 1) & 1) + 21 * ((e >> 4) & 1));
  rgb[2] = static_cast<uint8_t>(42 * (e & 1) + 21 * ((e >> 3) & 1));
}

std::array<uint8_t, 768> MakeMode13Palette() {
  std::array<uint8_t, 768> p{};
  for (int i = 0; i < 16; ++i) SetEga(&p[i * 3], kTextPaletteRegister[i]);
  constexpr int kGrey[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
  for (int i = 0; i < 16; ++i) p[(16 + i) * 3] = p[(16 + i) * 3 + 1] = p[(16 + i) * 3 + 2] = uint8_t(kGrey[i]);
  // Nine rings of 24 hues: three brightnesses, each at three saturations. Around a ring
  // the hue goes blue, magenta, red, yellow, green, cyan in six segments of four steps;
  // in each segment every component is rising, falling, at the ring's low or at its high.
  constexpr int kLevels[9][5] = {{0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
                                 {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
                                 {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16}};
  enum { kRising, kFalling, kLow, kHigh };
  constexpr int kSegments[6][3] = {{kRising, kLow, kHigh},  {kHigh, kLow, kFalling}, {kHigh, kRising, kLow},
                                   {kFalling, kHigh, kLow}, {kLow, kHigh, kRising},  {kLow, kFalling, kHigh}};
  for (int ring = 0; ring < 9; ++ring) {
    const int* v = kLevels[ring];
    for (int h = 0; h < 24; ++h) {
      int k = h % 4;
      const int level[4] = {v[k], v[4 - k], v[0], v[4]};
      for (int c = 0; c < 3; ++c) p[(32 + ring * 24 + h) * 3 + c] = uint8_t(level[kSegments[h / 4][c]]);
    }
  }
  return p;
}

std::array<uint8_t, 768> MakeTextPalette() {
  std::array<uint8_t, 768> p{};
  for (int e = 0; e < 64; ++e) SetEga(&p[e * 3], e);
  return p;
}

uint8_t Bcd(int v) { return static_cast<uint8_t>(((v / 10) << 4) | (v % 10)); }

}  // namespace

Machine::Machine(HostInterface& host, MachineConfig config) : host_(host), config_(std::move(config)) {
  vectors[8] = {&Machine::BiosTimerHandler, nullptr};
  BiosSetMode(3);
}

const std::array<uint8_t, 768>& Machine::DefaultPalette() {
  static const auto p = MakeMode13Palette();
  return p;
}

uint8_t Machine::TextColourDacIndex(int colour) { return kTextPaletteRegister[colour & 15]; }

void Machine::BiosSetMode(uint8_t mode) {
  mode &= 0x7F;
  ++mode_sets_;
  crtc.fill(0);
  crtc[0x09] = 0x0F;  // 16 scan lines a character row
  if (mode == 0x13) {
    video_mode = 0x13;
    graphics.fill(0);
    dac = DefaultPalette();
    crtc[0x0A] = 0x20;  // no cursor in graphics modes
  } else {
    video_mode = 3;
    for (size_t i = 0; i < text.size(); i += 2) {
      text[i] = 0x20;
      text[i + 1] = 0x07;
    }
    static const auto text_dac = MakeTextPalette();
    dac = text_dac;
    char_gen.fill(0);
    const auto& f = StandardFont();
    for (int c = 0; c < 256; ++c) std::copy_n(&f[c * 16], 16, &char_gen[c * kGlyphBytes]);
    BiosSetCursorShape(6, 7);
  }
  dac_write_index = 0;
  dac_component = 0;
  BiosSetCursorPosition(0, 0);
}

void Machine::BiosSetCursorShape(uint8_t start, uint8_t end) {
  // The adapter emulates the 8-line cursor values of older cards in its 16-line cells.
  if ((start & 0x20) == 0 && (start & 0x1F) <= 7 && (end & 0x1F) <= 7 && (start & 0x1F) <= (end & 0x1F)) {
    int s = start & 0x1F, e = end & 0x1F;
    if (s >= 4) s += 7;
    e += 7;
    crtc[0x0A] = static_cast<uint8_t>(s);
    crtc[0x0B] = static_cast<uint8_t>(e);
  } else {
    crtc[0x0A] = start;
    crtc[0x0B] = end;
  }
}

void Machine::BiosSetCursorPosition(int row, int col) {
  cursor_row = row;
  cursor_col = col;
  uint16_t loc = static_cast<uint16_t>(row * 80 + col);
  crtc[0x0E] = static_cast<uint8_t>(loc >> 8);
  crtc[0x0F] = static_cast<uint8_t>(loc & 0xFF);
}

void Machine::BiosLoadFont(const uint8_t* patterns, int height, int count, int first_char) {
  for (int i = 0; i < count; ++i) {
    int c = first_char + i;
    if (c < 0 || c > 255) break;
    std::copy_n(patterns + static_cast<size_t>(i) * height, std::min(height, kGlyphBytes), &char_gen[c * kGlyphBytes]);
  }
}

KeyStroke Machine::BiosReadKey() {
  WaitForKey();
  KeyStroke k = keyboard.front();
  keyboard.pop_front();
  return k;
}

void Machine::CtrlBreak() {
  ++keys_given_;
  keyboard.clear();
  keyboard.push_back({0, 0});
  ctrl_break = true;
}

bool Machine::BiosKeyAvailable() {
  KeyboardTest();
  return !keyboard.empty();
}

void Machine::PushKey(KeyStroke k) {
  ++keys_given_;
  if (keyboard.size() < 15) keyboard.push_back(k);  // the BIOS buffer holds 15 keys
}

void Machine::out8(uint16_t port, uint8_t v) {
  switch (port) {
    case 0x3D4:
      crtc_index = v;
      break;
    case 0x3D5:
      if (crtc_index < crtc.size()) crtc[crtc_index] = v;
      if (crtc_index == 0x0E || crtc_index == 0x0F) {
        int loc = (crtc[0x0E] << 8) | crtc[0x0F];
        cursor_row = loc / 80;
        cursor_col = loc % 80;
      }
      break;
    case 0x3C8:
      dac_write_index = v;
      dac_component = 0;
      break;
    case 0x3C9:
      dac[dac_write_index * 3 + dac_component] = v & 0x3F;
      if (++dac_component == 3) {
        dac_component = 0;
        ++dac_write_index;
      }
      break;
    case 0x43:
      if ((v & 0xC0) == 0) pit_write_phase_ = 0;  // channel 0: low byte, then high byte
      break;
    case 0x40:
      if (pit_write_phase_ == 0) {
        pit_pending_ = v;
        pit_write_phase_ = 1;
      } else {
        pit_write_phase_ = 0;
        ProgramPit(static_cast<uint16_t>(pit_pending_ | (v << 8)));
      }
      break;
    case 0x20:
      if (v == 0x20) ++eoi_count;
      break;
    case 0x70:
      rtc_index_ = v & 0x7F;
      break;
    default:
      break;
  }
}

void Machine::out16(uint16_t port, uint16_t v) {
  out8(port, static_cast<uint8_t>(v & 0xFF));
  out8(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(v >> 8));
}

uint8_t Machine::in8(uint16_t port) {
  switch (port) {
    case 0x3DA: {
      // A poll that would see the same retrace state again waits for it to change, so
      // that a program spinning on the status bit sleeps instead.
      const int64_t asked = now_ns();
      // A retrace taken as ended (below) reads as ended for the rest of it.
      const auto status = [this](int64_t t) { return in_retrace(t) && t >= retrace_taken_until_ ? 1 : 0; };
      int bit = status(asked);
      if (bit == 1 && bit == last_status_read_ && RetraceEndsWithin(asked, host_.join_ns())) {
        // The retrace ends sooner than the host tells one wake-up from the next: it is taken
        // as ended, and the frame it ends is shown now, with what the program wrote in it
        // (the reader's glide wakes once a frame, not twice).
        retrace_taken_until_ = asked - asked % kFrameNs + kRetraceNs;
        const uint64_t f = frame_number(asked + kRetraceNs) + 1;
        if (f > last_frame_shown_) {
          last_frame_shown_ = f;
          host_.frame(*this);
        }
        last_status_read_ = 0;
        return 0x00;
      }
      if (bit == last_status_read_) {
        polling_retrace_ = true;
        // A program spinning on the bit sees every retrace begin. A host whose wake-ups are
        // coarser than a retrace (half a millisecond; a page's timers count whole ones)
        // must not hide it: a retrace that began while the loop slept counts as seen.
        WaitUntil(LLONG_MAX, [&] {
          int64_t t = now_ns();
          if (bit == 0 && t / kFrameNs > asked / kFrameNs) return true;
          return status(t) != bit;
        });
        polling_retrace_ = false;
        bit ^= 1;
      }
      last_status_read_ = bit;
      return static_cast<uint8_t>(bit ? 0x09 : 0x00);
    }
    case 0x71:
      return RtcRegister(rtc_index_);
    case 0x3C9:
      return 0;
    default:
      return 0xFF;
  }
}

uint8_t Machine::RtcRegister(uint8_t index) {
  CivilTime t;
  if (config_.rtc) {
    t = *config_.rtc;
  } else {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    t = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
  }
  switch (index) {
    case 0:
      return Bcd(t.second);
    case 2:
      return Bcd(t.minute);
    case 4:
      return Bcd(t.hour);
    case 7:
      return Bcd(t.day);
    case 8:
      return Bcd(t.month);
    case 9:
      return Bcd(t.year % 100);
    case 0x0A:
      return 0x26;
    case 0x0B:
      return 0x02;  // 24-hour, BCD
    case 0x32:
      return Bcd(t.year / 100);
    default:
      return 0;
  }
}

int64_t Machine::now_ns() { return host_.now_ns(); }

bool Machine::in_retrace(int64_t t) const { return (t % kFrameNs) < kRetraceNs; }

bool Machine::RetraceEndsWithin(int64_t t, int64_t ns) const {
  return in_retrace(t) && kRetraceNs - t % kFrameNs <= ns;
}

uint64_t Machine::frame_number(int64_t t) const {
  return t < kRetraceNs ? 0 : static_cast<uint64_t>((t - kRetraceNs) / kFrameNs);
}

int64_t Machine::NextFrameNs(int64_t after) const {
  int64_t k = after < kRetraceNs ? 0 : (after - kRetraceNs) / kFrameNs + 1;
  return k * kFrameNs + kRetraceNs;
}

void Machine::ProgramPit(uint16_t count) {
  pit_count_ = count;
  pit_epoch_clocks_ = static_cast<int64_t>(static_cast<__int128>(now_ns()) * kPitInputHz / kNsPerSecond);
  pit_fired_ = 0;
}

int64_t Machine::NextInterruptNs() const {
  __int128 clocks = static_cast<__int128>(pit_epoch_clocks_) + static_cast<__int128>(pit_fired_ + 1) * pit_count();
  return static_cast<int64_t>((clocks * kNsPerSecond + kPitInputHz - 1) / kPitInputHz);
}

void Machine::DeliverInterrupts() {
  if (in_interrupt_) return;
  int64_t t = now_ns();
  // Interrupts the host lets wait (its audio holds sound enough) wait; once they are
  // delivered, every one that is due goes.
  if (host_.timer_wake_ns(NextInterruptNs()) > t) return;
  int burst = 0;
  while (NextInterruptNs() <= t) {
    ++pit_fired_;
    if (++burst > 256) {
      // The host stalled (a suspended process): drop what cannot be caught up.
      int64_t clocks = static_cast<int64_t>(static_cast<__int128>(t) * kPitInputHz / kNsPerSecond);
      pit_fired_ = static_cast<uint64_t>((clocks - pit_epoch_clocks_) / pit_count());
      break;
    }
    InterruptVector v = vectors[8];
    if (v.routine) {
      in_interrupt_ = true;
      try {
        v.routine(*this, v.context);
      } catch (...) {
        in_interrupt_ = false;
        throw;
      }
      in_interrupt_ = false;
    }
  }
}

void Machine::BiosTimerHandler(Machine& m, void*) {
  ++m.bios_ticks;
  m.out8(0x20, 0x20);
}

int64_t Machine::NextWakeNs(int64_t t, int64_t deadline) {
  // Wake at each edge of the retrace too, so that a poll of the status bit sees it; the
  // frame's own edge only when the host needs it then.
  int64_t wakes[4] = {deadline, host_.timer_wake_ns(NextInterruptNs()), LLONG_MAX, LLONG_MAX};
  if (polling_retrace_ || host_.wants_frame(*this)) wakes[2] = NextFrameNs(t);
  if (polling_retrace_) wakes[3] = (t / kFrameNs + 1) * kFrameNs;
  int64_t first = *std::min_element(std::begin(wakes), std::end(wakes));
  // The retrace lasts half a millisecond: a program polling for it is never made late.
  int64_t join = polling_retrace_ ? 0 : host_.join_ns();
  int64_t next = first;
  for (int64_t w : wakes)
    if (w != LLONG_MAX && w - first <= join) next = std::max(next, w);
  return next;
}

void Machine::WaitUntil(int64_t deadline, const std::function<bool()>& done) {
  for (;;) {
    if (!exiting_)
      if (int sig = host_.stop_requested()) Exit(128 + sig);
    DeliverInterrupts();
    int64_t t = now_ns();
    if (t >= kRetraceNs) {
      uint64_t f = frame_number(t) + 1;
      if (f > last_frame_shown_) {
        last_frame_shown_ = f;
        host_.frame(*this);
      }
    }
    if (done && done()) return;
    t = now_ns();
    if (t >= deadline) return;
    host_.sleep_until(*this, NextWakeNs(t, deadline));
  }
}

void Machine::KeyboardTest() { host_.keyboard_test(*this); }

void Machine::WaitForKey() {
  WaitUntil(LLONG_MAX, [&] {
    KeyboardTest();
    if (!keyboard.empty()) return true;
    if (host_.input_exhausted(*this)) Exit(124);
    return false;
  });
}

void Machine::Exit(int status) {
  if (!exiting_) {
    exiting_ = true;
    auto hooks = std::move(exit_hooks_);
    for (auto it = hooks.rbegin(); it != hooks.rend(); ++it) (*it)();
  }
  throw ProgramExit{status};
}

}  // namespace qv
