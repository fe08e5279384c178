// The cost of the battle tracker's per-round call in the game's frame wait, with no battle on,
// against an empty call measured in the same run. The wait loop spins on it at 30 fps, so it
// must stay close to nothing. Then the sharper text: a 1024 x 1024 atlas sharpened on one
// worker against as many as the machine gives (up to 16), and a text page redrawn after one
// changed word against the same page redrawn whole.
//   cmake --build build/x64 --target olvorn_bench && tools/wine-run.sh build/x64/bin/olvorn_bench.exe
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "bench_clock.h"
#include "common/clock.h"
#include "common/sharp.h"
#include "gpu/pack.h"
#include "olvorn/olvorn.h"

namespace {
__attribute__((noinline)) void Empty() { asm volatile(""); }

// The text pages' throttle counts redraws a second: each redraw here comes 1.1 s after the last.
int64_t g_ms = 0;
int64_t Ms() { return g_ms += 1100; }
int64_t Ns() { return 0; }
const games::clock::Source kClock = {Ms, Ns};

void Word(std::vector<uint8_t>& page, uint32_t w, uint32_t x0, uint32_t y0, uint32_t width, uint32_t seed) {
  for (uint32_t y = y0; y < y0 + 12; ++y)
    for (uint32_t x = x0; x < x0 + width; ++x) page[size_t(y) * w + x] = ((x * 7 + y * 3 + seed) % 5 < 2) ? 255 : 0;
}

void SharpText() {
  std::vector<float> atlas(1024 * 1024);
  for (size_t i = 0; i < atlas.size(); ++i) atlas[i] = ((i / 1024 / 9 + i % 1024 / 6) % 3 == 0) ? 1.0f : 0.0f;
  const int most = games::sharp::Workers();
  const double one = bench::SecondsPerCall([&] { games::sharp::Sharpen(atlas, 1024, 1024, 1); });
  const double many = bench::SecondsPerCall([&] { games::sharp::Sharpen(atlas, 1024, 1024, most); });
  std::printf("Sharpen 1024x1024, 1 worker    %8.1f ms\n", one * 1e3);
  std::printf("Sharpen 1024x1024, %2d workers  %8.1f ms  (%.1fx faster)\n", most, many * 1e3, one / many);

  games::clock::Use(&kClock);
  const uint32_t w = 1024, h = 256;
  std::vector<uint8_t> page(w * h, 0), other(256 * 64, 0);
  for (uint32_t line = 0; line < 16; ++line) Word(page, w, 16, 8 + line * 15, 900, line);
  Word(other, 256, 8, 8, 100, 0);
  gpu::pack::Contents c;
  c.format = 31, c.width = w, c.height = h, c.levels = 1, c.bytes = page.data(), c.size = w * h;
  gpu::pack::Contents o = c;
  o.width = 256, o.height = 64, o.bytes = other.data(), o.size = 256 * 64;
  gpu::pack::Image out;
  uint32_t seed = 0;
  const double word = bench::SecondsPerCall([&] {
    Word(page, w, 400, 8 + 7 * 15, 60, ++seed);
    olvorn::ReplaceText(c, out);
  });
  const double full = bench::SecondsPerCall([&] {
    olvorn::ReplaceText(o, out);  // another page in between: the next one is drawn whole
    Word(page, w, 400, 8 + 7 * 15, 60, ++seed);
    olvorn::ReplaceText(c, out);
  });
  const double small = bench::SecondsPerCall([&] { olvorn::ReplaceText(o, out); });
  std::printf("1024x256 page, one word changed %8.1f ms\n", word * 1e3);
  std::printf("1024x256 page, drawn whole      %8.1f ms  (%.1fx the one word)\n", (full - small) * 1e3,
              (full - small) / word);
}
}  // namespace

int main() {
  void (*volatile empty)() = &Empty;
  void (*volatile tick)() = &olvorn::BattleTick;
  const double base = bench::SecondsPerCall([&] { empty(); }, 1000);
  olvorn::g_battle_speed = 1;
  const double off = bench::SecondsPerCall([&] { tick(); }, 1000);
  olvorn::g_battle_speed = 3;
  const double on = bench::SecondsPerCall([&] { tick(); }, 1000);
  std::printf("empty call             %8.2f ns\n", base * 1e9);
  std::printf("BattleTick, speed 1    %8.2f ns  (%.1fx the empty call)\n", off * 1e9, off / base);
  std::printf("BattleTick, no battle  %8.2f ns  (%.1fx the empty call)\n", on * 1e9, on / base);
  olvorn::g_sharp_text = true;
  SharpText();
  return 0;
}
