#include "kit/mixer.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>

#if defined(__SSE2__) && defined(__x86_64__)
#include <immintrin.h>
#define QV_MIXER_SSE2 1
#else
#define QV_MIXER_SSE2 0
#endif

namespace qv::kit {

namespace {

// A stretch of frames over which a voice reads only inside its data: sample i and i + 1
// exist for every frame. Gains are in kUnity << 16 scale (at most kMaxGain << 16, so
// they fit 32 bits, and a ramp never leaves the range between its ends).
struct Span {
  const int8_t* d;
  uint64_t pos, step;
  int32_t gl, gr, dl, dr;
};

// One frame, exactly as the checked loop computes it.
template <bool kLinear>
inline int32_t Point(const int8_t* d, uint64_t pos) {
  const uint32_t i = static_cast<uint32_t>(pos >> 32);
  if constexpr (kLinear) {
    const int32_t s0 = d[i], s1 = d[i + 1];
    return (s0 << 8) + (((s1 - s0) * static_cast<int32_t>((pos >> 16) & 0xFFFF)) >> 8);
  } else {
    return d[i] << 8;
  }
}

template <bool kLinear, bool kRamp>
void MixSpanScalar(Span& sp, int32_t* acc, size_t n) {
  uint64_t pos = sp.pos;
  int32_t gl = sp.gl, gr = sp.gr;
  for (size_t k = 0; k < n; ++k) {
    const int32_t x = Point<kLinear>(sp.d, pos);
    acc[2 * k] += x * (gl >> 16);
    acc[2 * k + 1] += x * (gr >> 16);
    pos += sp.step;
    if constexpr (kRamp) {
      gl += sp.dl;
      gr += sp.dr;
    }
  }
  sp.pos = pos;
  sp.gl = gl;
  sp.gr = gr;
}

#if QV_MIXER_SSE2
inline uint16_t Pair(const int8_t* p) {
  uint16_t w;
  std::memcpy(&w, p, 2);
  return w;
}

// Adds two frames, (x0 x0 x1 x1) in the low words of q, times (gl gr gl gr) to acc.
inline void Add(__m128i* acc, __m128i q, __m128i gain) {
  _mm_storeu_si128(acc, _mm_add_epi32(_mm_loadu_si128(acc), _mm_madd_epi16(q, gain)));
}

// The gains of the next two frames; on a ramp ga holds the two frames' gains in full.
template <bool kRamp>
inline __m128i NextGain(__m128i gain, __m128i& ga, __m128i dga) {
  if constexpr (!kRamp) return gain;
  const __m128i g = _mm_srai_epi32(ga, 16);
  ga = _mm_add_epi32(ga, dga);
  return g;
}

// Eight frames' values from their sample pairs: s0 << 8, and for linear mixing moved
// towards s1 by the fraction, the high 16 bits of each 32-bit lane of f0 and f1.
template <bool kLinear>
inline __m128i Interpolate(__m128i pairs, __m128i f0, __m128i f1) {
  __m128i x = _mm_slli_epi16(pairs, 8);  // s0 << 8
  if constexpr (kLinear) {
    const __m128i low_byte = _mm_set1_epi16(0x00FF);
    const __m128i frac = _mm_packs_epi32(_mm_srai_epi32(f0, 16), _mm_srai_epi32(f1, 16));
    const __m128i diff = _mm_sub_epi16(_mm_srai_epi16(pairs, 8), _mm_srai_epi16(x, 8));
    const __m128i fh = _mm_srli_epi16(frac, 8);
    const __m128i fl2 = _mm_slli_epi16(_mm_and_si128(frac, low_byte), 1);
    x = _mm_add_epi16(x, _mm_mullo_epi16(diff, fh));
    x = _mm_add_epi16(x, _mm_mulhi_epi16(_mm_slli_epi16(diff, 7), fl2));
  }
  return x;
}

// Adds the eight frames' values x, times their left and right gains, to acc (16 lanes).
template <bool kRamp>
inline void Accumulate8(int32_t* acc, __m128i x, __m128i gain, __m128i& ga, __m128i dga) {
  const __m128i xl = _mm_unpacklo_epi16(x, x), xh = _mm_unpackhi_epi16(x, x);
  __m128i* out = reinterpret_cast<__m128i*>(acc);
  Add(out, _mm_unpacklo_epi32(xl, xl), NextGain<kRamp>(gain, ga, dga));
  Add(out + 1, _mm_unpackhi_epi32(xl, xl), NextGain<kRamp>(gain, ga, dga));
  Add(out + 2, _mm_unpacklo_epi32(xh, xh), NextGain<kRamp>(gain, ga, dga));
  Add(out + 3, _mm_unpackhi_epi32(xh, xh), NextGain<kRamp>(gain, ga, dga));
}

// Eight frames at a time. The sample pair (d[i], d[i + 1]) of each frame comes in one
// 16-bit load; the interpolation runs in 16-bit lanes, exact to the scalar formula:
// with frac = 256 * fh + fl,
//   (s0 << 8) + (((s1 - s0) * frac) >> 8) = (s0 << 8) + (s1 - s0) * fh + (((s1 - s0) * fl) >> 8),
// each term taken modulo 2^16, which loses nothing since the result fits 16 bits. The
// last term is the high half of ((s1 - s0) << 7) * (fl << 1). The gains then multiply in
// 32 bits (pmaddwd against (gain, 0) word pairs).
template <bool kLinear, bool kRamp>
void MixSpanSse2(Span& sp, int32_t* acc, size_t n) {
  const int8_t* d = sp.d;
  uint64_t pos = sp.pos;
  const uint64_t step = sp.step;
  const uint32_t lo = static_cast<uint32_t>(pos), st = static_cast<uint32_t>(step);
  __m128i plo0 = _mm_setr_epi32(static_cast<int32_t>(lo), static_cast<int32_t>(lo + st),
                                static_cast<int32_t>(lo + 2 * st), static_cast<int32_t>(lo + 3 * st));
  __m128i plo1 = _mm_add_epi32(plo0, _mm_set1_epi32(static_cast<int32_t>(4 * st)));
  const __m128i step8 = _mm_set1_epi32(static_cast<int32_t>(8 * st));
  const __m128i gain = _mm_setr_epi32(sp.gl >> 16, sp.gr >> 16, sp.gl >> 16, sp.gr >> 16);
  __m128i ga = _mm_setr_epi32(sp.gl, sp.gr, sp.gl + sp.dl, sp.gr + sp.dr);
  const __m128i dga = _mm_setr_epi32(2 * sp.dl, 2 * sp.dr, 2 * sp.dl, 2 * sp.dr);
  size_t k = 0;
  for (; k + 8 <= n; k += 8) {
    // Each frame's pair at its own position; the integer steps stay in 64 bits.
    const uint64_t p1 = pos + step, p2 = p1 + step, p3 = p2 + step, p4 = p3 + step, p5 = p4 + step, p6 = p5 + step,
                   p7 = p6 + step;
    const uint64_t a = Pair(d + static_cast<uint32_t>(pos >> 32)) |
                       uint64_t{Pair(d + static_cast<uint32_t>(p1 >> 32))} << 16 |
                       uint64_t{Pair(d + static_cast<uint32_t>(p2 >> 32))} << 32 |
                       uint64_t{Pair(d + static_cast<uint32_t>(p3 >> 32))} << 48;
    const uint64_t b = Pair(d + static_cast<uint32_t>(p4 >> 32)) |
                       uint64_t{Pair(d + static_cast<uint32_t>(p5 >> 32))} << 16 |
                       uint64_t{Pair(d + static_cast<uint32_t>(p6 >> 32))} << 32 |
                       uint64_t{Pair(d + static_cast<uint32_t>(p7 >> 32))} << 48;
    pos = p7 + step;
    const __m128i pairs =
        _mm_unpacklo_epi64(_mm_cvtsi64_si128(static_cast<int64_t>(a)), _mm_cvtsi64_si128(static_cast<int64_t>(b)));
    const __m128i x = Interpolate<kLinear>(pairs, plo0, plo1);
    if constexpr (kLinear) {
      plo0 = _mm_add_epi32(plo0, step8);
      plo1 = _mm_add_epi32(plo1, step8);
    }
    Accumulate8<kRamp>(acc + 2 * k, x, gain, ga, dga);
  }
  sp.pos = pos;
  if constexpr (kRamp) {
    sp.gl += static_cast<int32_t>(k) * sp.dl;
    sp.gr += static_cast<int32_t>(k) * sp.dr;
  }
  MixSpanScalar<kLinear, kRamp>(sp, acc + 2 * k, n - k);
}

// For steps below two samples, eight frames read at most sixteen bytes from the first
// frame's sample on, so one 16-byte load and a byte shuffle (SSSE3, picked at run time)
// fetch all eight pairs. The positions are kept as whole and fractional 32-bit lanes;
// the span's last block must still be able to load its sixteen bytes.
template <bool kLinear, bool kRamp>
__attribute__((target("ssse3"), always_inline)) inline size_t ShuffleSpan(Span& sp, int32_t* acc, size_t blocks) {
  const int8_t* const d = sp.d;
  const uint64_t step = sp.step;
  alignas(16) int32_t whole[8], part[8];
  for (int k = 0; k < 8; ++k) {
    const uint64_t p = sp.pos + step * static_cast<uint64_t>(k);
    whole[k] = static_cast<int32_t>(static_cast<uint32_t>(p >> 32));
    part[k] = static_cast<int32_t>(static_cast<uint32_t>(p));
  }
  __m128i w0 = _mm_load_si128(reinterpret_cast<const __m128i*>(whole));
  __m128i w1 = _mm_load_si128(reinterpret_cast<const __m128i*>(whole + 4));
  __m128i f0 = _mm_load_si128(reinterpret_cast<const __m128i*>(part));
  __m128i f1 = _mm_load_si128(reinterpret_cast<const __m128i*>(part + 4));
  const uint64_t step8 = step * 8;
  const __m128i sign = _mm_set1_epi32(INT32_MIN);
  const __m128i sf = _mm_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(step8)));
  const __m128i sf_signed = _mm_xor_si128(sf, sign);
  const __m128i si = _mm_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(step8 >> 32)));
  const __m128i pair_base = _mm_set1_epi16(0x0100);
  const __m128i gain = _mm_setr_epi32(sp.gl >> 16, sp.gr >> 16, sp.gl >> 16, sp.gr >> 16);
  __m128i ga = _mm_setr_epi32(sp.gl, sp.gr, sp.gl + sp.dl, sp.gr + sp.dr);
  const __m128i dga = _mm_setr_epi32(2 * sp.dl, 2 * sp.dr, 2 * sp.dl, 2 * sp.dr);
  for (size_t b = 0; b < blocks; ++b) {
    // Offsets of the eight frames' samples from the first one's, as shuffle indices of
    // (d[i], d[i + 1]) word pairs.
    const __m128i first = _mm_shuffle_epi32(w0, 0);
    const __m128i off = _mm_packs_epi32(_mm_sub_epi32(w0, first), _mm_sub_epi32(w1, first));
    const __m128i index = _mm_add_epi16(_mm_or_si128(off, _mm_slli_epi16(off, 8)), pair_base);
    const uint32_t i0 = static_cast<uint32_t>(_mm_cvtsi128_si32(w0));
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i0));
    const __m128i pairs = _mm_shuffle_epi8(bytes, index);
    const __m128i x = Interpolate<kLinear>(pairs, f0, f1);
    // Next positions: a fraction that came out below its addend carries into the whole.
    f0 = _mm_add_epi32(f0, sf);
    f1 = _mm_add_epi32(f1, sf);
    w0 = _mm_sub_epi32(_mm_add_epi32(w0, si), _mm_cmpgt_epi32(sf_signed, _mm_xor_si128(f0, sign)));
    w1 = _mm_sub_epi32(_mm_add_epi32(w1, si), _mm_cmpgt_epi32(sf_signed, _mm_xor_si128(f1, sign)));
    Accumulate8<kRamp>(acc + 16 * b, x, gain, ga, dga);
  }
  const size_t done = blocks * 8;
  sp.pos += step * done;
  if constexpr (kRamp) {
    sp.gl += static_cast<int32_t>(done) * sp.dl;
    sp.gr += static_cast<int32_t>(done) * sp.dr;
  }
  return done;
}

