// Opening the PC game folder (its inspection, its settings and the screen they name), saving the
// fix's settings, and the PC edition's panel.
#include <string>

#include "common/file_helpers.h"
#include "common/text_util.h"
#include "fix/displays.h"
#include "fix/fix_files.h"
#include "fix/fix_ini_text.h"
#include "fix/fix_install.h"
#include "fix/fix_panel.h"
#include "fix/fix_settings.h"
#include "fix/pages.h"
#include "fix/pc_folder.h"
#include "imgui.h"
#include "shell/state.h"
#include "ui/widgets.h"

namespace {

// Why the folder's QuennetFix.ini will not be taken over as it is, or empty.
std::string FixIniProblem(const std::string& folder) {
  std::string text;
  SettingsFileRead read = ReadSettingsFile(folder + "\\QuennetFix.ini", text);
  if (read == SettingsFileRead::kTooLarge)
    return "QuennetFix.ini in the game folder is too large to be a settings file, so its settings were not read. "
           "Saving keeps it aside as QuennetFix.ini.old.";
  if (read == SettingsFileRead::kUnreadable && FileExists(folder + "\\QuennetFix.ini"))
    return "QuennetFix.ini in the game folder can't be read, so its settings were not used; saving leaves it as it "
           "is.";
  bool dropped = false;
  if (read == SettingsFileRead::kRead) ParseFixIni(text, nullptr, &dropped);
  if (dropped)
    return "QuennetFix.ini in the game folder has lines Lanthorn can't read. Saving keeps the old file aside as "
           "QuennetFix.ini.old.";
  return {};
}

}  // namespace

bool OpenPcGameFolder(LauncherState& state, const std::string& folder) {
  state.pcFolder = folder;
  state.pcStatus = InspectGameFolder(folder);
  state.fix = FixSettings{};
  bool hadSettings = LoadFixSettings(folder, state.fix);
  if (!hadSettings) {
    ApplyFixGraphicsPreset(state.fix, kFixPresetHigh);
    state.probePending = true;
  }
  FixSettings& fix = state.fix;
  const int count = static_cast<int>(state.displays.size());
  if (count > 0) {
    int match = -1;
    for (int i = 0; i < count && match < 0; ++i) {
      const DisplayInfo& d = state.displays[static_cast<size_t>(i)];
      bool main = EqualsIgnoreAsciiCase(fix.screen, "main") && d.primary;
      bool named = d.deviceName.size() > 4 && EqualsIgnoreAsciiCase(d.deviceName.substr(4), fix.screen);
      if (main || named) match = i;
    }
    if (match >= 0) {
      fix.monitor = match;
    } else if (fix.monitor >= count) {
      fix.monitor = 0;
    }
    if (fix.displayMode == 1 && fix.width > 0 && !ChosenFixDisplay(state).FindMode(fix.width, fix.height)) {
      fix.width = 0;
      fix.height = 0;
    }
  } else {
    fix.monitor = 0;
  }
  FixRemovedThisSession = false;
  if (state.pcStatus.exeRead) {
    std::string problem = FixIniProblem(folder);
    if (!problem.empty()) SetStatusMessage(state, problem, true);
  }
  return hadSettings;
}

bool SaveFixSettings(LauncherState& state) {
  // Without the game in the folder there is nothing the settings are for.
  if (!state.pcStatus.exeRead) return true;
  FixSettings& fix = state.fix;
  fix.refreshRate = fix.displayMode == 1 ? FittingRefreshRate(ModeRefreshRates(state), fix.targetFps) : 0;
  if (!state.displays.empty()) {
    const DisplayInfo& d = ChosenFixDisplay(state);
    fix.screen = d.primary ? "main" : d.deviceName.compare(0, 4, "\\\\.\\") == 0 ? d.deviceName.substr(4) : d.deviceName;
  }
  std::string message, note;
  if (!ApplyFixSettings(state.pcFolder, fix, message, state.padCount, &note)) {
    SetStatusMessage(state, message, true);
    return false;
  }
  state.pcStatus = InspectGameFolder(state.pcFolder);
  SetStatusMessage(state, note.empty() ? std::string("Settings saved") : "Settings saved. " + note, false);
  return true;
}

bool SelectedIsPcGame(const LauncherState& state) {
  const GameEntry* g = SelectedGame(state);  // an index out of the list selects nothing either
  return !g || (g->kind == kKindQuennetPc && SamePathText(g->location, state.pcFolder));
}

namespace {

void StatusRow(bool fine, bool warning, const std::string& text, const std::string& hint = std::string()) {
  const ImVec4& colour = fine ? StatusGreen : warning ? StatusOrange : StatusRed;
  ImGui::TextColored(colour, "%s", "*");
  ImGui::SameLine();
  ImGui::TextUnformatted(text.c_str());
  HoverTooltip(hint.c_str());
}

}  // namespace

void DrawFixPanel(LauncherState& state) {
  const GameEntry* game = SelectedGame(state);
  if (!game || game->kind != kKindQuennetPc || !SelectedIsPcGame(state)) return;
  const FixFolderStatus& s = state.pcStatus;
  DrawSectionHeading(GameKindTitle(kKindQuennetPc));
  ImGui::TextColored(ThemeDimText, "%s", state.pcFolder.c_str());
  if (s.exeRead) {
    StatusRow(s.exeSupported, true, s.versionText);
  } else {
    StatusRow(false, false, "quennet.exe not found - choose your game folder on the About tab");
  }
  bool allOk = s.fixDllPresent && s.d3d8IsFix && s.dinput8IsFix;
  std::string installed = s.fixDllPresent ? ReadFixLogVersion(state.pcFolder + "\\QuennetFix.dll") : std::string();
  std::string payload = ReadFixLogVersion(FixPayloadFolder() + "\\QuennetFix.dll");
  std::string files = "Quennet Fix files" + (installed.empty() ? std::string() : " (" + installed + ")");
  if (!installed.empty() && !payload.empty() && installed != payload) {
    StatusRow(false, allOk, files, "Press Play to update Quennet Fix in the game folder.");
  } else {
    StatusRow(allOk, allOk, allOk ? files : files + " - set up when you press Play");
  }
  StatusRow(s.dxvkPresent, false, "Vulkan renderer (DXVK)");
  StatusRow(s.sdl3Present, false, "Controller support (SDL3)");
  StatusRow(s.gameIniExists, true, s.gameIniExists ? "Game settings file found" : "Game settings file will be created",
            s.gameIniPath);
}
