// The emulated PC: video memory, the VGA registers the programs touch, the timer, the
// interrupt controller, the real-time clock, the BIOS data the programs rely on, and
// the one wait loop through which every wait of a program passes.
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "platform/machine_config.h"

namespace qv {

class HostInterface;
class Machine;

inline constexpr size_t kTextBufferBytes = 32768;  // segment B800h
inline constexpr int kTextColumns = 80;            // the 80x25 text screen
inline constexpr int kTextRows = 25;
inline constexpr size_t kGraphicsBytes = 65536;  // segment A000h
inline constexpr int kGlyphBytes = 32;           // character generator: 32 lines a glyph
inline constexpr int64_t kNsPerSecond = 1'000'000'000;
inline constexpr int kFrameRateHz = 70;  // mode 3 and mode 13h refresh
inline constexpr int64_t kPitInputHz = 1'193'182;

// Memory the display shows (video memory, the character generator, the DAC): an array that
// counts the times it was opened for writing, so that a host can tell, without comparing
// the contents, whether the picture may have changed. Every non-const access counts (an
// element, data(), begin(), fill()); a pointer taken for writing is used at once, never
// held across a wait of the program.
template <size_t N>
class VideoMemory : public std::array<uint8_t, N> {
  using Base = std::array<uint8_t, N>;

 public:
  VideoMemory() : Base{} {}
  VideoMemory& operator=(const Base& other) {
    ++writes_;
    Base::operator=(other);
    return *this;
  }
  using Base::operator[];
  using Base::begin;
  using Base::data;
  using Base::end;
  uint8_t& operator[](size_t i) {
    ++writes_;
    return Base::operator[](i);
  }
  uint8_t* data() {
    ++writes_;
    return Base::data();
  }
  typename Base::iterator begin() {
    ++writes_;
    return Base::begin();
  }
  typename Base::iterator end() {
    ++writes_;
    return Base::end();
  }
  void fill(uint8_t v) {
    ++writes_;
    Base::fill(v);
  }
  // How many times the memory was opened for writing.
  uint64_t writes() const { return writes_; }

 private:
  uint64_t writes_ = 0;
};

// An interrupt vector: a routine and the context it runs with.
struct InterruptVector {
  void (*routine)(Machine&, void*) = nullptr;
  void* context = nullptr;
  bool operator==(const InterruptVector&) const = default;
};

// One keystroke as the BIOS keyboard buffer holds it.
struct KeyStroke {
  uint8_t ch = 0;    // character code, 0 for an extended key
  uint8_t scan = 0;  // scan code
};

// Thrown to end the program through its single exit path.
struct ProgramExit {
  int status = 0;
};

class Machine {
 public:
  Machine(HostInterface& host, MachineConfig config);
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  HostInterface& host() { return host_; }
  const MachineConfig& config() const { return config_; }

  // --- memory
  VideoMemory<kTextBufferBytes> text;
  VideoMemory<kGraphicsBytes> graphics;
  VideoMemory<256 * kGlyphBytes> char_gen;  // glyph c, line y at c*32+y; bit 7 left

  // --- video state
  uint8_t video_mode = 3;
  std::array<uint8_t, 0x19> crtc{};  // CRT controller registers
  uint8_t crtc_index = 0;
  VideoMemory<768> dac;  // 256 x (r, g, b), 6 bits each
  uint8_t dac_write_index = 0;
  uint8_t dac_component = 0;
  // BIOS cursor position (0-based); the CRTC cursor location follows it.
  int cursor_row = 0, cursor_col = 0;
  uint16_t display_start() const { return static_cast<uint16_t>((crtc[0x0C] << 8) | crtc[0x0D]); }
  uint8_t preset_row_scan() const { return crtc[0x08] & 0x1F; }
  // Changes whenever the video memory, the character generator, the DAC or the mode may
  // have changed: what the picture is drawn from, apart from the CRTC registers.
  uint64_t video_generation() const {
    return text.writes() + graphics.writes() + char_gen.writes() + dac.writes() + mode_sets_;
  }
  bool cursor_visible() const { return (crtc[0x0A] & 0x20) == 0 && (crtc[0x0A] & 0x1F) <= (crtc[0x0B] & 0x1F); }

  // --- BIOS video services (interrupt 10h)
  void BiosSetMode(uint8_t mode);
  void BiosSetCursorShape(uint8_t start, uint8_t end);
  void BiosSetCursorPosition(int row, int col);
  // Function 11h/00h: load count patterns of height bytes each from first_char on.
  void BiosLoadFont(const uint8_t* patterns, int height, int count, int first_char);
  // --- BIOS keyboard (interrupt 16h)
  KeyStroke BiosReadKey();  // function 00h: waits for a key
  bool BiosKeyAvailable();  // function 01h

