// Stand-ins for the fix manager's parts the shell calls before they are built: the binding
// captures, the PC edition's settings tabs and first-run page, and the
// button names of the hints.
#include <SDL3/SDL.h>

#include "fix/bindings.h"
#include "fix/fix_panel.h"
#include "fix/pages.h"
#include "fix/pc_folder.h"
#include "pad_family.h"
#include "seams/seam_panel.h"
#include "shell/settings_file.h"
#include "shell/state.h"
#include "ui/widgets.h"

bool CaptureKeyBinding(LauncherState&, const SDL_Event&) { return false; }
void CaptureGamepadBinding(LauncherState&, const SDL_Event&) {}

void UsePcGameFolder(LauncherState& state, const std::string& folder) { OpenPcGameFolder(state, folder); }

void DrawFirstRunPage(LauncherState& state) {
  DrawNotBuiltPanel("Let's find your games",
                    "Add your games with the buttons below. Finding the PC edition and setting Quennet Fix up from "
                    "this page isn't built into this Lanthorn yet: start Lanthorn with --pc and the game's folder, "
                    "or from the game's folder.");
  ImGui::Spacing();
  DrawGameList(state);
}

namespace {
// Each tab says it is not built, then shows the fix's panel: what the game folder holds.
void FixTabNotBuilt(LauncherState& state, const char* tab) {
  DrawNotBuiltPanel(tab, "Quennet Fix's settings pages aren't built into this Lanthorn yet.");
  ImGui::Spacing();
  DrawFixPanel(state);
}
}  // namespace

void DrawFixDisplayTab(LauncherState& state) { FixTabNotBuilt(state, "Display"); }
void DrawFixGraphicsTab(LauncherState& state) { FixTabNotBuilt(state, "Graphics"); }
void DrawFixControlsTab(LauncherState& state) { FixTabNotBuilt(state, "Controls"); }
void DrawFixAudioTab(LauncherState& state) { FixTabNotBuilt(state, "Audio"); }
void DrawFixGameplayTab(LauncherState& state) { FixTabNotBuilt(state, "Gameplay"); }
void ModsPage(LauncherState& state) { FixTabNotBuilt(state, "Mods"); }
void DrawFixAboutTab(LauncherState& state) {
  FixTabNotBuilt(state, "About");
  ImGui::Spacing();
  DrawLauncherSettings(state);
}

// The About tab's launcher settings are written as they change, not by Save.
bool FixTabHasSettings(int) { return false; }

int ButtonNameStyle(const LauncherState& state) {
  return PadFamily(static_cast<SDL_GamepadType>(state.padType));
}

const char* FullscreenChordText(int style) {
  return style == 1 ? "L2 + R2: fullscreen" : style == 2 ? "ZL + ZR: fullscreen" : "LT + RT: fullscreen";
}
