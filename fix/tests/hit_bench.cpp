// The hit hook's cost in the stand-in game: calls of the game's damage routine through the hook
// (filters, percentages, the kill counted every call) against the same calls where the routine is
// left alone (one byte of its player test differs, so the fix doesn't take it). Prints the
// nanoseconds per call of each and their ratio. Run:
//   WINEDLLOVERRIDES="d3d8,dinput8=n,b" tools/wine-run.sh build/x86/bin/fix_hit_bench.exe
#include <windows.h>

#include <cstdio>

#include "game_run.h"

int main() {
  constexpr const char* kPlay = "Characters=p\r\nScript=bench:200000|bench:1000000\r\n";
  const char* ini = "[Graphics]\r\nRenderer=native\r\n[Gameplay]\r\nEnemyDamage=150\r\n";
  StandInOptions hooked, direct;
  direct.changes = {{0x40CF9E, 0x62}};
  double ns[2] = {};
  for (int round = 0; round < 3; ++round) {
    for (int k = 0; k < 2; ++k) {
      GameRun run = Prepare(k ? L"hit_bench_direct" : L"hit_bench_hooked", k ? direct : hooked, ini, kPlay);
      Start(run);
      ns[k] = static_cast<double>(run.PlayedNumber("bench.ns"));
      if (!k && !run.Logged("gameplay: damage taken 100%, damage enemies take 150%")) std::printf("hook not installed\n");
    }
    std::printf("round %d: hooked %.0f ns/call, direct %.0f ns/call, ratio %.2f\n", round, ns[0], ns[1],
                ns[1] > 0 ? ns[0] / ns[1] : 0.0);
  }
  return 0;
}
