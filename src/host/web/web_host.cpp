#include "host/web/web_host.h"

#include <emscripten.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"
#include "host/key_script.h"
#include "host/web/web_keys.h"
#include "kit/audio_out.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "platform/vga_raster.h"

// The page's side (web_host.js).
extern "C" {
// Returns after ms milliseconds, or earlier when a key arrives or the page asks the
// program to stop. The only import that suspends the program.
void qv_web_wait(double ms);
// The next key press the page saw: its KeyboardEvent.key into buf, the modifiers in
// *mods (1 Ctrl, 2 Alt, 4 keypad); the length, or -1 when there is none.
int qv_web_take_key(char* buf, int cap, int* mods);
// True once the page asked the program to end (another program is to run).
int qv_web_stop_requested();
// The program's state for the page: 0 running, 1 waiting for a key with the key script used up.
void qv_web_state(int state);
// rows [first, last) changed since the frame before (none when first == last).
void qv_web_present(const uint8_t* rgba, int width, int height, int first, int last);
// The text screen as a window onto the whole text buffer drawn once (the reader scrolling):
// the buffer's rows as a picture (rgba, 720 wide, height lines) when it changed, else null,
// and the line of it at the top of the screen.
void qv_web_present_page(const uint8_t* rgba, int height, int line);
// False while the page has still to show the frame presented last.
int qv_web_frame_wanted();
void qv_web_audio_open(int rate_hz);
void qv_web_audio_write(const int16_t* frames, int frame_count);
void qv_web_audio_close();
// A line for the page's message bar (a message that the display could not show).
void qv_web_message(const char* text);
// The visible text rows as UTF-8 (what the headless host's text: capture writes), each time
// they change: the page mirrors them as text.
void qv_web_text(const char* utf8);
// Whether the file of that name (matched without regard to case) is in the
// program's folder: 0 it is, or it is none of the files; 1 it is still arriving;
// 2 it did not arrive.
int qv_web_file_state(const char* name);
// The same for the bytes [from, to) of that file (to clipped to its end), which may be there
// while the rest of the file is still arriving.
int qv_web_range_state(const char* name, double from, double to);
}

namespace qv {
namespace {

// The kit's mixed audio, gathered while the program runs and handed to the page's audio
// worklet whenever the program yields.
class WebAudioOut final : public AudioOut {
 public:
  explicit WebAudioOut(std::function<int64_t()> clock) : clock_(std::move(clock)) {}
  void Open(int rate_hz) override {
    pending_.clear();
    open_ = true;
    last_write_ns_ = -1;
    qv_web_audio_open(rate_hz);
  }
  void Write(const int16_t* frames, size_t frame_count) override {
    if (!open_) return;
    pending_.insert(pending_.end(), frames, frames + 2 * frame_count);
    last_write_ns_ = clock_();
  }
  void Close() override {
    if (!open_) return;
    open_ = false;
    pending_.clear();
    qv_web_audio_close();
  }
  // Enough to bridge the page's longest usual pause between two wake-ups.
  int64_t lead_ns() const override { return 160'000'000; }
  // The kit mixed up to the lead beyond its last poll: the next may wait until half of that
  // is played (the timer's interrupts then come with the program's other wake-ups, not each
  // at its own time).
  int64_t poll_slack_ns() const override {
    if (!open_ || last_write_ns_ < 0) return 0;
    const int64_t slack = last_write_ns_ + lead_ns() / 2 - clock_();
    return slack < 1'000'000 ? 0 : slack;
  }

  void Flush() {
    if (pending_.empty()) return;
    qv_web_audio_write(pending_.data(), static_cast<int>(pending_.size() / 2));
    pending_.clear();
  }

 private:
  std::function<int64_t()> clock_;
  bool open_ = false;
  int64_t last_write_ns_ = -1;  // when the kit last handed over frames
  std::vector<int16_t> pending_;
};

class WebHost final : public Host {
 public:
  explicit WebHost(const Settings& s) : Host(s), start_ms_(emscripten_get_now()) {
    auto audio = std::make_unique<WebAudioOut>([this] { return now_ns(); });
    audio_out_ = audio.get();
    audio_ = std::move(audio);
  }

  int64_t now_ns() override { return static_cast<int64_t>((emscripten_get_now() - start_ms_) * 1e6); }

