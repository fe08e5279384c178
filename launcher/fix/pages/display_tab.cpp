// The PC edition's Display tab: the screen, the display mode, the resolution and render
// resolution, V-Sync and the frame rate.
#include <algorithm>
#include <string>

#include "fix/displays.h"
#include "fix/pages.h"
#include "fix/pages/page_rules.h"
#include "fix/pages/page_widgets.h"
#include "imgui.h"
#include "shell/launcher_main.h"
#include "shell/state.h"
#include "ui/fonts.h"
#include "ui/translations.h"
#include "ui/widgets.h"


void DrawFixDisplayTab(LauncherState& state) {
  FixSettings& fix = state.fix;
  const DisplayInfo& d = ChosenFixDisplay(state);
  DrawSectionHeading("Screen");

  const int count = static_cast<int>(state.displays.size());
  if (count > 1) {
    BeginSettingRow("Monitor", "Which screen the game runs on.");
    if (ImGui::BeginCombo("##monitor", d.name.c_str())) {
      for (int i = 0; i < count; ++i) {
        const DisplayInfo& o = state.displays[static_cast<size_t>(i)];
        char text[320];
        FormatText(text, sizeof text, TranslateFormatHook("%d: %s%s  (%dx%d @ %d Hz)"), i + 1, o.name.c_str(),
                   o.primary ? Translate(", main") : "", o.width, o.height, o.refreshRate);
        ImGui::PushID(i);
        const bool selected = i == fix.monitor;
        if (ImGui::Selectable(text, selected)) {
          fix.monitor = i;
          fix.width = fix.height = 0;
        }
        if (selected) ImGui::SetItemDefaultFocus();
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
    EndSettingRow();
  }
  // The screen may have changed above.
  const DisplayInfo& screen = ChosenFixDisplay(state);

  static const char* const kModes[3] = {"Borderless", "Fullscreen", "Windowed"};
  BeginSettingRow("Display mode",
                  "Borderless (recommended) runs the game in a window that fills the screen: switching away is "
                  "instant and the screen never changes its mode.\nFullscreen gives the game the screen itself "
                  "and sets the chosen resolution and refresh rate.\nWindowed runs the game in a window of the "
                  "chosen size.");
  if (ChoiceCombo("displaymode", &fix.displayMode, kModes, 3, nullptr))
    SizeAfterModeChange(screen, fix.displayMode, fix.width, fix.height);
  EndSettingRow();

  BeginSettingRow("Resolution",
                  "Only resolutions this screen supports are listed. In fullscreen, sizes marked \"supersampling\" "
                  "are larger than the screen: the game is drawn at that size and the graphics driver shrinks it. "
                  "They exist when the driver's DSR/DLDSR or VSR is on.");
  const std::string preview = ResolutionPreview(screen, fix.width, fix.height, TranslateFormatHook);
  if (ImGui::BeginCombo("##resolution", preview.c_str(), ImGuiComboFlags_HeightLarge)) {
    const std::vector<SizeChoice> choices = ResolutionChoices(screen, fix.displayMode, TranslateFormatHook);
    bool separated = false;
    for (size_t i = 0; i < choices.size(); ++i) {
      const SizeChoice& c = choices[i];
      if (c.windowSize && !separated) {
        ImGui::SeparatorText("Window sizes");
        separated = true;
      }
      const bool selected = c.width == 0 ? fix.width <= 0 : c.width == fix.width && c.height == fix.height;
      ImGui::PushID(static_cast<int>(i));
      if (ImGui::Selectable(c.text.c_str(), selected)) {
        fix.width = c.width;
        fix.height = c.height;
      }
      if (selected) ImGui::SetItemDefaultFocus();
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  EndSettingRow();

  int baseW = 0, baseH = 0;
  EffectiveResolution(state, baseW, baseH);
  BeginSettingRow("Render resolution",
                  "The game is drawn at this share of the resolution above, then fitted to the screen. Above the full "
                  "size (100%) the picture is cleaner and steadier (supersampling) and costs speed; below it, it is "
                  "faster but softer.\nIn fullscreen, any share but the full size (100%) is shown borderless on the "
                  "same screen.");
  const bool screenOwn = fix.width <= 0;
  const std::string scale = RenderScaleText(fix.renderScale, baseW, baseH, screenOwn, TranslateFormatHook);
  if (ImGui::BeginCombo("##renderscale", scale.c_str())) {
    for (int p : kRenderScaleChoices) {
      const std::string text = RenderScaleText(p, baseW, baseH, screenOwn, TranslateFormatHook);
      ImGui::PushID(p);
      const bool selected = p == fix.renderScale;
      if (ImGui::Selectable(text.c_str(), selected)) fix.renderScale = p;
      if (selected) ImGui::SetItemDefaultFocus();
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  EndSettingRow();
  if (fix.renderScale != 100 && fix.displayMode == 1) {
    const bool ownSize = fix.width <= 0 || (fix.width == screen.width && fix.height == screen.height);
    const bool ownRate = fix.refreshRate <= 0 || fix.refreshRate == screen.refreshRate;
    if (ownSize && ownRate)
      DrawPageNote("Shown borderless at this render resolution: fullscreen can't scale the picture.", ThemeDimText);
    else
      DrawPageNote(FormatNote("In fullscreen this only works at the screen's own resolution and refresh rate; "
                              "otherwise the game stays at 100%%."),
                   StatusOrange);
  }

  DrawSectionHeading("Smoothness");
  BeginSettingRow("V-Sync", "Prevents tearing. The frame rate can't go above the screen's refresh rate.");
  ImGui::Checkbox("##vsync", &fix.vsync);
  EndSettingRow();

  const std::vector<int> rates = ModeRefreshRates(state);
  const int highest = rates.empty() ? screen.refreshRate : rates.back();
  BeginSettingRow("Frame rate",
                  "The game was made for 60 fps; higher rates were tested through the whole game. In fullscreen "
                  "the screen switches to the matching refresh rate. In borderless and windowed, rates that "
                  "divide evenly into the screen's refresh rate are the smoothest.");
  const std::string rate = FrameRateText(fix.targetFps, TranslateFormatHook);
  if (ImGui::BeginCombo("##framerate", rate.c_str())) {
    for (int z : FrameRateChoices(fix.vsync, highest)) {
      const std::string text = FrameRateText(z, TranslateFormatHook);
      ImGui::PushID(z);
      const bool selected = z == fix.targetFps;
      if (ImGui::Selectable(text.c_str(), selected)) fix.targetFps = z;
      if (selected) ImGui::SetItemDefaultFocus();
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  EndSettingRow();
  const PageNote note = FrameRateNote(fix.vsync, fix.displayMode == 1, fix.targetFps, highest,
                                      EffectiveRefreshRate(state), TranslateFormatHook);
  DrawPageNote(note.text, note.colour ? StatusOrange : ThemeDimText);

  BeginSettingRow("Frame rate counter",
                  "Shows the frames per second in the top left corner of the screen (with the Vulkan renderer, "
                  "the default).");
  ImGui::Checkbox("##showfps", &fix.showFps);
  EndSettingRow();
}
