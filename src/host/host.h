// The base of every host: the key script, captures, audio output and the end of a run.
#pragma once
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "host/key_script.h"
#include "host/settings.h"
#include "kit/audio_out.h"
#include "platform/host_interface.h"

namespace qv {

class Dos;

// Opens the computer's audio device for the kit's sound; null, with why, when there is none.
// The host core has no device of its own: the program gives it one (the window host's).
using AudioDeviceMaker = std::function<std::unique_ptr<AudioOut>(const Settings& settings, std::string& why)>;

class Host : public HostInterface {
 public:
  explicit Host(const Settings& settings);
  ~Host() override;

  // Takes the audio output the settings ask for (or the host's default: the device when
  // device_by_default). `device` opens the device; without one, a device is never there.
  bool SetUpAudio(const Settings& settings, bool device_by_default, const AudioDeviceMaker& device, std::string& error);
  // Parses the key script; false with a message when it is malformed.
  bool SetUpScript(const Settings& settings, std::string& error);

  // The program has ended: captures still in the script, then the host tears itself
  // down, then the final text screen goes to standard output.
  virtual void Finish(Machine& m, const Dos& dos);

  void keyboard_test(Machine& m) override;
  // The timer's interrupts wait while the audio output holds sound enough (poll_slack_ns),
  // or a while when nothing hears it (timer_patience_ns).
  int64_t timer_wake_ns(int64_t due_ns) override;
  int stop_requested() override;
  AudioOut& audio() override { return *audio_; }

 protected:
  // Real hosts take the user's input here (non-blocking).
  virtual void PumpInput(Machine&) {}
  // Tear-down before the final screen is written (leave the alternate screen, close
  // the window).
  virtual void TearDown() {}
  // The sound meant for the audio device is not heard, and why; called once, the first
  // time the program's input is looked at after that is known. Real hosts show it where
  // the user looks (the window's title, the terminal's); standard error has it at the end.
  virtual void ShowAudioTrouble(const std::string&) {}
  // Calls ShowAudioTrouble once the audio output reports trouble.
  void CheckAudio();

  KeyScript script_;
  std::string capture_dir_;
  std::unique_ptr<AudioOut> audio_;
  bool audio_trouble_shown_ = false;
  uint64_t keys_seen_ = 0;  // the machine's keys_given() when the audio output last heard of a key
};

// The rows of the final text screen, up to the last one that is not blank, as UTF-8,
// and any message that could not be shown because the display was not in text mode.
void WriteFinalScreen(Machine& m, const Dos& dos, std::FILE* out);

}  // namespace qv
