// Opening a port: its program, the one-time import of the PC fix's settings into the fourth
// game's port, and the query of its description.
#include <windows.h>
#include <shlobj.h>

#include "common/file_helpers.h"
#include "ports/child_process.h"
#include "ports/launcher_values.h"
#include "ports/port_settings.h"
#include "ports/port_text.h"
#include "shell/shell_services.h"
#include "shell/state.h"

namespace {

std::string ConfiguredPortPath(const PortInfo& port) {
  char path[520] = {};
  GetPrivateProfileStringA("Ports", port.exeStem, "", path, sizeof(path), LauncherIniPath().c_str());
  if (!path[0]) {
    std::string older = LauncherFolder() + "\\QuennetFix\\ports.ini";
    GetPrivateProfileStringA("Ports", port.exeStem, "", path, sizeof(path), older.c_str());
  }
  return path;
}

// The PC fix's settings brought into the fourth game's port once. Done only after an import that
// succeeded, or once a known PC folder turned out to hold no fix settings: without a PC folder
// it is tried again at the next opening, so the settings come over once the PC edition is added.
void ImportFixSettings(LauncherState& state) {
  if (ReadLauncherValue("Xbox", "QuennetSettingsImported", "0") != "0") return;
  if (state.pcFolder.empty()) return;
  std::string fixIni = state.pcFolder + "\\QuennetFix.ini";
  if (!FileExists(fixIni)) {
    WriteLauncherValue("Xbox", "QuennetSettingsImported", "1");
    return;
  }
  std::string folder = SelectedPortFolder();
  SHCreateDirectoryExA(nullptr, folder.c_str(), nullptr);
  std::string arguments = "--import-ini " + ArgumentInQuotes(fixIni) + " --config " +
                          ArgumentInQuotes(PortSettingsPath()) + " --log " +
                          ArgumentInQuotes(folder + "\\quennetx-import.log") + " --no-dialogs";
  std::string output;
  if (RunCaptured(state.port.exePath, arguments, output, 30000).Succeeded())
    WriteLauncherValue("Xbox", "QuennetSettingsImported", "1");
}

}  // namespace

void OpenPort(LauncherState& state) {
  state.portOpened = true;
  state.port = PortCatalog{};
  const PortInfo& port = SelectedPort();
  std::string configured = ConfiguredPortPath(port);
  std::string standard = LauncherFolder() + "\\" + port.portFolder + "\\" + port.exeName;
  std::string legacy = port.legacyFolder ? LauncherFolder() + "\\" + port.legacyFolder + "\\" + port.exeName : "";
  std::string found;
  if (FileExists(configured)) {
    found = configured;
  } else {
    for (const std::string& candidate : {standard, legacy}) {
      if (!FileExists(candidate)) continue;
      found = candidate;
      std::string arm64 = candidate.size() > 3 ? candidate.substr(0, candidate.size() - 4) + "-arm64.exe" : "";
      if (!arm64.empty() && IsArm64Windows() && FileExists(arm64) &&
          (Arm64BuildsCurrent() || FileExists(arm64 + ".build")))
        found = arm64;
      break;
    }
  }
  if (found.empty()) return;
  state.port.exePath = found;
  if (port.kind == kKindQuennetXbox) ImportFixSettings(state);
  std::string folder = SelectedPortFolder();
  SHCreateDirectoryExA(nullptr, folder.c_str(), nullptr);
  QueryPortSettings(state.port, folder + "\\port-query.log");
  AdjustOpenedCatalog(state.port);
  state.portLinesLoaded = false;
}
