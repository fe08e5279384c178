// A port's Display tab: the screen, how the game window takes it, its size, the size the game is
// drawn at, V-Sync and the frame rate with what it means for this screen.
#include <cstdlib>
#include <string>
#include <vector>

#include "common/text_util.h"
#include "fix/displays.h"
#include "fix/pages/page_rules.h"
#include "fix/pages/page_widgets.h"
#include "imgui.h"
#include "ports/port_page.h"
#include "ports/port_settings.h"
#include "ports/port_text.h"
#include "shell/state.h"
#include "ui/translations.h"
#include "ui/widgets.h"

namespace {

const ImVec4 kWarningColour(222 / 255.0f, 150 / 255.0f, 80 / 255.0f, 1.0f);
const ImVec4 kDimColour(168 / 255.0f, 152 / 255.0f, 124 / 255.0f, 1.0f);

std::string Printed(const char* format, int a, int b) {
  char text[256];
  FormatText(text, sizeof(text), TranslateFormatHook(format), a, b);
  return text;
}

// A display's value in display.screen: "main" for the primary one, else its device name without "\\.\".
std::string ScreenValue(const DisplayInfo& d) {
  if (d.primary) return "main";
  return d.deviceName.rfind("\\\\.\\", 0) == 0 ? d.deviceName.substr(4) : d.deviceName;
}

void DrawMonitorRow(LauncherState& state, const PortSettingDesc& setting, const DisplayInfo& screen) {
  BeginSettingRow("Monitor", "Which screen the game runs on.");
  if (ImGui::BeginCombo("##monitor", screen.name.c_str())) {
    for (size_t i = 0; i < state.displays.size(); ++i) {
      const DisplayInfo& o = state.displays[i];
      const std::string value = ScreenValue(o);
      bool listed = value == "main";
      for (const std::string& c : setting.choices) listed = listed || EqualsIgnoreAsciiCase(c, value);
      if (!listed) continue;
      char text[320];
      FormatText(text, sizeof text, TranslateFormatHook("%d: %s%s  (%dx%d @ %d Hz)"), static_cast<int>(i) + 1,
                 o.name.c_str(), o.primary ? Translate(", main") : "", o.width, o.height, o.refreshRate);
      ImGui::PushID(static_cast<int>(i));
      const bool marked = &o == &screen;
      if (ImGui::Selectable(text, marked)) {
        SetPortSetting(state, "display", "screen", value);
        SetPortSetting(state, "display", "width", "0");
        SetPortSetting(state, "display", "height", "0");
      }
      if (marked) ImGui::SetItemDefaultFocus();
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  EndSettingRow();
}

void DrawResolutionRow(LauncherState& state, const DisplayInfo& screen, int mode, int w, int h) {
  BeginSettingRow("Resolution",
                  "Only resolutions your monitor supports are listed.\nIn fullscreen, sizes marked \"supersampling\" "
                  "are larger than your screen: the game is drawn at that size and your graphics driver shrinks it "
                  "down for a cleaner, sharper picture. They appear when NVIDIA DSR/DLDSR or AMD VSR is turned on in "
                  "the driver's control panel.");
  const std::string preview = w < 1 || h < 1 ? Printed("%d x %d  (screen)", screen.width, screen.height)
                                             : Printed("%d x %d", w, h);
  if (ImGui::BeginCombo("##resolution", preview.c_str(), ImGuiComboFlags_HeightLarge)) {
    const std::vector<SizeChoice> choices = ResolutionChoices(screen, mode, TranslateFormatHook);
    bool separated = false;
    for (size_t i = 0; i < choices.size(); ++i) {
      const SizeChoice& c = choices[i];
      if (c.windowSize && !separated) {
        ImGui::SeparatorText("Window sizes");
        separated = true;
      }
      const bool marked = c.width == 0 ? w < 1 : c.width == w && c.height == h;
      ImGui::PushID(static_cast<int>(i));
      if (ImGui::Selectable(c.text.c_str(), marked)) SetPortResolution(state, c.width, c.height);
      if (marked) ImGui::SetItemDefaultFocus();
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  EndSettingRow();
}

void DrawRenderRow(LauncherState& state, const PortSettingDesc& d, int baseW, int baseH) {
  ImGui::PushID("render_percent");
  BeginSettingRow(d.label.c_str(), d.help.c_str());
  auto sizeText = [&](int percent) {
    int rw = 0, rh = 0;
    PortRenderSize(baseW, baseH, percent, &rw, &rh);
    return Printed("  (%d x %d)", rw, rh);
  };
  if (d.type == "choice") {
    const std::string c = UnquoteTomlValue(PortSettingText(state.portLines, d));
    const std::string preview = ChoiceLabel(d, c) + sizeText(std::atoi(c.c_str()));
    if (ImGui::BeginCombo("##c", preview.c_str())) {
      for (size_t i = 0; i < d.choices.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        const bool marked = d.choices[i] == c;
        const std::string text = ChoiceLabel(d, d.choices[i]) + sizeText(std::atoi(d.choices[i].c_str()));
        if (ImGui::Selectable(text.c_str(), marked))
          SetTomlValue(state.portLines, d.section, d.key, QuoteTomlString(d.choices[i]));
        if (marked) ImGui::SetItemDefaultFocus();
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
  } else {
    int p = std::atoi(UnquoteTomlValue(PortSettingText(state.portLines, d)).c_str());
    // The library's format: the percent sign doubled, the size printed from this frame's value.
    const std::string format = "%d%%" + sizeText(p);
    if (KeptSliderInt("##i", &p, static_cast<int>(d.minimum), static_cast<int>(d.maximum), format.c_str()))
      SetTomlValue(state.portLines, d.section, d.key, std::to_string(p));
  }
  EndSettingRow();
  ImGui::PopID();
}

void DrawFrameRateRow(LauncherState& state, const PortSettingDesc& d, bool vsync, int mode) {
  const int screenRate = PortScreenRate(state);
  const int f = IntPortSetting(state, "graphics", "fps", 30);
  auto rateText = [](int r) {
    char text[96];
    FormatText(text, sizeof text, TranslateFormatHook("%d fps%s"), r, r == 30 ? Translate("  (original)") : "");
    return std::string(text);
  };
  BeginSettingRow("Frame rate",
                  "The game was made for 30. Higher rates play at normal speed.\nIn fullscreen the screen switches to "
                  "the matching refresh rate. In borderless and windowed, rates that divide evenly into your "
                  "screen's refresh rate are the smoothest.");
  if (ImGui::BeginCombo("##fps", rateText(f).c_str())) {
    for (size_t i : PortFrameRateChoices(d, vsync, screenRate, f)) {
      const int r = std::atoi(d.choices[i].c_str());
      ImGui::PushID(static_cast<int>(i));
      if (ImGui::Selectable(rateText(r).c_str(), r == f)) SetPortSetting(state, "graphics", "fps", d.choices[i]);
      if (r == f) ImGui::SetItemDefaultFocus();
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  EndSettingRow();
  if (vsync && screenRate < f) {
    DrawPageNote(Printed("Above this screen's %d Hz - the game will run at %d fps.", screenRate, screenRate),
                 kWarningColour);
  } else if (mode == 1) {
    char text[128];
    FormatText(text, sizeof text, TranslateFormatHook("Screen will run at %d Hz."), PortRefreshRate(state));
    DrawPageNote(text, kDimColour);
  } else if (f > 0 && screenRate % f != 0) {
    DrawPageNote(Printed("Your screen runs at %d Hz; %d fps won't divide evenly into it, so motion may be slightly "
                         "uneven.",
                         screenRate, f),
                 kDimColour);
  } else {
    DrawPageNote(Printed("Your screen runs at %d Hz - %d fps fits it evenly.", screenRate, f), kDimColour);
  }
}

}  // namespace

void DrawPortDisplayPage(LauncherState& state) {
  const PortCatalog& port = state.port;
  const DisplayInfo& screen = SelectedPortDisplay(state);
  const int mode = PortDisplayMode(state);
  DrawSectionHeading("Screen");

  if (const PortSettingDesc* d = FindPortSetting(port, "display", "screen"); d && state.displays.size() >= 2)
    DrawMonitorRow(state, *d, screen);

  if (FindPortSetting(port, "display", "mode")) {
    static const char* const kModes[3] = {"Borderless", "Fullscreen", "Windowed"};
    static const char* const kValues[3] = {"borderless", "fullscreen", "windowed"};
    BeginSettingRow("Display mode",
                    "Borderless: fills the screen and switches instantly with Alt-Tab (recommended).\nFullscreen: the "
                    "screen switches to the chosen resolution and refresh rate.\nWindowed: a normal window you can "
                    "move around.");
    int index = mode;
    if (ChoiceCombo("displaymode", &index, kModes, 3, nullptr)) {
      SetPortSetting(state, "display", "mode", kValues[index]);
      FitPortSizeToMode(state);
    }
    EndSettingRow();
  }

  // The rows below read the size and mode as this frame's changes left them.
  const int mw = IntPortSetting(state, "display", "width", 0), mh = IntPortSetting(state, "display", "height", 0);
  const int m = PortDisplayMode(state);
  if (FindPortSetting(port, "display", "width") || FindPortSetting(port, "display", "height"))
    DrawResolutionRow(state, screen, m, mw, mh);

  if (const PortSettingDesc* d = FindPortSetting(port, "display", "render_percent")) {
    int baseW = 0, baseH = 0;
    PortBaseSize(state, &baseW, &baseH);
    DrawRenderRow(state, *d, baseW, baseH);
  }

  DrawSectionHeading("Smoothness");
  bool vsync = DisplaySettingText(state, "vsync", "true") == "true";
  if (FindPortSetting(port, "display", "vsync")) {
    BeginSettingRow("V-Sync", "Prevents tearing. The frame rate can't go above the screen's refresh rate.");
    if (ImGui::Checkbox("##vsync", &vsync)) SetPortSetting(state, "display", "vsync", vsync ? "true" : "false");
    EndSettingRow();
  }
  if (const PortSettingDesc* d = FindPortSetting(port, "graphics", "fps")) DrawFrameRateRow(state, *d, vsync, m);
  if (const PortSettingDesc* d = FindPortSetting(port, "display", "show_fps")) DrawPortSettingWidget(state, *d);

  if (FindPortSetting(port, "window", "pause_unfocused")) {
    DrawSectionHeading("In the background");
    for (const char* key : {"pause_unfocused", "mute_unfocused", "background_input"}) {
      if (const PortSettingDesc* d = FindPortSetting(port, "window", key)) DrawPortSettingWidget(state, *d);
    }
  }

  static const char* const kOwnRows[] = {"screen", "width", "mode", "height", "refresh", "vsync", "render_percent",
                                         "show_fps"};
  bool first = true;
  for (const PortSettingDesc& d : port.settings) {
    if (d.section != "display" || IsHiddenPortSetting(d)) continue;
    bool own = false;
    for (const char* k : kOwnRows) own = own || d.key == k;
    if (own) continue;
    if (first) DrawSectionHeading("More");
    first = false;
    DrawPortSettingWidget(state, d);
  }
}
