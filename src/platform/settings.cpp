/*
 * Turns QV_* environment variables into a Settings value. FromEnvironment starts from the struct's
 * defaults plus a two-card PC, copies the free-text settings unchecked, and sends the rest through
 * Number, ParseCards or ParseTime. Those return nullopt for text they reject; the caller then
 * prints a warning and keeps the default.
 */
#include "platform/settings.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace qv {
namespace {

// Unset and empty variables both come back as an empty string, so callers treat them alike.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::optional<uint64_t> Number(const std::string& s, int base = 10) {
  if (s.empty()) return std::nullopt;
  char* end = nullptr;
  unsigned long long v = std::strtoull(s.c_str(), &end, base);
  // strtoull stops at the first character it cannot use, so anything left over rejects the whole
  // text: "12k" fails instead of giving 12.
  if (!end || *end != 0) return std::nullopt;
  return v;
}

}  // namespace

std::vector<SoundCardSpec> Settings::DefaultCards() {
  return {{SoundCardSpec::Family::SoundBlaster16, 0x220, 7, 1}, {SoundCardSpec::Family::Ultrasound, 0x240, 5, 3}};
}

std::optional<std::vector<SoundCardSpec>> Settings::ParseCards(const std::string& text) {
  std::vector<SoundCardSpec> cards;
  // An empty list means a PC without cards; nullopt is kept for malformed text.
  if (text == "none") return cards;
  std::stringstream ss(text);
  std::string item;
  while (std::getline(ss, item, ',')) {
    std::stringstream is(item);
    std::string fam, port, irq, dma;
    if (!std::getline(is, fam, ':') || !std::getline(is, port, ':') || !std::getline(is, irq, ':') ||
        !std::getline(is, dma, ':'))
      return std::nullopt;
    SoundCardSpec c;
    if (fam == "sb")
      c.family = SoundCardSpec::Family::SoundBlaster;
    else if (fam == "sbpro")
      c.family = SoundCardSpec::Family::SoundBlasterPro;
    else if (fam == "sb16")
      c.family = SoundCardSpec::Family::SoundBlaster16;
    else if (fam == "gus")
      c.family = SoundCardSpec::Family::Ultrasound;
    else
      return std::nullopt;
    // The port is hexadecimal, IRQ and DMA decimal: sb16:220:7:1 gives port 0x220, IRQ 7, DMA 1.
    // The upper limits are tested before the casts below, which would silently drop high bits.
    auto p = Number(port, 16), i = Number(irq), d = Number(dma);
    if (!p || !i || !d || *p > 0xFFFF || *i > 15 || *d > 7) return std::nullopt;
    c.port = static_cast<uint16_t>(*p);
    c.irq = static_cast<uint8_t>(*i);
    c.dma = static_cast<uint8_t>(*d);
    cards.push_back(c);
  }
  return cards;
}

std::optional<CivilTime> Settings::ParseTime(const std::string& text) {
  CivilTime t;
  char sep = 0;
  // All seven conversions, the separator included, must succeed, so a date without a time is
  // rejected.
  if (std::sscanf(text.c_str(), "%d-%d-%d%c%d:%d:%d", &t.year, &t.month, &t.day, &sep, &t.hour, &t.minute, &t.second) !=
          7 ||
      (sep != 'T' && sep != ' '))
    return std::nullopt;
  if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || t.hour > 23 || t.minute > 59 || t.second > 59 ||
      t.year < 1900 || t.year > 2999)
    return std::nullopt;
  return t;
}

Settings Settings::FromEnvironment() {
  Settings s;
  s.sound_cards = DefaultCards();
  s.host = Env("QV_HOST");
  s.keys = Env("QV_KEYS");
  s.capture_dir = Env("QV_CAPTURE_DIR");
  s.audio = Env("QV_AUDIO");
  auto warn = [](const char* name, const std::string& v) {
    std::fprintf(stderr, "qv: ignoring %s=%s (malformed)\n", name, v.c_str());
  };
  if (auto v = Env("QV_HEAP_BYTES"); !v.empty()) {
    // The limit itself is accepted; 1ull makes the shift 64-bit, since shifting a 32-bit int by 32
    // is undefined.
    if (auto n = Number(v); n && *n <= (1ull << 32))
      s.heap_bytes = *n;
    else
      warn("QV_HEAP_BYTES", v);
  }
  if (auto v = Env("QV_CPU"); !v.empty()) {
    if (auto n = Number(v); n && (*n == 86 || *n == 186 || *n == 286 || *n == 386 || *n == 486))
      s.cpu = int(*n);
    else
      warn("QV_CPU", v);
  }
  if (auto v = Env("QV_RTC"); !v.empty()) {
    if (auto t = ParseTime(v))
      s.rtc = t;
    else
      warn("QV_RTC", v);
  }
  if (auto v = Env("QV_SOUND_CARDS"); !v.empty()) {
    if (auto c = ParseCards(v))
      s.sound_cards = *c;
    else
      warn("QV_SOUND_CARDS", v);
  }
  if (auto v = Env("QV_CARD_MEMORY"); !v.empty()) {
    // The cap of 64 MiB also guarantees that the value fits uint32_t.
    if (auto n = Number(v); n && *n <= (64u << 20))
      s.card_memory_bytes = uint32_t(*n);
    else
      warn("QV_CARD_MEMORY", v);
  }
  if (auto v = Env("QV_DISK_FREE"); !v.empty()) {
    if (auto n = Number(v))
      s.disk_free_bytes = *n;
    else
      warn("QV_DISK_FREE", v);
  }
  return s;
}

}  // namespace qv
