// The PC a program runs on: the machine and the DOS, heap and console services over
// it. One per run, passed explicitly to every part of a program.
#pragma once
#include <memory>

#include "platform/console.h"
#include "platform/dos.h"
#include "platform/heap.h"
#include "platform/machine.h"

namespace qv {

class Kit;

struct Pc {
  Pc(HostInterface& host, MachineConfig config);
  ~Pc();
  Machine machine;
  Heap heap;
  Dos dos;
  Console console;
  std::unique_ptr<Kit> kit;
  // Processor class that the run-time found at load time (386, or 286 when told so).
  int processor_class() const { return machine.config().cpu; }
};

}  // namespace qv