// The same code, built for SSSE3 and, with three-operand instructions, for AVX2.
template <bool kLinear, bool kRamp>
__attribute__((target("ssse3"))) size_t ShuffleSpanSsse3(Span& sp, int32_t* acc, size_t blocks) {
  return ShuffleSpan<kLinear, kRamp>(sp, acc, blocks);
}
template <bool kLinear, bool kRamp>
__attribute__((target("avx2"))) size_t ShuffleSpanAvx2(Span& sp, int32_t* acc, size_t blocks) {
  return ShuffleSpan<kLinear, kRamp>(sp, acc, blocks);
}

#endif

MixPath DetectMixPath() {
#if QV_MIXER_SSE2
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2")    ? MixPath::kAvx2
         : __builtin_cpu_supports("ssse3") ? MixPath::kSsse3
                                           : MixPath::kSse2;
#else
  return MixPath::kPlain;
#endif
}

std::atomic<MixPath>& ChosenMixPath() {
  static std::atomic<MixPath> path{BestMixPath()};
  return path;
}

template <bool kLinear, bool kRamp>
void MixSpan(Span sp, int32_t* acc, size_t n, uint32_t length) {
  const MixPath path = ChosenMixPath().load(std::memory_order_relaxed);
  if (path == MixPath::kPlain) {
    MixSpanScalar<kLinear, kRamp>(sp, acc, n);
    return;
  }
#if QV_MIXER_SSE2
  if (sp.step < (uint64_t{2} << 32) && length >= 16 && path >= MixPath::kSsse3) {
    // Blocks whose first frame lies before length - 15 can load their sixteen bytes.
    const uint64_t load_limit = static_cast<uint64_t>(length - 15) << 32;
    const size_t reach = sp.pos < load_limit
                             ? static_cast<size_t>(std::min<uint64_t>(n, (load_limit - sp.pos + sp.step - 1) / sp.step))
                             : 0;
    const size_t blocks = (reach + 7) / 8 <= n / 8 ? (reach + 7) / 8 : n / 8;
    const size_t done = path == MixPath::kAvx2 ? ShuffleSpanAvx2<kLinear, kRamp>(sp, acc, blocks)
                                               : ShuffleSpanSsse3<kLinear, kRamp>(sp, acc, blocks);
    MixSpanSse2<kLinear, kRamp>(sp, acc + 2 * done, n - done);
    return;
  }
  MixSpanSse2<kLinear, kRamp>(sp, acc, n);
#else
  (void)length;
  MixSpanScalar<kLinear, kRamp>(sp, acc, n);
#endif
}

}  // namespace

