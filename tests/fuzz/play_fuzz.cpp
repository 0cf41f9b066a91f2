// Any bytes as a song: whatever the loader accepts, the player reads in place while it
// plays, so a module with wild notes, sample numbers, effects, loops and lengths must
// play (and stop, and be released) without touching anything outside its records. The
// last byte picks the card. Built as a libFuzzer target with clang, else with the
// shared driver (fuzz_driver.cpp), whose --mutate N plays N mutations of each song.
#include <cstdint>
#include <fstream>
#include <string>

#include "fuzz_support.h"
#include "host/headless_host.h"
#include "kit/kit.h"
#include "platform/pc.h"
#include "sound/module_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string dir = qv::fuzz::MakeScratchDir("play-fuzz");
  // The last byte picks the card, so that a song file is a valid input as it stands.
  const uint8_t choice = size ? data[size - 1] : 0;
  {
    std::ofstream o(dir + "/song.dsm", std::ios::binary | std::ios::trunc);
    o.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  qv::Settings s;
  s.machine.sound_cards = qv::Settings::DefaultCards();
  qv::HeadlessHost host(s);
  qv::Pc pc(host, s.machine);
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
