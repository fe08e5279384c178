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

void RunOnce(const std::wstring& line, const fs::path& logs, const char* name) {
  std::error_code ec;
  fs::remove_all(logs, ec);
  fs::create_directories(logs, ec);
  StartAndWait(line, 600000, nullptr,
               {{L"TITLE_D3D_RENDERERS", L"real"}, {L"XBE_PERF", L"1"}});
  const fs::path log = logs / L"titleport.log";
  const std::string text = ReadText(log);
  std::printf("%s run: longest frame %.1f ms, %lld frames over 50 ms (%lld shaders compiled, %lld pipelines made)\n",
              name, NumberAfter(log, "bench: longest frame us") / 1000.0, NumberAfter(log, "bench: frames over 50 ms"),
              Sum(PerSecondCounts(text, "shaders")), Sum(PerSecondCounts(text, "psos")));
}

}  // namespace

int main() {
  fs::path logs;
  const std::wstring line = PrepareRun(L"pipelines-bench", L"mode_pipelines_bench", BENCH_COMPILER, logs);
  std::ofstream(RunsDir() / L"pipelines-bench" / L"settings.toml", std::ios::app)
      << "[display]\nwidth = 640\nheight = 480\n";
  std::printf("300 distinct pipelines, 10 new a frame, then 30 frames of all of them\n");
  RunOnce(line, logs, "first");
  RunOnce(line, logs, "second");
  return 0;
}
