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
  // Direct3D 12 with the tests' shader compiler (Wine's own compiles none of the renderer's
  // shaders); Vulkan compiles its own.
  int found = 0;
  for (int renderer : {1, 0}) {
    const std::string settings = "[window]\npause_unfocused = false\nmute_unfocused = false\n"
                                 "[display]\nmode = 2\nwidth = 640\nheight = 480\nvsync = false\n[graphics]\nrenderer = " +
                                 std::to_string(renderer) + "\n";
    SetEnvironmentVariableW(L"XBE_TEST_HLSL_COMPILER", renderer ? nullptr : BENCH_COMPILER);
    const std::string log = RunTitle(renderer ? L"vulkan-bench" : L"d3d12-bench", {{L"mode_pictures", "bench"}}, settings,
                                     300000);
    found += PrintBenchLines(log);
  }
  if (found != 2) std::printf("vulkan_bench: a renderer did not report its figures\n");
  return found == 2 ? 0 : 1;
}
