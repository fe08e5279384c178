// Stand-ins for the interface parts the shell calls before they are built: the fonts, the
// translations, the theme and widgets, the window's pages, backdrops and shortcuts. Each does the
// least its callers need (the GUI library's own font, English texts, plain widgets, a page with
// the games list and the launcher's settings) and is replaced by the real one.
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fix/fix_panel.h"
#include "front/journey.h"
#include "imgui.h"
#include "ports/ports.h"
#include "shell/launcher_main.h"
#include "shell/settings_file.h"
#include "shell/shell_services.h"
#include "shell/state.h"
#include "shell/version.h"
#include "ui/backdrop.h"
#include "ui/fonts.h"
#include "ui/shortcuts.h"
#include "ui/translations.h"
#include "ui/widgets.h"
#include "ui/window.h"

ImFont* BodyFont = nullptr;
ImFont* SmallFont = nullptr;
ImFont* HeadingFont = nullptr;
ImFont* SmallHeadingFont = nullptr;
ImFont* TitleFont = nullptr;
ImFont* LargeHeadingFont = nullptr;

namespace {
std::string g_language = "en";
float g_drawScale = 1.0f;
int g_backdropChoice = 0;

ImVec4 Rgb(int r, int g, int b, float a = 1.0f) { return ImVec4(r / 255.f, g / 255.f, b / 255.f, a); }
}  // namespace

const ImVec4 ThemeText = Rgb(234, 223, 200);
const ImVec4 ThemeDimText = Rgb(168, 152, 124);
const ImVec4 ThemeAccent = Rgb(206, 166, 78);
const ImVec4 ThemeBrightAccent = Rgb(232, 196, 112);
const ImVec4 StatusGreen = Rgb(150, 190, 110);
const ImVec4 StatusOrange = Rgb(222, 150, 80);
const ImVec4 StatusRed = Rgb(220, 95, 80);

void LoadInterfaceFonts() {
  ImFont* font = ImGui::GetIO().Fonts->AddFontDefault();
  BodyFont = SmallFont = HeadingFont = SmallHeadingFont = TitleFont = LargeHeadingFont = font;
}

float BodyFontSize() { return 18.0f * StartScale; }

void MergeCjkFont(const std::string&) {}

std::string LanguageLabel(const std::string& language) { return language == "en" ? "English" : language; }

void DrawLanguageChoice() {
  std::string current = CurrentLanguage();
  if (ImGui::BeginCombo("##language", LanguageLabel(current).c_str())) {
    if (ImGui::Selectable("Automatic (Windows' language)")) SetLanguage("auto");
    for (const std::string& l : LanguageList()) {
      if (ImGui::Selectable(LanguageLabel(l).c_str(), l == current)) SetLanguage(l);
    }
    ImGui::EndCombo();
  }
}

void SetLanguage(const std::string& language) {
  WritePrivateProfileStringA("Launcher", "Language", language.c_str(), LauncherIniPath().c_str());
  FirstRunLanguage = false;
  LoadTranslations(language);
}

void LoadTranslations(const std::string& language) { g_language = language == "auto" ? "en" : language; }
std::string CurrentLanguage() { return g_language; }
std::vector<std::string> LanguageList() { return {"en"}; }
const char* Translate(const char* text) { return text; }
void TrimTranslationCache() {}

void ApplyTheme() {
  ImGui::StyleColorsDark();
  ImGuiStyle& style = ImGui::GetStyle();
  style.ScaleAllSizes(InterfaceScale);
  style.WindowRounding = 0;
  style.Colors[ImGuiCol_Text] = ThemeText;
  style.Colors[ImGuiCol_WindowBg] = Rgb(20, 16, 12, 0.94f);
  style.Colors[ImGuiCol_Button] = Rgb(70, 52, 30);
  style.Colors[ImGuiCol_ButtonHovered] = Rgb(110, 82, 44);
  style.Colors[ImGuiCol_ButtonActive] = Rgb(150, 118, 60);
  style.Colors[ImGuiCol_CheckMark] = ThemeBrightAccent;
  style.Colors[ImGuiCol_FrameBg] = Rgb(40, 32, 24);
}

void SetDrawScale(float scale) { g_drawScale = scale; }

void SetStatusMessage(LauncherState& state, const std::string& text, bool isError) {
  state.statusText = text;
  state.statusIsError = isError;
  state.statusTime = ImGui::GetCurrentContext() ? ImGui::GetTime() : 0.0;
}

void HoverTooltip(const char* text) {
  if (!text || !*text) return;
  if (ImGui::IsItemHovered() || ImGui::IsItemFocused()) {
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(380 * g_drawScale);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
  }
}

void DrawSectionHeading(const char* text) {
  ImGui::Spacing();
  ImGui::TextColored(ThemeAccent, "%s", text);
  ImGui::Separator();
}

namespace {
const char* g_rowHelp = nullptr;
}

void BeginSettingRow(const char* label, const char* help) {
  g_rowHelp = help;
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(label);
  ImGui::SameLine(200 * g_drawScale);
  ImGui::SetNextItemWidth(std::min(290 * g_drawScale, ImGui::GetContentRegionAvail().x - 4 * g_drawScale));
}

void EndSettingRow() { HoverTooltip(g_rowHelp); }

bool BackPressed() {
  return ImGui::IsKeyPressed(ImGuiKey_Escape, false) || ImGui::IsKeyPressed(ImGuiKey_GamepadFaceRight, false);
}

bool StyledSmallButton(const char* label, float width, float height, bool enabled) {
  if (!enabled) ImGui::BeginDisabled();
  bool pressed = ImGui::Button(label, ImVec2(width, height));
  if (!enabled) ImGui::EndDisabled();
  return pressed && enabled;
}

void DrawLauncherWindow(LauncherState& state, float width, float height, SDL_Renderer*) {
  ApplyGameListEdits(state);
  TickJourney(state);
  const float s = InterfaceScale;
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(width, height));
  ImGui::Begin("##main", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBringToFrontOnFocus);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8 * s, 6 * s));
  ImGui::TextColored(ThemeBrightAccent, "Lanthorn %s", kLauncherVersion);
  if (const GameEntry* g = SelectedGame(state)) {
    ImGui::SameLine(0, 24 * s);
    ImGui::TextColored(ThemeDimText, "%s", GameKindTitle(g->kind));
  }
  double age = ImGui::GetTime() - state.statusTime;
  if (!state.statusText.empty() && age < (state.statusIsError ? 30.0 : 4.0))
    ImGui::TextColored(state.statusIsError ? StatusRed : StatusGreen, "%s", state.statusText.c_str());
  else
    ImGui::Spacing();
  ImGui::BeginChild("panel", ImVec2(0, 0), ImGuiChildFlags_NavFlattened);
  DrawPortPanel(state);
  DrawFixPanel(state);
  DrawGameList(state);
  ImGui::Spacing();
  DrawLauncherSettings(state);
  ImGui::EndChild();
  ImGui::PopStyleVar();
  ImGui::End();
}

int BackdropShowSetting() { return g_backdropChoice; }
void SaveBackdropShowSetting(int choice) { g_backdropChoice = std::clamp(choice, 0, 3); }
void RequestNewBackdrop() {}

void MakeShortcuts(LauncherState&) {}
