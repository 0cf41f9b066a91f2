#include "host/host.h"

#include <algorithm>
#include <string>
#include <utility>

#include "host/audio_wav.h"
#include "host/stop_signals.h"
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
  int64_t timer_patience_ns() const override { return NullAudioOut::kSilentPatienceNs; }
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

bool Host::SetUpAudio(const Settings& settings, bool device_by_default, const AudioDeviceMaker& device,
                      std::string& error) {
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
    std::string why;
    if (device)
      audio_ = device(settings, why);
    else
      why = "this program has no sound device";
    // No audio device: the magazine runs silently, and the host says so.
    if (!audio_) audio_ = std::make_unique<NoDeviceAudioOut>(why);
    return true;
  }
  error = "QV_AUDIO: expected device, none or wav:PATH, not " + a;
  return false;
}

void Host::keyboard_test(Machine& m) {
  CheckAudio();
  script_.Step(m, capture_dir_);
  PumpInput(m);
  // Keys come here, and in the host's waits: the audio output hears of them.
  if (m.keys_given() != keys_seen_) {
    keys_seen_ = m.keys_given();
    audio_->InputArrived();
  }
}

void Host::CheckAudio() {
  if (audio_trouble_shown_) return;
  const std::string trouble = audio_->trouble();
  if (trouble.empty()) return;
  audio_trouble_shown_ = true;
  ShowAudioTrouble(trouble);
}

int64_t Host::timer_wake_ns(int64_t due_ns) {
  const int64_t slack = audio_->poll_slack_ns();
  if (slack <= 0) return due_ns + audio_->timer_patience_ns();
  return std::max(due_ns, now_ns() + slack);
}

int Host::stop_requested() { return PendingStopSignal(); }

void Host::Finish(Machine& m, const Dos& dos) {
  script_.Finish(m, capture_dir_);
  audio_->Close();
  audio_->Release();
  const std::string trouble = audio_->trouble();
  const std::string report = audio_->report();
  TearDown();
  WriteFinalScreen(m, dos, stdout);
  // Once, after the final screen: the sound of this run was not heard, and why; what it
  // went through (gaps, a device that went away).
  if (!trouble.empty()) std::fprintf(stderr, "qv: no sound: %s\n", trouble.c_str());
  size_t from = 0;
  while (from < report.size()) {
    size_t end = report.find('\n', from);
    if (end == std::string::npos) end = report.size();
    std::fprintf(stderr, "qv: %s\n", report.substr(from, end - from).c_str());
    from = end + 1;
  }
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

}  // namespace qv