  // --- port I/O
  void out8(uint16_t port, uint8_t value);
  void out16(uint16_t port, uint16_t value);  // low byte to port, high byte to port + 1
  uint8_t in8(uint16_t port);

  // --- timer, interrupts, clocks
  std::array<InterruptVector, 256> vectors{};
  uint32_t bios_ticks = 0;  // the BIOS time-of-day count, 18.2 a second
  uint64_t eoi_count = 0;   // end-of-interrupt commands seen by the PIC
  uint32_t pit_count() const { return pit_count_ == 0 ? 65536u : pit_count_; }
  int64_t now_ns();

  // --- keyboard buffer (as the BIOS fills it)
  std::deque<KeyStroke> keyboard;
  bool ctrl_break = false;  // the break flag (interrupt 1Bh), taken by the console
  void PushKey(KeyStroke k);
  // Ctrl-Break as the BIOS handles it: the buffer is emptied, a 0000h keystroke put in
  // it, and the break flag raised.
  void CtrlBreak();
  // How many keys (Ctrl-Break among them) the host has given the program so far.
  uint64_t keys_given() const { return keys_given_; }

  // --- the PC speaker
  int speaker_hz = 0;  // 0: silent

  // --- the wait loop. Delivers due timer interrupts, lets the host show frames and
  // take input, and sleeps until the next deadline; returns when done() is true (tested
  // after each step) or at machine time deadline_ns. A stop request from outside (the
  // host's) ends the program here, with 128 + the signal's number.
  void WaitUntil(int64_t deadline_ns, const std::function<bool()>& done = {});
  void Delay(int64_t ns) { WaitUntil(now_ns() + ns); }
  // Waits until a key is in the buffer. A host that can bring no more keys ends the
  // program with status 124.
  void WaitForKey();
  // The program tests the keyboard (each test is a point where scripted keys arrive).
  void KeyboardTest();

  // Vertical retrace: frame k starts at k / 70 s; its first kRetraceNs are retrace.
  static constexpr int64_t kFrameNs = kNsPerSecond / kFrameRateHz;
  static constexpr int64_t kRetraceNs = kFrameNs * 16 / 449;
  bool in_retrace(int64_t t_ns) const;
  uint64_t frame_number(int64_t t_ns) const;

  // Exit hooks run, last registered first, whenever the program ends (any path).
  void AddExitHook(std::function<void()> hook) { exit_hooks_.push_back(std::move(hook)); }
  [[noreturn]] void Exit(int status);

  // The 16 text colours' default DAC entries and the mode 13h default palette.
  static const std::array<uint8_t, 768>& DefaultPalette();
  // The DAC entry through which text colour 0..15 is shown after a mode 3 set.
  static uint8_t TextColourDacIndex(int colour);
  // The adapter's standard 8x16 font (code page 437).
  static const std::array<uint8_t, 256 * 16>& StandardFont();

  // Real-time clock registers as the chip shows them (BCD).
  uint8_t RtcRegister(uint8_t index);

 private:
  void DeliverInterrupts();
  void ProgramPit(uint16_t count);
  int64_t NextInterruptNs() const;
  int64_t NextFrameNs(int64_t after) const;
  // When the wait loop sleeps to next: the earliest of the deadline, the next timer
  // interrupt and the frame edges that matter, joined with those the host lets join it.
  int64_t NextWakeNs(int64_t t, int64_t deadline);
  static void BiosTimerHandler(Machine& m, void*);

  HostInterface& host_;
  MachineConfig config_;
  // PIT channel 0
  uint64_t keys_given_ = 0;
  uint16_t pit_count_ = 0;       // 0 stands for 65,536
  uint8_t pit_write_phase_ = 0;  // next data byte: 0 low, 1 high
  uint16_t pit_pending_ = 0;
  int64_t pit_epoch_clocks_ = 0;  // PIT input clock at which the count was loaded
  uint64_t pit_fired_ = 0;        // interrupts delivered since then
  uint8_t rtc_index_ = 0;
  // True when t is in a retrace that ends within ns.
  bool RetraceEndsWithin(int64_t t, int64_t ns) const;
  int last_status_read_ = -1;        // last value of 3DAh bit 3 the program saw
  int64_t retrace_taken_until_ = 0;  // the end of a retrace taken as ended (in8 of 3DAh)
  uint64_t last_frame_shown_ = 0;
  uint64_t mode_sets_ = 0;
  bool in_interrupt_ = false;
  bool polling_retrace_ = false;
  std::vector<std::function<void()>> exit_hooks_;
  bool exiting_ = false;
};

}  // namespace qv