MixPath BestMixPath() {
  static const MixPath best = DetectMixPath();
  return best;
}

MixPath UseMixPath(MixPath path) {
  const MixPath taken = std::min(path, BestMixPath());
  ChosenMixPath().store(taken, std::memory_order_relaxed);
  return taken;
}

MixPath CurrentMixPath() { return ChosenMixPath().load(std::memory_order_relaxed); }

void Mixer::Configure(uint32_t rate, size_t voices, Interpolation interp) {
  rate_ = rate ? rate : 44100;
  ramp_len_ = std::max<uint32_t>(16, rate_ / 400);  // 2.5 ms
  interp_ = interp;
  voices_.assign(voices * 2, Voice{});
}

bool Mixer::active(size_t voice) const { return voice * 2 < voices_.size() && voices_[voice * 2].active; }

bool Mixer::any_active() const {
  for (const auto& v : voices_)
    if (v.active) return true;
  return false;
}

void Mixer::BeginRamp(Voice& v) {
  v.ramp = ramp_len_;
  v.dl = ((static_cast<int64_t>(v.tl) << 16) - v.gl) / ramp_len_;
  v.dr = ((static_cast<int64_t>(v.tr) << 16) - v.gr) / ramp_len_;
}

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
  voices_[voice * 2].step = (static_cast<unsigned __int128>(hz_q16) << 16) / rate_;
}

