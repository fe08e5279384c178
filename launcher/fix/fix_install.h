// The fix in a PC game folder: what the folder holds, putting the fix there from the payload
// folder beside the launcher, updating it, taking it out again, and the fix's version.
#pragma once

#include <string>
#include <vector>

// What was found in a PC game folder (a default status has empty texts and false flags).
struct FixFolderStatus {
  std::string folder;
  bool exeRead = false;       // quennet.exe is there and was read whole
  bool exeSupported = false;  // it is release 1.0, the one the fix is made for
  std::string versionText;    // the version shown for the copy; empty when the exe was not read
  bool fixDllPresent = false; // QuennetFix.dll
  bool d3d8IsFix = false;     // d3d8.dll is the fix's proxy
  bool dinput8IsFix = false;  // dinput8.dll is the fix's proxy
  bool sdl3Present = false;
  bool dxvkPresent = false;   // QuennetFix\dxvk holds d3d8.dll and d3d9.dll
  std::string gameSettingsFolder;  // the game's own settings folder in Documents; empty when unknown
  std::string gameIniPath;         // its Quennet.ini; empty likewise
  bool gameIniExists = false;
  bool inputIniHasPads = false;    // Input.ini holds both virtual pads' profiles
  bool foreignD3d8 = false;        // a d3d8.dll that is not the fix's
  bool foreignDinput8 = false;
};

// The fix's files in the payload folder, in the order they are copied.
extern const char* const kFixPayloadFiles[4];

// Never fails: what can't be read is reported as absent.
FixFolderStatus InspectGameFolder(const std::string& folder);
// <launcher>\Quennet-PC\pcfix, else <launcher>\QuennetFix\pcfix, whichever holds QuennetFix.dll,
// else the launcher's folder itself.
std::string FixPayloadFolder();
// Puts the fix into the game folder. On false `message` says why, and the folder is as it was;
// `needsElevation` is true only when the folder refused writing for lack of permission.
bool InstallFix(const std::string& payloadFolder, const std::string& gameFolder, std::string& message,
                bool& needsElevation);
// One of the fix's files in the game folder is missing or differs from the payload's.
bool FixNeedsUpdate(const std::string& gameFolder);
// Takes the fix out and undoes the launcher's changes; each step that did something adds a line
// to `doneList`. False only when a DLL could not be deleted (nothing was changed then).
bool RemoveFix(const std::string& gameFolder, std::vector<std::string>& doneList, std::string& message);
// The fix's version (such as 1.8.2) from its log or its DLL; empty when there is none. Cached by
// path and last-write time.
std::string ReadFixLogVersion(const std::string& logPath);
