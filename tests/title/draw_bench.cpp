// Benchmark of drawing, figures measured side by side in one run:
//   - the CPU cost of a draw from the console library to the Direct3D 12 renderer's recorded
//     command list: the synthetic title's draw benchmark (frames of 2,000 textured draws, the
//     texture and a render state changed every 4 draws) in the test port, on the tests' Vulkan
//     driver and shader compiler;
//   - the same stream issued through the system's own Direct3D 8 by a 32-bit program
//     (d3d8_stream.exe of the x86 build), and the ratio of the two;
//   - texture decoding (swizzled A8R8G8B8, swizzled R5G6B5, DXT1 and swizzled P8, 512x512) as
//     output bytes a second beside memcpy of the same number of bytes, the two timed in turns;
//   - the same benchmark on the Vulkan renderer: its draws, and the frame rates of the two
//     renderers on the scene (whole frames, presents included) with their ratio.
// The tests' Vulkan driver is chosen in the Unix environment Wine starts with (Windows programs
// neither see nor pass on that variable); the bench prints the line:
//   VK_DRIVER_FILES=<the driver's json> tools/wine-run.sh build/x64/bin/draw_bench.exe [--decode]
// (--decode: the decode figures alone)
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "gpu/texture.h"
#include "port_run.h"

namespace fs = std::filesystem;
using namespace port_run;

