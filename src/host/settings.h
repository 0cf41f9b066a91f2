// Host settings, read once when a program starts: the defaults, then the settings file
// in the user's configuration folder, then the QV_* environment variables over both.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/audio_latency.h"
#include "platform/machine_config.h"

namespace qv {

struct Settings {
  std::string host;         // QV_HOST: window, terminal, headless or empty (choose)
  std::string keys;         // QV_KEYS: the key script
  std::string capture_dir;  // QV_CAPTURE_DIR
  std::string audio;        // QV_AUDIO: device, none, wav:PATH (empty: host default)
  // QV_AUDIO_LATENCY: low, normal or high; QV_AUDIO_STATS: the device's figures at the end.
  AudioLatency audio_latency = AudioLatency::kNormal;
  bool audio_stats = false;
  // The emulated PC: QV_HEAP_BYTES, QV_CPU, QV_RTC, QV_SOUND_CARDS, QV_CARD_MEMORY and
  // QV_DISK_FREE.
  MachineConfig machine;
  std::string renderer = "auto";            // QV_RENDERER: auto, gpu or software (window host)
  std::string scaling = "sharp";            // QV_SCALING: sharp, nearest or integer (window host)
  bool fullscreen = false;                  // QV_FULLSCREEN: the window starts full screen
  int window_width = 0, window_height = 0;  // QV_WINDOW: the window's size (0: as tall as fits)
  bool window_stats = false;                // QV_WINDOW_STATS: the window counts its frames at the end

  // What the rest of the process's environment tells the hosts, read with the settings
  // (nothing else in the programs reads the environment).
  struct Environment {
    std::string display;          // DISPLAY: an X display for a window
    std::string wayland_display;  // WAYLAND_DISPLAY
    std::string sdl_videodriver;  // SDL_VIDEODRIVER: a video driver asked for by name
    std::string term, colorterm;  // TERM, COLORTERM: the terminal's colours
    std::string home;             // HOME
    std::string xdg_data_home;    // XDG_DATA_HOME: where the user's copy of the issue lives
    bool has_display() const { return !display.empty() || !wayland_display.empty(); }
  } environment;

  // The settings file these settings were read from (empty when there is none), where
  // SaveWindowState writes.
  std::string file_path;

  // Defaults, then the settings file (written with every setting commented out the first
  // time, when it is missing), then the environment. Malformed values are reported on
  // standard error, naming the setting and the value used instead.
  static Settings Load();
  // Defaults and the environment only; the settings file is neither read nor written.
  static Settings FromEnvironment();
  // Defaults and the variables that `lookup` gives (null for an unset one): a page's
  // settings, a test's. Neither the file nor the process's environment is read.
  static Settings FromLookup(const std::function<const char*(const char*)>& lookup);

  // $XDG_CONFIG_HOME/quorvalen2/settings.ini, or ~/.config/quorvalen2/settings.ini; empty
  // when neither XDG_CONFIG_HOME nor HOME is set.
  static std::string FilePath();
  // The commented file written the first time: every setting, its meaning and its default.
  static std::string DefaultFileText();
  // Applies the `name = value` lines of a settings file; `#` starts a comment, empty values
  // keep the default. Each problem is added to `notes` as one line naming the setting.
  void ApplyFile(const std::string& text, const std::string& file_name, std::vector<std::string>& notes);
  // Applies the QV_* variables found through `lookup` (returns null for an unset one), and
  // takes the rest of `environment` from it.
  void ApplyEnvironment(const std::function<const char*(const char*)>& lookup, std::vector<std::string>& notes);

  // Remembers the window's size and full-screen state in the settings file (other lines,
  // comments included, are kept). False when there is no file to write or writing failed.
  bool SaveWindowState(int width, int height, bool full_screen) const;

  // A PC of two cards, sb16:220:7:1,gus:240:5:3, for tests that want a given machine.
  static std::vector<SoundCardSpec> DefaultCards();
  // "sb16:220:7:1,gus:240:5:3" (families sb, sbpro, sb16, gus); "none" for no card.
  static std::optional<std::vector<SoundCardSpec>> ParseCards(const std::string& text);
  static std::optional<CivilTime> ParseTime(const std::string& text);
};

}  // namespace qv
