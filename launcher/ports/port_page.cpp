// A port's settings page: built every frame from the port's own description of its settings, with
// the tab row, the generic control of a setting, the Gameplay, Audio, Network, Mods and About tabs,
// and the page shown instead while the port can't be found or can't describe its settings.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "fix/pages.h"
#include "fix/pages/page_widgets.h"
#include "imgui.h"
#include "ports/port_page.h"
#include "ports/port_run.h"
#include "ports/port_settings.h"
#include "ports/port_text.h"
#include "ports/problem_report.h"
#include "ports/saves_section.h"
#include "shell/launcher_main.h"
#include "shell/settings_file.h"
#include "shell/shell_services.h"
#include "shell/state.h"
#include "ui/fonts.h"
#include "ui/translations.h"
#include "ui/widgets.h"
#include "update/update.h"

namespace {

const ImVec4 kErrorColour(220 / 255.0f, 95 / 255.0f, 80 / 255.0f, 1.0f);
const ImVec4 kWarningColour(222 / 255.0f, 150 / 255.0f, 80 / 255.0f, 1.0f);
const ImVec4 kDimColour(168 / 255.0f, 152 / 255.0f, 124 / 255.0f, 1.0f);

// The tab selection, once for the whole launcher: the position among the shown tabs, the position
// wanted for one frame (-1 none), and whether QUENNETFIX_TAB was read.
int g_tabPosition = 0;
int g_wantedTab = -1;
bool g_tabEnvironmentRead = false;

bool IsQuennetPort() { return SelectedPort().kind == kKindQuennetXbox; }

void OpenFolderInExplorer(const std::string& folder) {
  SHCreateDirectoryExA(nullptr, folder.c_str(), nullptr);
  ShellExecuteA(nullptr, "open", folder.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

std::string SettingId(const PortSettingDesc& d) { return d.section + "." + d.key; }

// The text field's buffer grows with what is typed, so that no edit cuts a longer value.
int GrowTextBuffer(ImGuiInputTextCallbackData* data) {
  if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
    auto* text = static_cast<std::string*>(data->UserData);
    text->resize(static_cast<size_t>(data->BufTextLen));
    data->Buf = text->data();
  }
  return 0;
}

bool InputTextGrowing(const char* id, std::string& text) {
  // The library writes the terminating zero into the string's own storage, one past its size.
  return ImGui::InputText(id, text.data(), text.capacity() + 1, ImGuiInputTextFlags_CallbackResize, GrowTextBuffer,
                          &text);
}

void DrawGameplayTab(LauncherState& state) {
  std::vector<std::string> drawn;
  bool headed = false;
  for (const char* key : {"damage_taken", "enemy_damage"}) {
    const PortSettingDesc* d = FindPortSetting(state.port, "gameplay", key);
    if (!d) continue;
    if (!headed) DrawSectionHeading("Difficulty");
    headed = true;
    ImGui::PushID(key);
    int v = std::atoi(UnquoteTomlValue(PortSettingText(state.portLines, *d)).c_str());
    BeginSettingRow(d->label.c_str(), d->help.c_str());
    if (KeptSliderInt("##d", &v, static_cast<int>(d->minimum), static_cast<int>(d->maximum),
                      v == 100 ? "100%%  (game's own)" : "%d%%"))
      SetTomlValue(state.portLines, "gameplay", key, std::to_string(v));
    EndSettingRow();
    ImGui::PopID();
    drawn.push_back(std::string("gameplay.") + key);
  }
  bool first = true;
  for (const PortSettingDesc& d : state.port.settings) {
    if (PortTabOfSetting(d) != kPortTabGameplay || IsHiddenPortSetting(d) || d.section == "cheats" ||
        d.section == "language" || std::find(drawn.begin(), drawn.end(), SettingId(d)) != drawn.end())
      continue;
    if (first) DrawSectionHeading(headed ? "More" : "Gameplay");
    first = false;
    DrawPortSettingWidget(state, d);
  }
  for (const char* table : {"language", "cheats"}) {
    first = true;
    for (const PortSettingDesc& d : state.port.settings) {
      if (d.section != table || IsHiddenPortSetting(d)) continue;
      if (first) DrawSectionHeading(d.section == "language" ? "Language" : "Cheats");
      first = false;
      DrawPortSettingWidget(state, d);
    }
  }
  DrawAchievementsList(SelectedPortFolder() + "\\achievements.txt", true);
}

// The Audio and Network tabs: the tab's settings, a heading wherever the table changes.
void DrawTableTab(LauncherState& state, PortTab tab) {
  const std::string* table = nullptr;
  for (const PortSettingDesc& d : state.port.settings) {
    if (PortTabOfSetting(d) != tab) continue;
    if (!table || *table != d.section) {
      const std::string heading = d.section == "network" ? std::string("Network") : UpperFirst(d.section);
      DrawSectionHeading(heading.c_str());
      table = &d.section;
    }
    if (!IsHiddenPortSetting(d)) DrawPortSettingWidget(state, d);
  }
}

void DrawTextureBox(LauncherState& state, const char* key, const char* label, const std::string& help) {
  const PortSettingDesc* d = FindPortSetting(state.port, "textures", key);
  if (!d) return;
  ImGui::PushID(key);
  BeginSettingRow(label, help.c_str());
  bool on = PortSettingText(state.portLines, *d) == "true";
  if (ImGui::Checkbox("##b", &on)) SetTomlValue(state.portLines, "textures", key, on ? "true" : "false");
  EndSettingRow();
  ImGui::PopID();
}

void DrawModsTab(LauncherState& state) {
  const std::string n = SelectedPort().portFolder;
  DrawSectionHeading("Texture packs");
  // The folder names stay as they are on disk; the words around them are translated.
  DrawTextureBox(state, "replace", "Use texture packs",
                 TranslateString("Shows sharper or remade pictures from texture packs. A pack goes in its own folder "
                                 "inside ") +
                     n + "\\textures\\replace" +
                     TranslateString("; remove the folder to go back to the original pictures."));
  DrawTextureBox(state, "dump", "Save game textures",
                 TranslateString("For making texture packs: every picture the game uses is saved as a PNG in ") + n +
                     "\\textures\\dump" +
                     TranslateString(" as you play. Levels load a little slower the first time. Turn it off when you "
                                     "have what you need."));
  const std::string help =
      TranslateString("Opens ") + n + "\\textures" + TranslateString(", where the replace and dump folders are.");
  BeginSettingRow("Textures folder", help.c_str());
  if (StyledSmallButton("Open folder##textures")) OpenTexturesFolder();
  EndSettingRow();
}

void DrawAboutTab(LauncherState& state) {
  const float s = InterfaceScale;
  const PortInfo& port = SelectedPort();
  const std::string folder = SelectedPortFolder();
  DrawUpdateStatus();

  DrawSectionHeading("Your copy");
  if (const GameEntry* game = SelectedGame(state)) {
    const std::string copy = TranslateString("Xbox, ") + Translate(RegionName(*game)) + TranslateString(" copy, ") +
                             Translate(game->isDiscImage ? "disc image" : "extracted files");
    StatusLine(true, false, copy.c_str(), AnsiToUtf8(game->location).c_str());
  }
  const std::string machine = ExeMachineName(state.port.exePath);
  const std::string line = TranslateString("Port ") + state.port.version + (machine.empty() ? "" : " (" + machine + ")");
  StatusLine(!state.port.exePath.empty(), false, line.c_str(), AnsiToUtf8(state.port.exePath).c_str());

  if (StyledSmallButton("Settings folder")) OpenFolderInExplorer(folder);
  HoverTooltip((TranslateString("Settings, texture packs and the log: ") + AnsiToUtf8(folder)).c_str());
  ImGui::SameLine();
  if (StyledSmallButton("Screenshots")) OpenFolderInExplorer(LauncherFolder() + "\\Screenshots");
  ImGui::SameLine();
  if (StyledSmallButton("Reset to defaults...")) ImGui::OpenPopup("Reset to defaults?");
  if (ImGui::BeginPopupModal("Reset to defaults?", nullptr,
                             ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove)) {
    ImGui::TextUnformatted("Put every setting of this game back to its default? Your saves are not touched.");
    if (StyledSmallButton("Reset", 150 * s)) {
      state.portLines.clear();
      // A failed save keeps its "Could not save" on the status line.
      if (SavePortSettings(state))
        SetStatusMessage(state, std::string(port.title) + TranslateString(" settings are back to their defaults"), false);
      ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (StyledSmallButton("Cancel", 150 * s) || BackPressed()) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }
  DrawSavesSection(state, port.title, folder + "\\saves", folder + "\\shadercache", std::string());
  DrawReportProblem(state);
  DrawLauncherSettings(state);
}

}  // namespace

void DrawPortTab(LauncherState& state, PortTab tab) {
  switch (tab) {
    case kPortTabDisplay: DrawPortDisplayPage(state); break;
    case kPortTabGraphics: DrawPortGraphicsPage(state); break;
    case kPortTabControls: DrawPortControlsPage(state); break;
    case kPortTabAudio: DrawTableTab(state, kPortTabAudio); break;
    case kPortTabNetwork: DrawTableTab(state, kPortTabNetwork); break;
    case kPortTabGameplay: DrawGameplayTab(state); break;
    case kPortTabMods: DrawModsTab(state); break;
    case kPortTabAbout: DrawAboutTab(state); break;
  }
}

bool IsHiddenPortSetting(const PortSettingDesc& setting) {
  return IsHiddenPortSettingOf(setting, IsArm64Windows(), IsQuennetPort());
}

void DrawPortSettingWidget(LauncherState& state, const PortSettingDesc& d) {
  const std::string v = PortSettingText(state.portLines, d);
  ImGui::PushID(SettingId(d).c_str());
  BeginSettingRow(d.label.c_str(), d.help.c_str());
  auto write = [&](const std::string& text) { SetTomlValue(state.portLines, d.section, d.key, text); };
  if (d.type == "bool") {
    bool on = v == "true";
    if (ImGui::Checkbox("##b", &on)) write(on ? "true" : "false");
  } else if (d.type == "choice") {
    const std::string u = UnquoteTomlValue(v);
    int selected = -1;
    for (size_t i = 0; i < d.choices.size(); ++i) {
      if (d.choices[i] == u) selected = static_cast<int>(i);
    }
    const std::string preview = selected >= 0 ? ChoiceLabel(d, d.choices[static_cast<size_t>(selected)]) : u;
    if (ImGui::BeginCombo("##c", preview.c_str())) {
      for (size_t i = 0; i < d.choices.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        const bool marked = static_cast<int>(i) == selected;
        if (ImGui::Selectable(ChoiceLabel(d, d.choices[i]).c_str(), marked)) write(QuoteTomlString(d.choices[i]));
        if (marked) ImGui::SetItemDefaultFocus();
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
  } else if (d.type == "int") {
    const int lo = static_cast<int>(d.minimum), hi = static_cast<int>(d.maximum);
    int value = std::atoi(v.c_str());
    bool changed;
    if (lo < hi && static_cast<long long>(hi) - lo <= 400) {
      changed = KeptSliderInt("##i", &value, lo, hi, d.key == "fov" || d.key == "render_percent" ? "%d%%" : "%d");
    } else {
      changed = ImGui::InputInt("##i", &value, 0, 0);
    }
    if (changed) {
      if (lo < hi) value = std::clamp(value, lo, hi);
      write(std::to_string(value));
    }
  } else if (d.type == "float") {
    float f = static_cast<float>(std::atof(v.c_str()));
    bool changed;
    if (d.minimum < d.maximum) {
      changed = ImGui::SliderFloat("##f", &f, static_cast<float>(d.minimum), static_cast<float>(d.maximum), "%.2f");
    } else {
      changed = ImGui::InputFloat("##f", &f, 0, 0, "%.3f");
    }
    if (changed) write(TwoDecimals(f));
  } else {
    std::string text = UnquoteTomlValue(v);
    if (InputTextGrowing("##s", text)) write(QuoteTomlString(text.c_str()));
  }
  EndSettingRow();
  ImGui::PopID();
}

void DrawPortSettingsPage(LauncherState& state) {
  const float s = InterfaceScale;
  const std::vector<PortTab> shown = ShownPortTabs(state.port, IsArm64Windows(), IsQuennetPort());
  const int count = static_cast<int>(shown.size());
  if (!g_tabEnvironmentRead) {
    g_tabEnvironmentRead = true;
    const char* tab = std::getenv("QUENNETFIX_TAB");
    g_wantedTab = tab ? std::atoi(tab) : -1;
  }
  if (g_tabPosition >= count) g_tabPosition = 0;
  const int step = ShoulderTabStep(state);
  if (step != 0) g_wantedTab = (step + g_tabPosition + count) % count;
  std::vector<const char*> labels;
  for (PortTab t : shown) labels.push_back(PortTabLabel(t));
  PushInterfaceFont(SmallHeadingFont);
  const float width = DrawTabBar(labels.data(), count, g_tabPosition);
  if (ImGui::BeginTabBar("porttabs")) {
    for (int p = 0; p < count; ++p) {
      const std::string label = std::string(labels[static_cast<size_t>(p)]) + PortTabId(shown[static_cast<size_t>(p)]);
      ImGui::SetNextItemWidth(width);
      ImGuiTabItemFlags flags = ImGuiTabItemFlags_NoTooltip | (p == g_wantedTab ? ImGuiTabItemFlags_SetSelected : 0);
      // The row above drew the captions: the library's own tab items only take clicks and the focus.
      ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0, 0, 0, 0));
      const bool open = ImGui::BeginTabItem(label.c_str(), nullptr, flags);
      ImGui::PopStyleColor();
      if (!open) continue;
      g_tabPosition = p;
      FocusAfterTabSwitch();
      PushInterfaceFont(BodyFont);
      ImGui::BeginChild("porttab", ImVec2(0, 0), ImGuiChildFlags_NavFlattened, ImGuiWindowFlags_NoBackground);
      const int fade = ScrollFadeMark();
      DrawPortTab(state, shown[static_cast<size_t>(p)]);
      if (std::getenv("QUENNETFIX_SCROLL_END")) {
        ImGui::SetScrollY(ImGui::GetScrollMaxY());
      } else if (const char* y = std::getenv("QUENNETFIX_SCROLL_Y")) {
        ImGui::SetScrollY(std::min(ImGui::GetScrollMaxY(), static_cast<float>(std::atof(y)) * s));
      }
      ImGui::Dummy(ImVec2(0, 6 * s));
      FadeScrolledTop(fade);
      ImGui::EndChild();
      ImGui::PopFont();
      ImGui::EndTabItem();
    }
    ImGui::EndTabBar();
  }
  g_wantedTab = -1;
  PopTabBarStyle();
  ImGui::PopFont();
}

// The page edits what Save writes whenever it is shown: the port described its settings.
bool PortSettingsPageHasSettings() { return true; }

void OpenTexturesFolder() {
  const std::string folder = SelectedPortFolder();
  SHCreateDirectoryExA(nullptr, (folder + "\\textures\\replace").c_str(), nullptr);
  ShellExecuteA(nullptr, "open", (folder + "\\textures").c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void DrawLocatePort(LauncherState& state) {
  const PortInfo& port = SelectedPort();
  const std::string exe = port.exeName;
  const std::string label = TranslateString("Locate ") + exe + "...";
  if (!StyledSmallButton(label.c_str())) return;
  std::string path;
  const std::wstring title = Utf8ToWide(TranslateString("Choose ") + exe);
  const std::wstring filter = Utf8ToWide(std::string(port.title) + TranslateString(" port (") + exe + ")");
  if (!PickFileDialog(path, title, filter, Utf8ToWide(exe))) return;
  WriteLauncherIniValue("Ports", port.exeStem, path.c_str());
  OpenPort(state);
}

void DrawPortMissing(LauncherState& state, const GameEntry& game) {
  SelectPortTab(state, PortIndexForKind(game.kind));
  if (!state.portOpened) OpenPort(state);
  const PortInfo& port = SelectedPort();
  ImGui::PushTextWrapPos(0.0f);
  if (!state.port.exePath.empty()) {
    if (PortSettingsReady(state)) {
      ImGui::PopTextWrapPos();
      if (!state.portLinesLoaded) ReloadPortSettingsFile(state);
      DrawPortSettingsPage(state);
      return;
    }
    ImGui::PushStyleColor(ImGuiCol_Text, kErrorColour);
    ImGui::TextUnformatted(AnsiToUtf8(state.port.error).c_str());
    ImGui::PopStyleColor();
    ImGui::PushStyleColor(ImGuiCol_Text, kDimColour);
    ImGui::TextUnformatted(AnsiToUtf8(state.port.exePath).c_str());
    ImGui::PopStyleColor();
    if (StyledSmallButton("Try again")) OpenPort(state);
    ImGui::SameLine();
    DrawLocatePort(state);
  } else {
    ImGui::PushStyleColor(ImGuiCol_Text, kWarningColour);
    ImGui::Text("%s port (%s) wasn't found.", port.title, port.exeName);
    ImGui::PopStyleColor();
    ImGui::Text("It is normally in the %s folder next to Lanthorn.exe. If you have it somewhere else, show the "
                "launcher where.",
                port.portFolder);
    DrawLocatePort(state);
  }
  ImGui::PopTextWrapPos();
}

void SetPortResolution(LauncherState& state, int width, int height) {
  SetPortSetting(state, "display", "width", std::to_string(width));
  SetPortSetting(state, "display", "height", std::to_string(height));
}

void NoteShownSetting(std::vector<std::string>& shown, const std::string& table, const std::string& key) {
  shown.push_back(table + "." + key);
}
