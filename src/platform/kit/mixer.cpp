/*
 * Mixes 8-bit samples into an interleaved stereo buffer of 32-bit sums. A voice has two slots in
 * voices_: the even one plays, the odd one (the tail) fades out what Start or Stop cut off, so
 * neither causes a click. Configure sizes the slots and must come before the other calls have an
 * effect. Render passes active slots to RenderVoice, which splits the frames at ramp ends and loop
 * ends and has Run do the mixing. Positions and steps are 32.32 fixed point, gains 16.16.
 */
#include "platform/kit/mixer.h"

#include <algorithm>

namespace qv::kit {

void Mixer::Configure(uint32_t rate, size_t voices, Interpolation interp) {
  rate_ = rate ? rate : 44100;
  // At 44100 Hz this is 110 frames. The floor of 16 keeps BeginRamp's divisor from being zero at
  // very low rates.
  ramp_len_ = std::max<uint32_t>(16, rate_ / 400);  // 2.5 ms
  interp_ = interp;
  voices_.assign(voices * 2, Voice{});
}

bool Mixer::active(size_t voice) const { return voice * 2 < voices_.size() && voices_[voice * 2].active; }

// Counts tails too, so it can be true while active() is false for every voice.
bool Mixer::any_active() const {
  for (const auto& v : voices_)
    if (v.active) return true;
  return false;
}

void Mixer::BeginRamp(Voice& v) {
  v.ramp = ramp_len_;
  // The division truncates: 0 to gain 1 over 110 frames steps by 595 and ends at 65450, not 65536.
  // RenderVoice therefore sets the exact target when the ramp runs out.
  v.dl = ((static_cast<int64_t>(v.tl) << 16) - v.gl) / ramp_len_;
  v.dr = ((static_cast<int64_t>(v.tr) << 16) - v.gr) / ramp_len_;
}

// Pitch and target gain survive the restart, so they may be set before the sample starts.
void Mixer::Start(size_t voice, const SampleData& s, uint32_t offset) {
  if (voice * 2 >= voices_.size()) return;
  Voice& v = voices_[voice * 2];
  Voice& tail = voices_[voice * 2 + 1];
  const int32_t tl = v.tl, tr = v.tr;
  const uint64_t step = v.step;
  if (v.active && (v.gl != 0 || v.gr != 0)) {
    tail = v;
    tail.tl = tail.tr = 0;
    tail.fading = true;
    BeginRamp(tail);
  }
  v = Voice{};
  v.s = s;
  v.step = step;
  v.tl = tl;
  v.tr = tr;
  // A loop that is empty or starts past the data is dropped and the sample plays once.
  bool loop = s.loop && s.loop_end > s.loop_start && s.loop_start < s.length;
  v.s.loop = loop;
  if (loop) v.s.loop_end = std::min(s.loop_end, s.length);
  v.end = loop ? v.s.loop_end : s.length;
  if (s.data == nullptr || s.length == 0) return;
  if (offset >= v.end) {
    if (!loop) return;  // starting past the end: nothing to play
    offset = v.s.loop_start;
  }
  v.pos = static_cast<uint64_t>(offset) << 32;
  v.active = true;
  BeginRamp(v);  // fade in from silence
}

void Mixer::SetFrequency(size_t voice, uint64_t hz_q16) {
  if (voice * 2 >= voices_.size()) return;
  // 22050 Hz at a rate of 44100 gives 2^31, half a sample a frame.
  voices_[voice * 2].step = (static_cast<unsigned __int128>(hz_q16) << 16) / rate_;
}

void Mixer::SetGain(size_t voice, int32_t left, int32_t right) {
  if (voice * 2 >= voices_.size()) return;
  Voice& v = voices_[voice * 2];
  left = std::clamp(left, 0, kMaxGain);
  right = std::clamp(right, 0, kMaxGain);
  // Repeating the same gain must not restart a ramp under way.
  if (left == v.tl && right == v.tr) return;
  v.tl = left;
  v.tr = right;
  if (v.active && !v.fading) BeginRamp(v);
  else if (!v.active) { v.gl = static_cast<int64_t>(left) << 16; v.gr = static_cast<int64_t>(right) << 16; }
}

void Mixer::Stop(size_t voice) {
  if (voice * 2 >= voices_.size()) return;
  Voice& v = voices_[voice * 2];
  if (!v.active) return;
  Voice& tail = voices_[voice * 2 + 1];
  tail = v;
  tail.tl = tail.tr = 0;
  tail.fading = true;
  BeginRamp(tail);
  const int32_t tl = v.tl, tr = v.tr;
  const uint64_t step = v.step;
  v = Voice{};
  v.tl = tl;
  v.tr = tr;
  v.step = step;
}

void Mixer::Kill(const void* owner) {
  // Cut without a fade, tails included, because a fade would go on reading the owner's data.
  for (auto& v : voices_)
    if (v.active && v.s.owner == owner) { v.active = false; v.s = SampleData{}; }
}

void Mixer::KillAll() {
  for (auto& v : voices_) { v.active = false; v.s = SampleData{}; }
}

// Advances until the frames or the data run out and returns the frames done. With a null acc,
// position and gains still move. The caller ensures that pos lies before end.
template <bool kLinear, bool kRamp>
size_t Mixer::Run(Voice& v, int32_t* acc, size_t frames) {
  const int8_t* d = v.s.data;
  const uint32_t end = v.end;
  // The neighbour of the last sample: the loop's first sample, or the last one itself when there
  // is no loop.
  const int32_t wrap = v.s.loop ? d[v.s.loop_start] : d[end - 1];
  uint64_t pos = v.pos;
  const uint64_t step = v.step;
  int64_t gl = v.gl, gr = v.gr;
  const int64_t dl = v.dl, dr = v.dr;
  size_t k = 0;
  // Frames whose position (and the next sample) lie inside the data need no checks.
  const uint64_t limit = static_cast<uint64_t>(end - 1) << 32;
  // Rounded up: with end 4, position 0 and step 0.5, six frames (0 to 2.5) have both neighbours
  // inside.
  const size_t safe = (pos < limit && step != 0) ? static_cast<size_t>(std::min<uint64_t>(frames, (limit - pos + step - 1) / step)) : 0;
  if (acc != nullptr && !kRamp) {
    const int32_t l = static_cast<int32_t>(gl >> 16), r = static_cast<int32_t>(gr >> 16);
    for (; k < safe; ++k) {
      const uint32_t i = static_cast<uint32_t>(pos >> 32);
      int32_t x;
      if constexpr (kLinear) {
        const int32_t s0 = d[i], s1 = d[i + 1];
        // Scaled by 256: halfway from 10 to 20 gives 2560 + 1280 = 3840, which is 15 * 256.
        x = (s0 << 8) + (((s1 - s0) * static_cast<int32_t>((pos >> 16) & 0xFFFF)) >> 8);
      } else {
        x = d[i] << 8;
      }
      acc[2 * k] += x * l;
      acc[2 * k + 1] += x * r;
      pos += step;
    }
  }
  for (; k < frames; ++k) {
    const uint32_t i = static_cast<uint32_t>(pos >> 32);
    if (i >= end) break;
    int32_t s;
    if constexpr (kLinear) {
      const int32_t s0 = d[i];
      const int32_t s1 = i + 1 < end ? d[i + 1] : wrap;
      const int32_t frac = static_cast<int32_t>((pos >> 16) & 0xFFFF);
      s = (s0 << 8) + (((s1 - s0) * frac) >> 8);
    } else {
      s = d[i] << 8;
    }
    if (acc != nullptr) {
      acc[2 * k] += static_cast<int32_t>((s * (gl >> 16)));
      acc[2 * k + 1] += static_cast<int32_t>((s * (gr >> 16)));
    }
    pos += step;
    if constexpr (kRamp) {
      gl += dl;
      gr += dr;
    }
  }
  v.pos = pos;
  v.gl = gl;
  v.gr = gr;
  return k;
}

void Mixer::RenderVoice(Voice& v, int32_t* acc, size_t frames) {
  while (frames > 0 && v.active) {
    uint32_t i = static_cast<uint32_t>(v.pos >> 32);
    if (i >= v.end) {
      if (!v.s.loop) { v.active = false; break; }
      const uint64_t len = static_cast<uint64_t>(v.s.loop_end - v.s.loop_start) << 32;
      const uint64_t over = v.pos - (static_cast<uint64_t>(v.s.loop_end) << 32);
      // The remainder matters when a step outruns a short loop: in a loop from 10 to 14, position
      // 19.5 becomes 11.5.
      v.pos = (static_cast<uint64_t>(v.s.loop_start) << 32) + over % len;
      continue;
    }
    if (v.step == 0) {  // no pitch yet: silent, in place
      if (v.ramp) {
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(frames, v.ramp));
        v.gl += v.dl * n; v.gr += v.dr * n; v.ramp -= n;
        if (v.ramp == 0) { v.gl = static_cast<int64_t>(v.tl) << 16; v.gr = static_cast<int64_t>(v.tr) << 16; }
      }
      break;
    }
    size_t n = frames;
    size_t done;
    const bool linear = interp_ == Interpolation::kLinear;
    if (v.ramp) {
      // Stops at the ramp's end so that the gain settles on that exact frame.
      n = std::min<size_t>(n, v.ramp);
      done = linear ? Run<true, true>(v, acc, n) : Run<false, true>(v, acc, n);
      v.ramp -= static_cast<uint32_t>(done);
      if (v.ramp == 0) {
        v.gl = static_cast<int64_t>(v.tl) << 16;
        v.gr = static_cast<int64_t>(v.tr) << 16;
        if (v.fading) { v.active = false; break; }
      }
    } else {
      done = linear ? Run<true, false>(v, acc, n) : Run<false, false>(v, acc, n);
    }
    if (acc != nullptr) acc += 2 * done;
    frames -= done;
  }
}

void Mixer::Render(int32_t* acc, size_t frames) {
  for (auto& v : voices_)
    if (v.active) RenderVoice(v, acc, frames);
}

}  // namespace qv::kit
