// Switching to a PC game folder, with an elevated launcher for a folder Windows protects, and
// setting the fix up in one.
#include "fix/fix_install.h"
#include "fix/pages.h"
#include "fix/pc_folder.h"
#include "imgui.h"
#include "ports/ports.h"
#include "shell/games_list_text.h"
#include "shell/identify.h"
#include "shell/launcher_main.h"
#include "shell/settings_file.h"
#include "shell/shell_services.h"
#include "shell/state.h"
#include "shell/window_rules.h"
#include "ui/widgets.h"

void UsePcGameFolder(LauncherState& state, const std::string& folder) {
  if (!FolderIsWritable(folder) && RelaunchElevatedForFolder(state, folder)) return;
  OpenPcGameFolder(state, folder);
  if (!FolderIsWritable(folder))
    SetStatusMessage(state,
                     "This game folder is protected by Windows, so settings can't be saved. Open the launcher "
                     "again and allow the permission prompt.",
                     true);
}

bool RelaunchElevatedForFolder(LauncherState& state, const std::string& folder) {
  // Quoted for the command line's own rules: a folder such as E:\ must not swallow what follows.
  if (!RelaunchLauncher(LauncherFolder(), true, "--elevated --pc " + QuoteArgument(folder))) return false;
  state.quit = true;
  return true;
}

void SetUpFix(LauncherState& state, const std::string& folder) {
  state.setupError.clear();
  state.adminSetupFolder.clear();
  bool needsElevation = false;
  if (InstallFix(FixPayloadFolder(), folder, state.setupError, needsElevation)) {
    FinishFixSetUp(state, folder);
  } else if (needsElevation) {
    state.adminSetupFolder = folder;
  }
}

void FinishFixSetUp(LauncherState& state, const std::string& folder) {
  GameEntry entry;
  if (IdentifyGame(folder, entry) == kKindQuennetPc) {
    state.selected = AddOrUpdateGameEntry(state.games, entry);
    SaveGameList(LauncherFolder(), state.games);
  }
  OpenPcGameFolder(state, folder);
  // Fresh settings are suited to the graphics card now when the probe has reported, so that the
  // set-up's own message is the one the status line keeps.
  if (state.probePending) ApplyGraphicsProbe(state, VulkanProbeResult());
  state.detailsFolder.clear();
  state.pcInstallsSearched = false;
  SetStatusMessage(state, "Quennet Fix is set up in " + AnsiToUtf8(folder) + ". Choose your settings and press Play.",
                   false);
}

void DrawAdminSetupPrompt(LauncherState& state) {
  if (state.adminSetupFolder.empty()) return;
  ImGui::TextWrapped("%s", "The game is in a protected folder. Windows will ask for permission to put Quennet Fix "
                           "there (and each time you change its settings).");
  if (StyledSmallButton("Set up with administrator permission")) {
    if (RelaunchLauncher(LauncherFolder(), true, "--install-to " + QuoteArgument(state.adminSetupFolder)))
      state.quit = true;
    else
      state.setupError = "Permission was not given.";
  }
}
