// Benchmark of input latency inside the port: the title in its bench part reads port 0 in a loop
// while the test port changes a virtual joystick's A button 1,000 times; printed are the median
// and the 99th percentile from the button change to the XInputGetState call that first reports
// it, and the same presses read from SDL directly as the baseline.
//   tools/wine-run.sh build/x64/bin/input_bench.exe
#include "port_run.h"

int main() {
  std::string log = port_run::RunTitle(L"input_bench", {{L"mode_input", "bench"}},
                                       "[window]\npause_unfocused = false\n[keyboard]\nenabled = false\n");
  return port_run::PrintBenchLines(log) == 2 ? 0 : 1;
}
