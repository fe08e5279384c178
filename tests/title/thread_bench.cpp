// Benchmark of the render thread, the three modes measured one after another in one run: the
// synthetic title's draw benchmark (frames of 2,000 textured draws, a state and texture change
// every 4) on the Direct3D 12 renderer drawing on the game's thread, on the render thread, and on
// it with the prep thread. For each: frames a second and milliseconds a frame (the renderer's
// performance log, its last whole second), the game thread's time in its draws per frame (the
// title's own figure; its draw loop never blocks, so this is its processor time), and with the
// render thread the time the game thread spent recording and waiting per frame.
// The tests' Vulkan driver is chosen in the Unix environment Wine starts with:
//   VK_DRIVER_FILES=<the driver's json> tools/wine-run.sh build/x64/bin/thread_bench.exe
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "port_run.h"
#include "thread_modes.h"

namespace fs = std::filesystem;
using namespace port_run;

namespace {

// The last line of the log beginning with `start`, empty when none does.
std::string LastLine(const fs::path& file, const std::string& start) {
  std::ifstream in(file);
  std::string l, found;
  while (std::getline(in, l)) {
    const size_t at = l.find(start);
    if (at != std::string::npos) found = l.substr(at);
  }
  if (!found.empty() && found.back() == '\r') found.pop_back();
  return found;
}

void Measure(const ThreadMode& m) {
  fs::path logs;
  const bool ok =
      StartAndWait(PrepareRun(std::wstring(L"bench-") + m.name, L"mode_draw_bench", BENCH_COMPILER, logs), 300000,
                   nullptr,
                   {{L"TITLE_D3D_RENDERERS", L"real"}, {L"XBE_PERF", L"1"},
                    {L"XBE_RENDER_THREAD", m.render_thread}, {L"XBE_PREP_THREAD", m.prep_thread}});
  const fs::path log = logs / L"titleport.log";
  const long long draw = ok ? NumberAfter(log, "bench: draw ns x100") : -1;
  if (draw < 0) {
    std::printf("bench: %s: the title's draw benchmark did not report (see %s)\n", m.text, log.string().c_str());
    return;
  }
  // The frame line is the one whose text after "perf: " begins with a number.
  double fps = 0, frame_ms = 0;
  {
    std::ifstream in(log);
    std::string l;
    while (std::getline(in, l)) {
      const size_t at = l.find("perf: ");
      double f, ms;
      if (at != std::string::npos && std::sscanf(l.c_str() + at, "perf: %lf fps %lf ms/frame", &f, &ms) == 2)
        fps = f, frame_ms = ms;
    }
  }
  std::printf("bench: %-26s %6.1f fps %7.2f ms/frame | game thread in its draws %6.2f ms/frame\n", m.text, fps,
              frame_ms, draw * 2000.0 / 100.0 / 1e6);
  const std::string title = LastLine(log, "perf: title thread per frame: ");
  if (!title.empty()) std::printf("bench:   %s\n", title.c_str());
}

}  // namespace

int main() {
  std::printf("thread_bench: for the tests' Vulkan driver start it as\n"
              "  VK_DRIVER_FILES=%ls tools/wine-run.sh build/x64/bin/thread_bench.exe\n",
              BENCH_VULKAN_DRIVER);
  for (const ThreadMode& m : kThreadModes) Measure(m);
  return 0;
}
