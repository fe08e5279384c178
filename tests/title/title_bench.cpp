// Benchmark of the guest runtime: boots the synthetic title in its benchmark mode and prints the
// cost of a dispatch-table indirect call, of kernel::CallGuest and of a kernel wait/signal round
// trip between two guest threads, the wake-up latency of 1, 16 and 256 guest threads parked on
// one event, and a Win32 event round trip between two host threads as the baseline, as the
// title measured them.
//   tools/wine-run.sh build/x64/bin/title_bench.exe
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "port_run.h"

namespace fs = std::filesystem;
using namespace port_run;

int main() {
  fs::path title = TitleDir() / L"folder";
  fs::path root = RunsDir() / L"bench";
  std::error_code ec;
  fs::remove_all(root, ec);
  fs::create_directories(root / L"log", ec);
  fs::copy(title, root / L"game", fs::copy_options::recursive, ec);
  std::ofstream(root / L"game" / L"mode_bench") << "1";
  std::ofstream(root / L"settings.toml") << "[window]\npause_unfocused = false\n";
  std::wstring line = PortCommandLine(ExeDir() / L"TitlePort.exe", root / L"game", root / L"saves", root / L"log",
                                      root / L"settings.toml");
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    std::printf("title_bench: TitlePort.exe did not start\n");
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
  return found == 7 ? 0 : 1;
}