namespace {

// The title's draw benchmark on a renderer (0 Direct3D 12, 1 Vulkan): nanoseconds per draw
// (hundredths) and microseconds per whole frame, -1 when it did not report.
struct Figures {
  long long draw = -1, frame = -1;
};
Figures RendererDraw(int renderer) {
  fs::path log;
  const wchar_t* name = renderer ? L"draw-bench-vulkan" : L"draw-bench";
  const std::wstring line = PrepareRun(name, L"mode_draw_bench", BENCH_COMPILER, log);
  if (renderer) std::ofstream(RunsDir() / name / L"settings.toml", std::ios::app) << "[graphics]\nrenderer = 1\n";
  const bool ok = StartAndWait(line, 300000, nullptr,
                               {{L"TITLE_D3D_RENDERERS", L"real"}});
  Figures f;
  if (ok) {
    f.draw = NumberAfter(log / L"titleport.log", "bench: draw ns x100");
    f.frame = NumberAfter(log / L"titleport.log", "bench: frame us");
  }
  return f;
}

// The same for the system's Direct3D 8 (the 32-bit program).
long long SystemDraw() {
  fs::path out = RunsDir() / L"draw-bench" / L"d3d8_stream.txt";
  std::error_code ec;
  fs::remove(out, ec);
  std::wstring line = L"\"" + fs::path(BENCH_D3D8_STREAM).wstring() + L"\" \"" + out.wstring() + L"\"";
  if (!StartAndWait(line, 300000)) return -1;
  return NumberAfter(out, "d3d8 draw ns x100");
}

// Seconds per call of a and of b measured in alternation, so that both see the same load on a
// busy machine: the medians over 301 rounds of four calls of each, after a call of each to warm
// the caches.
template <typename A, typename B>
std::pair<double, double> SideBySide(A&& a, B&& b) {
  using Clock = std::chrono::steady_clock;
  auto time = [](auto& f) {
    const auto start = Clock::now();
    for (int i = 0; i < 4; ++i) f();
    return std::chrono::duration<double>(Clock::now() - start).count() / 4;
  };
  a(), b();
  std::vector<double> ta, tb;
  for (int round = 0; round < 301; ++round) ta.push_back(time(a)), tb.push_back(time(b));
  std::nth_element(ta.begin(), ta.begin() + 150, ta.end());
  std::nth_element(tb.begin(), tb.begin() + 150, tb.end());
  return {ta[150], tb[150]};
}

volatile uint8_t g_sink;

// One level of a 512x512 texture decoded, against memcpy of as many bytes as the decode writes.
void Decode(const char* what, uint32_t code) {
  gpu::TextureDesc d;
  d.format = code, d.width = 512, d.height = 512, d.levels = 1;
  const uint32_t size = gpu::TotalSize(d);
  std::vector<uint8_t> guest(size);
  for (uint32_t i = 0; i < size; ++i) guest[i] = uint8_t(i * 2654435761u >> 13);
  uint32_t palette[256];
  for (uint32_t i = 0; i < 256; ++i) palette[i] = i * 0x01010101u;
  std::vector<uint8_t> out;
  uint32_t pitch = 0;
  gpu::DecodeLevel(d, 0, 0, guest.data(), palette, out, pitch);
  const size_t bytes = out.size();
  std::vector<uint8_t> from(bytes, 1), to(bytes);
  const auto [decode_s, copy_s] = SideBySide(
      [&] {
        gpu::DecodeLevel(d, 0, 0, guest.data(), palette, out, pitch);
        g_sink = out[7];
      },
      [&] {
        std::memcpy(to.data(), from.data(), bytes);
        g_sink = to[7];
      });
  const double decode = double(bytes) / decode_s, copy = double(bytes) / copy_s;
  std::printf("bench: decode %-22s %8zu bytes out %8.0f MB/s, memcpy %8.0f MB/s, ratio %.2f\n", what, bytes,
              decode / 1e6, copy / 1e6, decode / copy);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--decode") {  // the decode figures alone
    Decode("A8R8G8B8 swizzled", gpu::fmt::A8R8G8B8);
    Decode("R5G6B5 swizzled", gpu::fmt::R5G6B5);
    Decode("DXT1", gpu::fmt::DXT1);
    Decode("P8 swizzled", gpu::fmt::P8);
    return 0;
  }
  std::printf("draw_bench: the renderer's figure is for the tests' Vulkan driver when started as\n"
              "  VK_DRIVER_FILES=%ls tools/wine-run.sh build/x64/bin/draw_bench.exe\n",
              BENCH_VULKAN_DRIVER);
  const Figures d3d12 = RendererDraw(0), vulkan = RendererDraw(1);
  const long long ours = d3d12.draw, system = SystemDraw();
  if (ours < 0)
    std::printf("bench: the title's draw benchmark did not report (see %s)\n",
                (RunsDir() / L"draw-bench" / L"log").string().c_str());
  else
    std::printf("bench: draw on the Direct3D 12 renderer %lld.%02lld ns (2,000 textured draws a frame, a state and "
                "texture change every 4)\n",
                ours / 100, ours % 100);
  if (vulkan.draw < 0)
    std::printf("bench: the draw benchmark on the Vulkan renderer did not report (see %s)\n",
                (RunsDir() / L"draw-bench-vulkan" / L"log").string().c_str());
  else
    std::printf("bench: draw on the Vulkan renderer %lld.%02lld ns\n", vulkan.draw / 100, vulkan.draw % 100);
  if (system < 0)
    std::printf("bench: the system's Direct3D 8 stream did not report (is the x86 build there? %ls)\n",
                BENCH_D3D8_STREAM);
  else
    std::printf("bench: the same stream through the system's Direct3D 8 %lld.%02lld ns\n", system / 100, system % 100);
  if (ours > 0 && system > 0) std::printf("bench: ratio %.2f (renderer / system)\n", double(ours) / double(system));
  if (vulkan.draw > 0 && system > 0)
    std::printf("bench: ratio %.2f (Vulkan renderer / system)\n", double(vulkan.draw) / double(system));
  if (d3d12.frame > 0 && vulkan.frame > 0)
    std::printf("bench: frames of the scene: Direct3D 12 %.1f fps, Vulkan %.1f fps, ratio %.2f (Direct3D 12 / "
                "Vulkan)\n",
                1e6 / double(d3d12.frame), 1e6 / double(vulkan.frame), double(vulkan.frame) / double(d3d12.frame));
  Decode("A8R8G8B8 swizzled", gpu::fmt::A8R8G8B8);
  Decode("R5G6B5 swizzled", gpu::fmt::R5G6B5);
  Decode("DXT1", gpu::fmt::DXT1);
  Decode("P8 swizzled", gpu::fmt::P8);
  return ours > 0 && system > 0 ? 0 : 1;
}
