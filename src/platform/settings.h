// Host settings, read once when a program starts: the defaults, then the settings file
// in the user's configuration folder, then the QV_* environment variables over both.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qv {

struct SoundCardSpec {
  enum class Family { SoundBlaster16, SoundBlasterPro, SoundBlaster, Ultrasound };
  Family family = Family::SoundBlaster16;
  uint16_t port = 0x220;
  uint8_t irq = 7;
  uint8_t dma = 1;
};

struct CivilTime {
  int year = 1997, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

struct Settings {
  std::string host;              // QV_HOST: window, terminal, headless or empty (choose)
  std::string keys;              // QV_KEYS: the key script
  std::string capture_dir;       // QV_CAPTURE_DIR
  std::string audio;             // QV_AUDIO: device, none, wav:PATH (empty: host default)
  size_t heap_bytes = 573440;    // QV_HEAP_BYTES: 560 KiB, what a lean DOS leaves a program
  int cpu = 386;                 // QV_CPU: processor class the run-time reports
  std::optional<CivilTime> rtc;  // QV_RTC: a fixed real-time clock reading
  // QV_SOUND_CARDS: the PC's cards. Unset: the PC has the card that SOUND.CFG names, at
  // its port, IRQ and DMA, whichever set-up answer it holds.
  std::optional<std::vector<SoundCardSpec>> sound_cards;
  uint32_t card_memory_bytes = 1u << 20;    // QV_CARD_MEMORY: Ultrasound on-board memory
  std::optional<uint64_t> disk_free_bytes;  // QV_DISK_FREE: bytes the emulated disk still takes
  std::string renderer = "auto";            // QV_RENDERER: auto, gpu or software (window host)
  std::string scaling = "sharp";            // QV_SCALING: sharp, nearest or integer (window host)
  bool fullscreen = false;                  // QV_FULLSCREEN: the window starts full screen
  int window_width = 0, window_height = 0;  // QV_WINDOW: the window's size (0: as tall as fits)

  // The settings file these settings were read from (empty when there is none), where
  // SaveWindowState writes.
  std::string file_path;

  // Defaults, then the settings file (written with every setting commented out the first
  // time, when it is missing), then the environment. Malformed values are reported on
  // standard error, naming the setting and the value used instead.
  static Settings Load();
  // Defaults and the environment only; the settings file is neither read nor written.
  static Settings FromEnvironment();

  // $XDG_CONFIG_HOME/quorvalen2/settings.ini, or ~/.config/quorvalen2/settings.ini; empty
  // when neither XDG_CONFIG_HOME nor HOME is set.
  static std::string FilePath();
  // The commented file written the first time: every setting, its meaning and its default.
  static std::string DefaultFileText();
  // Applies the `name = value` lines of a settings file; `#` starts a comment, empty values
  // keep the default. Each problem is added to `notes` as one line naming the setting.
  void ApplyFile(const std::string& text, const std::string& file_name, std::vector<std::string>& notes);
  // Applies the QV_* variables found through `lookup` (returns null for an unset one).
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
