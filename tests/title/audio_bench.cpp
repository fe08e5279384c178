// Benchmark of the sound mixer: boots the synthetic title in its sound benchmark mode and prints
// the mixer's cost per 10 ms block (480 frames) for 64 voices, with the block's fixed work as
// the baseline, and each as a share of the block's real time.
//   tools/wine-run.sh build/x64/bin/audio_bench.exe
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
  const fs::path root = RunsDir() / L"audio-bench";
  std::error_code ec;
  fs::remove_all(root, ec);
  fs::create_directories(root / L"log", ec);
  fs::copy(TitleDir() / L"folder", root / L"game", fs::copy_options::recursive, ec);
  std::ofstream(root / L"game" / L"mode_audio_bench") << "1";
  std::ofstream(root / L"settings.toml") << "[window]\npause_unfocused = false\nmute_unfocused = false\n";
  std::wstring line = PortCommandLine(ExeDir() / L"TitlePort.exe", root / L"game", root / L"saves", root / L"log",
                                      root / L"settings.toml");
  STARTUPINFOW si{sizeof si};
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    std::printf("audio_bench: TitlePort.exe did not start\n");
    return 1;
  }
  WaitForSingleObject(pi.hProcess, 300000);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);

  // "title: bench mix ns, <what> <ns>" lines, in the title's order.
  std::istringstream log(ReadText(root / L"log" / L"titleport.log"));
  const std::string tag = "title: bench mix ns, ";
  long long baseline = -1;
  int figures = 0;
  for (std::string l; std::getline(log, l);) {
    size_t at = l.find(tag), space = l.rfind(' ');
    if (at == std::string::npos || space == std::string::npos || space < at + tag.size()) continue;
    const std::string what = l.substr(at + tag.size(), space - at - tag.size());
    const long long ns = std::stoll(l.substr(space + 1));
    if (baseline < 0) baseline = ns;
    std::printf("bench: mixer %-55s %8.1f us per 10 ms block, %5.2f%% of real time (%+.1f us over the baseline)\n",
                what.c_str(), ns / 1000.0, ns / 100000.0, (ns - baseline) / 1000.0);
    ++figures;
  }
  if (figures < 5)
    std::printf("audio_bench: the title did not report its figures (see the log in %s)\n", root.string().c_str());
  return figures < 5;
}
