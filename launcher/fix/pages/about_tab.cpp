// The PC edition's About tab: the launcher's version, the state of the user's copy and of the fix
// files, the renderer, controllers and the game's settings file, the folders, problem reports, the
// launcher's own settings, and the removal of the fix.
#include <string>
#include <vector>

#include "common/text_util.h"
#include "fix/fix_install.h"
#include "fix/pages.h"
#include "fix/pc_folder.h"
#include "imgui.h"
#include "ports/ports.h"
#include "ports/problem_report.h"
#include "ports/saves_section.h"
#include "shell/launcher_main.h"
#include "shell/settings_file.h"
#include "shell/shell_services.h"
#include "shell/state.h"
#include "shell/version.h"
#include "ui/fonts.h"
#include "ui/translations.h"
#include "ui/widgets.h"
#include "update/update.h"

namespace {

constexpr const char* kRemoveTitle = "Remove Quennet Fix?";

// Kept for the launcher's life.
struct RemovalDialog {
  std::vector<std::string> lines;
  std::string error;
  bool removed = false;
};
RemovalDialog g_removal;

// The library's own button in the danger colours (the pressed colour only where asked).
struct DangerColours {
  DangerColours(bool withPressed) : count(withPressed ? 4 : 3) {
    ImGui::PushStyleColor(ImGuiCol_Button, IM_COL32(90, 36, 28, 255));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, IM_COL32(120, 46, 34, 255));
    if (withPressed) ImGui::PushStyleColor(ImGuiCol_ButtonActive, IM_COL32(230, 186, 170, 255));
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(250, 228, 214, 255));
  }
  ~DangerColours() { ImGui::PopStyleColor(count); }
  int count;
};

void DrawFixFilesLines(const LauncherState& state) {
  const FixFolderStatus& s = state.pcStatus;
  const bool allOk = s.fixDllPresent && s.d3d8IsFix && s.dinput8IsFix;
  const std::string installed = s.fixDllPresent ? ReadFixLogVersion(state.pcFolder + "\\QuennetFix.dll") : std::string();
  const std::string payload = ReadFixLogVersion(FixPayloadFolder() + "\\QuennetFix.dll");
  std::string text = Translate("Quennet Fix files");
  if (!installed.empty()) text += " (" + installed + ")";
  if (!installed.empty() && !payload.empty() && installed != payload)
    StatusLine(false, allOk, text.c_str(), "Press Play to update Quennet Fix in the game folder.");
  else
    StatusLine(allOk, allOk, text.c_str(), nullptr);
  if (!payload.empty() && payload != SHIPPED_FIX_VERSION) {
    char line[400];
    FormatText(line, sizeof line,
               TranslateFormatHook("This Lanthorn folder's Quennet Fix is version %s, not %s. Unzip the whole "
                                   "Lanthorn %s download over this folder."),
               payload.c_str(), SHIPPED_FIX_VERSION, kLauncherVersion);
    StatusLine(false, true, line, "Its Quennet-PC\\pcfix folder is what Play and Set up copy into your game.");
  }
}

void DrawRendererLine() {
  const VulkanProbeInfo probe = VulkanProbeResult();
  std::string text;
  if (probe.state == 0) {
    text = Translate("Checking the graphics card...");
  } else if (probe.state == 1) {
    text = Translate("Graphics: ") + probe.deviceName +
           (probe.software ? Translate(" (software)") : probe.integrated ? Translate(" (integrated)") : "");
  } else if (probe.state == 2) {
    text = Translate("Graphics: ") + probe.deviceName + Translate(" - Vulkan too old for DXVK; Direct3D 8 is used");
  } else {
    text = Translate("No Vulkan driver - Direct3D 8 is used");
  }
  StatusLine(probe.state == 1, probe.state == 0, text.c_str(),
             probe.state == 1 ? nullptr
                              : "Sharpening, colour looks and texture filtering need the Vulkan renderer. A newer "
                                "graphics driver may make it available.");
}

