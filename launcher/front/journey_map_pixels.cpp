/*
 * Paints the parchment pixel by pixel from value noise. Pictures that pass the size and slot
 * checks are first measured for their mean colour. Then each pixel gets a noisy brown, a tint if
 * it lies left of the map edge, the pictures in list order, and last a darkened, ragged border
 * that fades to transparent. Each step scales what the earlier ones left, so changing their order
 * changes the result.
 */
#include <algorithm>
#include <cmath>

#include "front/journey_map.h"
#include "ui/effects.h"

namespace {

struct ArtPlace {
  float left, top, width, height;
};
// Indexed by slot, as fractions of the map: a left of 0.32 is 327.68 pixels across 1024. The two
// places overlap, and there the later picture in the list works on the earlier one's result.
const ArtPlace kArtPlaces[2] = {{0.32f, 0.27f, 0.42f, 0.41f}, {0.257f, 0.515f, 0.42f, 0.41f}};

// The five weights halve from 0.5 and add up to 0.96875. Each octave takes the next seed, so first
// seeds are kept at least 5 apart (1, 11, 21).
float Octaves(uint32_t firstSeed, float x, float y) {
  float sum = 0, amplitude = 0.5f;
  for (uint32_t seed = firstSeed; seed < firstSeed + 5; ++seed) {
    sum += amplitude * ValueNoise2D(seed, x, y);
    x *= 2.03f;
    y *= 2.03f;
    amplitude *= 0.5f;
  }
  return sum;
}

// Points into the caller's list, so it must not outlive the call.
struct Prepared {
  const MapArtPicture* picture;
  ArtPlace place;
  float mean[3];
};

void Blend(const Prepared& art, float u, float v, float colour[3]) {
  const float a = (u - art.place.left) / art.place.width, c = (v - art.place.top) / art.place.height;
  if (!(a > 0 && a < 1 && c > 0 && c < 1)) return;
  const MapArtPicture& p = *art.picture;
  const float fx = a * static_cast<float>(p.width - 1), fy = c * static_cast<float>(p.height - 1);
  const int x0 = std::min(static_cast<int>(fx), p.width - 1), y0 = std::min(static_cast<int>(fy), p.height - 1);
  const int x1 = std::min(x0 + 1, p.width - 1), y1 = std::min(y0 + 1, p.height - 1);
  const float tx = fx - static_cast<float>(x0), ty = fy - static_cast<float>(y0);
  auto at = [&](int x, int y, int ch) {
    return static_cast<float>(p.rgba[(static_cast<size_t>(y) * static_cast<size_t>(p.width) + static_cast<size_t>(x)) * 4 +
                                     static_cast<size_t>(ch)]);
  };
  float q[3];
  for (int ch = 0; ch < 3; ++ch) {
    const float top = at(x0, y0, ch) + tx * (at(x1, y0, ch) - at(x0, y0, ch));
    const float bottom = at(x0, y1, ch) + tx * (at(x1, y1, ch) - at(x0, y1, ch));
    q[ch] = top + ty * (bottom - top);
  }
  const float L = 0.3f * q[0] + 0.59f * q[1] + 0.11f * q[2];
  // 0 at the picture's border, 1 once 30% of its height and 24% of its width inside; the nearer
  // side decides.
  const float e = std::min(std::min(c, 1 - c) / 0.3f, std::min(a, 1 - a) / 0.24f);
  // Smooth ramp: e of 0.5 gives 0.5. From 1 on, e * e is at least 1 and the next line caps it.
  float f = e < 1 ? e * e * (3 - 2 * e) : e * e;
  f = std::min(f, 1.0f);
  const float alpha = std::clamp(f * (0.85f + 0.3f * ValueNoise2D(3, 40 * u, 20 * v)), 0.0f, 1.0f);
  // Dark art leaves the parchment alone: no weight below a brightness of 35, half at 47.5, full
  // from 60.
  const float lw = L < 35 ? 0 : L < 60 ? (L - 35) / 25 : 1;
  const float w = 0.92f * alpha * lw;
  for (int ch = 0; ch < 3; ++ch) {
    const float qn = art.mean[ch] > 1 ? q[ch] / art.mean[ch] : q[ch];
    // The art shades the parchment relative to its own mean, highlights softened and shadows
    // deepened: at full weight 1.5 times the mean scales by 1.225, half the mean by 0.35.
    const float k = qn >= 1 ? 0.45f : 1.3f;
    const float C = colour[ch];
    colour[ch] = C + (C * (k * (qn - 1) + 1) - C) * w;
  }
}

unsigned char Channel(float value) {
  if (value >= 255) return 255;
  // Written as a negation so that NaN also gives 0.
  if (!(value > 0)) return 0;
  return static_cast<unsigned char>(value);
}

}  // namespace

