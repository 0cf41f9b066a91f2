#include "sound/sound_system.h"

#include <memory>
#include <string>

#include "kit/kit.h"
#include "platform/pc.h"
#include "sound/module_loader.h"

namespace qv {
namespace {

void PollKit(void* kit) { static_cast<Kit*>(kit)->KitPoll(); }

}  // namespace

const char* LoadErrorMessage(uint16_t code) {
  switch (code) {
    case kLoadNoSystemMemory:
      return "Not enough system memory.";
    case kLoadNoCardMemory:
      return "Not enough card memory.";
    case kLoadFileNotFound:
      return "File not found.";
    case kLoadInvalidFormat:
      return "Invalid file format.";
    case kLoadFileDamaged:
      return "File damaged.";
    default:
      return "";
  }
}

void RequireProcessor386(Pc& pc) {
  if (pc.processor_class() < 386) {
    pc.console.WriteLn("This program requires at least an 80386 processor.");
    pc.machine.Exit(0);
  }
  // The heap already answers an exhausted request with no block instead of ending the
  // program, which is the allocation mode the loaders rely on.
}

bool ReadSoundConfig(Pc& pc, SoundConfig& config) {
  std::unique_ptr<DosFile> f;
  if (pc.dos.Open("SOUND.CFG", OpenMode::kRead, f) != kOk || !f) return true;
  uint8_t bytes[SoundConfig::kBytes];
  size_t got = 0;
  f->Read(bytes, sizeof bytes, got);
  f->Close();
  if (got < sizeof bytes) return true;
  config = SoundConfig::FromBytes(bytes);  // bytes after the eighth are not read
  return false;
}

void StartSound(Pc& pc, SoundState& s) {
  SoundConfig config;
  if (ReadSoundConfig(pc, config)) {
    pc.console.WriteLn("Please run SETUP.EXE to configure.");
    return;
  }
  if (pc.kit->KitInit(config) != 0) {
    pc.console.WriteLn("Error Initializing the Sound System.");
    return;
  }
  s.CurrentModule = LoadModule(pc, s.ModuleFileName.view(), 0, s.LoadError);
  if (!s.CurrentModule && (s.LoadError == kLoadNoSystemMemory || s.LoadError == kLoadNoCardMemory)) {
    // The line below is soon gone from the screen: the end of the run says it again.
    std::string why = WhySongDoesNotFit(pc, s.ModuleFileName.view(), s.SampleFileName.view(), 0);
    pc.kit->set_song_refused(
        (why.empty() ? std::string(s.ModuleFileName.view()) + ": " + LoadErrorMessage(s.LoadError) : why) +
        ": the magazine went on without music");
  }
  // The sample's outcome is not examined: one that fails leaves StartupSample none.
  s.StartupSample = LoadSample(pc, s.SampleFileName.view(), 0, s.LoadError);
  if (!s.CurrentModule) {
    // LoadError is read after both loads: when the sample failed too, its code is shown.
    pc.console.WriteLn(LoadErrorMessage(s.LoadError));
    pc.kit->KitDone();
    return;  // a start-up sample that loaded stays loaded until StopSound
  }
  const SongHeader& song = s.CurrentModule->header;
  pc.kit->KitSetupVoices(song.channel_count(), song.master_volume());
  pc.kit->KitPlayMusic(s.CurrentModule);  // its result is not examined
  s.kit_poll = TimerRoutine{&PollKit, pc.kit.get()};
  s.timer.TimerInstall(pc.machine);
  s.timer.TimerSetRate(pc.machine, 70);
  s.timer.TimerSetCallback(&s.kit_poll);
  s.sound_started = true;
}

bool RoomForSongChange(Pc& pc, SoundState& s, std::string_view file) {
  if (!s.sound_started || s.CurrentModule == nullptr) return true;  // nothing plays that could be kept
  const std::string why =
      WhySongDoesNotFit(pc, file, s.SampleFileName.view(), HeapBytesHeld(s.CurrentModule, s.StartupSample));
  if (why.empty()) return true;
  pc.kit->set_song_refused(why + ": the song that played was kept");
  return false;
}

void StopSound(Pc& pc, SoundState& s) {
  pc.kit->KitStopMusic();
  FreeSample(pc, s.StartupSample);
  s.StartupSample = nullptr;
  FreeModule(pc, s.CurrentModule);
  s.CurrentModule = nullptr;
  s.timer.TimerRemove(pc.machine);
  ClockRestore(pc);
  pc.kit->KitDone();
  s.sound_started = false;
}

}  // namespace qv
