// The fix in a PC game folder: what the folder holds, and setting the fix up there.
#pragma once

#include <string>

// What was found in a PC game folder.
struct FixFolderStatus {
  bool exeFound = false;      // quennet.exe is there and could be read
  bool exeSupported = false;  // that exe is the supported release
  std::string versionText;    // the version shown for the copy
  bool fixDllPresent = false; // QuennetFix.dll
  bool d3d8IsFix = false;     // d3d8.dll is the fix's proxy
  bool dinput8IsFix = false;  // dinput8.dll is the fix's proxy
  bool sdl3Present = false;   // SDL3.dll
  bool dxvkPresent = false;   // QuennetFix\dxvk\d3d8.dll and d3d9.dll
  bool foreignD3d8 = false;   // a d3d8.dll that is not the fix's
  bool foreignDinput8 = false;
  std::string gameSettingsPath;  // the game's own settings file; empty while unknown
};

// Never fails: missing files give false flags.
FixFolderStatus InspectGameFolder(const std::string& folder);
// The folder beside the launcher that holds its copy of the fix's files.
std::string FixPayloadFolder();
// Copies the fix into the game folder. On failure `message` says why and `needsElevation` tells
// that the folder needs administrator rights.
bool InstallFix(const std::string& payloadFolder, const std::string& gameFolder, std::string& message,
                bool& needsElevation);