std::vector<unsigned char> MakeJourneyMapPixels(const std::vector<MapArtPicture>& art) {
  std::vector<Prepared> prepared;
  for (const MapArtPicture& p : art) {
    if (p.width <= 0 || p.height <= 0 || p.slot < 0 || p.slot > 1 ||
        p.rgba.size() < static_cast<size_t>(p.width) * static_cast<size_t>(p.height) * 4)
      continue;
    Prepared entry{&p, kArtPlaces[p.slot], {0, 0, 0}};
    float sum[3] = {0, 0, 0};
    int count = 0;
    // Samples every second pixel of the middle half. A 1 x 1 picture yields no samples, hence the
    // test of count below.
    for (int y = p.height / 4; y < 3 * p.height / 4; y += 2) {
      for (int x = p.width / 4; x < 3 * p.width / 4; x += 2) {
        const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(p.width) + static_cast<size_t>(x)) * 4;
        for (int ch = 0; ch < 3; ++ch) sum[ch] += static_cast<float>(p.rgba[i + static_cast<size_t>(ch)]);
        ++count;
      }
    }
    for (int ch = 0; ch < 3; ++ch) entry.mean[ch] = count ? sum[ch] / static_cast<float>(count) : 0;
    prepared.push_back(entry);
  }
  std::vector<unsigned char> pixels(static_cast<size_t>(kJourneyMapWidth) * kJourneyMapHeight * 4);
  for (int py = 0; py < kJourneyMapHeight; ++py) {
    const float v = (static_cast<float>(py) + 0.5f) / kJourneyMapHeight;
    for (int px = 0; px < kJourneyMapWidth; ++px) {
      const float u = (static_cast<float>(px) + 0.5f) / kJourneyMapWidth;
      const float F = Octaves(1, 9 * u, 4.5f * v);
      const float G = ValueNoise2D(7, 220 * u, 30 * v);
      const float M = Octaves(11, 3 * u, 1.5f * v);
      float b = 0.8f + 0.32f * F + 0.05f * (G - 0.5f);
      if (M > 0.62f) b -= 0.9f * (M - 0.62f);
      float colour[3] = {116 * b, 91 * b, 54 * b};
      if (IsLeftOfMapEdge(u, v)) {
        colour[0] = 0.62f * colour[0] + 14;
        colour[1] = 0.66f * colour[1] + 18;
        colour[2] = 0.7f * colour[2] + 18;
      }
      for (const Prepared& p : prepared) Blend(p, u, v, colour);
      // The map is twice as wide as high, so u is doubled to measure both distances in map
      // heights.
      const float d = std::min(2 * std::min(u, 1 - u), std::min(v, 1 - v));
      const float E = Octaves(21, 14 * u, 7 * v);
      const float dd = d + 0.05f * (E - 0.5f);
      float alpha = 255;
      if (dd < 0.045f) {
        const float t = dd > 0 ? dd / 0.045f : 0;
        colour[0] *= 0.25f + 0.75f * t;
        colour[1] *= 0.22f + 0.78f * t;
        colour[2] *= 0.2f + 0.8f * t;
        // Opacity falls from 255 to 0 over the outermost 0.012: a dd of 0.006 gives 127.
        if (dd < 0.012f) {
          const float a = dd / 0.012f * 255;
          alpha = a > 0 ? std::floor(a) : 0;
        }
      }
      unsigned char* out = &pixels[(static_cast<size_t>(py) * kJourneyMapWidth + static_cast<size_t>(px)) * 4];
      out[0] = Channel(colour[0]);
      out[1] = Channel(colour[1]);
      out[2] = Channel(colour[2]);
      out[3] = Channel(alpha);
    }
  }
  return pixels;
}
