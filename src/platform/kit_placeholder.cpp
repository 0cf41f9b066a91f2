// A kit that accepts every call and makes no sound; used until the real kit is built.
#include "platform/kit.h"

namespace qv {

struct Kit::Impl {
  KitEnvironment env;
  bool init = false;
};

Kit::Kit(KitEnvironment env) : impl_(std::make_unique<Impl>()) { impl_->env = std::move(env); }
Kit::~Kit() = default;
int Kit::KitInit(const SoundConfig&) {
  if (impl_->init) return 1;
  impl_->init = true;
  return 0;
}
void Kit::KitDone() { impl_->init = false; }
void Kit::KitPoll() {}
void Kit::KitSetupVoices(uint16_t, uint8_t) {}
int Kit::KitPlayMusic(Module*) { return impl_->init ? 0 : 1; }
void Kit::KitStopMusic() {}
void Kit::KitSetMusicVolume(uint8_t) {}
uint16_t Kit::KitSampleStorage() { return impl_->init ? 1 : 0; }
int Kit::KitAllocSample(SampleHeader*) { return impl_->init ? 0 : 1; }
void Kit::KitFreeSample(SampleHeader*) {}
void Kit::KitPlaySample(uint16_t, SampleHeader*) {}
bool Kit::initialised() const { return impl_->init; }
size_t Kit::samples_held() const { return 0; }
uint32_t Kit::card_memory_used() const { return 0; }

}  // namespace qv
