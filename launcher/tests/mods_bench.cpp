// Frame time of the PC edition's Mods tab with 50 data mods (built, not run by the suite): the tab
// lists its mods folder in every frame, so its frames are set against the Display tab's in the same
// run, both drawn into the same window through SDL's renderer with vertical sync off.
//   mods_bench [frames]
#include <windows.h>
#include <shlobj.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/file_helpers.h"
#include "fix/displays.h"
#include "fix/pages.h"
#include "imgui.h"
#include "imgui_impl_sdl3.h"
#include "imgui_impl_sdlrenderer3.h"
#include "shell/launcher_main.h"
#include "shell/shell_services.h"
#include "shell/state.h"
#include "ui/fonts.h"

namespace {

// The median and the 95th percentile of a tab's frames, in milliseconds.
struct Figures {
  double median = 0;
  double p95 = 0;
};

// Frames built and drawn (or only built, when `render` is false: the tab's own work).
template <typename Draw>
Figures Measure(SDL_Renderer* renderer, int frames, Draw draw, bool render = true) {
  std::vector<double> ms;
  for (int i = 0; i < frames; ++i) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) ImGui_ImplSDL3_ProcessEvent(&e);
    const Uint64 t0 = SDL_GetPerformanceCounter();
    ImGui_ImplSDLRenderer3_NewFrame();
    ImGui_ImplSDL3_NewFrame();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("##tab", nullptr, ImGuiWindowFlags_NoDecoration);
    draw();
    ImGui::End();
    ImGui::Render();
    if (render) {
      SDL_SetRenderDrawColor(renderer, 10, 8, 6, 255);
      SDL_RenderClear(renderer);
      ImGui_ImplSDLRenderer3_RenderDrawData(ImGui::GetDrawData(), renderer);
      SDL_RenderPresent(renderer);
    }
    ms.push_back((SDL_GetPerformanceCounter() - t0) * 1000.0 / SDL_GetPerformanceFrequency());
  }
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms[ms.size() * 95 / 100]};
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = std::max(argc > 1 ? std::atoi(argv[1]) : 400, 20);
  // A PC game folder of its own with 50 data mods in QuennetFix\mods.
  const std::string game = LauncherFolder() + "\\mods_bench_game";
  DeleteFolderTree(game);
  for (int i = 0; i < 50; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "Mod%02d", i);
    const std::string data = game + "\\QuennetFix\\mods\\" + name + "\\Data";
    SHCreateDirectoryExA(nullptr, data.c_str(), nullptr);
    WriteFileFromString(data + "\\a.dds", "DDS ");
    WriteFileFromString(game + "\\QuennetFix\\mods\\" + name + "\\mod.ini",
                        std::string("[Mod]\r\nName=Data mod ") + name + "\r\nVersion=1.0\r\n");
  }
  std::string order;
  for (int i = 49; i >= 0; --i) order += "Mod" + std::to_string(i / 10) + std::to_string(i % 10) + (i ? "|" : "");
  WriteFileFromString(game + "\\QuennetFix.ini", "[ModOrder]\r\nOrder=" + order + "\r\n");

  if (!SDL_Init(SDL_INIT_VIDEO)) return 1;
  SDL_Window* window = SDL_CreateWindow("Lanthorn mods bench", 1280, 800, 0);
  SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, nullptr) : nullptr;
  if (!renderer) return 1;
  SDL_SetRenderVSync(renderer, 0);
  ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;
  LoadInterfaceFonts();
  auto state = StartInterface(window, renderer);
  state->pcFolder = game;
  state->displays = EnumerateDisplays();
  if (state->displays.empty()) return 1;

  // Warm-up of both (fonts, the first listing), then the two measured in turn, twice.
  Measure(renderer, 20, [&] { DrawFixDisplayTab(*state); });
  Measure(renderer, 20, [&] { ModsPage(*state); });
  Figures display[2], mods[2], displayBuilt[2], modsBuilt[2];
  for (int round = 0; round < 2; ++round) {
    display[round] = Measure(renderer, frames, [&] { DrawFixDisplayTab(*state); });
    mods[round] = Measure(renderer, frames, [&] { ModsPage(*state); });
    displayBuilt[round] = Measure(renderer, frames, [&] { DrawFixDisplayTab(*state); }, false);
    modsBuilt[round] = Measure(renderer, frames, [&] { ModsPage(*state); }, false);
  }
  auto best = [](const Figures* f) { return f[0].median < f[1].median ? f[0] : f[1]; };
  const Figures d = best(display), m = best(mods), db = best(displayBuilt), mb = best(modsBuilt);
  std::printf("renderer %s, %d frames of 1280 x 800 a tab, vsync off (ms per frame, median / 95th percentile)\n",
              SDL_GetRendererName(renderer), frames);
  std::printf("  Display tab (baseline)      %7.3f / %7.3f\n", d.median, d.p95);
  std::printf("  Mods tab, 50 data mods      %7.3f / %7.3f\n", m.median, m.p95);
  std::printf("  ratio (median)              %7.2f\n", d.median > 0 ? m.median / d.median : 0.0);
  std::printf("  built, not rendered: Display %7.3f, Mods %7.3f, ratio %.2f\n", db.median, mb.median,
              db.median > 0 ? mb.median / db.median : 0.0);
  ImGui_ImplSDLRenderer3_Shutdown();
  ImGui_ImplSDL3_Shutdown();
  ImGui::DestroyContext();
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  SDL_Quit();
  DeleteFolderTree(game);
  return 0;
}