void Mixer::SetGain(size_t voice, int32_t left, int32_t right) {
  if (voice * 2 >= voices_.size()) return;
  Voice& v = voices_[voice * 2];
  left = std::clamp(left, 0, kMaxGain);
  right = std::clamp(right, 0, kMaxGain);
  if (left == v.tl && right == v.tr) return;
  v.tl = left;
  v.tr = right;
  if (v.active && !v.fading)
    BeginRamp(v);
  else if (!v.active) {
    v.gl = static_cast<int64_t>(left) << 16;
    v.gr = static_cast<int64_t>(right) << 16;
  }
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
  for (auto& v : voices_)
    if (v.active && v.s.owner == owner) {
      v.active = false;
      v.s = SampleData{};
    }
}

void Mixer::KillAll() {
  for (auto& v : voices_) {
    v.active = false;
    v.s = SampleData{};
  }
}

template <bool kLinear, bool kRamp>
size_t Mixer::Run(Voice& v, int32_t* acc, size_t frames) {
  const int8_t* d = v.s.data;
  const uint32_t end = v.end;
  const int32_t wrap = v.s.loop ? d[v.s.loop_start] : d[end - 1];
  uint64_t pos = v.pos;
  const uint64_t step = v.step;
  int64_t gl = v.gl, gr = v.gr;
  const int64_t dl = v.dl, dr = v.dr;
  // Frames whose position (and the next sample) lie inside the data need no checks; they
  // go through the span mixer in one piece.
  const uint64_t limit = static_cast<uint64_t>(end - 1) << 32;
  const size_t safe =
      (pos < limit && step != 0) ? static_cast<size_t>(std::min<uint64_t>(frames, (limit - pos + step - 1) / step)) : 0;
  if (safe > 0) {
    if (acc != nullptr) {
      Span sp{d,
              pos,
              step,
              static_cast<int32_t>(gl),
              static_cast<int32_t>(gr),
              kRamp ? static_cast<int32_t>(dl) : 0,
              kRamp ? static_cast<int32_t>(dr) : 0};
      MixSpan<kLinear, kRamp>(sp, acc, safe, v.s.length);
    }
    pos += step * safe;
    if constexpr (kRamp) {
      gl += dl * static_cast<int64_t>(safe);
      gr += dr * static_cast<int64_t>(safe);
    }
  }
  size_t k = safe;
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
      if (!v.s.loop) {
        v.active = false;
        break;
      }
      const uint64_t len = static_cast<uint64_t>(v.s.loop_end - v.s.loop_start) << 32;
      const uint64_t over = v.pos - (static_cast<uint64_t>(v.s.loop_end) << 32);
      v.pos = (static_cast<uint64_t>(v.s.loop_start) << 32) + over % len;
      continue;
    }
    if (v.step == 0) {  // no pitch yet: silent, in place
      if (v.ramp) {
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(frames, v.ramp));
        v.gl += v.dl * n;
        v.gr += v.dr * n;
        v.ramp -= n;
        if (v.ramp == 0) {
          v.gl = static_cast<int64_t>(v.tl) << 16;
          v.gr = static_cast<int64_t>(v.tr) << 16;
        }
      }
      break;
    }
    size_t n = frames;
    size_t done;
    const bool linear = interp_ == Interpolation::kLinear;
    if (v.ramp) {
      n = std::min<size_t>(n, v.ramp);
      done = linear ? Run<true, true>(v, acc, n) : Run<false, true>(v, acc, n);
      v.ramp -= static_cast<uint32_t>(done);
      if (v.ramp == 0) {
        v.gl = static_cast<int64_t>(v.tl) << 16;
        v.gr = static_cast<int64_t>(v.tr) << 16;
        if (v.fading) {
          v.active = false;
          break;
        }
      }
    } else {
      done = linear ? Run<true, false>(v, acc, n) : Run<false, false>(v, acc, n);
    }
    if (acc != nullptr) acc += 2 * done;
    frames -= done;
  }
}

void Mixer::ToPcm16(const int32_t* acc, int16_t* out, size_t count) {
  size_t k = 0;
#if QV_MIXER_SSE2
  // The signed saturation of packssdw is the clamp.
  const size_t simd_end = CurrentMixPath() == MixPath::kPlain ? 0 : count;
  for (; k + 8 <= simd_end; k += 8) {
    const __m128i a = _mm_srai_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(acc + k)), kOutShift);
    const __m128i b = _mm_srai_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(acc + k + 4)), kOutShift);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_packs_epi32(a, b));
  }
#endif
  for (; k < count; ++k) out[k] = static_cast<int16_t>(std::clamp(acc[k] >> kOutShift, -32768, 32767));
}

void Mixer::Render(int32_t* acc, size_t frames) {
  for (auto& v : voices_)
    if (v.active) RenderVoice(v, acc, frames);
}

}  // namespace qv::kit
