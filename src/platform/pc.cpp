/*
 * Builds one emulated PC whose services share one machine, then gives the sound kit callbacks into
 * that machine, so the Pc must stay at its address.
 */
#include "platform/pc.h"

#include "kit/kit.h"
#include "platform/host_interface.h"

namespace qv {

Pc::Pc(HostInterface& host, MachineConfig config)
    : machine(host, std::move(config)), heap(machine.config().heap_bytes), dos(machine), console(machine) {
  dos.set_console(&console);
  KitEnvironment env;
  env.now_ns = [this] { return machine.now_ns(); };
  env.audio = &host.audio();
  env.cards = machine.config().sound_cards;
  env.card_memory_bytes = machine.config().card_memory_bytes;
  env.speaker_hz = [this] { return machine.speaker_hz; };
  kit = std::make_unique<Kit>(std::move(env));
}

// Defined here because unique_ptr can delete only a complete Kit.
Pc::~Pc() = default;

}  // namespace qv
