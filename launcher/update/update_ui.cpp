// The self-update on screen: the "Lanthorn" section of the About tabs and the confirmation dialog.
#include <windows.h>
#include <shellapi.h>

#include <cmath>
#include <string>

#include "imgui.h"
#include "ports/ports.h"
#include "shell/launcher_main.h"
#include "shell/state.h"
#include "shell/version.h"
#include "ui/ornaments.h"
#include "ui/translations.h"
#include "ui/widgets.h"
#include "update/update.h"
#include "update/update_install.h"

namespace {

// Doubles as the popup's id: OpenPopup and BeginPopupModal find each other by this text, so both
// must use this constant. The window has no title bar, so the title itself isn't shown.
constexpr const char* kDialogTitle = "Update Lanthorn?";
// Carries the request from the button to DrawUpdateDialog. ImGui ties a popup to the window and id
// stack where OpenPopup runs, so opening it straight from the section's button could miss the
// BeginPopupModal below.
bool g_dialogRequested = false;
int g_dialogFrame = -1;

void OpenDownloadPage() {
  const std::wstring page =
      std::wstring(L"https://") + UpdateHost() + UpdateRepository() + L"/releases/latest";
  ShellExecuteW(nullptr, L"open", page.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

// `state` is the caller's reading, where -1 means the last install failed; only the failure's text
// is fetched anew here.
void FailureOrKept(int state) {
  std::string failure;
  UpdateInstallState(nullptr, &failure);
  if (state == -1)
    ImGui::TextColored(StatusRed, "%s", failure.c_str());
  else
    ImGui::TextColored(ThemeDimText, "%s", "Your settings, saves and achievements are kept.");
}

}  // namespace

void RequestUpdateDialog() { g_dialogRequested = true; }

void DrawUpdateDialog(LauncherState& state) {
  // A second call in the same frame returns here; otherwise it would begin the same popup again
  // and add its content twice.
  if (ImGui::GetFrameCount() == g_dialogFrame) return;
  g_dialogFrame = ImGui::GetFrameCount();
  const std::string newer = LatestReleaseTag();
  // The request is used up even when no newer tag is known, so it can't open the dialog in some
  // later frame.
  if (g_dialogRequested) {
    g_dialogRequested = false;
    if (!newer.empty()) ImGui::OpenPopup(kDialogTitle);
  }
  const float s = InterfaceScale;
  const ImVec2 centre = ImGui::GetMainViewport()->GetCenter();
  ImGui::SetNextWindowPos(centre, ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  // A height of 0 leaves the height to the auto-resize, while the width stays at 560 scaled pixels
  // for the text to wrap in.
  ImGui::SetNextWindowSize(ImVec2(560 * s, 0));
  ImGui::PushStyleColor(ImGuiCol_PopupBg, IM_COL32(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_Border, IM_COL32(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_ModalWindowDimBg, ImVec4(0, 0, 0, 0.55f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(30 * s, 26 * s));
  const bool open = ImGui::BeginPopupModal(kDialogTitle, nullptr,
                                           ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                               ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize);
  // These pops stand before the return for a closed popup, so the style stacks balance on both
  // paths.
  ImGui::PopStyleVar();
  ImGui::PopStyleColor(3);
  if (!open) return;
  const ImVec2 p0 = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->PushClipRectFullScreen();
  // The panel goes into channel 0 and the widgets into channel 1; ChannelsMerge then puts the
  // panel underneath. A return added between the split and the merge would leave the draw list
  // split.
  draw->ChannelsSplit(2);
  draw->ChannelsSetCurrent(0);
  FillNotchedPanel(draw, p0.x, p0.y, p0.x + size.x, p0.y + size.y, IM_COL32(18, 17, 15, static_cast<int>(0.97f * 255)));
  DrawPanelOrnaments(draw, p0.x, p0.y, p0.x + size.x, p0.y + size.y);
  draw->ChannelsSetCurrent(1);
  draw->PopClipRect();

  DrawSectionHeading("Update Lanthorn");
  ImGui::PushTextWrapPos(0.0f);
  char text[300];
  FormatText(text, sizeof(text), TranslateFormatHook("Download Lanthorn %s from GitHub (about 25 MB) and install it here?"),
             newer.c_str());
  ImGui::TextUnformatted(text);
  ImGui::TextColored(ThemeDimText, "%s",
                     "The launcher starts again when it's done. Your settings, saves and achievements are kept.");
  const bool gameRunning = state.gameProcess != nullptr;
  if (gameRunning) ImGui::TextColored(StatusOrange, "%s", "Close the game first.");
  ImGui::PopTextWrapPos();
  ImGui::Dummy(ImVec2(0, 8 * s));
  // Right-aligns the two buttons: at scale 1, 560 - 30 padding - 2 * 150 - 12 gap puts the first
  // one at x = 218.
  ImGui::SetCursorPosX(ImGui::GetWindowWidth() - 30 * s - 2 * 150 * s - 12 * s);
  if (StyledSmallButton("Update", 150 * s, 40 * s, !gameRunning) && !gameRunning && !newer.empty()) {
    StartUpdateInstall(newer);
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine(0, 12 * s);
  if (StyledSmallButton("Not now", 150 * s, 40 * s) || BackPressed()) ImGui::CloseCurrentPopup();
  draw->ChannelsMerge();
  ImGui::EndPopup();
}

void DrawUpdateStatus() {
  const float s = InterfaceScale;
  DrawSectionHeading("Lanthorn");
  ImGui::PushTextWrapPos(0.0f);
  float progress = 0;
  // Read once, so that branch, text and bar agree for this frame. 1 is downloading, 2 installing,
  // 3 installed and -1 failed; the two branches with buttons show a failure through FailureOrKept.
  const int state = UpdateInstallState(&progress);
  const std::string newer = LatestReleaseTag();
  // Installing the ARM64 builds can run without a newer tag; the running version is named then.
  const std::string shown = newer.empty() ? std::string(kLauncherVersion) : newer;
  char text[400];
  if (state == 1 || state == 2) {
    FormatText(text, sizeof(text),
               TranslateFormatHook(state == 1 ? "Downloading Lanthorn %s..." : "Installing Lanthorn %s..."),
               shown.c_str());
    ImGui::TextColored(ThemeBrightAccent, "%s", text);
    ImGui::PushStyleColor(ImGuiCol_PlotHistogram, IM_COL32(176, 138, 62, 255));
    ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(30, 27, 23, 255));
    // Width -1 fills the line, and the empty text keeps ImGui from writing its own percentage on
    // the bar. The figure below is rounded: 0.426 shows as 43%.
    ImGui::ProgressBar(progress, ImVec2(-1, 8 * s), "");
    ImGui::PopStyleColor(2);
    ImGui::TextColored(ThemeDimText, "%d%%", static_cast<int>(std::lround(progress * 100)));
  } else if (state == 3) {
    FormatText(text, sizeof(text), TranslateFormatHook("Lanthorn %s is installed. Start Lanthorn again to use it."),
               shown.c_str());
    ImGui::TextColored(StatusGreen, "%s", text);
  } else if (!newer.empty()) {
    FormatText(text, sizeof(text), TranslateFormatHook("Lanthorn %s is out (you have %s)."), newer.c_str(),
               kLauncherVersion);
    ImGui::TextColored(ThemeBrightAccent, "%s", text);
    FailureOrKept(state);
    if (StyledSmallButton("Update now")) RequestUpdateDialog();
    ImGui::SameLine(0, 12 * s);
    if (StyledSmallButton("Open the download page")) OpenDownloadPage();
  } else if (IsArm64Windows() && !Arm64BuildsCurrent()) {
    FormatText(text, sizeof(text),
               TranslateFormatHook("This PC can run the ARM64 builds of the Xbox ports, which are faster here. They "
                                   "aren't installed for Lanthorn %s yet."),
               kLauncherVersion);
    ImGui::TextColored(ThemeBrightAccent, "%s", text);
    FailureOrKept(state);
    // Installs the running version again rather than a newer one, so it doesn't go through the
    // dialog, whose question needs a newer tag.
    if (StyledSmallButton("Install the ARM64 builds")) StartUpdateInstall(kLauncherVersion);
  } else {
    char line[200];
    if (!UpdateCheckStarted()) {
      FormatText(line, sizeof(line), TranslateFormatHook("Lanthorn %s - checking for updates is off"), kLauncherVersion);
      StatusLine(true, false, line, nullptr);
    } else if (UpdateCheckDone()) {
      FormatText(line, sizeof(line), TranslateFormatHook("Lanthorn %s - the latest (or GitHub couldn't be reached)"),
                 kLauncherVersion);
      StatusLine(true, false, line, nullptr);
    } else {
      FormatText(line, sizeof(line), TranslateFormatHook("Lanthorn %s - checking for updates..."), kLauncherVersion);
      StatusLine(false, true, line, nullptr);
    }
  }
  ImGui::PopTextWrapPos();
}
