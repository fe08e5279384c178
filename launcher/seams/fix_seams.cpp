// Stand-ins for the fix manager's parts the shell calls before they are built: the PC game
// folder's settings, the fix's installation, the displays and the binding captures.
#include <SDL3/SDL.h>

#include "common/file_helpers.h"
#include "common/text_util.h"
#include "fix/bindings.h"
#include "fix/displays.h"
#include "fix/fix_install.h"
#include "fix/fix_settings.h"
#include "fix/game_art.h"
#include "fix/pages.h"
#include "fix/pc_folder.h"
#include "seams/seam_panel.h"
#include "shell/settings_file.h"
#include "shell/shell_services.h"
#include "shell/state.h"
#include "ui/widgets.h"

FixFolderStatus InspectGameFolder(const std::string& folder) {
  FixFolderStatus status;
  status.exeFound = FileExists(folder + "\\quennet.exe");
  status.fixDllPresent = FileExists(folder + "\\QuennetFix.dll");
  status.d3d8IsFix = FileExists(folder + "\\d3d8.dll");
  status.dinput8IsFix = FileExists(folder + "\\dinput8.dll");
  status.sdl3Present = FileExists(folder + "\\SDL3.dll");
  status.dxvkPresent =
      FileExists(folder + "\\QuennetFix\\dxvk\\d3d8.dll") && FileExists(folder + "\\QuennetFix\\dxvk\\d3d9.dll");
  return status;
}

std::string FixPayloadFolder() { return LauncherFolder() + "\\QuennetFix"; }

bool InstallFix(const std::string&, const std::string& gameFolder, std::string& message, bool& needsElevation) {
  needsElevation = false;
  message = "This Lanthorn can't set up Quennet Fix yet, so nothing was changed in " + gameFolder + ".";
  return false;
}

bool OpenPcGameFolder(LauncherState& state, const std::string& folder) {
  state.pcFolder = folder;
  state.pcStatus = InspectGameFolder(folder);
  state.fix = FixSettings{};
  bool hadSettings = FileExists(folder + "\\QuennetFix.ini");
  if (!hadSettings) {
    ApplyFixGraphicsPreset(state.fix, kFixPresetHigh);
    state.probePending = true;
  }
  FixRemovedThisSession = false;
  return hadSettings;
}

bool SaveFixSettings(LauncherState& state) {
  if (!state.pcStatus.exeFound) return true;  // no PC edition in the folder: nothing to write
  SetStatusMessage(state, "This Lanthorn can't write Quennet Fix's settings yet; nothing was saved.", true);
  return false;
}

int MatchFixGraphicsPreset(const FixSettings& settings) { return settings.graphicsPreset; }

void ApplyFixGraphicsPreset(FixSettings& settings, int index) {
  if (static_cast<unsigned>(index) <= 3) settings.graphicsPreset = index;
}

void EnumerateDisplays(LauncherState& state) {
  DisplayInfo d;
  d.deviceName = "Display";
  d.width = 1920;
  d.height = 1080;
  d.refresh = 60;
  d.primary = true;
  d.modes.push_back(DisplayMode{1920, 1080, {60}});
  state.displays.assign(1, d);
}

bool CaptureKeyBinding(LauncherState&, const SDL_Event&) { return false; }
void CaptureGamepadBinding(LauncherState&, const SDL_Event&) {}

// The games' own pictures are not read yet: the backdrop shows the user's pictures only.
bool ListFrontScenePictures(const std::string&, std::vector<ScenePicture>&) { return false; }
void ListBffArtPictures(const std::string&, std::vector<std::string>&) {}
void ListXprArtPictures(const std::string&, std::vector<std::string>&) {}
bool LoadXprArtPicture(const std::string&, unsigned char**, int*, int*) { return false; }
bool LoadBffArtPicture(const std::string&, unsigned char**, int*, int*) { return false; }
bool DecodeDxt1(const std::string&, int, int, unsigned char**) { return false; }

bool SelectedIsPcGame(const LauncherState& state) {
  const GameEntry* g = SelectedGame(state);
  return !g || (g->kind == kKindQuennetPc && !g->isDiscImage && SamePathText(g->location, state.pcFolder));
}

void UsePcGameFolder(LauncherState& state, const std::string& folder) { OpenPcGameFolder(state, folder); }

void DrawFirstRunPage(LauncherState& state) {
  DrawNotBuiltPanel("Welcome",
                    "Add your games with the buttons below. Setting up Quennet Fix in the PC edition isn't built into "
                    "this Lanthorn yet.");
  ImGui::Spacing();
  DrawGameList(state);
}

namespace {
void FixTabNotBuilt(const char* tab) {
  DrawNotBuiltPanel(tab, "Quennet Fix's settings pages aren't built into this Lanthorn yet.");
}
}  // namespace

void DrawFixDisplayTab(LauncherState&) { FixTabNotBuilt("Display"); }
void DrawFixGraphicsTab(LauncherState&) { FixTabNotBuilt("Graphics"); }
void DrawFixControlsTab(LauncherState&) { FixTabNotBuilt("Controls"); }
void DrawFixAudioTab(LauncherState&) { FixTabNotBuilt("Audio"); }
void DrawFixGameplayTab(LauncherState&) { FixTabNotBuilt("Gameplay"); }
void ModsPage(LauncherState&) { FixTabNotBuilt("Mods"); }
void DrawFixAboutTab(LauncherState& state) {
  FixTabNotBuilt("About");
  ImGui::Spacing();
  DrawLauncherSettings(state);
}

void EffectiveResolution(const LauncherState& state, int* width, int* height) {
  *width = state.displays.empty() ? 1920 : state.displays[0].width;
  *height = state.displays.empty() ? 1080 : state.displays[0].height;
}

int EffectiveRefreshRate(const LauncherState& state) {
  return state.displays.empty() || state.displays[0].refresh <= 0 ? 60 : state.displays[0].refresh;
}

int ButtonNameStyle(const LauncherState& state) {
  switch (state.padType) {
    case SDL_GAMEPAD_TYPE_PS3:
    case SDL_GAMEPAD_TYPE_PS4:
    case SDL_GAMEPAD_TYPE_PS5:
      return 1;
    case SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_PRO:
    case SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_JOYCON_LEFT:
    case SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_JOYCON_RIGHT:
    case SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_JOYCON_PAIR:
      return 2;
    default:
      return 0;
  }
}

const char* FullscreenChordText(int style) {
  return style == 1 ? "L2 + R2: fullscreen" : style == 2 ? "ZL + ZR: fullscreen" : "LT + RT: fullscreen";
}
