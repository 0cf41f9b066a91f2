// The title picture: a lake winding between mountains into the sunset, drawn by ray
// marching a height field (the way voxel landscapes of the time looked, only smoother),
// with the magazine's name in chrome over the evening sky.
#include <vector>

#include "scenes.h"

namespace pictures {
namespace {

// Each canvas pixel sends one ray from a fixed camera through Trace, which asks March what the ray
// meets and colours it as land, water or sky. Land and water both fade into the sky colour through
// Fog, and water sends a second ray through March for its reflection. Everything reads one Terrain
// table, built before the first ray and unchanged afterwards. RenderIntro then adds stars using
// the sky mask that Trace filled, draws the lettering over them and reduces the canvas last.
constexpr int kSuper = 3;  // canvas pixels per picture pixel, each way
constexpr int kGrid = 1024;
constexpr float kHorizon = 122;  // picture row of the horizon
constexpr float kFocal = 210;
constexpr float kCamY = 34, kCamZ = 0;

struct Vec {
  float x, y, z;
};
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec operator*(Vec a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec Norm(Vec a) { return a * (1.0f / std::sqrt(Dot(a, a))); }

// With kFocal this puts the disc at column 160 - 0.05 * 210 = 149.5 and row 122 - 0.115 * 210,
// about 98.
const Vec kSun = Norm({-0.05f, 0.115f, 1});       // where the sun disc sits
// Points towards the light, and stands higher and further left than the visible disc; shading and
// shadows use this one, the sky's glow uses kSun.
const Vec kLight = Norm({-0.55f, 0.42f, 0.72f});  // the warm key light
const Rgb kSunColour = Hex(0xffb070);

float Meander(float z) { return 34 * std::sin(z / 150) + 16 * std::sin(z / 61 + 1); }
// About 13.5, which sets the camera over the middle of the winding channel that Height carves.
const float kCamX = Meander(0);

class Terrain {
 public:
  Terrain() : h_(size_t(kGrid) * kGrid) {
    for (int j = 0; j < kGrid; ++j)
      for (int i = 0; i < kGrid; ++i) h_[size_t(j) * kGrid + i] = Height(i - kGrid / 2.0f, float(j));
  }
  float At(float x, float z) const {
    // The upper limit sits just under kGrid - 1 so that ix and iz stop at 1022 and the p[kGrid +
    // 1] read stays inside the table. Points outside the grid get the height of its nearest edge,
    // which lets rays run on past z = 1023.
    float gx = std::clamp(x + kGrid / 2.0f, 0.0f, kGrid - 1.001f), gz = std::clamp(z, 0.0f, kGrid - 1.001f);
    int ix = int(gx), iz = int(gz);
    float fx = gx - ix, fz = gz - iz;
    const float* p = &h_[size_t(iz) * kGrid + ix];
    return (p[0] + (p[1] - p[0]) * fx) * (1 - fz) + (p[kGrid] + (p[kGrid + 1] - p[kGrid]) * fx) * fz;
  }
  // Central differences over a span of 2, hence the 2 in y; level ground gives (0, 1, 0).
  Vec Normal(float x, float z) const { return Norm({At(x - 1, z) - At(x + 1, z), 2, At(x, z - 1) - At(x, z + 1)}); }

 private:
  static float Height(float x, float z) {
    // Ridged multifractal: sharp crests, soft valleys.
    float sum = 0, amp = 1, freq = 1 / 190.0f, prev = 1;
    for (int o = 0; o < 7; ++o) {
      float n = 1 - std::abs(2 * ValueNoise(x * freq, z * freq, 11 + o) - 1);
      n = n * n;
      // Weighting by the previous octave keeps fine detail on the crests and fades it in the
      // valleys.
      sum += n * amp * (0.4f + 0.6f * prev);
      prev = n;
      amp *= 0.48f;
      freq *= 2.05f;
    }
    float mountains = sum * 105 - 12;
    float valley = Smooth(22, 150, std::abs(x - Meander(z)));
    // Where valley is 0 the mountains are squashed to 6 percent: a sum of 1.9 gives mountains of
    // 187.5 and h = -14 + 201.5 * 0.06, about -1.9, still under the lake surface at y = 0.
    float h = -14 + (mountains + 14) * (0.06f + 0.94f * valley);
    // A far range closes the valley under the sun, lower in its middle.
    h += Smooth(620, 980, z) * (40 + 60 * Fbm(x / 90, z / 90, 4, 77)) *
         (0.35f + 0.65f * Smooth(20, 180, std::abs(x + 20)));
    return h;
  }
  std::vector<float> h_;
};

// Expects a unit vector, since d.y serves as the height above the horizon and the dot product as a
// cosine.
Rgb Sky(Vec d) {
  float e = d.y;
  Rgb c = Ramp({{-1, Hex(0xffa860)},
                {0.0f, Hex(0xffb868)},
                {0.03f, Hex(0xff8a58)},
                {0.08f, Hex(0xe8566a)},
                {0.16f, Hex(0xa53677)},
                {0.27f, Hex(0x5b2270)},
                {0.40f, Hex(0x28124e)},
                {0.60f, Hex(0x0c0724)}},
               e);
  // Rounding can push the dot product just past 1, where acos would return NaN.
  float cos_sun = Dot(d, kSun), ang = std::acos(std::clamp(cos_sun, -1.0f, 1.0f));
  c = c + kSunColour * (0.55f * std::exp(-ang * 7)) + Hex(0xffe0a0) * (0.6f * std::exp(-ang * 30));
  if (e > -0.02f && e < 0.3f) {  // thin evening clouds, lit from below near the sun
    float az = std::atan2(d.x, d.z);
    // Elevation is scaled 11 times as much as azimuth, which flattens the noise into long level
    // streaks.
    float n = Fbm(az * 5, e * 55, 5, 303);
    float density = Smooth(0.52f, 0.72f, n) * Smooth(0.0f, 0.05f, e) * (1 - Smooth(0.14f, 0.3f, e));
    Rgb lit = Mix(Hex(0x6a2a6a), Hex(0xffa070), std::exp(-ang * 3.5f));
    c = Mix(c, lit, density * 0.85f);
  }
  if (ang < 0.045f) c = Mix(c, Hex(0xfff4d8), Smooth(0.045f, 0.038f, ang));
  return c;
}

// At most one flag is set on return; with neither, the ray met nothing and t and p mean nothing.
struct Hit {
  bool terrain = false, water = false;
  float t = 0;
  Vec p{};
};

Hit March(const Terrain& land, Vec o, Vec d, float t_max) {
  Hit hit;
  float t = 0.5f, prev_t = t;
  // The lake is the plane y = 0, so its distance is solved directly and caps the march. Land found
  // earlier clears the water flag, and lake bed below 0 is never reached.
  if (d.y < 0) {
    float tw = (o.y - 0) / -d.y;
    if (tw < t_max) t_max = tw, hit.water = true, hit.t = tw;
  }
  while (t < t_max) {
    Vec p = o + d * t;
    if (p.y < land.At(p.x, p.z)) {
      float lo = prev_t, hi = t;
      // hi stays under the ground and lo above it. At t = 200 the step is 1.25, and eight halvings
      // narrow that to about 0.005.
      for (int i = 0; i < 8; ++i) {
        float mid = (lo + hi) / 2;
        Vec q = o + d * mid;
        (q.y < land.At(q.x, q.z) ? hi : lo) = mid;
      }
      hit.terrain = true, hit.water = false, hit.t = hi, hit.p = o + d * hi;
      return hit;
    }
    prev_t = t;
    // Steps grow with distance, where a miss covers fewer pixels.
    t += 0.25f + t * 0.005f;
  }
  if (hit.water) hit.p = o + d * hit.t;
  return hit;
}

float Shadow(const Terrain& land, Vec p) {
  float light = 1, t = 1.5f;
  while (t < 400) {
    Vec q = p + kLight * t;
    float gap = q.y - land.At(q.x, q.z);
    // Keeps the narrowest clearance relative to distance, giving soft edges: a gap of 5 at t = 100
    // lets through 0.6 of the light, and any gap above t / 12 casts no shade.
    light = std::min(light, 12 * gap / t);
    if (light < 0) return 0;
    t += 1 + t * 0.02f;
  }
  return Clamp01(light);
}

Rgb Fog(Rgb c, Vec d, float t) {
  // Flattening the direction makes haze take its colour from near the horizon, even on high peaks.
  // At t = 520 about 63 percent of the result is haze.
  Vec flat = Norm({d.x, std::max(d.y, 0.0f) * 0.3f + 0.01f, d.z});
  return Mix(c, Sky(flat), 1 - std::exp(-t / 520));
}

Rgb ShadeLand(const Terrain& land, Vec p, Vec d, float t) {
  Vec n = land.Normal(p.x, p.z);
  float slope = n.y, detail = 0.8f + 0.4f * ValueNoise(p.x / 3, p.z / 3, 5);
  Rgb rock = Mix(Hex(0x4a3a40), Hex(0x6d5048), ValueNoise(p.x / 20, p.z / 20 + p.y / 6, 9));
  Rgb grass = Mix(Hex(0x22341a), Hex(0x3a4a1e), ValueNoise(p.x / 15, p.z / 15, 19));
  Rgb m = Mix(rock, grass, Smooth(0.72f, 0.86f, slope) * (1 - Smooth(30, 55, p.y)));
  m = Mix(m, Hex(0x8a7054), Smooth(4, 0.5f, p.y));  // shore
  float snow_line = 62 + 18 * ValueNoise(p.x / 40, p.z / 40, 31);
  // Snow goes on after grass and shore so that it covers them, and steep faces, where slope is
  // small, stay bare.
  m = Mix(m, Hex(0xf4eef8), Smooth(snow_line, snow_line + 8, p.y) * Smooth(0.45f, 0.7f, slope));
  m = m * detail;
  float sun = std::max(0.0f, Dot(n, kLight)) * Shadow(land, p);
  Rgb ambient = Mix(Hex(0x1c1640), Hex(0x4a3478), 0.5f + 0.5f * n.y);
  Rgb light = kSunColour * (1.7f * sun) + ambient * 0.8f;
  // Near 0 where the surface faces the viewer and 1 where the ray grazes it.
  float rim = std::pow(Clamp01(1 + Dot(n, d)), 4) * 0.35f;  // edges catch the glow
  return Fog(m * light + kSunColour * rim * 0.3f, d, t);
}

Rgb Trace(const Terrain& land, Vec d, bool& is_sky) {
  Vec cam{kCamX, kCamY, kCamZ};
  Hit h = March(land, cam, d, 1500);
  is_sky = false;
  if (h.terrain) return ShadeLand(land, h.p, d, h.t);
  if (!h.water) {
    is_sky = true;
    return Sky(d);
  }
  // Water: ripples stretched across the view, reflecting mountains and sky.
  float wx = ValueNoise(h.p.x / 14, h.p.z / 2.2f, 41) - 0.5f, wz = ValueNoise(h.p.x / 10, h.p.z / 1.6f, 43) - 0.5f;
  float calm = 0.05f + 0.12f * Smooth(250, 30, h.t);
  Vec n = Norm({wx * calm * 0.3f, 1, wz * calm});
  Vec r = d + n * (-2 * Dot(d, n));
  // A tilted ripple could send the ray downwards. Keeping it rising means March cannot report
  // water here, so a miss is sky.
  if (r.y < 0.002f) r.y = 0.002f;
  Hit rh = March(land, h.p + Vec{0, 0.01f, 0}, r, 1500);
  Rgb reflected = rh.terrain ? ShadeLand(land, rh.p, r, rh.t) : Sky(r);
  float cos_i = std::max(0.0f, -Dot(d, n));
  float fresnel = 0.3f + 0.7f * std::pow(1 - cos_i, 5);
  Rgb c = Mix(Hex(0x0a0a22), reflected * 0.92f, Clamp01(fresnel + 0.35f));
  return Fog(c, d, h.t);
}

}  // namespace

Image RenderIntro(const Font16& font) {
  Terrain land;
  Image canvas(kWidth * kSuper, kHeight * kSuper);
  // Bytes rather than vector<bool>, whose packed bits would make threads working on neighbouring
  // pixels write to the same memory.
  std::vector<uint8_t> sky_mask(canvas.px.size());
#pragma omp parallel for schedule(dynamic)
  for (int y = 0; y < canvas.height; ++y)
    for (int x = 0; x < canvas.width; ++x) {
      float px = (x + 0.5f) / kSuper, py = (y + 0.5f) / kSuper;
      Vec d = Norm({(px - 160) / kFocal, (kHorizon - py) / kFocal, 1});
      bool sky = false;
      canvas.at(x, y) = Trace(land, d, sky);
      sky_mask[size_t(y) * canvas.width + x] = sky;
    }

  // Stars in the dark upper sky, one picture pixel each.
  Image picture = Downsample(canvas, kSuper);
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < kWidth; ++x) {
      // The + 1 picks the middle canvas pixel of the 3 by 3 block, so a star is skipped where that
      // one hit land or water.
      if (!sky_mask[size_t(y * kSuper + 1) * canvas.width + x * kSuper + 1]) continue;
      float h = Hash01(x, y, 99);
      if (h > 0.012f) continue;
      // Stars fade out with sky brightness: red plus green of 0.2 leaves 0.56, and from about 0.45
      // upwards nothing shows.
      float dark = Clamp01(1 - 2.2f * (picture.at(x, y).r + picture.at(x, y).g));
      float b = (0.35f + 0.65f * Hash01(x, y, 98)) * dark;
      Rgb s = Mix(Hex(0xb0c0ff), Hex(0xfff0e0), Hash01(x, y, 97));
      // Filling the whole block on the canvas, not in picture, carries the star into the final
      // reduction.
      for (int j = 0; j < kSuper; ++j)
        for (int i = 0; i < kSuper; ++i) {
          Rgb& p = canvas.at(x * kSuper + i, y * kSuper + j);
          p = Mix(p, s, b);
        }
    }

