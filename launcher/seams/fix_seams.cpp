// Stand-ins for the fix manager's parts the shell calls before they are built: the PC game
// folder's settings, the fix's installation, the displays and the binding captures.
#include <SDL3/SDL.h>

#include "fix/bindings.h"
#include "fix/displays.h"
#include "common/file_helpers.h"
#include "fix/fix_install.h"
#include "fix/fix_settings.h"
#include "fix/pc_folder.h"
#include "shell/shell_services.h"
#include "shell/state.h"
#include "ui/widgets.h"

FixFolderStatus InspectGameFolder(const std::string& folder) {
  FixFolderStatus status;
  status.exeFound = FileExists(folder + "\\quennet.exe");
  status.fixDllPresent = FileExists(folder + "\\QuennetFix.dll");
  status.d3d8IsFix = FileExists(folder + "\\d3d8.dll");
  status.dinput8IsFix = FileExists(folder + "\\dinput8.dll");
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
