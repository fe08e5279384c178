// Stand-ins for the interface parts the shell calls before they are built: the theme and widgets,
// the window's pages, backdrops and shortcuts. Each does the least its callers need (plain widgets,
// a page with the games list and the launcher's settings) and is replaced by the real one.
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "imgui.h"
#include "ports/ports.h"
#include "shell/launcher_main.h"
#include "shell/settings_file.h"
#include "shell/shell_services.h"
#include "shell/state.h"
#include "shell/version.h"
#include "ui/backdrop.h"
#include "ui/fonts.h"
#include "ui/shortcuts.h"
#include "ui/translations.h"
#include "ui/widgets.h"
#include "ui/window.h"

namespace {
int g_backdropChoice = 0;
}

void DrawLauncherWindow(LauncherState& state, float width, float height, SDL_Renderer*) {
  ApplyGameListEdits(state);
  const float s = InterfaceScale;
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(width, height));
  ImGui::Begin("##main", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBringToFrontOnFocus);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8 * s, 6 * s));
  ImGui::TextColored(ThemeBrightAccent, "Lanthorn %s", kLauncherVersion);
  if (const GameEntry* g = SelectedGame(state)) {
    ImGui::SameLine(0, 24 * s);
    ImGui::TextColored(ThemeDimText, "%s", GameKindTitle(g->kind));
  }
  double age = ImGui::GetTime() - state.statusTime;
  if (!state.statusText.empty() && age < (state.statusIsError ? 30.0 : 4.0))
    ImGui::TextColored(state.statusIsError ? StatusRed : StatusGreen, "%s", state.statusText.c_str());
  else
    ImGui::Spacing();
  ImGui::BeginChild("panel", ImVec2(0, 0), ImGuiChildFlags_NavFlattened);
  DrawGameList(state);
  ImGui::Spacing();
  DrawLauncherSettings(state);
  ImGui::EndChild();
  ImGui::PopStyleVar();
  ImGui::End();
}

int BackdropShowSetting() { return g_backdropChoice; }
void SaveBackdropShowSetting(int choice) { g_backdropChoice = std::clamp(choice, 0, 3); }
void RequestNewBackdrop() {}

void MakeShortcuts(LauncherState&) {}
