// Stand-ins for the ports manager and the front screen until they are built: the end of a started
// game, Play of a games-list entry, the page transition and the menu music.
#include <SDL3/SDL.h>

#include "fix/pc_folder.h"
#include "front/front.h"
#include "ports/ports.h"
#include "seams/seam_panel.h"
#include "shell/state.h"
#include "ui/widgets.h"

void OnPortExited(LauncherState& state, std::optional<uint32_t> exitCode) {
  state.gameProcess = nullptr;
  if (state.window) {
    SDL_ShowWindow(state.window);
    SDL_RaiseWindow(state.window);
  }
  if (!exitCode) {
    SetStatusMessage(state, "The game ended, but its exit code couldn't be read.", true);
  } else if (*exitCode != 0) {
    SetStatusMessage(state, "The game ended with exit code " + std::to_string(*exitCode) + ".", true);
  }
}

void PlayGameEntry(LauncherState& state, int index) {
  if (index < 0 || index >= static_cast<int>(state.games.size())) return;
  state.selected = index;
  state.showFront = false;
  SetStatusMessage(state, "This Lanthorn can't start games yet.", true);
}

bool StartMusicOutput() { return false; }
void SetMusicSuspended(bool) {}
void StopMusicOutput() {}

// The ports' pages are not built yet: no port is ever ready.
void OpenPort(LauncherState& state) {
  state.portOpened = true;
  state.port.error = "Starting the ports isn't built into this Lanthorn yet.";
}
bool PortSettingsReady(const LauncherState&) { return false; }
void ReloadPortSettingsFile(LauncherState& state) { state.portLinesLoaded = true; }
void DrawPortSettingsPage(LauncherState&) {
  DrawNotBuiltPanel("Port settings", "The ports' settings pages aren't built into this Lanthorn yet.");
}
std::string PortSettingsSummary(const LauncherState&) { return "port not found"; }
void StartPortGame(LauncherState& state, const GameEntry&) {
  SetStatusMessage(state, "This Lanthorn can't start games yet.", true);
}
void SavePortSettings(LauncherState&) {}
void SetPortSetting(LauncherState&, const std::string&, const std::string&, const std::string&) {}
void SetTomlValue(std::vector<std::string>&, const std::string&, const std::string&, const std::string&) {}
