// A port's Controls tab: which pad button does which move (pressed on a controller or picked from
// a list), the controller options, the keyboard and mouse, and every other control setting.
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "fix/bindings.h"
#include "fix/pages.h"
#include "fix/pages/binding_rules.h"
#include "fix/pages/page_widgets.h"
#include "imgui.h"
#include "ports/port_page.h"
#include "ports/port_settings.h"
#include "ports/port_text.h"
#include "shell/launcher_main.h"
#include "shell/state.h"
#include "ui/fonts.h"
#include "ui/translations.h"
#include "ui/widgets.h"

namespace {

const ImVec4 kConnected = Rgb(150, 190, 110);
const ImVec4 kWarningColour = Rgb(222, 150, 80);
const ImVec4 kDimColour = Rgb(168, 152, 124);

std::string SlotLabel(const PortSettingDesc& d) { return SentenceCase(d.label.empty() ? d.key : d.label); }

bool Offers(const PortSettingDesc& d, const char* word) {
  for (const std::string& c : d.choices) {
    if (c == word) return true;
  }
  return false;
}

void DrawButtonSlots(LauncherState& state, const std::vector<const PortSettingDesc*>& slots, int style) {
  const float s = InterfaceScale;
  const double now = ImGui::GetTime();
  DrawSectionHeading("Buttons");
  for (size_t j = 0; j < slots.size(); ++j) {
    const PortSettingDesc& d = *slots[j];
    const int slot = static_cast<int>(j);
    ImGui::PushID(slot);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(SlotLabel(d).c_str());
    ImGui::SameLine(LabelColumn());
    const std::string cur = UnquoteTomlValue(PortSettingText(state.portLines, d));
    int k = -1;
    for (int b = 0; b < 12 && k < 0; ++b) {
      if (PortButtonWord(b) && cur == PortButtonWord(b)) k = b;
    }
    PadBindingButton(state, slot, k < 0 ? Translate("Nothing") : PadButtonName(k, style), 170 * s);
    if (ImGui::BeginPopup("pick")) {
      for (int b : kPortButtonPickOrder) {
        ImGui::PushID(b);
        if (ImGui::Selectable(PadButtonName(b, style), b == k)) AssignPortButton(state, slot, b);
        ImGui::PopID();
      }
      if (Offers(d, "none") && ImGui::Selectable("Nothing", k < 0))
        SetTomlValue(state.portLines, d.section, d.key, QuoteTomlString("none"));
      ImGui::EndPopup();
    }
    ImGui::PopID();
  }
  PushInterfaceFont(SmallFont);
  ImGui::PushTextWrapPos(0.0f);
  if (state.padCapture >= 0 && state.padCapture < static_cast<int>(slots.size())) {
    ImGui::TextColored(ThemeBrightAccent, "Press the button for \"%s\". Start, Back or Esc stops.",
                       SlotLabel(*slots[static_cast<size_t>(state.padCapture)]).c_str());
  } else {
    ImGui::PushStyleColor(ImGuiCol_Text, kDimColour);
    ImGui::TextUnformatted(state.padCount > 0 ? "Click a move, then press the button you want on the controller. It "
                                                "moves on to the next move by itself."
                                              : "Connect a controller to set buttons by pressing them, or click a move "
                                                "to pick from a list.");
    ImGui::PopStyleColor();
  }
  ImGui::PopTextWrapPos();
  ImGui::PopFont();

  if (StyledSmallButton("Set all, one by one", 0, 0, state.padCount > 0)) {
    state.padCapture = 0;
    state.padCaptureTime = now;
  }
  ImGui::SameLine();
  bool allDefault = true;
  for (const PortSettingDesc* d : slots)
    allDefault = allDefault && UnquoteTomlValue(PortSettingText(state.portLines, *d)) == UnquoteTomlValue(d->defaultValue);
  if (StyledSmallButton("Original layout", 0, 0, !allDefault)) {
    for (const PortSettingDesc* d : slots) SetTomlValue(state.portLines, d->section, d->key, d->defaultValue);
    state.padCapture = -1;
  }
  PushInterfaceFont(SmallFont);
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextColored(kDimColour,
                     "%s pauses and skips movies, %s is Back. The D-pad and left stick move through menus. One layout "
                     "is used for every controller.",
                     PadButtonName(7, style), PadButtonName(6, style));
  ImGui::PopTextWrapPos();
  ImGui::PopFont();
}

void DrawKeyboardSection(LauncherState& state) {
  const PortCatalog& port = state.port;
  const PortSettingDesc* enabledSetting = FindPortSetting(port, "keyboard", "enabled");
  bool enabled = PortSettingText(state.portLines, *enabledSetting) == "true";
  int player = 1;
  if (const PortSettingDesc* p = FindPortSetting(port, "keyboard", "player"))
    player = std::atoi(UnquoteTomlValue(PortSettingText(state.portLines, *p)).c_str()) == 2 ? 2 : 1;
  std::string keys[kKeyboardActionCount], defaults[kKeyboardActionCount], labels[kKeyboardActionCount];
  const PortSettingDesc* described[kKeyboardActionCount] = {};
  const char* labelTexts[kKeyboardActionCount];
  const char* defaultTexts[kKeyboardActionCount];
  for (int i = 0; i < kKeyboardActionCount; ++i) {
    if (const PortSettingDesc* d = FindPortSetting(port, "keyboard", kKeyboardActions[i])) {
      described[i] = d;
      keys[i] = UnquoteTomlValue(PortSettingText(state.portLines, *d));
      defaults[i] = UnquoteTomlValue(d->defaultValue);
      const char* fixed = KeyboardActionFixedLabel(kKeyboardActions[i]);
      labels[i] = fixed ? fixed : SentenceCase(d->label);
    }
    labelTexts[i] = labels[i].c_str();
    defaultTexts[i] = defaults[i].c_str();
  }
  if (!DrawKeyboardBindings(state, enabled, player, keys, labelTexts, defaultTexts, kKeyboardActionCount)) return;
  SetTomlValue(state.portLines, "keyboard", "enabled", enabled ? "true" : "false");
  SetTomlValue(state.portLines, "keyboard", "player", QuoteTomlString(player == 2 ? "2" : "1"));
  for (int i = 0; i < kKeyboardActionCount; ++i) {
    if (described[i]) SetTomlValue(state.portLines, "keyboard", kKeyboardActions[i], QuoteTomlString(keys[i]));
  }
}

}  // namespace

