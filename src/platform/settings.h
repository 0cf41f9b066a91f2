// Host settings, read once from the environment when a program starts.
#pragma once
#include <cstdint>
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
  std::string host;                         // QV_HOST: window, terminal, headless or empty (choose)
  std::string keys;                         // QV_KEYS: the key script
  std::string capture_dir;                  // QV_CAPTURE_DIR
  std::string audio;                        // QV_AUDIO: device, none, wav:PATH (empty: host default)
  size_t heap_bytes = 573440;               // QV_HEAP_BYTES: 560 KiB, what a lean DOS leaves a program
  int cpu = 386;                            // QV_CPU: processor class the run-time reports
  std::optional<CivilTime> rtc;             // QV_RTC: a fixed real-time clock reading
  std::vector<SoundCardSpec> sound_cards;   // QV_SOUND_CARDS
  uint32_t card_memory_bytes = 1u << 20;    // QV_CARD_MEMORY: Ultrasound on-board memory
  std::optional<uint64_t> disk_free_bytes;  // QV_DISK_FREE: bytes the emulated disk still takes

  // Reads the QV_* variables; malformed values fall back to the defaults with a note
  // on standard error.
  static Settings FromEnvironment();
  static std::vector<SoundCardSpec> DefaultCards();
  // "sb16:220:7:1,gus:240:5:3" (families sb, sbpro, sb16, gus); "none" for no card.
  static std::optional<std::vector<SoundCardSpec>> ParseCards(const std::string& text);
  static std::optional<CivilTime> ParseTime(const std::string& text);
};

}  // namespace qv
