// Any bytes as a song: whatever the loader accepts, the player reads in place while it
// plays, so a module with wild notes, sample numbers, effects, loops and lengths must
// play (and stop, and be released) without touching anything outside its records. The
// first byte picks the card. Built as a libFuzzer target with clang; otherwise a driver
// that plays the files given on its command line and, with --mutate N, N mutations of
// each of them.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "host/headless_host.h"
#include "platform/kit.h"
#include "platform/pc.h"
#include "sound/module_loader.h"

static int g_played = 0;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/qv-play-fuzz-XXXXXX";
    const char* d = mkdtemp(tmpl);
    return std::string(d ? d : "/tmp");
  }();
  uint8_t choice = 0;
  if (size >= 1) {
    choice = data[0];
    ++data;
    --size;
  }
  {
    std::ofstream o(dir + "/song.dsm", std::ios::binary | std::ios::trunc);
    o.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  qv::Settings s;
  s.sound_cards = qv::Settings::DefaultCards();
  qv::HeadlessHost host(s);
  qv::Pc pc(host, s);
  pc.dos.set_directory(dir);
  static constexpr uint8_t kKinds[] = {1, 3, 4, 5};
  qv::SoundConfig config;
  config.CardKind = kKinds[choice & 3];
  config.Port = config.CardKind == 5 ? 0x240 : 0x220;
  config.Irq = config.CardKind == 5 ? 5 : 7;
  config.Dma = config.CardKind == 5 ? 3 : 1;
  config.Rate = (choice & 4) ? 44100 : 8000;
  if (pc.kit->KitInit(config) != 0) __builtin_trap();
  uint16_t error = 0;
  qv::Module* m = qv::LoadModule(pc, "song.dsm", 0, error);
  if (m) {
    ++g_played;
    pc.kit->KitSetupVoices(m->header.channel_count(), m->header.master_volume());
    pc.kit->KitPlayMusic(m);
    if (m->samples[0]) pc.kit->KitPlaySample(3, m->samples[0]);
    // Two seconds of music, polled as the timer would, with a volume change between.
    for (int i = 0; i < 140; ++i) {
      pc.machine.Delay(qv::kNsPerSecond / 70);
      pc.kit->KitPoll();
      if (i == 70) pc.kit->KitSetMusicVolume(static_cast<uint8_t>(choice));
    }
    pc.kit->KitStopMusic();
    qv::FreeModule(pc, m);
  }
  pc.kit->KitDone();
  return 0;
}

#ifndef QV_LIBFUZZER
int main(int argc, char** argv) {
  int mutations = 0;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--mutate") == 0 && i + 1 < argc)
      mutations = std::atoi(argv[++i]);
    else
      files.emplace_back(argv[i]);
  }
  std::mt19937 rng(1997);
  for (const auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    std::vector<uint8_t> bytes(1, 0);
    bytes.insert(bytes.end(), std::istreambuf_iterator<char>(in), {});
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    for (int n = 0; n < mutations; ++n) {
      std::vector<uint8_t> b = bytes;
      b[0] = static_cast<uint8_t>(rng());
      int edits = 1 + static_cast<int>(rng() % 64);
      for (int e = 0; e < edits && b.size() > 1; ++e) {
        // Mostly where the song's structure is: its headers at the front and the
        // patterns, which the writer puts after the instruments' data.
        size_t len = b.size() - 1, at;
        switch (rng() % 3) {
          case 0:
            at = 1 + rng() % std::min<size_t>(len, 700);
            break;
          case 1:
            at = 1 + len - 1 - rng() % std::max<size_t>(1, len / 4);
            break;
          default:
            at = 1 + rng() % len;
            break;
        }
        switch (rng() % 4) {
          case 0:
            b[at] = static_cast<uint8_t>(rng());
            break;  // any byte
          case 1:
            b[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
            break;  // one bit
          case 2:
            b[at] = (rng() & 1) ? 0xFF : 0x00;
            break;  // extremes
          default:
            b[at] = static_cast<uint8_t>(b[at] + (rng() % 3) - 1);
            break;  // off by one
        }
      }
      LLVMFuzzerTestOneInput(b.data(), b.size());
    }
    std::printf("%s: %d mutations, %d loaded and played\n", f.c_str(), mutations, g_played);
    g_played = 0;
  }
  return 0;
}
#endif
