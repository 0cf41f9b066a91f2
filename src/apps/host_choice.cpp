#include "apps/host_choice.h"

#include <unistd.h>

#include <cstdio>

#include "host/headless_host.h"
#include "host/stop_signals.h"
#include "host/terminal/terminal_host.h"
#include "host/window/audio_sdl.h"
#include "host/window/window_host.h"

namespace qv {

std::unique_ptr<Host> ChooseHost(const Settings& settings, std::string& error) {
  // Before any host starts (and before SDL, which then leaves these signals to us).
  InstallStopSignals();
  std::string kind = settings.host;
  std::unique_ptr<Host> host;
  bool device_audio = true;
  const bool terminal = isatty(0) && isatty(1);
  if (kind.empty()) kind = settings.environment.has_display() ? "window" : terminal ? "terminal" : "headless";
  std::string why;
  if (kind == "window") {
    host = MakeWindowHost(settings, why);
    if (!host) {
      // A window that cannot be shown falls back to the terminal, or else ends the program
      // at once: never a run that nobody sees.
      const std::string said = why.rfind("no display", 0) == 0 ? why : "no window (" + why + ")";
      if (!terminal) {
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
  if (!host->SetUpScript(settings, error) || !host->SetUpAudio(settings, device_audio, &OpenSdlAudioDevice, error))
    return nullptr;
  return host;
}

}  // namespace qv