void DrawRemovalDialog(LauncherState& state) {
  const float s = InterfaceScale;
  ImVec2 display = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowSize(ImVec2(std::min(520 * s, display.x - 40 * s), 0));
  ImGui::SetNextWindowPos(ImVec2(display.x / 2, display.y / 2), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  if (!ImGui::BeginPopupModal(kRemoveTitle, nullptr,
                              ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoTitleBar))
    return;
  RemovalDialog& d = g_removal;
  DrawSectionHeading(kRemoveTitle);
  ImGui::PushTextWrapPos(0.0f);
  if (!d.removed) {
    ImGui::TextUnformatted("This removes Quennet Fix and its settings from the game folder, and restores the game's "
                           "Input.ini and your Quennet.ini. The game will run as it did before Quennet Fix. Saved "
                           "games, screenshots, achievements and texture packs are kept.");
    if (!d.error.empty()) ImGui::TextColored(StatusRed, "%s", d.error.c_str());
    ImGui::Spacing();
    bool remove;
    {
      DangerColours danger(false);
      remove = ImGui::Button("Remove", ImVec2(150 * s, 0));
    }
    ImGui::SameLine(0, 12 * s);
    // Cancel has the focus, so that Enter or the pad's A keeps the fix.
    if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
    const bool cancel = StyledSmallButton("Cancel", 150 * s);
    if (remove) {
      d.lines.clear();
      d.error.clear();
      if (RemoveFix(state.pcFolder, d.lines, d.error)) {
        d.removed = true;
        FixRemovedThisSession = true;
        SelfDeleteAtExit = SamePathText(state.pcFolder, LauncherFolder());
      }
    } else if (cancel || BackPressed()) {
      d.error.clear();
      ImGui::CloseCurrentPopup();
    }
  } else {
    ImGui::TextColored(StatusGreen, "%s", "Quennet Fix has been removed.");
    PushInterfaceFont(SmallFont);
    for (const std::string& line : d.lines) ImGui::BulletText("%s", line.c_str());
    ImGui::PopFont();
    ImGui::Spacing();
    if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
    if (StyledSmallButton("Close", 150 * s) || BackPressed()) {
      if (SelfDeleteAtExit) {
        state.quit = true;
      } else {
        ImGui::CloseCurrentPopup();
        d.removed = false;
        state.pcStatus = InspectGameFolder(state.pcFolder);
        state.detailsFolder.clear();
      }
    }
  }
  ImGui::PopTextWrapPos();
  ImGui::EndPopup();
}

}  // namespace

void DrawFixAboutTab(LauncherState& state) {
  const float s = InterfaceScale;
  const FixFolderStatus& st = state.pcStatus;
  DrawUpdateStatus();

  DrawSectionHeading("Your copy");
  if (st.exeRead)
    StatusLine(st.exeSupported, true, st.versionText.c_str(), nullptr);
  else
    StatusLine(false, false, "quennet.exe not found - choose your game folder on the About tab", nullptr);
  DrawFixFilesLines(state);
  StatusLine(st.dxvkPresent, false, "Vulkan renderer (DXVK)", nullptr);
  DrawRendererLine();
  StatusLine(st.sdl3Present, false, "Controller support (SDL3)", nullptr);
  const std::string gameIni = AnsiToUtf8(st.gameIniPath);
  StatusLine(st.gameIniExists, true, st.gameIniExists ? "Game settings file found" : "Game settings file will be created",
             gameIni.c_str());

  DrawSavesSection(state, "Quennet", st.gameSettingsFolder, std::string(), state.pcFolder);
  DrawReportProblem(state);
  DrawLauncherSettings(state);

  ImGui::Dummy(ImVec2(0, 6 * s));
  bool open;
  {
    DangerColours danger(true);
    open = ImGui::Button("Remove Quennet Fix...");
  }
  HoverTooltip("Takes Quennet Fix out of the game folder and puts the game's own files back. Saves, screenshots, "
               "achievements and texture packs are kept.");
  if (open) {
    g_removal.error.clear();
    ImGui::OpenPopup(kRemoveTitle);
  }
  DrawRemovalDialog(state);
}

// Every tab but About edits what Save writes: the Controls and Audio tabs their bindings and
// volumes, the Mods tab its texture-pack ticks (its mods are written at once). The launcher
// settings of the About tab are written as they change.
bool FixTabHasSettings(int tab) { return tab >= 0 && tab <= 5; }
