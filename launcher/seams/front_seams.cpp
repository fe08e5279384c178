// Stand-in for the journey window until it is built: the page says so.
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

bool NoPopupOpen() { return !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel); }

}  // namespace

void DrawJourneyWindow(LauncherState& state, float width, float height) {
  NotBuiltPage(state, width, height, "Journey", "The journey across the games isn't built into this Lanthorn yet.");
  // Escape or the pad's right face button goes back to the front screen.
  if (BackPressed() && NoPopupOpen()) {
    state.showFront = true;
    state.journeyOpen = false;
  }
}
