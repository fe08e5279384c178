// The time of a full save of the fix's settings under Wine (QuennetFix.ini, the game's Quennet.ini
// and Input.ini, each through a new file and a move), against writing the same QuennetFix.ini
// bytes once in place. Built, not run by the tests:
//   tools/wine-run.sh build/x86/launcher/tests/fixmanager_home/fixmanager_bench.exe
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "common/file_helpers.h"
#include "fix/fix_files.h"
#include "fix/fix_install.h"
#include "fix/fix_settings.h"
#include "pc_standin.h"
#include "shell/shell_services.h"

int main() {
  const std::string folder = LauncherFolder() + "\\bench_game";
  DeleteFolderTree(folder);
  CreateDirectoryA(folder.c_str(), nullptr);
  PcStandInOptions options;
  options.settingsFolder = "Lanthorn fix bench " + std::to_string(GetCurrentProcessId());
  std::vector<uint8_t> exe = PcStandInExe(options);
  WriteFileFromString(folder + "\\quennet.exe", std::string(exe.begin(), exe.end()));
  WriteFileFromString(folder + "\\Input.ini", StandInInputIni());
  FixSettings settings;
  LoadFixSettings(folder, settings);
  std::string message;
  if (!ApplyFixSettings(folder, settings, message, 0)) {
    std::printf("save failed: %s\n", message.c_str());
    return 1;
  }
  std::string fixIni;
  ReadFileToString(folder + "\\QuennetFix.ini", fixIni);
  const int rounds = 50;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) WriteFileFromString(folder + "\\plain.ini", fixIni);
  double baseline = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / rounds;
  start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) {
    settings.targetFps = 30 + i % 2 * 30;  // a change each time, so every file is rewritten
    settings.gameVolumeMusic = 50 + i % 2;
    if (!ApplyFixSettings(folder, settings, message, 0)) std::printf("save failed: %s\n", message.c_str());
  }
  double save = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / rounds;
  std::printf("full save: %.2f ms (%.0f%% of a 60 Hz frame); one plain write of QuennetFix.ini: %.2f ms\n",
              1000 * save, 100 * save * 60, 1000 * baseline);
  DeleteFolderTree(InspectGameFolder(folder).gameSettingsFolder);
  DeleteFolderTree(folder);
  return 0;
}
