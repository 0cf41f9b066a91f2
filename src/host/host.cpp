#include "host/host.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>

#include "host/audio_sdl.h"
#include "host/audio_wav.h"
#include "host/headless_host.h"
#include "host/stop_signals.h"
#include "host/terminal_host.h"
#include "host/window_host.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "platform/vga_raster.h"

namespace qv {
namespace {

// Where the device would be when there is none: silent, and once the program starts its
// sound, it says why that is not heard.
class NoDeviceAudioOut final : public AudioOut {
 public:
  explicit NoDeviceAudioOut(std::string why) : why_(std::move(why)) {}
  void Open(int) override { opened_ = true; }
  void Write(const int16_t*, size_t) override {}
  void Close() override {}
  std::string trouble() const override {
    return opened_ ? "no audio device was found" + (why_.empty() ? std::string() : " (" + why_ + ")") : std::string();
  }

 private:
  std::string why_;
  bool opened_ = false;
};

}  // namespace

Host::Host(const Settings& settings) : capture_dir_(settings.capture_dir), audio_(std::make_unique<NullAudioOut>()) {}

Host::~Host() = default;

bool Host::SetUpScript(const Settings& settings, std::string& error) {
  auto s = KeyScript::Parse(settings.keys, error);
  if (!s) {
    error = "QV_KEYS: " + error;
    return false;
  }
  script_ = std::move(*s);
  return true;
}

bool Host::SetUpAudio(const Settings& settings, bool device_by_default, std::string& error) {
  std::string a = settings.audio;
  if (a.empty()) a = device_by_default ? "device" : "none";
  if (a == "none") {
    audio_ = std::make_unique<NullAudioOut>();
    return true;
  }
  if (a.rfind("wav:", 0) == 0) {
    audio_ = std::make_unique<WavAudioOut>(a.substr(4));
    return true;
  }
  if (a == "device") {
    // The sound libraries under SDL report a missing device on standard error, which is
    // the user's terminal: keep that quiet while the device is looked for and opened.
    std::fflush(stderr);
    int saved = dup(2);
    int null_fd = open("/dev/null", O_WRONLY);
    if (saved >= 0 && null_fd >= 0) dup2(null_fd, 2);
    std::string why;
    bool ok = SdlAudioOut::Available(&why);
    if (ok) audio_ = std::make_unique<SdlAudioOut>();
    if (saved >= 0) {
      dup2(saved, 2);
      close(saved);
    }
    if (null_fd >= 0) close(null_fd);
    if (ok) return true;
    // No audio device: the magazine runs silently, and the host says so.
    audio_ = std::make_unique<NoDeviceAudioOut>(why);
    return true;
  }
  error = "QV_AUDIO: expected device, none or wav:PATH, not " + a;
  return false;
}

void Host::keyboard_test(Machine& m) {
  CheckAudio();
  script_.Step(m, capture_dir_);
  PumpInput(m);
}

void Host::CheckAudio() {
  if (audio_trouble_shown_) return;
  const std::string trouble = audio_->trouble();
  if (trouble.empty()) return;
  audio_trouble_shown_ = true;
  ShowAudioTrouble(trouble);
}

int Host::stop_requested() { return PendingStopSignal(); }

void Host::Finish(Machine& m, const Dos& dos) {
  script_.Finish(m, capture_dir_);
  const std::string trouble = audio_->trouble();
  audio_->Close();
  TearDown();
  WriteFinalScreen(m, dos, stdout);
  // Once, after the final screen: the sound of this run was not heard, and why.
  if (!trouble.empty()) std::fprintf(stderr, "qv: no sound: %s\n", trouble.c_str());
}

void WriteFinalScreen(Machine& m, const Dos& dos, std::FILE* out) {
  if (m.video_mode == 3) {
    std::string text = VisibleTextUtf8(m);
    // Up to the last row that is not blank.
    size_t end = text.size();
    while (end > 0 && text[end - 1] == '\n') --end;
    if (end > 0) {
      std::fwrite(text.data(), 1, end, out);
      std::fputc('\n', out);
    }
  }
  for (const auto& msg : dos.unshown()) std::fprintf(out, "%s\n", msg.c_str());
  std::fflush(out);
}

std::unique_ptr<Host> CreateHost(const Settings& settings, std::string& error) {
  // Before any host starts (and before SDL, which then leaves these signals to us).
  InstallStopSignals();
  std::string kind = settings.host;
  std::unique_ptr<Host> host;
  bool device_audio = true;
  if (kind.empty()) {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((display && *display) || (wayland && *wayland))
      kind = "window";
    else if (isatty(0) && isatty(1))
      kind = "terminal";
    else
      kind = "headless";
  }
  std::string why;
  if (kind == "window") {
    host = MakeWindowHost(settings, why);
    if (!host) {
      // A window that cannot be shown falls back to the terminal, or else ends the
      // program at once: never a run that nobody sees.
      const std::string said = why.rfind("no display", 0) == 0 ? why : "no window (" + why + ")";
      if (!(isatty(0) && isatty(1))) {
        error = said + "; try QV_HOST=terminal";
        return nullptr;
      }
      std::fprintf(stderr, "qv: %s; trying the terminal\n", said.c_str());
      kind = "terminal";
    }
  }
  if (!host && kind == "terminal") {
    host = MakeTerminalHost(settings, why);
    if (!host) {
      std::fprintf(stderr, "qv: no terminal host (%s); running headless\n", why.c_str());
      kind = "headless";
    }
  }
  if (!host) {
    if (kind != "headless") {
      error = "QV_HOST: expected window, terminal or headless, not " + settings.host;
      return nullptr;
    }
    host = std::make_unique<HeadlessHost>(settings);
    device_audio = false;
  }
  if (!host->SetUpScript(settings, error) || !host->SetUpAudio(settings, device_audio, error)) return nullptr;
  return host;
}

}  // namespace qv
