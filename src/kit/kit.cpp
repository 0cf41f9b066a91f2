// The sound kit's eleven operations over the player, the mixer and the emulated cards.
#include "kit/kit.h"

#include <algorithm>
#include <unordered_map>

#include "kit/audio_out.h"
#include "kit/cards.h"
#include "kit/mixer.h"
#include "kit/player.h"

namespace qv {

using kit::CardProfile;
using kit::Mixer;
using kit::Player;
using kit::SampleData;

namespace {

constexpr size_t kSongVoices = Player::kMaxChannels;  // mixer voices 0..15: the song
constexpr size_t kEffectVoices = 16;                  // mixer voices 16..31: KitPlaySample
constexpr size_t kBlock = 512;                        // frames mixed at a time
constexpr int32_t kSpeakerLevel = 1200;               // the PC speaker, well below the music
// Master volume (KitSetupVoices) is an amplification with 64 as unity; songs carry about
// 64 for four channels and less for more. Without KitSetupVoices the song plays at unity.
constexpr int64_t kUnityMaster = 64;

// A sample the kit has taken: where its (converted) bytes are.
struct Held {
  // Points into copy under storage 2, otherwise into the program's own buffer, which must then
  // stay in place until the sample is freed.
  const int8_t* data = nullptr;
  uint32_t length = 0;
  std::vector<int8_t> copy;  // the kit's own copy (card memory, or no card at all)
  uint32_t handle = 0;
};

// Brings sample bytes to signed, non-delta form. The deltas are summed before the sign flip,
// because flipping first would add 80h to each step. Sums wrap at 256: deltas 10, 5, 250 become
// 10, 15, 9.
void ConvertInPlace(uint8_t* d, uint32_t n, uint16_t flags) {
  if (flags & SampleHeader::kDelta) {
    uint8_t acc = 0;
    for (uint32_t i = 0; i < n; ++i) d[i] = acc = static_cast<uint8_t>(acc + d[i]);
  }
  if (!(flags & SampleHeader::kSigned))
    for (uint32_t i = 0; i < n; ++i) d[i] ^= 0x80;
}

}  // namespace

// The state behind Kit. Poll compares the clock with frames_done and has Mix produce the
// difference; Mix ticks the player when to_next_tick runs out, ApplyChannels passes the result to
// the mixer, and MixOut writes it. Samples are keyed by the address of their record, so a record
// must not move while it is held.
struct Kit::Impl {
  explicit Impl(KitEnvironment e)
      : env(std::move(e)), player([this](const SampleHeader* s) { return held.count(s) != 0; }) {}

  KitEnvironment env;
  bool initialised = false;
  std::string missing_card;
  std::string song_refused;
  CardProfile card;
  Mixer mixer;
  std::unordered_map<const SampleHeader*, Held> held;
  Player player;
  uint32_t next_handle = 1;
  uint64_t card_used = 0;

  bool audio_open = false;
  // Machine time of frame 0, in nanoseconds.
  int64_t t0 = 0;
  uint64_t frames_done = 0;
  // Frames left until the player's next tick; 0 while a song plays means the tick is due before
  // another frame is mixed.
  uint32_t to_next_tick = 0;

  uint8_t level = 255;
  bool voices_set = false;
  uint16_t voices = 0;
  uint8_t master = kUnityMaster;

  int speaker_hz = 0;
  uint64_t speaker_phase = 0;  // 32.32 cycles

  // Both buffers hold one stereo block, so MixOut must not be given more than kBlock frames.
  std::vector<int32_t> acc = std::vector<int32_t>(kBlock * 2);
  std::vector<int16_t> out = std::vector<int16_t>(kBlock * 2);

  // Without a clock time stands at 0, and Poll mixes no further than the output's lead.
  int64_t Now() const { return env.now_ns ? env.now_ns() : 0; }

  SampleData DataOf(const SampleHeader* s) const {
    SampleData d;
    auto it = held.find(s);
    if (it == held.end()) return d;
    d.data = it->second.data;
    // The record's length may have changed since the sample was taken; the smaller value keeps the
    // mixer inside the bytes the kit knows of.
    d.length = std::min(it->second.length, s->length());
    d.loop = (s->flags() & SampleHeader::kLoop) != 0;
    d.loop_start = s->loop_start();
    d.loop_end = s->loop_end();
    // The owner is what Mixer::Kill matches when the sample is freed.
    d.owner = s;
    return d;
  }

  uint16_t SongVoices() const {
    if (!player.playing()) return 0;
    // With 8 channels in the module, a set-up of 4 voices plays the first 4, and a set-up of 16
    // plays 8.
    return static_cast<uint16_t>(std::min<int>(voices_set ? voices : player.channel_count(), player.channel_count()));
  }

