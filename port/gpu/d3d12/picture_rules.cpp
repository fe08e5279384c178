#include "gpu/d3d12/picture_rules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace gpu::picture {

uint8_t GammaLevel(uint8_t v, float b) {
  if (b > 0.999f && b < 1.001f) return v;
  const double p = b < 0.5f ? 2.0 : 1.0 / std::min(double(b), 2.0);
  return static_cast<uint8_t>(std::lround(255.0 * std::pow(v / 255.0, p)));
}

Rect PictureRect(float aspect, uint32_t w, uint32_t h) {
  Rect r;
  r.w = std::min(float(h) * aspect, float(w));
  r.h = r.w / aspect;
  r.x = (float(w) - r.w) / 2;
  r.y = (float(h) - r.h) / 2;
  return r;
}

uint32_t ShrinkTaps(double ratio) {
  if (!(ratio > 1.01)) return 1;
  return static_cast<uint32_t>(std::ceil(ratio - 0.01));
}

bool SideBars(uint32_t width, uint32_t height, float aspect, float sides, int& left_end, int& right_start) {
  if (!(sides < 0.999f)) return false;
  const float e = std::min(float(height) * aspect, float(width)) * std::max(sides, 0.0f);
  left_end = static_cast<int>((float(width) - e) * 0.5f);
  right_start = static_cast<int>((e + float(width)) * 0.5f);
  return true;
}

uint32_t PickMovieFrame(const double* times, uint32_t count, double now, int delay_ms, bool& held) {
  held = false;
  if (count == 0) return 0;
  const double t = now - delay_ms / 1000.0;
  const uint32_t oldest = count > kMovieFrames ? count - kMovieFrames : 0;
  uint32_t pick = oldest;
  for (uint32_t k = count; k-- > oldest;) {
    if (times[k % kMovieFrames] <= t) {
      pick = k;
      break;
    }
  }
  held = count >= kMovieFrames && times[pick % kMovieFrames] > t;
  return pick;
}

std::string Stamp(const LocalTime& t) {
  char s[40];
  std::snprintf(s, sizeof s, "_%04u-%02u-%02u_%02u-%02u-%02u", t.year, t.month, t.day, t.hour, t.minute, t.second);
  return s;
}

std::string ScreenshotName(const std::string& game_id, const std::string& suffix, const LocalTime& t) {
  std::string name = game_id;
  for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  if (!suffix.empty()) return name + suffix;
  char ms[16];
  std::snprintf(ms, sizeof ms, "_%03u.png", t.ms);
  return name + Stamp(t) + ms;
}

std::vector<uint8_t> Bmp(uint32_t width, uint32_t height, const std::vector<uint8_t>& bgra) {
  const uint32_t bytes = width * height * 4;
  std::vector<uint8_t> f(54 + size_t(bytes), 0);
  auto u16 = [&](size_t at, uint16_t v) { std::memcpy(&f[at], &v, 2); };
  auto u32 = [&](size_t at, uint32_t v) { std::memcpy(&f[at], &v, 4); };
  f[0] = 'B';
  f[1] = 'M';
  u32(2, 54 + bytes);
  u32(10, 54);
  u32(14, 40);
  u32(18, width);
  u32(22, static_cast<uint32_t>(-static_cast<int32_t>(height)));
  u16(26, 1);
  u16(28, 32);
  u32(34, bytes);
  if (!bgra.empty()) std::memcpy(f.data() + 54, bgra.data(), std::min<size_t>(bytes, bgra.size()));
  return f;
}

namespace {

unsigned Luma(const uint8_t* p) { return (p[0] + 2u * p[1] + p[2]) / 4; }

}  // namespace

bool FilmArea(const std::vector<uint8_t>& px, uint32_t w, uint32_t h, Area& area) {
  if (w == 0 || h == 0 || px.size() < size_t(w) * h * 4) return false;
  auto at = [&](uint32_t x, uint32_t y) { return px.data() + (size_t(y) * w + x) * 4; };
  auto row_mean = [&](uint32_t y) {
    uint64_t sum = 0, n = 0;
    for (uint32_t x = 0; x < w; x += 4) sum += Luma(at(x, y)), ++n;
    return double(sum) / double(n);
  };
  uint32_t top = 0;
  while (top < h && !(row_mean(top) > 11)) ++top;
  if (top == h) return false;
  uint32_t bottom = h;
  while (bottom > top && !(row_mean(bottom - 1) >= 12)) --bottom;
  if (bottom == top) return false;
  auto column_mean = [&](uint32_t x) {
    uint64_t sum = 0, n = 0;
    for (uint32_t y = top; y < bottom; y += 4) sum += Luma(at(x, y)), ++n;
    return double(sum) / double(n);
  };
  uint32_t left = 0;
  while (left < w && !(column_mean(left) >= 12)) ++left;
  if (left == w) return false;
  uint32_t right = w;
  while (right > left && !(column_mean(right - 1) >= 12)) --right;
  if (right - left < w / 2 || bottom - top < h / 3) return false;
  uint64_t sum = 0, n = 0;
  for (uint32_t y = top; y < bottom; y += 2)
    for (uint32_t x = left; x < right; x += 2) sum += Luma(at(x, y)), ++n;
  if (n == 0 || double(sum) / double(n) < 40) return false;
  area = {left, top, right, bottom};
  return true;
}

}  // namespace gpu::picture
