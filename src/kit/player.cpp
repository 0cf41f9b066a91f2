/*
 * Turns a tracker module into per-tick channel states: which sample to start, at what period,
 * volume and panning. Start finds the first playable order, and each Tick then either reads a
 * packed row and applies its notes and first-tick effects, or runs the continuing effects of the
 * row already read. What a channel should sound like is left in its `out`, while its own period
 * and volume stay free of passing swings such as vibrato. Effects that move the song position only
 * record a request, which AdvanceRow carries out once the row's last tick is done.
 */
#include "kit/player.h"

#include <algorithm>
#include <cmath>

#include "common/module_effects.h"

namespace qv::kit {
namespace {

// Lowest octave of the tracker period table; each octave above halves it.
constexpr int32_t kOctave0[12] = {6848, 6464, 6096, 5760, 5424, 5120, 4832, 4560, 4304, 4064, 3840, 3624};

// The quarter wave of the vibrato and tremolo sine, as trackers have always used it.
constexpr int kSine[32] = {0,   24,  49,  74,  97,  120, 141, 161, 180, 197, 212, 224, 235, 244, 250, 253,
                           255, 253, 250, 244, 235, 224, 212, 197, 180, 161, 141, 120, 97,  74,  49,  24};

// 65536 * 2^(-k/96): the factor of a period k eighths of a semitone up (k -8..7, and
// 0..12 semitones for arpeggio through the second table).
struct Tables {
  // Indexed by k + 8, so finetune[8] is 65536 (no change) and finetune[0] is 69433, a period one
  // semitone lower in pitch.
  int64_t finetune[16];
  // Sixteen entries because an arpeggio nibble can be 0..15; semitone[12] is 32768, half the
  // period.
  int64_t semitone[16];
  Tables() {
    for (int k = -8; k < 8; ++k) finetune[k + 8] = std::llround(65536.0 * std::pow(2.0, -k / 96.0));
    for (int s = 0; s < 16; ++s) semitone[s] = std::llround(65536.0 * std::pow(2.0, -s / 12.0));
  }
};
// Built on the first call and constant afterwards.
const Tables& T() {
  static const Tables t;
  return t;
}

int32_t ClampPeriod(int64_t p) { return static_cast<int32_t>(std::clamp<int64_t>(p, kMinPeriod, kMaxPeriod)); }

// Bit 2 of the wave number is masked off here; Trigger reads it as "keep the phase on a new note".
int Waveform(int wave, int pos) {
  // Magnitude 0..255 at a position 0..63; the sign comes from the half (pos >= 32).
  switch (wave & 3) {
    case 0:
      return kSine[pos & 31];
    // With the caller's sign this is one rising ramp: 0 to 248 in the first half, then a drop to
    // -255 and a climb to -7.
    case 1:
      return (pos & 32) ? 255 - (pos & 31) * 8 : (pos & 31) * 8;
    default:
      return 255;  // square (and "random", which plays as square)
  }
}

}  // namespace

// The period is in kPeriodScale units and shrinks as the note or the sample rate rises. Note 25 is
// two octaves up, so 6848 becomes 1712 units at rate 8363; at 16726 it is halved again to 856.
// Both divisions after the octave shift round to nearest.
int32_t NotePeriod(int note, uint32_t rate, int finetune) {
  note = std::clamp(note, 1, 96);
  if (rate == 0) rate = 8363;
  const int64_t base = (static_cast<int64_t>(kOctave0[(note - 1) % 12]) * kPeriodScale) >> ((note - 1) / 12);
  int64_t p = (base * 8363 + rate / 2) / rate;
  if (finetune != 0) p = (p * T().finetune[std::clamp(finetune, -8, 7) + 8] + 32768) >> 16;
  return ClampPeriod(p);
}

// Period 0 means no note, so it gives 0 Hz instead of a division by zero.
double PeriodToHz(int32_t period) {
  return period <= 0 ? 0.0 : static_cast<double>(kPeriodClock) * kPeriodScale / period;
}

Player::Player(SampleCheck usable) : usable_(std::move(usable)) {}

// Without a check installed, every non-null sample counts as usable.
bool Player::Usable(const SampleHeader* s) const {
  if (s == nullptr) return false;
  return usable_ ? usable_(s) : true;
}

// The fallback 8363 is the rate at which table periods hold unscaled, so a note without a usable
// sample still gets a period.
uint32_t Player::RateOf(const SampleHeader* s) const { return Usable(s) ? s->rate() : 8363; }

// Only the pointer is kept, so the module must outlive playback. On failure module_ is null again
// and Tick does nothing.
bool Player::Start(const Module* module) {
  Stop();
  if (module == nullptr) return false;
  module_ = module;
  channels_ = std::min<int>(module->header.channel_count(), kMaxChannels);
  for (int c = 0; c < kMaxChannels; ++c) {
    chan_[c] = Channel{};
    const int pan = module->header.panning(c);
    // Panning runs 0..128; anything above is replaced by the centre, 64.
    chan_[c].out.pan = pan > 128 ? 64 : pan;
  }
  speed_ = module->header.initial_speed() ? module->header.initial_speed() : 6;
  // Values below 32 mean a speed in the speed/tempo effect, so they are no tempo here either. This
  // also keeps the divisor in NextTickSamples above zero.
  tempo_ = module->header.initial_tempo() >= 32 ? module->header.initial_tempo() : 125;
  tick_ = 0;
  pattern_delay_ = 0;
  in_delay_ = false;
  // -1 stands for "no request", since 0 is a valid order and a valid row.
  jump_order_ = break_row_ = loop_jump_row_ = -1;
  cur_order_ = cur_pattern_ = cur_row_ = cur_tick_ = 0;
  if (!EnterOrder(0, 0)) {
    module_ = nullptr;
    return false;
  }
  return true;
}

void Player::Stop() {
  module_ = nullptr;
  for (auto& c : chan_) c.out = ChannelOut{};
}

// Moves to the first playable order at or after `order` (wrapping to 0 past the order
// count, skipping entries of 128 and above) and positions at `row`.
bool Player::EnterOrder(int order, int row) {
  const int count = std::min<int>(module_->header.order_count(), 128);
  if (count == 0) return false;
  if (order >= count) order = 0;
  // At most one lap of the list, so a list with no playable entry ends in false instead of looping
  // forever.
  for (int tries = 0; tries < count; ++tries) {
    const int pat = module_->header.order(order);
    if (pat < 128) {
      order_ = order;
      pattern_ = pat;
      const uint8_t* block = module_->patterns[pat];
      pdata_ = nullptr;
      psize_ = 0;
      if (block != nullptr) {
        // The length word counts itself: a length of 10 leaves 8 bytes of rows. A null or shorter
        // block plays as a pattern of empty rows.
        const uint16_t len = Le16(block);
        if (len > 2) {
          pdata_ = block + 2;
          psize_ = len - 2u;
        }
      }
      ppos_ = 0;
      row_ = 0;
      // Only the loop row is reset here, which is why AdvanceRow saves it around a loop jump
      // inside the same pattern.
      for (auto& c : chan_) c.loop_row = 0;
      std::array<Event, kMaxChannels> skip;
      row = std::clamp(row, 0, kRows - 1);
      // Rows are packed with varying lengths and have no index, so the only way to reach one is to
      // read past those before it.
      while (row_ < row) {
        ReadRow(skip);
        ++row_;
      }
      return true;
    }
    if (++order >= count) order = 0;
  }
  return false;
}

// Reads the row at ppos_ and moves ppos_ past it. Data running past the block's end
// reads as empty rows.
void Player::ReadRow(std::array<Event, kMaxChannels>& events) {
  events.fill(Event{});
  while (pdata_ != nullptr && ppos_ < psize_) {
    const uint8_t head = pdata_[ppos_++];
    if (head == 0) return;
    const int c = head & 15;
    // The low four bits are the channel, the high four say which fields follow; the effect takes
    // two bytes. Head 0xD3 is channel 3 with note, sample and effect: 1 + 1 + 2 = 4 bytes.
    const int fields = ((head >> 7) & 1) + ((head >> 6) & 1) + ((head >> 5) & 1) + ((head >> 4) & 1) * 2;
    // One check covers the whole record, so the reads below need none. A cut-off record is dropped
    // and ends the pattern's data.
    if (ppos_ + fields > psize_) {
      ppos_ = psize_;
      return;
    }
    Event e;
    if (head & 0x80) {
      e.has_note = true;
      e.note = pdata_[ppos_++];
    }
    if (head & 0x40) {
      e.has_sample = true;
      e.sample = pdata_[ppos_++];
    }
    if (head & 0x20) {
      e.has_volume = true;
      e.volume = pdata_[ppos_++];
    }
    if (head & 0x10) {
      e.has_effect = true;
      e.cmd = pdata_[ppos_++];
      e.param = pdata_[ppos_++];
    }
    // Fields of an unused channel are still consumed above, or the next record would be read from
    // the wrong place.
    if (c < channels_) events[c] = e;
  }
}

// A channel without a sample gets no trigger. Waveforms with bit 2 set carry their phase on across
// notes.
void Player::Trigger(Channel& ch, uint32_t offset) {
  ch.out.sample = ch.sample;
  ch.out.trigger = ch.sample != nullptr;
  ch.out.start_offset = offset;
  if ((ch.vib_wave & 4) == 0) ch.vib_pos = 0;
  if ((ch.trem_wave & 4) == 0) ch.trem_pos = 0;
}

// The order matters: sample and finetune come first because the note's period depends on both, and
// the volume field comes last so that it overrides the sample's default. ch.cmd and ch.param must
// already hold this row's effect.
void Player::ApplyEvent(Channel& ch, const Event& e) {
  if (e.has_sample && e.sample >= 1 && e.sample <= Module::kSamples) {
    const SampleHeader* s = module_->samples[e.sample - 1];
    ch.sample = Usable(s) ? s : nullptr;
    ch.finetune = 0;
    if (ch.sample != nullptr) ch.volume = std::min<int>(ch.sample->volume(), 64);
  }
  if (ch.cmd == fx::kExtended && (ch.param >> 4) == fx::kSetFinetune) {
    const int x = ch.param & 15;
    // The nibble is a signed 4-bit number: 7 stays 7, 8 becomes -8, 15 becomes -1.
    ch.finetune = x >= 8 ? x - 16 : x;
  }
  if (e.has_note && e.note >= 1 && e.note <= 96) {
    const int32_t period = NotePeriod(e.note, RateOf(ch.sample), ch.finetune);
    if (ch.cmd == fx::kTonePorta || ch.cmd == fx::kTonePortaVolumeSlide) {
      // The note only sets where to slide to; the sounding sample is not restarted.
      ch.porta_target = period;
      if (ch.period == 0) {  // nothing sounding yet: nothing to slide from
        ch.porta_target = 0;
      }
    } else {
      ch.note = e.note;
      ch.period = period;
      uint32_t offset = 0;
      if (ch.cmd == fx::kSampleOffset) {
        // Parameter 0 reuses the last offset. The unit is 256 bytes, so 3 starts at byte 768.
        if (ch.param != 0) ch.last_offset = ch.param;
        offset = ch.last_offset * 256u;
      }
      Trigger(ch, offset);
    }
  }
  if (e.has_volume) ch.volume = std::min<int>(e.volume, 64);
}

// The upward nibble wins when both are set: 0x42 raises by 4, 0x03 lowers by 3.
void Player::VolumeSlide(Channel& ch, uint8_t param) {
  if (param >> 4)
    ch.volume = std::min(64, ch.volume + (param >> 4));
  else
    ch.volume = std::max(0, ch.volume - (param & 15));
}

// Runs after ApplyEvent, so a volume effect overrides the row's sample and volume field. Zero
// nibbles of slides and swings keep the remembered values.
void Player::TickZeroEffects(Channel& ch, bool has_note) {
  const int p = ch.param, hi = p >> 4, lo = p & 15;
  switch (ch.cmd) {
    case fx::kTonePorta:
      if (p) ch.porta_speed = p;
      break;
    case fx::kVibrato:
      if (hi) ch.vib_speed = hi;
      if (lo) ch.vib_depth = lo;
      break;
    case fx::kTremolo:
      if (hi) ch.trem_speed = hi;
      if (lo) ch.trem_depth = lo;
      break;
    case fx::kSetPanning:
      ch.out.pan = p > 128 ? 64 : p;
      break;
    case fx::kPositionJump:
      if (p < 128) jump_order_ = p;
      break;
    case fx::kSetVolume:
      ch.volume = std::min(p, 64);
      break;
    case fx::kPatternBreak: {
      // The parameter is read as two decimal digits: 0x32 is row 32, not 50.
      const int r = hi * 10 + lo;
      break_row_ = r < kRows ? r : 0;
      break;
    }
    case fx::kExtended:
      switch (hi) {
        case fx::kFinePortaUp:
          ch.period = ClampPeriod(ch.period - lo * kPeriodScale);
          break;
        case fx::kFinePortaDown:
          ch.period = ClampPeriod(ch.period + lo * kPeriodScale);
          break;
        case fx::kGlissando:
          ch.glissando = lo != 0;
          break;
        case fx::kVibratoWaveform:
          ch.vib_wave = lo;
          break;
        case fx::kPatternLoop:
          // Parameter 0 marks the loop start. With 2, the first pass sets the count to 2 and
          // jumps, the second lowers it to 1 and jumps, the third reaches 0 and goes on, so the
          // section plays three times.
          if (lo == 0) {
            ch.loop_row = row_;
          } else if (ch.loop_count == 0) {
            ch.loop_count = lo;
            loop_jump_row_ = ch.loop_row;
          } else if (--ch.loop_count > 0) {
            loop_jump_row_ = ch.loop_row;
          }
          break;
        case fx::kTremoloWaveform:
          ch.trem_wave = lo;
          break;
        case fx::kFinePanning:
          // Spreads 0..15 over the full range: 0 gives 0, 8 gives 68, 15 gives 128.
          ch.out.pan = (lo * 128 + 7) / 15;
          break;
        case fx::kRetrigger:
          // A note on this row has already triggered the sample in ApplyEvent.
          if (lo && !has_note) Trigger(ch, 0);
          break;
        case fx::kFineVolumeUp:
          ch.volume = std::min(64, ch.volume + lo);
          break;
        case fx::kFineVolumeDown:
          ch.volume = std::max(0, ch.volume - lo);
          break;
        case fx::kNoteCut:
          if (lo == 0) ch.volume = 0;
          break;
        case fx::kPatternDelay:
          // The first channel with a nonzero delay decides for the row.
          if (pattern_delay_ == 0 && !in_delay_) pattern_delay_ = lo;
          break;
        default:
          break;
      }
      break;
    case fx::kSpeedTempo:
      if (p >= 1 && p < 32)
        speed_ = p;
      else if (p >= 32)
        tempo_ = p;
      break;
    default:
      break;
  }
  ch.out.period = ch.period;
  ch.out.volume = ch.volume;
}

// The slide stops exactly at the target. Glissando rounds only the output, so ch.period keeps
// moving smoothly between semitones.
void Player::TonePorta(Channel& ch) {
  if (ch.porta_target == 0 || ch.period == 0) return;
  const int32_t step = ch.porta_speed * kPeriodScale;
  if (ch.period < ch.porta_target)
    ch.period = std::min(ch.period + step, ch.porta_target);
  else if (ch.period > ch.porta_target)
    ch.period = std::max(ch.period - step, ch.porta_target);
  ch.out.period = ch.period;
  if (ch.glissando) {
    // Round to the semitone at or above the pitch (the largest note period not above it).
    const uint32_t rate = RateOf(ch.sample);
    // Used when the pitch lies above even the highest note, where the loop finds nothing.
    int32_t best = NotePeriod(96, rate, ch.finetune);
    for (int n = 1; n <= 96; ++n) {
      const int32_t np = NotePeriod(n, rate, ch.finetune);
      if (np <= ch.period) {
        best = np;
        break;
      }
    }
    ch.out.period = best;
  }
}

// Swings the output around ch.period without changing it. At depth 8 the sine's peak gives 255 * 8
// / 128, nearly 16 period units each way.
void Player::Vibrato(Channel& ch) {
  const int delta = (Waveform(ch.vib_wave, ch.vib_pos) * ch.vib_depth * kPeriodScale) >> 7;
  ch.out.period = ClampPeriod(ch.period + ((ch.vib_pos & 32) ? -delta : delta));
  ch.vib_pos = (ch.vib_pos + ch.vib_speed) & 63;
}

// At depth 4 the peak is 255 * 4 >> 6 = 15 volume steps; ch.volume itself is untouched.
void Player::Tremolo(Channel& ch) {
  const int delta = (Waveform(ch.trem_wave, ch.trem_pos) * ch.trem_depth) >> 6;
  ch.out.volume = std::clamp(ch.volume + ((ch.trem_pos & 32) ? -delta : delta), 0, 64);
  ch.trem_pos = (ch.trem_pos + ch.trem_speed) & 63;
}

// Each tick starts again from the channel's own period and volume, so the last tick's swing or
// arpeggio step does not linger. The tick can be 0 here, when a pattern delay repeats the row.
void Player::RunningEffects(Channel& ch, int tick) {
  ch.out.period = ch.period;
  ch.out.volume = ch.volume;
  const int p = ch.param, hi = p >> 4, lo = p & 15;
  switch (ch.cmd) {
    case fx::kArpeggio:
      if (p != 0 && ch.period != 0) {
        // Parameter 0x47 cycles through 0, 4 and 7 semitones above the note.
        const int semis = tick % 3 == 0 ? 0 : (tick % 3 == 1 ? hi : lo);
        ch.out.period = ClampPeriod((ch.period * T().semitone[semis] + 32768) >> 16);
      }
      break;
    case fx::kPortaUp:
      ch.period = ClampPeriod(ch.period - p * kPeriodScale);
      ch.out.period = ch.period;
      break;
    case fx::kPortaDown:
      ch.period = ClampPeriod(ch.period + p * kPeriodScale);
      ch.out.period = ch.period;
      break;
    case fx::kTonePorta:
      TonePorta(ch);
      break;
    case fx::kVibrato:
      Vibrato(ch);
      break;
    case fx::kTonePortaVolumeSlide:
      TonePorta(ch);
      VolumeSlide(ch, ch.param);
      ch.out.volume = ch.volume;
      break;
    case fx::kVibratoVolumeSlide:
      VolumeSlide(ch, ch.param);
      ch.out.volume = ch.volume;
      Vibrato(ch);
      break;
    case fx::kTremolo:
      Tremolo(ch);
      break;
    case fx::kVolumeSlide:
      VolumeSlide(ch, ch.param);
      ch.out.volume = ch.volume;
      break;
    case fx::kExtended:
      switch (hi) {
        case fx::kRetrigger:
          if (lo && tick % lo == 0) Trigger(ch, 0);
          break;
        case fx::kNoteCut:
          if (tick == lo) {
            ch.volume = 0;
            ch.out.volume = 0;
          }
          break;
        case fx::kNoteDelay:
          if (tick == ch.delay_tick) {
            // Cleared so that the note starts once, even if a pattern delay repeats the row. A
            // delay not below the speed is never reached, and the next row discards it.
            ch.delay_tick = -1;
            ApplyEvent(ch, ch.delayed);
            ch.out.period = ch.period;
            ch.out.volume = ch.volume;
          }
          break;
        default:
          break;
      }
      break;
    default:
      break;
  }
  // Vibrato adds its swing even with no note set; this puts the output back to 0.
  if (ch.period == 0) ch.out.period = 0;
}

void Player::Tick() {
  if (module_ == nullptr) return;
  // Taken before the position moves on, so these describe the tick just computed rather than the
  // next one.
  cur_order_ = order_;
  cur_pattern_ = pattern_;
  cur_row_ = row_;
  cur_tick_ = tick_;
  // A trigger lasts for one tick only.
  for (int c = 0; c < channels_; ++c) chan_[c].out.trigger = false;

  if (tick_ == 0 && !in_delay_) {
    std::array<Event, kMaxChannels> events;
    ReadRow(events);
    for (int c = 0; c < channels_; ++c) {
      Channel& ch = chan_[c];
      const Event& e = events[c];
      ch.cmd = e.has_effect ? e.cmd : 0;
      ch.param = e.has_effect ? e.param : 0;
      ch.delay_tick = -1;
      // The whole event waits, while the old note sounds on. A delay of 0 falls through and plays
      // at once.
      if (ch.cmd == fx::kExtended && (ch.param >> 4) == fx::kNoteDelay && (ch.param & 15) != 0) {
        ch.delayed = e;
        ch.delay_tick = ch.param & 15;
        ch.out.period = ch.period;
        ch.out.volume = ch.volume;
        continue;
      }
      ApplyEvent(ch, e);
      TickZeroEffects(ch, e.has_note && e.note >= 1 && e.note <= 96);
    }
  } else {
    for (int c = 0; c < channels_; ++c) RunningEffects(chan_[c], tick_);
  }

  if (++tick_ >= speed_) {
    tick_ = 0;
    // The row is held without being read again: speed 6 with a delay of 2 lasts 18 ticks.
    if (pattern_delay_ > 0) {
      --pattern_delay_;
      in_delay_ = true;
    } else {
      in_delay_ = false;
      AdvanceRow();
    }
  }
}

// A pattern loop takes precedence and discards any jump or break from the same row; otherwise a
// jump or break goes before the plain next row.
void Player::AdvanceRow() {
  if (loop_jump_row_ >= 0) {
    const int target = loop_jump_row_;
    loop_jump_row_ = -1;
    jump_order_ = break_row_ = -1;
    // Re-read the pattern from its start up to the loop row (loop rows are kept).
    std::array<int, kMaxChannels> rows, counts;
    for (int c = 0; c < kMaxChannels; ++c) {
      rows[c] = chan_[c].loop_row;
      counts[c] = chan_[c].loop_count;
    }
    EnterOrder(order_, target);
    for (int c = 0; c < kMaxChannels; ++c) {
      chan_[c].loop_row = rows[c];
      chan_[c].loop_count = counts[c];
    }
    return;
  }
  if (jump_order_ >= 0 || break_row_ >= 0) {
    // A jump and a break on one row combine, one giving the order and the other the row. A break
    // alone goes to the next order.
    const int order = jump_order_ >= 0 ? jump_order_ : order_ + 1;
    const int row = std::max(break_row_, 0);
    jump_order_ = break_row_ = -1;
    if (!EnterOrder(order, row)) Stop();
    return;
  }
  if (++row_ >= kRows) {
    // EnterOrder wraps past the last order, so the song repeats; it stops only if no order is
    // playable.
    if (!EnterOrder(order_ + 1, 0)) Stop();
  }
}

uint32_t Player::NextTickSamples(uint32_t rate) {
  // Whole samples only, the fraction dropped at every tick, as tracker mixers have always
  // counted a tick (libxmp and libopenmpt among them): at 44,100 Hz a song at tempo 97
  // runs 0.05 % faster than tempo * 2 / 5 ticks a second would have it, and stays in step
  // with those players' renderings of the same song.
  const uint64_t n = static_cast<uint64_t>(rate) * 5 / (2ull * static_cast<uint64_t>(tempo_));
  // At least one sample, so a tick is never empty. At 44,100 Hz, tempo 125 gives 882 samples and
  // tempo 97 gives 1136.
  return static_cast<uint32_t>(std::max<uint64_t>(n, 1));
}

}  // namespace qv::kit
