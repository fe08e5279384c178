// Stand-ins for the fix manager's parts the shell calls before they are built: the binding
// captures, the PC edition's Controls, Audio and Mods tabs, and the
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

namespace {
// Each tab says it is not built, then shows the fix's panel: what the game folder holds.
void FixTabNotBuilt(LauncherState& state, const char* tab) {
  DrawNotBuiltPanel(tab, "Quennet Fix's settings pages aren't built into this Lanthorn yet.");
  ImGui::Spacing();
  DrawFixPanel(state);
}
}  // namespace

void DrawFixControlsTab(LauncherState& state) { FixTabNotBuilt(state, "Controls"); }
void DrawFixAudioTab(LauncherState& state) { FixTabNotBuilt(state, "Audio"); }
void ModsPage(LauncherState& state) { FixTabNotBuilt(state, "Mods"); }
int ButtonNameStyle(const LauncherState& state) {
  return PadFamily(static_cast<SDL_GamepadType>(state.padType));
}

const char* FullscreenChordText(int style) {
  return style == 1 ? "L2 + R2: fullscreen" : style == 2 ? "ZL + ZR: fullscreen" : "LT + RT: fullscreen";
}
