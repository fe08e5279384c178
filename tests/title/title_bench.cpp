// Benchmark of the guest runtime: boots the synthetic title in its benchmark mode and prints the
// cost of a dispatch-table indirect call, of kernel::CallGuest and of a kernel wait/signal round
// trip between two guest threads, the wake-up latency of 1, 16 and 256 guest threads parked on
// one event, and a Win32 event round trip between two host threads as the baseline, as the
// title measured them.
//   tools/wine-run.sh build/x64/bin/title_bench.exe
#include "port_run.h"

int main() {
  std::string log = port_run::RunTitle(L"bench", {{L"mode_bench", "1"}}, "[window]\npause_unfocused = false\n");
  if (log.empty()) std::printf("title_bench: TitlePort.exe did not start\n");
  return port_run::PrintBenchLines(log) == 7 ? 0 : 1;
}
