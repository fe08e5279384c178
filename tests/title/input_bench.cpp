// Benchmark of input latency inside the port: the title in its bench part reads port 0 in a loop
// while the test port changes a virtual joystick's A button 1,000 times; printed are the median
// and the 99th percentile from the button change to the XInputGetState call that first reports
// it, and the same presses read from SDL directly as the baseline.
//   tools/wine-run.sh build/x64/bin/input_bench.exe
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "port_run.h"

namespace fs = std::filesystem;
using namespace port_run;

int main() {
  fs::path root = RunsDir() / L"input_bench";
  std::error_code ec;
  fs::remove_all(root, ec);
  fs::create_directories(root / L"log", ec);
  fs::copy(TitleDir() / L"folder", root / L"game", fs::copy_options::recursive, ec);
  std::ofstream(root / L"game" / L"mode_input") << "bench";
  std::ofstream(root / L"settings.toml") << "[window]\npause_unfocused = false\n[keyboard]\nenabled = false\n";
  std::wstring line = PortCommandLine(ExeDir() / L"TitlePort.exe", root / L"game", root / L"saves", root / L"log",
                                      root / L"settings.toml");
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    std::printf("input_bench: TitlePort.exe did not start\n");
    return 1;
  }
  WaitForSingleObject(pi.hProcess, 120000);
  std::ifstream in(root / L"log" / L"titleport.log");
  std::string l;
  int found = 0;
  while (std::getline(in, l)) {
    size_t at = l.find("bench: ");
    if (at != std::string::npos) {
      std::printf("%s\n", l.substr(at).c_str());
      ++found;
    }
  }
  return found == 2 ? 0 : 1;
}
