// Benchmark of the guest runtime: boots the synthetic title in its benchmark mode and prints the
// cost of a dispatch-table indirect call, of kernel::CallGuest and of a kernel wait/signal round
// trip between two guest threads, as the title measured them.
//   tools/wine-run.sh build/x64/bin/title_bench.exe
#include "port_run.h"

int main() {
  std::string log = port_run::RunTitle(L"bench", {{L"mode_bench", "1"}}, "[window]\npause_unfocused = false\n");
  if (log.empty()) std::printf("title_bench: TitlePort.exe did not start\n");
  return port_run::PrintBenchLines(log) == 3 ? 0 : 1;
}
