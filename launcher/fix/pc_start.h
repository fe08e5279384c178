// Starting the PC edition: Wine's DLL overrides for the game (and undoing them), the game's
// process, and Play of the PC edition from the launcher.
#pragma once

#include <string>

struct LauncherState;

// The launcher runs under Wine or Proton: ntdll.dll exports wine_get_version.
bool RunningUnderWine();
// Starts <gameFolder>\quennet.exe from its folder, under Wine after setting its DLL overrides.
// `process` (when given) receives the game's process handle, owned by the caller; it is null when
// the shell started the game without handing one over.
bool StartPcGame(const std::string& gameFolder, std::string& message, void** process);
// Puts back the DLL overrides of quennet.exe as they were before the launcher first set them;
// true when anything changed.
bool RestoreWineOverrides();
// Play of the PC edition: saves the fix's settings, updates the fix in the game folder when its
// files differ from the launcher's, starts the game and hides the window.
void PlayPcGame(LauncherState& state);
