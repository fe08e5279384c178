// The journey map's parchment, timed against one pass of the value noise over the same 524,288
// pixels in the same run. Built but not run by the suite:
//   tools/wine-run.sh build/x86/bin/journey_map_bench.exe
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "front/journey_map.h"
#include "ui/effects.h"

namespace {

double Now() {
  LARGE_INTEGER t, f;
  QueryPerformanceCounter(&t);
  QueryPerformanceFrequency(&f);
  return static_cast<double>(t.QuadPart) / static_cast<double>(f.QuadPart);
}

// The best of five runs, in milliseconds.
template <typename F>
double Best(F f) {
  double best = 1e30;
  for (int i = 0; i < 5; ++i) {
    double start = Now();
    f();
    best = std::min(best, (Now() - start) * 1000);
  }
  return best;
}

volatile float g_sink;

}  // namespace

int main() {
  const double noise = Best([] {
    float sum = 0;
    for (int py = 0; py < kJourneyMapHeight; ++py) {
      for (int px = 0; px < kJourneyMapWidth; ++px) {
        sum += ValueNoise2D(1, 9 * (px + 0.5f) / kJourneyMapWidth, 4.5f * (py + 0.5f) / kJourneyMapHeight);
      }
    }
    g_sink = sum;
  });
  const double plain = Best([] { g_sink = MakeJourneyMapPixels({})[4096]; });
  std::vector<MapArtPicture> art(2);
  for (int i = 0; i < 2; ++i) {
    art[i].slot = i;
    art[i].width = art[i].height = 256;
    art[i].rgba.assign(256 * 256 * 4, static_cast<unsigned char>(90 + 60 * i));
  }
  const double withArt = Best([&] { g_sink = MakeJourneyMapPixels(art)[4096]; });
  std::printf("one noise pass over 1024 x 512: %.1f ms\n", noise);
  std::printf("map without art: %.1f ms (%.1f noise passes)\n", plain, plain / noise);
  std::printf("map with two 256 x 256 pictures: %.1f ms (%.1f noise passes)\n", withArt, withArt / noise);
  return 0;
}