  TextLayout title;
  title.centre_x = 160;
  title.ink_top = 12;
  title.scale_x = 3.8f;
  title.scale_y = 5.2f;
  title.skew = 0.16f;
  title.roundness = 0.36f;
  title.bold = false;
  title.spacing = 0.5f;
  ChromeStyle chrome;
  chrome.bevel = 3.2f;
  chrome.outline = 1.6f;
  chrome.shadow_dx = 4, chrome.shadow_dy = 4, chrome.shadow_alpha = 0.55f, chrome.shadow_blur = 3;
  chrome.rim = Hex(0x12061c);
  chrome.glow = Hex(0xff70b0);
  chrome.glow_radius = 9;
  chrome.sky = {{0, Hex(0xfff6e6)}, {0.22f, Hex(0xffc4d8)}, {0.55f, Hex(0x8a78e0)}, {1, Hex(0x1c1860)}};
  chrome.ground = {{0, Hex(0x1a0818)}, {0.25f, Hex(0x5a1830)}, {0.65f, Hex(0xf07830)}, {1, Hex(0xffe090)}};
  // Drawn after the stars so that none shine through the letters.
  DrawChrome(canvas, LayoutText(font, "QUORVALEN", title, kSuper), chrome, kSuper);

  TextLayout issue;
  issue.centre_x = 238;
  issue.ink_top = 158;
  issue.scale_x = 2.6f;
  issue.scale_y = 2.6f;
  issue.skew = 0.16f;
  issue.roundness = 0.35f;
  FlatStyle gold;
  gold.fill = {{0, Hex(0xfff7c0)}, {0.45f, Hex(0xffc040)}, {0.55f, Hex(0xd87818)}, {1, Hex(0x8a3010)}};
  gold.outline = 1.2f;
  gold.rim = Hex(0x180808);
  gold.shadow_dx = 3, gold.shadow_dy = 3, gold.shadow_alpha = 0.6f;
  gold.bevel = 1.5f;
  DrawFlat(canvas, LayoutText(font, "issue 2", issue, kSuper), gold, kSuper);

  // A second reduction is needed because picture was taken before the stars and lettering and
  // served only to measure brightness.
  return Downsample(canvas, kSuper);
}

}  // namespace pictures
