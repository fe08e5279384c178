// The cost of the battle tracker's per-round call in the game's frame wait, with no battle on,
// against an empty call measured in the same run. The wait loop spins on it at 30 fps, so it
// must stay close to nothing.
//   cmake --build build/x64 --target olvorn_bench && tools/wine-run.sh build/x64/bin/olvorn_bench.exe
#include <cstdio>

#include "bench_clock.h"
#include "olvorn/olvorn.h"

namespace {
__attribute__((noinline)) void Empty() { asm volatile(""); }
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
  return 0;
}