  void UpdateSongGains() {
    const int64_t m = voices_set ? master : kUnityMaster;
    for (size_t c = 0; c < kSongVoices; ++c) {
      if (!player.playing() || static_cast<int>(c) >= player.channel_count()) break;
      const kit::ChannelOut& o = player.out(static_cast<int>(c));
      // note volume * music level / 256, then the song's master volume (64 is unity).
      const int64_t g = static_cast<int64_t>(o.volume) * level * m * Mixer::kUnity / (64 * 256 * kUnityMaster);
      // Pan 0 is left only, 128 right only, and 64 gives half the gain to each side. At note
      // volume 64, level 128 and master 64, g is half of kUnity.
      const int pan = std::clamp(o.pan, 0, 128);
      mixer.SetGain(c, static_cast<int32_t>(g * (128 - pan) / 128), static_cast<int32_t>(g * pan / 128));
    }
  }

  // Hands the player's channel outputs to the song's mixer voices.
  void ApplyChannels() {
    const uint16_t n = SongVoices();
    for (size_t c = 0; c < kSongVoices; ++c) {
      if (c >= n) {
        mixer.Stop(c);
        continue;
      }
      const kit::ChannelOut& o = player.out(static_cast<int>(c));
      // A new note without held data stops the voice, so that the previous note does not sound on
      // in its place.
      if (o.trigger) {
        const SampleData d = DataOf(o.sample);
        if (d.data != nullptr)
          mixer.Start(c, d, o.start_offset);
        else
          mixer.Stop(c);
      } else if (o.sample == nullptr || held.count(o.sample) == 0) {
        mixer.Stop(c);
      }
      // The frequency is in Hz times 65536, and kPeriodScale cancels the same factor in o.period.
      // With period 0 the voice keeps its earlier pitch, which Mixer::Start carries over.
      if (o.period > 0)
        mixer.SetFrequency(c, (static_cast<uint64_t>(kit::kPeriodClock) * kit::kPeriodScale << 16) / o.period);
    }
    UpdateSongGains();
  }

  void MixOut(size_t frames) {
    std::fill(acc.begin(), acc.begin() + frames * 2, 0);
    if (!card.output || env.audio == nullptr) {
      // Rendering without a buffer still moves the voices on, so samples end and loop as they
      // would if heard.
      mixer.Render(nullptr, frames);
      return;
    }
    mixer.Render(acc.data(), frames);
    // The fraction of a cycle per frame, in 32.32: 441 Hz at a rate of 22050 is 2^32 / 50, a cycle
    // of 50 frames.
    const uint64_t speaker_step = speaker_hz > 0 ? (static_cast<uint64_t>(speaker_hz) << 32) / card.rate : 0;
    if (card.stereo && !card.eight_bit && speaker_step == 0) {  // the plain case in one pass
      Mixer::ToPcm16(acc.data(), out.data(), frames * 2);
      env.audio->Write(out.data(), frames);
      return;
    }
    for (size_t k = 0; k < frames; ++k) {
      int32_t l = acc[2 * k] >> Mixer::kOutShift;
      int32_t r = acc[2 * k + 1] >> Mixer::kOutShift;
      if (!card.stereo) l = r = (l + r) >> 1;
      l = std::clamp(l, -32768, 32767);
      r = std::clamp(r, -32768, 32767);
      if (card.eight_bit) {  // the card's DAC has 8 bits
        // Clearing the low byte rounds down to a step of 256: 1000 becomes 768, and -1 becomes
        // -256.
        l &= ~0xFF;
        r &= ~0xFF;
      }
      if (speaker_step != 0) {
        // Bit 31 of the phase tells the halves of the square wave apart. The phase lasts across
        // blocks, so the wave runs on without a jump, and the tone is added after the 8-bit cut,
        // which therefore does not coarsen it.
        const int32_t sq = (speaker_phase & (1ull << 31)) ? -kSpeakerLevel : kSpeakerLevel;
        speaker_phase += speaker_step;
        l = std::clamp(l + sq, -32768, 32767);
        r = std::clamp(r + sq, -32768, 32767);
      }
      out[2 * k] = static_cast<int16_t>(l);
      out[2 * k + 1] = static_cast<int16_t>(r);
    }
    env.audio->Write(out.data(), frames);
  }

  // Cuts the stretch at tick borders so that each tick takes effect on its exact frame. For 700
  // frames with 441 left to the tick, it mixes 441, ticks, then mixes 259.
  void Mix(uint64_t frames) {
    while (frames > 0) {
      if (player.playing() && to_next_tick == 0) {
        player.Tick();
        ApplyChannels();
        to_next_tick = player.playing() ? player.NextTickSamples(card.rate) : 0;
      }
      uint64_t n = std::min<uint64_t>(frames, kBlock);
      if (player.playing()) n = std::min<uint64_t>(n, to_next_tick);
      MixOut(static_cast<size_t>(n));
      frames -= n;
      frames_done += n;
      if (player.playing()) to_next_tick -= static_cast<uint32_t>(n);
    }
  }