  void sleep_until(Machine& m, int64_t t_ns) override {
    audio_out_->Flush();
    // While the program waits for a key over a still picture, nothing needs the next timer
    // tick or retrace on time: wake only as often as the sound needs topping up (a key
    // still wakes at once). The machine catches up with the ticks on waking.
    if (state_ == 1) t_ns = std::max(t_ns, now_ns() + kIdleStepNs);
    for (;;) {
      int64_t left = t_ns - now_ns();
      if (left <= 0) break;
      // The page's timers count whole milliseconds: wake at the deadline, not before it.
      qv_web_wait(static_cast<double>((left + 999'999) / 1'000'000));
      if (qv_web_stop_requested()) m.Exit(0);
      if (TakeKeys(m)) break;
    }
  }

  // The page shows at most one frame each refresh of its display (none while it is hidden):
  // a frame is made only once it has shown the last one handed over.
  void frame(Machine& m) override { Present(m, m.frame_number(m.now_ns()), false, true); }

  // The next frame matters when the picture may look different from the one shown (what it
  // is drawn from changed, something on it blinks), when a change is still owed to the page,
  // or while the key script still runs (its waits count frames).
  bool wants_frame(const Machine& m) override {
    if (owed_ || !script_.exhausted() || shown_mode_ < 0) return true;
    if (m.video_generation() != shown_generation_ || m.crtc != shown_crtc_) return true;
    return m.video_mode != 0x13 && (m.cursor_visible() || AnyBlinkingCell(m));
  }

  void keyboard_test(Machine& m) override {
    script_.Step(m, capture_dir_);
    TakeKeys(m);
    // A program that polls the keyboard while its picture stands still (the reader
    // between glides) waits for a key as much as one that reads it.
    int64_t t = now_ns();
    if (!script_.exhausted() || !m.keyboard.empty()) {
      polling_since_ns_ = -1;
      return;
    }
    if (polling_since_ns_ < 0) polling_since_ns_ = t;
    if (state_ != 1 && t - polling_since_ns_ >= kStillNs && t - changed_ns_ >= kStillNs) {
      Present(m, m.frame_number(t), false);
      if (t - changed_ns_ >= kStillNs) SetState(1);
    }
  }

  // Keys can always come from the page; a program waiting for one with the script used
  // up is what a test or a link waits for.
  bool input_exhausted(Machine& m) override {
    if (script_.exhausted() && m.keyboard.empty() && state_ != 1) {
      // What the program drew before it waits is on the canvas when the page says so.
      Present(m, m.frame_number(m.now_ns()), false);
      SetState(1);
    }
    return false;
  }

  // The page fetches the files the first picture does not need after it (the songs that
  // are not playing): a program that opens one before it has come waits for it here, the
  // music and the picture going on; one that did not arrive is left to fail to open.
  void before_open(Machine& m, std::string_view name) override {
    std::string n(name);
    auto arriving = [&] { return qv_web_file_state(n.c_str()) == 1; };
    while (arriving()) m.WaitUntil(m.now_ns() + kIdleStepNs, [&] { return !arriving(); });
  }

  // A file the page has put in place only in part (the part its first picture needs) is read
  // only where it is there: the C library reads up to a buffer (BUFSIZ) beyond what is
  // asked, so that much must have come too.
  void before_read(Machine& m, std::string_view name, int64_t offset, size_t n) override {
    if (offset < 0) return;
    std::string nm(name);
    const double from = static_cast<double>(offset), to = from + static_cast<double>(n) + BUFSIZ;
    auto arriving = [&] { return qv_web_range_state(nm.c_str(), from, to) == 1; };
    while (arriving()) m.WaitUntil(m.now_ns() + kIdleStepNs, [&] { return !arriving(); });
  }

  void Finish(Machine& m, const Dos& dos) override {
    script_.Finish(m, capture_dir_);
    audio_->Close();
    // What DOS left on the screen stays on the canvas.
    Present(m, m.frame_number(m.now_ns()), true);
    for (const auto& msg : dos.unshown()) qv_web_message(msg.c_str());
  }

 private:
  // Takes the page's pending key presses into the keyboard buffer; true when any did.
  bool TakeKeys(Machine& m) {
    bool any = false;
    char buf[64];
    int mods = 0;
    for (int n; (n = qv_web_take_key(buf, sizeof buf, &mods)) >= 0;) {
      DomKey press{std::string_view(buf, static_cast<size_t>(n)), (mods & 1) != 0, (mods & 2) != 0, (mods & 4) != 0};
      KeyAction a = MapDomKey(press);
      if (a.ctrl_break) {
        m.CtrlBreak();
        any = true;
      } else if (a.has_key) {
        m.PushKey(a.key);
        any = true;
      }
    }
    if (any) SetState(0);
    return any;
  }

  void SetState(int s) {
    if (s == state_) return;
    state_ = s;
    qv_web_state(s);
  }

  // Shows the frame when anything it depends on changed since the last one shown; when_wanted:
  // not while the page has still to show the last one (the change is shown at a later frame).
  void Present(Machine& m, uint64_t frame, bool force, bool when_wanted = false) {
    bool text = m.video_mode != 0x13;
    // The blink phases matter only while something on screen blinks.
    int phases = 0;
    if (text) {
      if (m.cursor_visible()) phases |= static_cast<int>((frame / 8) & 1);
      if (AnyBlinkingCell(m)) phases |= static_cast<int>(((frame / 16) & 1) << 1);
    }
    bool same_content = shown_mode_ == m.video_mode && shown_dac_ == m.dac && shown_crtc_ == m.crtc &&
                        shown_cursor_ == std::pair(m.cursor_row, m.cursor_col) &&
                        (text ? shown_text_ == m.text && shown_font_ == m.char_gen : shown_graphics_ == m.graphics);
    if (!force && same_content && shown_phases_ == phases) {
      shown_generation_ = m.video_generation();  // written, but to what it was
      return;
    }
    if (!same_content) {
      changed_ns_ = now_ns();
      // The program moved on by itself: it is no longer waiting.
      if (state_ == 1) SetState(0);
    }
    if (when_wanted && !force && !qv_web_frame_wanted()) {
      owed_ = true;
      return;
    }
    owed_ = false;
    shown_generation_ = m.video_generation();
    // Only where the screen starts moved since the last frame shown: the reader scrolls.
    const bool scrolled =
        text && !same_content && shown_mode_ == m.video_mode && shown_dac_ == m.dac && shown_text_ == m.text &&
        shown_font_ == m.char_gen &&
        (shown_crtc_[0x08] != m.crtc[0x08] || shown_crtc_[0x0C] != m.crtc[0x0C] || shown_crtc_[0x0D] != m.crtc[0x0D]);
    shown_mode_ = m.video_mode;
    shown_phases_ = phases;
    shown_dac_ = m.dac;
    shown_crtc_ = m.crtc;
    shown_cursor_ = {m.cursor_row, m.cursor_col};
    if (text) {
      shown_text_ = m.text;
      shown_font_ = m.char_gen;
    } else {
      shown_graphics_ = m.graphics;
    }
    if (text && PresentPage(m, phases, scrolled)) {
      sent_width_ = 0;  // the page's screen is no longer the frame sent last: the next goes whole
      TextChanged(m, same_content);
      return;
    }
    RasterizeDisplay(m, frame, picture_);
    const size_t width = static_cast<size_t>(picture_.width), height = static_cast<size_t>(picture_.height);
    // The rows that changed since the frame before (all of them after a change of size): the
    // page draws only those again.
    const bool whole = rgba_.size() != width * height * 4 || sent_width_ != picture_.width;
    rgba_.resize(width * height * 4);
    sent_width_ = picture_.width;
    int first = static_cast<int>(height), last = 0;
    std::vector<uint8_t>& row = row_rgba_;
    row.resize(width * 4);
    const uint8_t* s = picture_.rgb.data();
    for (size_t y = 0; y < height; ++y) {
      uint8_t* d = row.data();
      for (size_t x = 0; x < width; ++x, s += 3, d += 4) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
        d[3] = 255;
      }
      uint8_t* to = rgba_.data() + y * width * 4;
      if (whole || std::memcmp(to, row.data(), width * 4) != 0) {
        std::memcpy(to, row.data(), width * 4);
        first = std::min(first, static_cast<int>(y));
        last = static_cast<int>(y) + 1;
      }
    }
    if (first >= last) first = last = 0;
    qv_web_present(rgba_.data(), picture_.width, picture_.height, first, last);
    TextChanged(m, same_content);
  }

  void TextChanged(const Machine& m, bool same_content) {
    if (same_content) return;
    std::string text = VisibleTextUtf8(m);
    if (text != shown_utf8_) {
      shown_utf8_ = std::move(text);
      qv_web_text(shown_utf8_.c_str());
    }
  }

  // While the reader scrolls, only the display start and the row scan change: the picture
  // is then a window onto the whole text buffer, which goes to the page once and is moved
  // there (as the adapter moves it), so that the page scales it once and not every frame.
  // True when the frame went so: the text screen starts at a whole row, shows no cursor and
  // nothing that blinks, and nothing but the scroll changed since the buffer went.
  bool PresentPage(const Machine& m, int phases, bool scrolled) {
    constexpr int kRows = static_cast<int>(kTextBufferBytes / 160);  // 204 whole rows
    const int start = m.display_start(), line = start / 80 * 16 + m.preset_row_scan();
    if (m.video_mode != 3 || start % 80 != 0 || line + 400 > kRows * 16 || m.cursor_visible() || phases != 0 ||
        AnyBlinkingCell(m))
      return false;
    const bool same_page = page_valid_ && page_text_ == m.text && page_font_ == m.char_gen && page_dac_ == m.dac;
    if (same_page) {
      page_line_ = line;
      qv_web_present_page(nullptr, kRows * 16, line);
      return true;
    }
    // A new buffer goes only once it scrolls: the first frame of a screen goes as a frame.
    if (!scrolled) return false;
    page_text_ = m.text;
    page_font_ = m.char_gen;
    page_dac_ = m.dac;
    page_line_ = line;
    page_valid_ = true;
    const size_t row_bytes = 720 * 3;
    page_rgb_.resize(16 * row_bytes);
    page_rgba_.resize(static_cast<size_t>(kRows) * 16 * 720 * 4);
    uint8_t* d = page_rgba_.data();
    for (int r = 0; r < kRows; ++r) {
      RasterizeTextLines(m, 0, r * 80, 0, 16, page_rgb_.data());
      const uint8_t* s = page_rgb_.data();
      for (size_t i = 0; i < 16 * 720; ++i, s += 3, d += 4) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
        d[3] = 255;
      }
    }
    qv_web_present_page(page_rgba_.data(), kRows * 16, line);
    return true;
  }

  static bool AnyBlinkingCell(const Machine& m) {
    int first = m.display_start();
    for (int i = 0; i < 80 * 26; ++i)
      if (m.text[(static_cast<size_t>(first + i) * 2 + 1) % kTextBufferBytes] & 0x80) return true;
    return false;
  }

  // The longest sleep while the program waits: half the sound's lead, so that what
  // stays queued covers a late wake-up.
  static constexpr int64_t kIdleStepNs = 80'000'000;
  // How long a picture must stand still while the program polls the keyboard.
  static constexpr int64_t kStillNs = 300'000'000;

  int64_t polling_since_ns_ = -1;
  int64_t changed_ns_ = 0;
  double start_ms_;
  WebAudioOut* audio_out_ = nullptr;  // audio_, as the page's
  int state_ = 0;
  RgbFrame picture_;
  std::vector<uint8_t> rgba_;
  std::string shown_utf8_;
  int shown_mode_ = -1;
  int shown_phases_ = 0;
  std::pair<int, int> shown_cursor_{-1, -1};
  decltype(Machine::dac) shown_dac_{};
  decltype(Machine::crtc) shown_crtc_{};
  decltype(Machine::text) shown_text_{};
  decltype(Machine::char_gen) shown_font_{};
  decltype(Machine::graphics) shown_graphics_{};
  bool owed_ = false;              // a change not yet handed to the page (it was still showing one)
  uint64_t shown_generation_ = 0;  // the machine's video_generation() when a frame went
  // The text buffer the page holds as a picture (PresentPage), and the line shown of it.
  bool page_valid_ = false;
  int page_line_ = -1;
  decltype(Machine::text) page_text_{};
  decltype(Machine::char_gen) page_font_{};
  decltype(Machine::dac) page_dac_{};
  std::vector<uint8_t> page_rgb_, page_rgba_;
  std::vector<uint8_t> row_rgba_;
  int sent_width_ = 0;
};

}  // namespace

Settings WebSettings(const std::string& lines) {
  // The page's NAME=value lines, as the other hosts' environment; each run starts from the
  // defaults, so nothing of an earlier run's settings remains.
  static constexpr const char* kNames[] = {"QV_KEYS",        "QV_RTC",         "QV_HEAP_BYTES", "QV_CPU",
                                           "QV_SOUND_CARDS", "QV_CARD_MEMORY", "QV_DISK_FREE"};
  std::vector<std::pair<std::string, std::string>> given;
  for (size_t at = 0; at < lines.size();) {
    size_t end = std::min(lines.find('\n', at), lines.size());
    std::string line = lines.substr(at, end - at);
    at = end + 1;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string name = line.substr(0, eq);
    for (const char* n : kNames)
      if (name == n) given.emplace_back(name, line.substr(eq + 1));
  }
  Settings s = Settings::FromLookup([&given](const char* name) -> const char* {
    for (const auto& [n, v] : given)
      if (n == name) return v.c_str();
    return nullptr;
  });
  s.host = "web";
  return s;
}

std::unique_ptr<Host> MakeWebHost(const Settings& settings, std::string& error) {
  auto host = std::make_unique<WebHost>(settings);
  if (!host->SetUpScript(settings, error)) {
    qv_web_message(error.c_str());
    return nullptr;
  }
  return host;
}

}  // namespace qv
