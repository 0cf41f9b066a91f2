// The tracker-module player of the sound kit: reads a loaded Module in place and, one
// tick at a time, works out what each of the song's channels should sound like (which
// sample, from where, at which period, volume and panning). It produces no audio; the
// kit hands its channel outputs to the mixer. Tests drive it directly, tick by tick.
#pragma once
#include <array>
#include <cstdint>
#include <functional>

#include "common/module_records.h"

namespace qv::kit {

// Periods inside the player are kept in sixteenths of a period unit, so that the upper
// octaves (whose table values are not whole numbers) keep their exact pitch.
constexpr int32_t kPeriodScale = 16;
constexpr int32_t kMinPeriod = 28 * kPeriodScale;
constexpr int32_t kMaxPeriod = 6848 * kPeriodScale;
// A sample plays at its natural rate when the period is kPeriodClock / rate.
constexpr int64_t kPeriodClock = 3579364;

// Period (in sixteenths) of note 1..96 for a sample of the given rate, with a finetune of
// -8..7 eighths of a semitone, kept within 28..6848.
int32_t NotePeriod(int note, uint32_t rate, int finetune = 0);
// Frequency in Hz that a period (in sixteenths) plays at.
double PeriodToHz(int32_t period);

// What a channel asks of its voice after a tick.
struct ChannelOut {
  const SampleHeader* sample = nullptr;  // what the voice plays; null: silent
  bool trigger = false;                  // the voice (re)starts from start_offset at this tick
  uint32_t start_offset = 0;
  int32_t period = 0;  // sixteenths of a period unit; 0 while nothing was ever played
  int volume = 0;      // 0..64
  int pan = 64;        // 0 left .. 128 right
};

class Player {
 public:
  // Tells whether a sample record may be read and played (the kit answers for the
  // samples it holds); without one, every non-null record counts as playable.
  using SampleCheck = std::function<bool(const SampleHeader*)>;

  explicit Player(SampleCheck usable = {});

  // Starts the song from its first playable order at its initial speed and tempo.
  // False when the module is null or its order list holds nothing to play.
  bool Start(const Module* module);
  void Stop();
  bool playing() const { return module_ != nullptr; }

  // Plays one tick: row reading and tick-0 work on the first tick of a row, the running
  // effects on the others. Afterwards out(ch) tells what each channel sounds like.
  void Tick();

  int channel_count() const { return channels_; }
  const ChannelOut& out(int ch) const { return chan_[ch].out; }

  // Where the last Tick was: order index, pattern, row, tick within the row.
  int order() const { return cur_order_; }
  int pattern() const { return cur_pattern_; }
  int row() const { return cur_row_; }
  int tick() const { return cur_tick_; }
  int speed() const { return speed_; }
  int tempo() const { return tempo_; }
  // Samples of a mixing rate that the next tick lasts: the whole samples of
  // rate * 5 / (2 * tempo).
  uint32_t NextTickSamples(uint32_t rate);

  static constexpr int kMaxChannels = 16;
  static constexpr int kRows = 64;

 private:
  struct Event {
    uint8_t note = 0, sample = 0, volume = 0, cmd = 0, param = 0;
    bool has_note = false, has_sample = false, has_volume = false, has_effect = false;
  };
  struct Channel {
    ChannelOut out;
    const SampleHeader* sample = nullptr;  // current sample (for the next note)
    int note = 0;
    int finetune = 0;
    int32_t period = 0;  // base period (before vibrato and arpeggio)
    int volume = 0;      // base volume (before tremolo)
    uint8_t cmd = 0, param = 0;
    int32_t porta_target = 0;
    int porta_speed = 0;
    bool glissando = false;
    int vib_speed = 0, vib_depth = 0, vib_pos = 0, vib_wave = 0;
    int trem_speed = 0, trem_depth = 0, trem_pos = 0, trem_wave = 0;
    uint8_t last_offset = 0;
    int loop_row = 0, loop_count = 0;
    Event delayed;
    int delay_tick = -1;
  };

  bool EnterOrder(int order, int row);
  void ReadRow(std::array<Event, kMaxChannels>& events);
  void ApplyEvent(Channel& ch, const Event& e);
  void TickZeroEffects(Channel& ch, bool has_note);
  void RunningEffects(Channel& ch, int tick);
  void Trigger(Channel& ch, uint32_t offset);
  void TonePorta(Channel& ch);
  void Vibrato(Channel& ch);
  void Tremolo(Channel& ch);
  void VolumeSlide(Channel& ch, uint8_t param);
  void AdvanceRow();
  bool Usable(const SampleHeader* s) const;
  uint32_t RateOf(const SampleHeader* s) const;

  SampleCheck usable_;
  const Module* module_ = nullptr;
  int channels_ = 0;
  std::array<Channel, kMaxChannels> chan_{};

  int order_ = 0, pattern_ = 0, row_ = 0, tick_ = 0;
  const uint8_t* pdata_ = nullptr;  // pattern data of the current order (after the length)
  uint32_t psize_ = 0;
  uint32_t ppos_ = 0;  // offset of the next row to read
  int speed_ = 6, tempo_ = 125;
  int pattern_delay_ = 0;  // rows still to repeat (EEx)
  bool in_delay_ = false;
  int jump_order_ = -1, break_row_ = -1, loop_jump_row_ = -1;
  int cur_order_ = 0, cur_pattern_ = 0, cur_row_ = 0, cur_tick_ = 0;
};

}  // namespace qv::kit