  void Poll() {
    speaker_hz = env.speaker_hz ? env.speaker_hz() : 0;
    const int64_t lead = (card.output && env.audio != nullptr) ? env.audio->lead_ns() : 0;
    const int64_t t = Now() + lead - t0;
    if (t <= 0) return;
    // The target is worked out from t0 on each poll, so rounding does not add up: 20 ms at 22050
    // Hz is 441 frames. The product needs 128 bits, as at 44100 Hz it would pass 63 bits after
    // about 58 hours.
    const uint64_t target = static_cast<uint64_t>(static_cast<__int128>(t) * card.rate / 1000000000);
    if (target <= frames_done) return;
    // After a long stall of the machine, mix only the last tenth of a second.
    if (target - frames_done > card.rate) frames_done = target - card.rate / 10;
    // Skipped frames count as done, but the player does not tick for them: after a stall of 5
    // seconds the song resumes where it stood, late, instead of jumping ahead.
    Mix(target - frames_done);
  }
};

Kit::Kit(KitEnvironment env) : impl_(std::make_unique<Impl>(std::move(env))) {}

Kit::~Kit() {
  // The output is not owned by the kit, yet KitDone closes it, so it must outlive the kit.
  if (impl_->initialised) KitDone();
}

bool Kit::initialised() const { return impl_->initialised; }
size_t Kit::samples_held() const { return impl_->held.size(); }
uint32_t Kit::card_memory_used() const { return static_cast<uint32_t>(impl_->card_used); }
const std::string& Kit::missing_card() const { return impl_->missing_card; }
uint32_t Kit::card_memory_size() const {
  return impl_->initialised && impl_->card.card_memory ? impl_->env.card_memory_bytes : 0;
}
void Kit::set_song_refused(std::string why) { impl_->song_refused = std::move(why); }
const std::string& Kit::song_refused() const { return impl_->song_refused; }

int Kit::KitInit(const SoundConfig& config) {
  Impl& k = *impl_;
  // A second call without KitDone between fails and leaves the running session as it is.
  if (k.initialised) return 1;
  const auto card = kit::SelectCard(config, k.env.cards ? *k.env.cards : kit::CardsNamedBy(config));
  if (!card) {
    k.missing_card = kit::MissingCardText(config, k.env.cards);
    return 1;
  }
  k.missing_card.clear();
  k.card = *card;
  k.mixer.Configure(k.card.rate, kSongVoices + kEffectVoices, k.card.interp);
  k.player.Stop();
  k.held.clear();
  k.card_used = 0;
  k.level = 255;
  k.voices_set = false;
  k.voices = 0;
  k.master = kUnityMaster;
  // The clock and the frame count start together; Poll relies on both being reset at the same
  // point.
  k.t0 = k.Now();
  k.frames_done = 0;
  k.to_next_tick = 0;
  k.speaker_phase = 0;
  k.initialised = true;
  k.audio_open = false;
  if (k.card.output && k.env.audio != nullptr) {
    k.env.audio->Open(static_cast<int>(k.card.rate));
    k.audio_open = true;
  }
  return 0;
}

void Kit::KitDone() {
  Impl& k = *impl_;
  if (!k.initialised) return;
  k.player.Stop();
  // The mixer reads sample bytes through plain pointers, so its voices must let go before held is
  // cleared.
  k.mixer.KillAll();
  if (k.audio_open) k.env.audio->Close();
  k.audio_open = false;
  k.held.clear();
  k.card_used = 0;
  k.initialised = false;
}

void Kit::KitPoll() {
  if (impl_->initialised) impl_->Poll();
}

void Kit::KitSetupVoices(uint16_t voices, uint8_t master_volume) {
  Impl& k = *impl_;
  if (!k.initialised) return;
  k.voices_set = true;
  k.voices = std::min<uint16_t>(voices, kSongVoices);
  k.master = master_volume;
  // A playing song takes the new count and volume at once; otherwise they wait for its first tick.
  // KitInit resets both, so this call belongs after it.
  if (k.player.playing()) k.ApplyChannels();
}

int Kit::KitPlayMusic(Module* module) {
  Impl& k = *impl_;
  if (!k.initialised || module == nullptr) return 1;
  for (size_t c = 0; c < kSongVoices; ++c) k.mixer.Stop(c);
  if (!k.player.Start(module)) return 1;
  // Makes the first tick due before the song's first frame, whatever the last song left over.
  k.to_next_tick = 0;
  // A stream that has had nothing mixed yet, on a device's output: its first stretch is
  // mixed now rather than at the timer's first tick after the sound started, so that a
  // song that starts is heard with the device's next pull. What a poll would mix is
  // unchanged; only when differs, and an output whose stream must be the kit's frame for
  // frame (a file, the page) still gets it at the polls.
  if (k.frames_done == 0 && k.card.output && k.env.audio != nullptr && k.env.audio->mixes_a_song_at_its_start())
    k.Poll();
  return 0;
}

void Kit::KitStopMusic() {
  Impl& k = *impl_;
  if (!k.initialised || !k.player.playing()) return;
  k.player.Stop();
  // Stop fades each voice out over the mixer's short ramp rather than cutting it. Effect voices
  // play on.
  for (size_t c = 0; c < kSongVoices; ++c) k.mixer.Stop(c);
}

void Kit::KitSetMusicVolume(uint8_t level) {
  Impl& k = *impl_;
  if (!k.initialised) return;
  k.level = level;
  k.UpdateSongGains();
}

uint16_t Kit::KitSampleStorage() { return impl_->initialised ? impl_->card.storage : 0; }

int Kit::KitAllocSample(SampleHeader* sample) {
  Impl& k = *impl_;
  if (!k.initialised || sample == nullptr) return 1;
  // A held record succeeds without going further, since converting its bytes a second time would
  // spoil them.
  if (k.held.count(sample)) return 0;
  const uint32_t n = sample->length();
  if (sample->data == nullptr || n == 0) return 1;
  // Checked before the conversion, so a refused sample is left untouched. With 1048576 bytes of
  // memory and 1000000 used, a sample of 60000 is refused.
  if (k.card.card_memory && k.card_used + n > k.env.card_memory_bytes) return 1;
  ConvertInPlace(sample->data, n, sample->flags());
  Held h;
  h.length = n;
  if (k.card.storage == 2) {
    h.copy.assign(reinterpret_cast<const int8_t*>(sample->data), reinterpret_cast<const int8_t*>(sample->data) + n);
    h.handle = k.next_handle++;
    // Handle 0 means no copy, so the counter skips it when it wraps.
    if (k.next_handle == 0) k.next_handle = 1;
    sample->kit_ref = h.handle;
    sample->data = nullptr;  // the record now refers to the kit's copy
    if (k.card.card_memory) k.card_used += n;
  } else {
    h.data = reinterpret_cast<const int8_t*>(sample->data);
  }
  auto& slot = k.held[sample] = std::move(h);
  // The pointer is taken once the copy is in its final place; map entries keep their address when
  // the table grows, so it stays valid.
  if (!slot.copy.empty()) slot.data = slot.copy.data();
  return 0;
}

void Kit::KitFreeSample(SampleHeader* sample) {
  Impl& k = *impl_;
  if (!k.initialised || sample == nullptr) return;
  auto it = k.held.find(sample);
  if (it == k.held.end()) return;
  // Must come before the erase, as voices and their fading tails may still read the bytes. The
  // sound is cut without a fade.
  k.mixer.Kill(sample);
  if (k.card.card_memory) k.card_used -= it->second.length;
  // Cleared only if the record still carries this handle, so a reference written since is kept.
  if (it->second.handle != 0 && sample->kit_ref == it->second.handle) sample->kit_ref = 0;
  k.held.erase(it);
}

void Kit::KitPlaySample(uint16_t voice, SampleHeader* sample) {
  Impl& k = *impl_;
  if (!k.initialised || sample == nullptr || voice >= kEffectVoices) return;
  const SampleData d = k.DataOf(sample);
  if (d.data == nullptr) return;
  const size_t v = kSongVoices + voice;
  uint64_t hz_q16 = 0;
  // A period takes precedence over the rate; with both 0 there is no pitch and the call does
  // nothing.
  if (sample->period() != 0)
    hz_q16 = (static_cast<uint64_t>(kit::kPeriodClock) << 16) / sample->period();
  else
    hz_q16 = static_cast<uint64_t>(sample->rate()) << 16;
  if (hz_q16 == 0) return;
  // Start hands the voice's previous pitch and gain to the new sample, so both are set afterwards.
  k.mixer.Start(v, d, 0);
  k.mixer.SetFrequency(v, hz_q16);
  // Volumes above 64 count as 64. The same gain goes to both sides, and neither music level nor
  // master volume applies.
  const int32_t g = std::min<int>(sample->volume(), 64) * Mixer::kUnity / 64;
  k.mixer.SetGain(v, g, g);
}

}  // namespace qv
