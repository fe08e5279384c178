// Benchmark of the two renderers on the synthetic title's heaviest scene (a thousand textured,
// blended quads a frame, each its own draw, sixty frames presented) in one run: the frames per
// second and the drawing thread's CPU time per draw with Vulkan and with Direct3D 12, at render
// scale 1 (a 640x480 output), v-sync off. On the tests' software driver the figures compare the
// renderers with each other only.
//   VK_DRIVER_FILES=<the tests' lavapipe json> tools/wine-run.sh build/x64/bin/vulkan_bench.exe
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "port_run.h"

using namespace port_run;

int main() {
  SetEnvironmentVariableW(L"TITLE_D3D_RENDERERS", L"real");
  // Direct3D 12 with the tests' shader compiler beside a copy of the port (Wine's own compiles
  // none of the renderer's shaders); Vulkan compiles its own.
  const std::filesystem::path bin = RunsDir() / L"d3d12-bench-bin";
  std::error_code ec;
  std::filesystem::create_directories(bin, ec);
  std::filesystem::copy_file(ExeDir() / L"TitlePort.exe", bin / L"TitlePort.exe",
                             std::filesystem::copy_options::overwrite_existing, ec);
  std::filesystem::copy_file(BENCH_COMPILER, bin / L"d3dcompiler_47.dll", std::filesystem::copy_options::overwrite_existing,
                             ec);
  int found = 0;
  for (int renderer : {1, 0}) {
    const std::string settings = "[window]\npause_unfocused = false\nmute_unfocused = false\n"
                                 "[display]\nmode = 2\nwidth = 640\nheight = 480\nvsync = false\n[graphics]\nrenderer = " +
                                 std::to_string(renderer) + "\n";
    SetEnvironmentVariableW(L"WINEDLLOVERRIDES", renderer ? nullptr : L"d3dcompiler_47=n");
    const std::string log = RunTitle(renderer ? L"vulkan-bench" : L"d3d12-bench", {{L"mode_pictures", "bench"}}, settings,
                                     300000, renderer ? std::filesystem::path() : bin / L"TitlePort.exe");
    found += PrintBenchLines(log);
  }
  if (found != 2) std::printf("vulkan_bench: a renderer did not report its figures\n");
  return found == 2 ? 0 : 1;
}
