// Frame time of the launcher window (built, not run by the suite): the game page drawn by
// DrawLauncherWindow and presented through SDL's renderer (SDL_RENDER_DRIVER chooses it), with a
// backdrop picture cross-fading and with the drawn landscape, against a baseline frame of an empty
// GUI window in the same run, and the front screen with its four cards against the game page.
// Vertical sync is off so that the frames are measured, not paced.
//   window_bench <frames> <folder with b.png and a.jpg>
#include <windows.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/file_helpers.h"
#include "imgui.h"
#include "imgui_impl_sdl3.h"
#include "imgui_impl_sdlrenderer3.h"
#include "shell/launcher_main.h"
#include "shell/shell_services.h"
#include "shell/state.h"
#include "ui/backdrop.h"
#include "ui/fonts.h"
#include "ui/widgets.h"
#include "ui/window.h"

namespace {

struct Figures {
  double mean = 0;
  double p95 = 0;
};

// Frames built and drawn (or only built, when `render` is false: the launcher's own work).
template <typename Draw>
Figures Measure(SDL_Renderer* renderer, int frames, Draw draw, bool render = true) {
  std::vector<double> ms;
  for (int i = 0; i < frames; ++i) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) ImGui_ImplSDL3_ProcessEvent(&e);
    Uint64 t0 = SDL_GetPerformanceCounter();
    ImGui_ImplSDLRenderer3_NewFrame();
    ImGui_ImplSDL3_NewFrame();
    ImGui::NewFrame();
    draw();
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
  Figures f;
  for (double v : ms) f.mean += v;
  f.mean /= ms.size();
  f.p95 = ms[ms.size() * 95 / 100];
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  int frames = argc > 1 ? std::atoi(argv[1]) : 300;
  std::string pictures = argc > 2 ? argv[2] : "";
  if (!SDL_Init(SDL_INIT_VIDEO)) return 1;
  SDL_Window* window = SDL_CreateWindow("Lanthorn bench", 880, 640, 0);
  SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, nullptr) : nullptr;
  if (!renderer) return 1;
  SDL_SetRenderVSync(renderer, 0);
  ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;
  LoadInterfaceFonts();
  auto state = StartInterface(window, renderer);
  // The user's pictures: two, so that the backdrop changes and cross-fades.
  std::string backgrounds = LauncherFolder() + "\\QuennetFix\\backgrounds";
  CreateDirectoryA((LauncherFolder() + "\\QuennetFix").c_str(), nullptr);
  CreateDirectoryA(backgrounds.c_str(), nullptr);
  for (const char* name : {"b.png", "a.jpg"}) {
    std::string bytes;
    if (!pictures.empty() && ReadFileToString(pictures + "\\" + name, bytes))
      WriteFileFromString(backgrounds + "\\" + name, bytes);
  }
  BackdropShowSetting();

  float w = 880, h = 640;
  Figures empty = Measure(renderer, frames, [] {
    ImGui::Begin("##empty");
    ImGui::End();
  });
  // Wait for the first picture, then measure while pictures change and fade.
  for (int i = 0; i < 600 && !state->backdrop.current.texture; ++i) {
    Measure(renderer, 1, [&] { DrawLauncherWindow(*state, w, h, renderer); });
    SDL_Delay(5);
  }
  Figures withPicture = Measure(renderer, frames, [&] {
    // A cross-fade in every frame: the previous picture and the new one are both drawn.
    state->backdrop.changedAt = ImGui::GetTime() - 0.75;
    DrawLauncherWindow(*state, w, h, renderer);
  });
  ReleaseBackdrop(state->backdrop);
  SaveBackdropShowSetting(3);
  state->backdrop.kind = -1;
  Figures landscape = Measure(renderer, frames, [&] { DrawLauncherWindow(*state, w, h, renderer); });
  // The front screen with its four cards (no games: every tile is shown), against the game page.
  state->showFront = true;
  Figures front = Measure(renderer, frames, [&] { DrawLauncherWindow(*state, w, h, renderer); });
  state->showFront = false;
  Figures built = Measure(
      renderer, frames, [&] { DrawLauncherWindow(*state, w, h, renderer); }, false);
  Figures sceneOnly = Measure(renderer, frames, [&] {
    DrawBackdrop(ImGui::GetBackgroundDrawList(), w, h, state->backdrop);
  });
  SaveBackdropShowSetting(0);

  const char* driver = SDL_GetRendererName(renderer);
  std::printf("renderer %s, %d frames of 880 x 640, vsync off (ms per frame, mean / 95th percentile)\n", driver,
              frames);
  std::printf("  baseline (empty GUI window)          %7.3f / %7.3f\n", empty.mean, empty.p95);
  std::printf("  game page, backdrop cross-fading     %7.3f / %7.3f\n", withPicture.mean, withPicture.p95);
  std::printf("  game page, drawn landscape           %7.3f / %7.3f\n", landscape.mean, landscape.p95);
  std::printf("  the drawn landscape alone            %7.3f / %7.3f\n", sceneOnly.mean, sceneOnly.p95);
  std::printf("  game page built, not rendered        %7.3f / %7.3f\n", built.mean, built.p95);
  std::printf("  front screen, four cards             %7.3f / %7.3f  (%.2f x the game page's mean)\n", front.mean,
              front.p95, front.mean / landscape.mean);
  ImGui_ImplSDLRenderer3_Shutdown();
  ImGui_ImplSDL3_Shutdown();
  ImGui::DestroyContext();
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
