// What the emulated PC needs from the host that runs it: time, frames, input, audio.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qv {

class AudioOut;
class Machine;

class HostInterface {
 public:
  virtual ~HostInterface() = default;
  // Machine time in nanoseconds since the machine started. A real host follows the
  // wall clock; the headless host's time moves only in sleep_until.
  virtual int64_t now_ns() = 0;
  // Blocks until machine time t_ns, or earlier when input arrives (real hosts).
  virtual void sleep_until(Machine& m, int64_t t_ns) = 0;
  // Once per emulated display frame (70 a second), at the end of vertical retrace: the
  // frame that the display shows now.
  virtual void frame(Machine&) {}
  // True when the next frame must wake the wait loop at its own time: the picture may have
  // changed, something on it moves, or input is due. A host that says no is still given
  // the frames that passed at the loop's next wake-up.
  virtual bool wants_frame(const Machine&) { return true; }
  // Deadlines that lie within this much of the earliest are met together, at the latest
  // of them, with one wake-up (0: each at its own time).
  virtual int64_t join_ns() const { return 0; }
  // When the timer interrupt due at due_ns is delivered: then, unless the host's audio
  // output holds sound enough for it to wait until later (the kit's poll then mixes a
  // longer stretch at once). The program learns of the timer only through its own
  // interrupt routine, so only the sound's timing can tell; the headless host keeps every
  // interrupt to its time.
  virtual int64_t timer_wake_ns(int64_t due_ns) { return due_ns; }
  // The program tests or reads the keyboard: take pending input into the keyboard buffer.
  virtual void keyboard_test(Machine&) {}
  // True when no key can ever arrive again (a headless run whose script is used up).
  virtual bool input_exhausted(Machine&) { return false; }
  // A request from outside to end the program (the number of the signal that asked),
  // 0 when none: the wait loop then ends the program through its exit path.
  virtual int stop_requested() { return 0; }
  // The program is about to open the file `name` of its current directory. A host whose
  // files may still be arriving (the web page fetches some after the first picture) waits
  // here until that one has come or has failed; the others do nothing.
  virtual void before_open(Machine&, std::string_view /*name*/) {}
  // The program is about to read n bytes at `offset` of the file it opened as `name`. A host
  // that puts a file in place a part at a time (the web page fetches first only the part of
  // a file its first picture needs) waits here until those bytes are there.
  virtual void before_read(Machine&, std::string_view /*name*/, int64_t /*offset*/, size_t /*n*/) {}
  virtual AudioOut& audio() = 0;
  // The title of what runs, for a host that shows one (the window's title bar): the
  // magazine's name and number, once the program knows its issue.
  virtual void set_title(std::string_view) {}
};

}  // namespace qv
