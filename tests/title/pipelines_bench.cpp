// Benchmark of the pipeline warm-up: the synthetic title's pipeline benchmark (frames with 10 new
// pipelines each until 300 were drawn, then 30 frames of all of them; title_copies.h) run twice
// in the test port with one shader cache folder. The first run compiles its shaders and makes its
// pipelines on the draw path; the second takes them from the cache and the warm-up. Printed for
// both: the longest frame and the frames over 50 ms, with the shaders compiled and pipelines made
// on the draw path (the performance log's per-second counts). Run as:
//   VK_DRIVER_FILES=<the tests' lvp_icd.json> tools/wine-run.sh build/x64/bin/pipelines_bench.exe
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "port_run.h"

namespace fs = std::filesystem;
using namespace port_run;

namespace {

long long Sum(const std::vector<long long>& v) {
  long long s = 0;
  for (long long x : v) s += x;
  return s;
}

void RunOnce(const fs::path& root, const char* name) {
  std::error_code ec;
  fs::remove_all(root / L"log", ec);
  fs::create_directories(root / L"log", ec);
  std::wstring line = PortCommandLine(root / L"bin" / L"TitlePort.exe", root / L"game", root / L"saves", root / L"log",
                                      root / L"settings.toml");
  StartAndWait(line, 600000, nullptr,
               {{L"TITLE_D3D_RENDERERS", L"real"}, {L"WINEDLLOVERRIDES", L"d3dcompiler_47=n"}, {L"XBE_PERF", L"1"}});
  const fs::path log = root / L"log" / L"titleport.log";
  const std::string text = ReadText(log);
  std::printf("%s run: longest frame %.1f ms, %lld frames over 50 ms (%lld shaders compiled, %lld pipelines made)\n",
              name, NumberAfter(log, "bench: longest frame us") / 1000.0, NumberAfter(log, "bench: frames over 50 ms"),
              Sum(PerSecondCounts(text, "shaders")), Sum(PerSecondCounts(text, "psos")));
}

}  // namespace

int main() {
  const fs::path root = RunsDir() / L"pipelines-bench";
  std::error_code ec;
  fs::remove_all(root, ec);
  fs::create_directories(root / L"bin", ec);
  fs::copy(TitleDir() / L"folder", root / L"game", fs::copy_options::recursive, ec);
  std::ofstream(root / L"game" / L"mode_pipelines_bench") << "1";
  std::ofstream(root / L"settings.toml")
      << "[window]\npause_unfocused = false\nmute_unfocused = false\n[display]\nwidth = 640\nheight = 480\n";
  fs::copy_file(ExeDir() / L"TitlePort.exe", root / L"bin" / L"TitlePort.exe", ec);
  fs::copy_file(BENCH_COMPILER, root / L"bin" / L"d3dcompiler_47.dll", ec);
  std::printf("300 distinct pipelines, 10 new a frame, then 30 frames of all of them\n");
  RunOnce(root, "first");
  RunOnce(root, "second");
  return 0;
}
