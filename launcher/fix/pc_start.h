// Starting the PC edition: Wine's DLL overrides for the game (and undoing them) and the game's
// process. Play of the PC edition (front/front.h) is built on them in pc_start.cpp.
#pragma once

#include <string>

// The launcher runs under Wine or Proton: ntdll.dll exports wine_get_version.
bool RunningUnderWine();
// Starts <gameFolder>\quennet.exe from its folder, under Wine after setting its DLL overrides.
// `process` (when given) receives the game's process handle, owned by the caller; it is null when
// the shell started the game without handing one over.
bool StartPcGame(const std::string& gameFolder, std::string& message, void** process);
// Puts back the DLL overrides of quennet.exe as they were before the launcher first set them;
// true when anything changed.
bool RestoreWineOverrides();
