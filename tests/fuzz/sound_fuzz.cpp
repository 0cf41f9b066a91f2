// Any bytes as a module file, as the start-up sample and as SOUND.CFG: the loaders must
// touch nothing outside what they allocate, and whatever they answer, the heap and the
// kit must come back to where they started once the result is released. The first byte
// picks the card (no output, a card playing from system memory, one with its own
// memory) and the heap size; the rest is the file. Built as a libFuzzer target with
// clang, else with the shared driver (fuzz_driver.cpp).
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz_support.h"
#include "host/headless_host.h"
#include "kit/kit.h"
#include "platform/pc.h"
#include "sound/module_loader.h"
#include "sound/sound_system.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string dir = qv::fuzz::MakeScratchDir("sound-fuzz");
  uint8_t choice = 0;
  if (size >= 1) {
    choice = data[0];
    ++data;
    --size;
  }
  for (const char* name : {"qv-02.004", "qv-02.006", "SOUND.CFG"}) {
    std::ofstream o(dir + "/" + name, std::ios::binary | std::ios::trunc);
    o.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  static constexpr uint8_t kKinds[] = {0, 4, 5, 4};
  static constexpr size_t kHeaps[] = {573440, 4096, 1500, 200};
  qv::Settings s;
  s.machine.sound_cards = qv::Settings::DefaultCards();
  s.machine.heap_bytes = kHeaps[(choice >> 2) & 3];
  s.machine.card_memory_bytes = (choice & 0x10) ? 4096 : 1u << 20;
  qv::HeadlessHost host(s);
  qv::Pc pc(host, s.machine);
  pc.dos.set_directory(dir);
  qv::SoundConfig config;
  config.CardKind = kKinds[choice & 3];
  config.Port = config.CardKind == 5 ? 0x240 : 0x220;
  config.Irq = config.CardKind == 5 ? 5 : 7;
  config.Dma = config.CardKind == 5 ? 3 : 1;
  config.Rate = 22050;
  Check(pc.kit->KitInit(config) == 0);

  uint16_t error = 0;
  if (qv::Module* m = qv::LoadModule(pc, "QV-02.004", 0, error)) {
    for (qv::SampleHeader* sample : m->samples) {
      if (!sample || !sample->system_block) continue;
      // The data the kit plays from lies wholly in the block.
      volatile uint8_t last = sample->system_block[sample->length() - 1];
      (void)last;
    }
    qv::FreeModule(pc, m);
  } else {
    Check(error >= 1 && error <= 5);
  }
  Check(pc.heap.used() == 0 && pc.kit->samples_held() == 0 && pc.kit->card_memory_used() == 0);

  error = 0;
  if (qv::SampleHeader* sample = qv::LoadSample(pc, "qv-02.006", 0, error)) {
    Check(sample->rate() != 0 && sample->volume() == 64 && sample->length() <= 0xFFFF);
    qv::FreeSample(pc, sample);
  } else {
    Check(error >= 1 && error <= 5);
  }
  Check(pc.heap.used() == 0 && pc.kit->samples_held() == 0);

  qv::SoundConfig read;
  const bool failed = qv::ReadSoundConfig(pc, read);
  Check(failed == (size < 8));
  if (!failed) Check(read == qv::SoundConfig::FromBytes(data));
  return 0;
}