void DrawInputPercentRow(LauncherState& state, const char* key, const char* label, const char* help,
                         const char* zeroText) {
  const PortSettingDesc* d = FindPortSetting(state.port, "input", key);
  if (!d) return;
  int v = std::atoi(UnquoteTomlValue(PortSettingText(state.portLines, *d)).c_str());
  ImGui::PushID(key);
  BeginSettingRow(label, help);
  if (KeptSliderInt("##p", &v, static_cast<int>(d->minimum), static_cast<int>(d->maximum), v != 0 ? "%d%%" : zeroText))
    SetTomlValue(state.portLines, "input", key, std::to_string(v));
  EndSettingRow();
  ImGui::PopID();
}

void DrawPortControlsPage(LauncherState& state) {
  const PortCatalog& port = state.port;
  DrawSectionHeading("Controller");
  BeginSettingRow("Controller", "Any controller you plug in works, as well as the keyboard and mouse.");
  ImGui::AlignTextToFramePadding();
  if (state.padCount > 1)
    ImGui::TextColored(kConnected, "%d controllers connected", state.padCount);
  else if (state.padCount == 1)
    ImGui::TextColored(kConnected, "%s", Translate("Connected"));
  else
    ImGui::TextColored(kWarningColour, "%s", Translate("None connected"));
  EndSettingRow();

  const int style = ButtonNameStyle(state);
  const std::vector<const PortSettingDesc*> slots = PortButtonSettings(state);
  if (!state.padCaptureForPort) state.padCapture = -1;
  state.padCaptureForPort = true;
  state.padCaptureFrame = ImGui::GetFrameCount();
  if (state.padCapture >= static_cast<int>(slots.size())) state.padCapture = -1;
  if (state.padCapture >= 0 && (ImGui::GetTime() - state.padCaptureTime > kCaptureTimeout || state.padCount == 0))
    state.padCapture = -1;

  if (!slots.empty()) DrawButtonSlots(state, slots, style);

  DrawSectionHeading("Controller options");
  DrawInputPercentRow(state, "vibration", "Vibration", "Controller rumble from the original Xbox version. 0 turns it off.",
                      "Off");
  DrawInputPercentRow(state, "stick_deadzone", "Stick deadzone",
                      "How far a stick must move before it counts. 0 keeps the game's own, as on the Xbox.",
                      "Game's own");
  DrawInputPercentRow(state, "trigger_threshold", "Trigger sensitivity",
                      "How far the triggers must be pulled to count as pressed. 0 keeps the game's own, as on the "
                      "Xbox.",
                      "Game's own");

  if (FindPortSetting(port, "keyboard", "enabled")) DrawKeyboardSection(state);

  if (FindPortSetting(port, "keyboard", "mouse_aim")) {
    DrawSectionHeading("Mouse");
    for (const char* key : {"mouse_aim", "mouse_sensitivity", "mouse_invert_y", "mouse_menus"}) {
      if (const PortSettingDesc* d = FindPortSetting(port, "keyboard", key)) DrawPortSettingWidget(state, *d);
    }
  }

  bool first = true;
  for (const PortSettingDesc& d : port.settings) {
    if (PortTabOfSetting(d) != kPortTabControls || IsHiddenPortSetting(d)) continue;
    if (d.section == "controls" && d.type == "choice") continue;
    if (d.section == "input" && (d.key == "vibration" || d.key == "stick_deadzone" || d.key == "trigger_threshold"))
      continue;
    if (first) DrawSectionHeading("More");
    first = false;
    DrawPortSettingWidget(state, d);
  }
}
