// Benchmark of the console Direct3D emulation: boots the synthetic title in its graphics
// benchmark mode and prints the vertical blank's rate over two seconds and the front end's CPU
// cost per draw (two state changes and the draw, the binding path included): through the
// recording backend, and again to a renderer that only counts (the front end's own share).
//   tools/wine-run.sh build/x64/bin/d3d8_bench.exe
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "port_run.h"

namespace fs = std::filesystem;
using namespace port_run;

namespace {

// "title: <label> <n>" from the log, -1 when missing.
long long Number(const fs::path& log, const std::string& label) { return NumberAfter(log, "title: " + label); }

// Runs the title's graphics benchmark with the renderers TITLE_D3D_RENDERERS names.
bool RunBench(const fs::path& bin, const fs::path& root, const wchar_t* renderers) {
  std::error_code ec;
  fs::remove_all(root / L"log", ec);
  fs::create_directories(root / L"log", ec);
  std::wstring line = PortCommandLine(bin / L"TitlePort.exe", root / L"game", root / L"saves", root / L"log",
                                      root / L"settings.toml");
  return StartAndWait(line, 300000, nullptr, {{L"TITLE_D3D_RENDERERS", renderers}});
}

}  // namespace

int main() {
  fs::path bin = ExeDir();
  fs::path root = RunsDir() / L"d3d8-bench";
  std::error_code ec;
  fs::remove_all(root, ec);
  fs::create_directories(root, ec);
  fs::copy(TitleDir() / L"folder", root / L"game", fs::copy_options::recursive, ec);
  std::ofstream(root / L"game" / L"mode_d3d8_bench") << "1";
  std::ofstream(root / L"settings.toml") << "[window]\npause_unfocused = false\n";
  fs::path log = root / L"log" / L"titleport.log";

  if (!RunBench(bin, root, L"record")) {
    std::printf("d3d8_bench: TitlePort.exe did not start\n");
    return 1;
  }
  long long mhz = Number(log, "bench vertical blank mHz"), ns = Number(log, "bench draw ns");
  if (mhz < 0 || ns < 0) {
    std::printf("d3d8_bench: the title did not report its figures (see %s)\n", log.string().c_str());
    return 1;
  }
  std::printf("bench: vertical blank %lld.%03lld Hz over 2 s (60 Hz expected)\n", mhz / 1000, mhz % 1000);
  std::printf("bench: draw with two state changes %lld ns (binding, state, BackendDraw, recording backend)\n", ns);
  if (!RunBench(bin, root, L"count")) return 1;
  ns = Number(log, "bench draw ns");
  std::printf("bench: draw with two state changes %lld ns (the same to a renderer that only counts)\n", ns);
  return ns < 0;
}
