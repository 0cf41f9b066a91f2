// The hidden picture: the walrus on its ice floe in a polar sea, under the northern
// lights, with the congratulations for whoever got past the quiz.
#include <vector>

#include "scenes.h"

namespace pictures {
namespace {

// Canvas pixels per picture pixel each way. The shapes below are in picture pixels and do not
// depend on it, but the lettering calls and Downsample must get the same value.
constexpr int kSuper = 3;
constexpr float kHorizon = 124;

struct P {
  float x, y;
};
float Len(P p) { return std::sqrt(p.x * p.x + p.y * p.y); }
// Turns the sample point backwards, which turns the shape forwards: with y growing downwards, a
// positive deg turns it clockwise on screen.
P Rot(P p, P c, float deg) {
  float a = deg * 3.14159265f / 180, s = std::sin(a), co = std::cos(a);
  float x = p.x - c.x, y = p.y - c.y;
  return {c.x + x * co + y * s, c.y - x * s + y * co};
}
// Approximate signed distance to an axis-aligned ellipse after rotating by deg about its centre.
float Ellipse(P p, P c, float rx, float ry, float deg = 0) {
  // Exact on the outline and along the shorter axis, too small along the longer one: 10 pixels
  // past the end of a 64 by 25 ellipse gives (74/64 - 1) * 25, about 3.9.
  P q = Rot(p, c, deg);
  float dx = (q.x - c.x) / rx, dy = (q.y - c.y) / ry;
  return (std::sqrt(dx * dx + dy * dy) - 1) * std::min(rx, ry);
}
// A tapering capsule from a (radius ra) to b (radius rb).
float Tusk(P p, P a, P b, float ra, float rb) {
  P ab{b.x - a.x, b.y - a.y}, ap{p.x - a.x, p.y - a.y};
  // h is how far along the segment the nearest point lies, held to 0..1 for round ends. a and b
  // must differ, or this divides by zero.
  float h = Clamp01((ap.x * ab.x + ap.y * ab.y) / (ab.x * ab.x + ab.y * ab.y));
  return Len({ap.x - ab.x * h, ap.y - ab.y * h}) - (ra + (rb - ra) * h);
}
// Minimum with a fillet: where a and b differ by k or more it is the plain minimum, and where they
// are equal it is k/4 lower, so k = 14 swells a joint by 3.5.
float SMin(float a, float b, float k) {
  float h = Clamp01(0.5f + 0.5f * (b - a) / k);
  return b + (a - b) * h - k * h * (1 - h);
}

// The walrus, made of blended ellipses: body, chest, head and the two whisker pads.
float BodySd(P p) {
  float body = Ellipse(p, {203, 134}, 64, 25, -6);
  float chest = Ellipse(p, {152, 124}, 40, 33);
  float head = Ellipse(p, {128, 96}, 27, 23);
  float d = SMin(SMin(body, chest, 14), head, 12);
  float tail = SMin(Ellipse(p, {270, 128}, 17, 6, 35), Ellipse(p, {272, 143}, 17, 6, -25), 4);
  return SMin(d, tail, 8);
}
float PadsSd(P p) { return SMin(Ellipse(p, {117, 110}, 13.5f, 11), Ellipse(p, {139, 110}, 13.5f, 11), 3); }
float FlipperSd(P p) { return std::min(Ellipse(p, {114, 146}, 22, 7, 22), Ellipse(p, {186, 152}, 21, 6.5f, -12)); }
float TusksSd(P p) {
  return std::min(Tusk(p, {120, 116}, {113, 160}, 3.8f, 1.3f), Tusk(p, {136, 116}, {142, 160}, 3.8f, 1.3f));
}
float WalrusSd(P p) { return std::min({BodySd(p), PadsSd(p), FlipperSd(p), TusksSd(p)}); }

// Dome shading of a blob: the normal from the distance field's slope and its depth inside.
struct Normal {
  float x, y, z;
};
// The slope gives the direction and the depth gives the tilt. s runs from 1 at the edge, where the
// normal lies flat, to 0 at radius deep, where it faces the viewer; with radius 20, a depth of 10
// gives s = 0.5 and z = 0.87. The result has unit length, as Lambert and Specular expect.
template <typename F>
Normal DomeNormal(F sd, P p, float radius) {
  float e = 0.35f;
  float gx = sd({p.x + e, p.y}) - sd({p.x - e, p.y}), gy = sd({p.x, p.y + e}) - sd({p.x, p.y - e});
  float gl = std::sqrt(gx * gx + gy * gy) + 1e-6f;
  float s = 1 - Clamp01(-sd(p) / radius);
  return {gx / gl * s, gy / gl * s, std::sqrt(std::max(0.0f, 1 - s * s))};
}

// Close to unit length, which Lambert relies on because it does not normalise; y is negative
// because up is towards row 0.
const Normal kLight{-0.45f, -0.62f, 0.64f};  // the aurora, high on the left
const Rgb kAuroraLight = Hex(0xa8ffd0);
const Rgb kNight = Hex(0x203060);

float Lambert(Normal n) { return std::max(0.0f, n.x * kLight.x + n.y * kLight.y + n.z * kLight.z); }
float Specular(Normal n, float power) {
  // Half vector between the light and the viewer (0,0,1).
  float hx = kLight.x, hy = kLight.y, hz = kLight.z + 1, hl = std::sqrt(hx * hx + hy * hy + hz * hz);
  return std::pow(std::max(0.0f, (n.x * hx + n.y * hy + n.z * hz) / hl), power);
}

Rgb Aurora(float x, float y) {
  Rgb sum;
  struct Curtain {
    float base, wave, height, strength;
    uint32_t seed;
    Rgb low, high;
  };
  const Curtain curtains[] = {
      {80, 16, 34, 1.0f, 1, Hex(0x40ff90), Hex(0xa040d0)},
      {56, 10, 26, 0.55f, 2, Hex(0x60ffc0), Hex(0x6030b0)},
      {100, 7, 18, 0.45f, 3, Hex(0x80ff80), Hex(0x40a0ff)},
  };
  for (const Curtain& c : curtains) {
    float fold = x / 48 + c.seed * 2.1f;
    float bottom = c.base + c.wave * std::sin(fold) + c.wave * 0.5f * std::sin(x / 19 + c.seed) +
                   6 * (ValueNoise(x / 30, c.seed * 7.0f, 500 + c.seed) - 0.5f);
    float above = bottom - y;
    if (above < -3) continue;
    float edge = Smooth(-2.5f, 1.5f, above);
    float rays = 0.45f + 0.9f * ValueNoise(x / 2.6f + above * 0.05f, c.seed * 3.0f, 600 + c.seed) *
                             ValueNoise(x / 9 - above * 0.02f, c.seed * 5.0f, 700 + c.seed);
    float h = Clamp01(above / (c.height * 2.2f));
    // The exponential leaves 37% of the light at c.height pixels above the lower edge, which is 34
    // for the first curtain.
    float intensity = edge * std::exp(-above / c.height) * rays * c.strength;
    // Brighter where the curtain folds towards the viewer.
    intensity *= 0.6f + 0.6f * std::abs(std::cos(fold));
    sum = sum + Mix(c.low, c.high, Smooth(0.05f, 0.8f, h)) * intensity;
  }
  return sum;
}

Rgb SkyAt(float x, float y) {
  Rgb c = Ramp({{0, Hex(0x02020c)}, {0.45f, Hex(0x06102a)}, {0.85f, Hex(0x0c2a3c)}, {1, Hex(0x184a50)}},
               Clamp01(y / kHorizon));
  return c + Aurora(x, y);
}

// Measures in units of a 132 by 21 ellipse whose radius r is made ragged by noise. depth is
// written whatever the result: 21 at the centre, 0 on the rim, negative outside.
bool InFloe(P p, float& depth) {
  P c{168, 163};
  float dx = (p.x - c.x) / 132, dy = (p.y - c.y) / 21;
  float a = std::atan2(dy, dx);
  float r = 1 + 0.07f * (ValueNoise(a * 3 + 10, 0, 801) - 0.5f) + 0.035f * (ValueNoise(a * 11 + 10, 0, 802) - 0.5f);
  float q = std::sqrt(dx * dx + dy * dy) / r;
  depth = (1 - q) * 21;
  return q < 1;
}

// Paints back to front, each layer replacing or tinting c: sea and sky, bergs, floe, walrus.
// Moving a block changes what hides what.
Rgb Shade(P p) {
  // Sea and sky.
  Rgb c;
  if (p.y < kHorizon) {
    c = SkyAt(p.x, p.y);
  } else {
    float below = p.y - kHorizon;
    // The sideways sway grows towards the viewer, from at most 0.9 pixels at the horizon to 6.6 at
    // the bottom edge, where below is 76.
    float wobble = 3 * std::sin(p.y * 1.7f + 2 * std::sin(p.x / 23)) * (0.3f + below / 40);
    // The factor 1.4 squeezes the sky into fewer rows of sea; at the bottom edge it reads row 124
    // - 106.4 - 1 = 16.6, still inside the picture.
    Rgb mirror = SkyAt(p.x + wobble, kHorizon - below * 1.4f - 1);
    float streak = 0.55f + 0.45f * ValueNoise(p.x / 12, p.y * 1.3f, 900);
    c = Mix(Hex(0x020814), Hex(0x0a2432), Smooth(60, 0, below)) + mirror * (0.55f * streak);
  }
  // Icebergs on the horizon.
  {
    auto berg = [&](float cx, float half, float top) {
      float dx = std::abs(p.x - cx) / half;
      if (dx > 1) return false;
      // The fourth power gives a flat top with steep sides: halfway out from the centre, 94% of
      // the height remains before the noise.
      float h = top * (1 - std::pow(dx, 4)) * (0.85f + 0.3f * ValueNoise(p.x / 3, cx, 950));
      return p.y > kHorizon - h && p.y < kHorizon + h * 0.35f;
    };
    if (berg(40, 22, 9) || berg(62, 10, 5) || berg(292, 26, 12)) {
      float t = Clamp01((p.y - (kHorizon - 12)) / 16);
      c = Mix(Hex(0xb8f0f0), Hex(0x3a7890), t);
      if (p.y > kHorizon) c = c * 0.45f;
    }
  }
  // The floe: top surface, then its front face.
  float depth = 0;
  if (InFloe(p, depth)) {
    float v = Clamp01((p.y - 142) / 42);
    c = Mix(Hex(0xe8fff8), Hex(0x90c8e0), v);
    c = c * (0.9f + 0.15f * ValueNoise(p.x / 6, p.y / 2, 960));
    c = Mix(c, Hex(0xffffff), Smooth(2.5f, 0, depth) * 0.5f);  // bright rim
    // The walrus's shadow, soft, cast down and to the right.
    float s = WalrusSd({p.x - 6, p.y - 5});
    c = c * (1 - 0.45f * Smooth(6, -6, s));
  } else {
    float lift = 0;
    // Searches upwards for the floe. The first hit tells how far below its edge this point hangs,
    // so the face is at most 10 pixels high and darkens with lift.
    for (float t = 0.5f; t <= 10; t += 0.5f) {
      float d2;
      if (InFloe({p.x, p.y - t}, d2)) {
        lift = t;
        break;
      }
    }
    if (lift > 0 && p.y > 150) {
      float t = lift / 10;
      c = Mix(Hex(0x7ad0e8), Hex(0x0e4a6a), t) * (0.8f + 0.3f * ValueNoise(p.x / 2, 0, 970));
    }
  }

  // The walrus.
  float body = BodySd(p), pads = PadsSd(p), flippers = FlipperSd(p), tusks = TusksSd(p);
  float outline = std::min({body, pads, flippers, tusks});
  if (outline < 1.2f) {
    // Starts from the background, so points 0.7 to 1.2 outside, which no part colours, carry only
    // the rim. Later parts overwrite earlier ones: pads cover the body, tusks the pads.
    Rgb w = c;
    if (body < 0.7f || flippers < 0.7f) {
      bool flip = flippers < body;
      Normal n = flip ? DomeNormal(FlipperSd, p, 6) : DomeNormal(BodySd, p, 20);
      Rgb skin = flip ? Hex(0x7a4030) : Hex(0xb87058);
      skin = skin * (0.82f + 0.3f * Fbm(p.x / 5, p.y / 1.6f, 3, 980));  // folds of skin
      float diffuse = Lambert(n);
      float rim = std::pow(1 - n.z, 3);
      w = skin * (kNight * 0.9f + kAuroraLight * (1.05f * diffuse)) + kAuroraLight * (rim * 0.35f) +
          Rgb{1, 1, 1} * (Specular(n, 30) * 0.12f);
    }
    if (pads < 0.7f) {
      Normal n = DomeNormal(PadsSd, p, 9);
      Rgb skin = Hex(0xc89478);
      w = skin * (kNight * 0.8f + kAuroraLight * (0.9f * Lambert(n))) + Rgb{1, 1, 1} * (Specular(n, 20) * 0.15f);
      // Whisker roots: rows of small dark dots.
      float gx = (p.x - 104) / 4.2f, gy = (p.y - 105) / 3.4f;
      float fx = gx - std::floor(gx) - 0.5f, fy = gy - std::floor(gy) - 0.5f;
      if (gy > 0 && gy < 4 && std::sqrt(fx * fx + fy * fy) < 0.22f) w = w * 0.35f;
    }
    // Nose and eyes.
    float nose = Ellipse(p, {128, 101.5f}, 7, 3.6f);
    if (nose < 0) w = Mix(Hex(0x2a1410), Hex(0x6a4438), Clamp01(-nose / 4) * 0.3f);
    for (float ex : {115.0f, 141.0f}) {
      float eye = Len({p.x - ex, p.y - 89}) - 3.4f;
      if (eye < 0.6f) w = Mix(w, Hex(0x080404), Clamp01(0.6f - eye));
      if (Len({p.x - ex + 1.1f, p.y - 88}) < 1.1f) w = Hex(0xffffff);
    }
    if (tusks < 0.7f) {
      Normal n = DomeNormal(TusksSd, p, 3);
      Rgb ivory = Hex(0xf4ecd0);
      w = ivory * (Hex(0x607090) + kAuroraLight * (0.8f * Lambert(n))) + Rgb{1, 1, 1} * (Specular(n, 16) * 0.5f);
    }
    // A dark rim around every part keeps the figure readable against the ice.
    float edge = Smooth(1.2f, 0.2f, outline) - Smooth(0.2f, -0.8f, outline);
    w = Mix(w, Hex(0x140808), Clamp01(edge) * 0.85f);
    c = Mix(c, w, Smooth(1.2f, 0.2f, outline));
  }
  return c;
}

}  // namespace

// Shapes, stars and lettering go onto the enlarged canvas in that order, and Downsample smooths
// them together at the end.
Image RenderHidden(const Font16& font) {
  Image canvas(kWidth * kSuper, kHeight * kSuper);
#pragma omp parallel for schedule(dynamic)
  // Rows can run in parallel because Shade reads only constants and each row writes its own
  // pixels.
  for (int y = 0; y < canvas.height; ++y)
    for (int x = 0; x < canvas.width; ++x) canvas.at(x, y) = Shade({(x + 0.5f) / kSuper, (y + 0.5f) / kSuper});

  // Stars where the sky is dark.
  for (int y = 0; y < int(kHorizon) - 4; ++y)
    for (int x = 0; x < kWidth; ++x) {
      if (Hash01(x, y, 42) > 0.014f) continue;
      Rgb sky = SkyAt(x + 0.5f, y + 0.5f);
      float dark = Clamp01(1 - 3 * (sky.r + sky.g + sky.b));
      // Needs its own seed: the values that passed the test with 42 are all 0.014 or less and
      // would make the stars almost equally faint.
      float b = (0.3f + 0.7f * Hash01(x, y, 43)) * dark;
      // Fills the whole 3 by 3 block, so the star covers exactly one picture pixel after
      // Downsample.
      for (int j = 0; j < kSuper; ++j)
        for (int i = 0; i < kSuper; ++i) {
          Rgb& p = canvas.at(x * kSuper + i, y * kSuper + j);
          p = Mix(p, Hex(0xe8f0ff), b);
        }
    }

  // 15 characters of 8 dots at 2.35 take 282 of the 320 columns, which leaves little room for a
  // longer text or a wider scale.
  TextLayout title;
  title.centre_x = 160;
  title.ink_top = 7;
  title.scale_x = 2.35f;
  title.scale_y = 3.0f;
  title.skew = 0.12f;
  title.roundness = 0.34f;
  ChromeStyle ice;
  ice.bevel = 2.2f;
  ice.outline = 1.3f;
  ice.shadow_dx = 3, ice.shadow_dy = 3, ice.shadow_alpha = 0.6f, ice.shadow_blur = 2;
  ice.rim = Hex(0x020818);
  ice.glow = Hex(0x40ffa0);
  ice.glow_radius = 6;
  ice.sky = {{0, Hex(0xffffff)}, {0.3f, Hex(0xb0f4ff)}, {0.7f, Hex(0x3090e0)}, {1, Hex(0x102a70)}};
  ice.ground = {{0, Hex(0x041028)}, {0.3f, Hex(0x0a4060)}, {0.7f, Hex(0x40e0a0)}, {1, Hex(0xe0ffe0)}};
  DrawChrome(canvas, LayoutText(font, "YOU CRACKED IT!", title, kSuper), ice, kSuper);

  TextLayout line;
  line.centre_x = 160;
  // Leaves 13 rows to the bottom edge, which at scale_y = 1 is room for 13 dots of ink.
  line.ink_top = 187;
  line.scale_x = 1.25f;
  line.scale_y = 1;
  line.roundness = 0.2f;
  line.margin = 4;
  FlatStyle pale;
  pale.fill = {{0, Hex(0xffffff)}, {1, Hex(0x90e0ff)}};
  pale.outline = 1;
  pale.rim = Hex(0x000810);
  pale.shadow_dx = 1, pale.shadow_dy = 1, pale.shadow_alpha = 0.7f;
  DrawFlat(canvas, LayoutText(font, "the walrus salutes you", line, kSuper), pale, kSuper);

  return Downsample(canvas, kSuper);
}

}  // namespace pictures
