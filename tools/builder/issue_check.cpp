/*
 * Tries an issue folder's songs, start-up sample and pictures by loading them on an emulated PC,
 * and returns an empty string for success or a text to show for failure. Each try builds its own
 * FolderPc, so nothing loaded in one takes memory from the next. Songs and samples go through
 * LoadsOn, which names the first failure on one card; CheckSongLoads runs it for two cards and
 * joins both results into one message.
 */
#include "issue_check.h"

#include <memory>

#include "common/sound_config.h"
#include "host/headless_host.h"
#include "kit/kit.h"
#include "picture/picture_stream.h"
#include "platform/pc.h"
#include "sound/module_loader.h"
#include "sound/sound_system.h"

namespace qv::build {
namespace {

// A PC on the headless host with the folder as its current directory and the standard
// pair of cards (a Sound Blaster 16 and an Ultrasound), with the default memories.
struct FolderPc {
  explicit FolderPc(const std::string& dir) : host(MakeSettings()) {
    pc = std::make_unique<Pc>(host, settings.machine);
    pc->dos.set_directory(dir);
  }
  static Settings MakeSettings() {
    Settings s;
    s.machine.sound_cards = Settings::DefaultCards();
    return s;
  }
  // Declared before host and pc because members are built in this order and the constructor reads
  // settings.machine for pc; pc, being last, is destroyed before the host it was made with.
  Settings settings = MakeSettings();
  HeadlessHost host;
  std::unique_ptr<Pc> pc;
};

// Empty when module and sample load on the card as StartSound loads them.
std::string LoadsOn(const std::string& dir, const SoundConfig& card, const std::string& module_file,
                    const std::string& sample_file) {
  FolderPc t(dir);
  Pc& pc = *t.pc;
  if (pc.kit->KitInit(card) != 0) return "the kit does not start";
  uint16_t error = 0;
  Module* module = module_file.empty() ? nullptr : LoadModule(pc, module_file, 0, error);
  std::string why;
  if (!module_file.empty() && !module) why = LoadErrorMessage(error);
  // Loaded while the module is still held, so the two must fit together. The module's message is
  // already in why, since this call reuses error, and it wins if both fail.
  SampleHeader* sample = LoadSample(pc, sample_file, 0, error);
  if (!sample && why.empty()) why = std::string("the start-up sample: ") + LoadErrorMessage(error);
  FreeSample(pc, sample);
  FreeModule(pc, module);
  pc.kit->KitDone();
  return why;
}

}  // namespace

std::string CheckSongLoads(const std::string& dir, const std::string& module_file, const std::string& sample_file) {
  const std::string blaster = LoadsOn(dir, SoundConfig::Of(4, 0x220, 7, 1, 22050), module_file, sample_file);
  const std::string ultrasound = LoadsOn(dir, SoundConfig::Of(5, 0x240, 5, 3, 44100), module_file, sample_file);
  if (blaster.empty() && ultrasound.empty()) return {};
  // FolderPc changes only the sound cards, so these default sizes are the ones the tries ran with;
  // 1048576 bytes would read as 1024 KiB.
  const Settings s;
  const std::string system = std::to_string(s.machine.heap_bytes / 1024) + " KiB of system memory";
  const std::string card = std::to_string(s.machine.card_memory_bytes / 1024) + " KiB of card memory";
  std::string text;
  if (!blaster.empty() && !ultrasound.empty())
    text = "no card of the set-up plays this song: on the Sound Blaster cards (" + system + ") \"" + blaster +
           "\", on the Gravis Ultrasound (" + card + ") \"" + ultrasound + "\"";
  else if (!blaster.empty())
    text = "the Sound Blaster cards, which play from the " + system + ", cannot hold this song (\"" + blaster +
           "\"); only the Gravis Ultrasound, with its own " + card + ", can";
  else
    text = "the Gravis Ultrasound's " + card + " cannot hold this song (\"" + ultrasound +
           "\"); only the Sound Blaster cards can";
  return text + ": make its samples shorter or fewer";
}

std::string CheckSampleLoads(const std::string& dir, const std::string& sample_file) {
  // The empty module name makes LoadsOn skip the module and try the sample alone.
  return LoadsOn(dir, SoundConfig::Of(4, 0x220, 7, 1, 22050), "", sample_file);
}

std::string CheckPictureShows(const std::string& dir, const std::string& file, int64_t offset) {
  FolderPc t(dir);
  // ProgramExit is the only failure turned into text; other exceptions pass to the caller.
  try {
    ShowPictureAt(*t.pc, file, offset);
  } catch (const ProgramExit&) {
    return "no picture stream at offset " + std::to_string(offset);
  }
  return {};
}

}  // namespace qv::build
