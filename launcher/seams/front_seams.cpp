// Stand-ins for the front screen and the journey until they are built: each page says so, and the
// window's calls into them do nothing.
#include <SDL3/SDL.h>

#include <algorithm>

#include "front/front.h"
#include "seams/seam_panel.h"
#include "shell/launcher_main.h"
#include "shell/state.h"
#include "shell/version.h"
#include "ui/effects.h"
#include "ui/fonts.h"
#include "ui/ornaments.h"

double FrontFadeInStart = -1;

namespace {

// A centred notched panel with a page that isn't built yet and a way to the game page.
void NotBuiltPage(LauncherState& state, float width, float height, const char* title, const char* text) {
  const float s = InterfaceScale;
  const float w = std::min(560 * s, width - 60 * s), h = 220 * s;
  const float x0 = (width - w) / 2, y0 = (height - h) / 2;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  FillNotchedPanel(dl, x0, y0, x0 + w, y0 + h, IM_COL32(15, 14, 13, 199));
  DrawPanelOrnaments(dl, x0, y0, x0 + w, y0 + h);
  ImGui::SetCursorScreenPos(ImVec2(x0 + 24 * s, y0 + 20 * s));
  ImGui::BeginChild("notbuilt", ImVec2(w - 48 * s, h - 40 * s), ImGuiChildFlags_NavFlattened,
                    ImGuiWindowFlags_NoBackground);
  DrawNotBuiltPanel(title, text);
  ImGui::Spacing();
  if (StyledSmallButton("Your games", 160 * s)) {
    state.showFront = false;
    state.journeyOpen = false;
  }
  // The keyboard and the pad start on the page's one button.
  if (ImGui::IsWindowAppearing()) ImGui::SetItemDefaultFocus();
  ImGui::EndChild();
}


}  // namespace

void DrawFrontScreen(LauncherState& state, float width, float height, SDL_Renderer*) {
  NotBuiltPage(state, width, height, "Library",
               "The front screen with the game tiles isn't built into this Lanthorn yet.");
}

bool CoversLoaded() { return true; }
void LoadCovers(SDL_Renderer*) {}
void StartGameArtLoader(LauncherState&, SDL_Renderer*) {}
const TileArtPicture* TileArt(const LauncherState&, int) { return nullptr; }

void DrawTileArt(LauncherState& state, float, float) {
  // Without the tiles' art the transition only switches the page at its midpoint, and ends there:
  // the page it switches to does not draw it, so it would otherwise switch back the next time.
  if (TransitionRecord.start < 0) return;
  double t = (ImGui::GetTime() - TransitionRecord.start) / TransitionDuration;
  if (t >= 0.5) {
    state.showFront = TransitionRecord.kind == 0;
    TransitionRecord.start = -1;
  }
}

float DrawAboutCredits(float) { return 40 * InterfaceScale; }
void DrawUpdateBanner(LauncherState&, float, float) {}

void DrawGameDetails(LauncherState& state) {
  const GameEntry* g = SelectedGame(state);
  DrawNotBuiltPanel(g ? GameKindTitle(g->kind) : "Game", "This game's page isn't built into this Lanthorn yet.");
}
