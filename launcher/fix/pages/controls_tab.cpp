// The PC edition's Controls tab and the "Keyboard and mouse" section shared with the ports' pages.
#include <cmath>
#include <cstring>
#include <string>

#include "fix/bindings.h"
#include "fix/fix_settings.h"
#include "fix/pages.h"
#include "fix/pages/binding_rules.h"
#include "fix/pages/page_widgets.h"
#include "imgui.h"
#include "shell/launcher_main.h"
#include "shell/state.h"
#include "ui/fonts.h"
#include "ui/translations.h"
#include "ui/widgets.h"

namespace {

struct PadMoveLabel {
  const char* label;
  const char* note;
};
const PadMoveLabel kMoveLabels[kPadMoveCount] = {
    {"Speed attack", "Also selects in menus and fires when aiming a ranged attack."},
    {"Physical attack", "Also goes back in menus."},
    {"Parry", nullptr},
    {"Fierce attack", "Also shows level info in menus."},
    {"Jump back", nullptr},
    {"Action", "Opens doors, pulls levers and picks things up."},
    {"Special ability", "Can also be done by pressing Ranged attack and Killing move together."},
    {"Ranged attack", "Hold to aim; press Speed attack to fire."},
    {"Killing move", nullptr},
};
const int kOriginalLayout[kPadMoveCount] = {0, 1, 2, 3, 4, 5, 8, 10, 11};
const int kPickCodes[10] = {0, 1, 2, 3, 4, 5, 10, 11, 8, 9};

bool SameMap(const int* a, const int* b) { return std::memcmp(a, b, sizeof(int) * kPadMoveCount) == 0; }

void RowLabel(const char* label) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(Translate(label));
}

}  // namespace

bool DrawKeyboardBindings(LauncherState& state, bool& enabled, int& player, std::string* bindings,
                          const char* const* labels, const char* const* defaults, int count) {
  const float s = InterfaceScale;
  bool changed = false;
  DrawSectionHeading("Keyboard and mouse");
  BeginSettingRow("Keyboard and mouse",
                  "Play with the keyboard and mouse as well as a controller. The keys work like the controller's "
                  "buttons; the game's hints still show the controller's.");
  changed |= ImGui::Checkbox("##kbon", &enabled);
  EndSettingRow();
  ImGui::BeginDisabled(!enabled);
  BeginSettingRow("Keyboard player",
                  "Which player the keyboard and mouse play as. Player 2 lets one person use the keyboard in co-op "
                  "while the other uses a controller.");
  static const char* const kPlayers[2] = {"Player 1", "Player 2"};
  int choice = player == 2 ? 1 : 0;
  if (ChoiceCombo("kbplayer", &choice, kPlayers, 2, nullptr)) {
    player = choice + 1;
    changed = true;
  }
  EndSettingRow();
  if (state.keyCaptured >= 0 && state.keyCaptured < count) {
    bindings[state.keyCaptured] = state.keyCapturedName;
    changed = true;
  }
  state.keyCaptured = -1;
  state.keyCaptureFrame = ImGui::GetFrameCount();
  const double now = ImGui::GetTime();
  if (state.keyCapture >= 0 && now - state.keyCaptureTime > kCaptureTimeout) state.keyCapture = -1;
  for (int i = 0; i < count; ++i) {
    if (bindings[i].empty() && (!defaults[i] || !*defaults[i])) continue;
    ImGui::PushID(i);
    RowLabel(labels[i]);
    ImGui::SameLine(LabelColumn());
    const bool capturing = state.keyCapture == i;
    std::string shown = capturing ? Translate("Press a key...") : BindingDisplayText(bindings[i]);
    if (shown.empty()) shown = Translate("Nothing");
    if (BindingButton((shown + "##key").c_str(), 230 * s, capturing)) {
      if (capturing) {
        state.keyCapture = -1;
      } else {
        state.keyCapture = i;
        state.keyCaptureTime = now;
      }
    }
    if (!bindings[i].empty()) {
      ImGui::SameLine();
      if (StyledSmallButton("Clear")) {
        bindings[i].clear();
        if (state.keyCapture == i) state.keyCapture = -1;
        changed = true;
      }
    }
    ImGui::PopID();
  }
  PushInterfaceFont(SmallFont);
  ImGui::PushTextWrapPos(0.0f);
  if (state.keyCapture >= 0)
    ImGui::TextColored(ThemeBrightAccent, "%s", Translate("Press the key or mouse button for it. Esc stops."));
  else
    ImGui::TextColored(ThemeDimText, "%s",
                       Translate("Click a move, then press the key or mouse button you want. F10 opens the settings "
                                 "menu in the game."));
  ImGui::PopTextWrapPos();
  ImGui::PopFont();
  bool allDefault = true;
  for (int i = 0; i < count; ++i) allDefault &= bindings[i] == (defaults[i] ? defaults[i] : "");
  if (StyledSmallButton("Default keys", 0, 0, !allDefault)) {
    for (int i = 0; i < count; ++i) bindings[i] = defaults[i] ? defaults[i] : "";
    state.keyCapture = -1;
    changed = true;
  }
  ImGui::EndDisabled();
  return changed;
}

void DrawFixControlsTab(LauncherState& state) {
  const float s = InterfaceScale;
  FixSettings& fix = state.fix;
  DrawSectionHeading("Controller");
  const bool padOn = fix.gamepadEnabled;
  BeginSettingRow("Use a controller", "Xbox, PlayStation, Switch and most other controllers work, wired or wireless.");
  ImGui::Checkbox("##pad", &fix.gamepadEnabled);
  if (padOn) {
    ImGui::SameLine(0, 16 * s);
    ImGui::AlignTextToFramePadding();
    if (state.padCount > 1) {
      char text[96];
      FormatText(text, sizeof text, TranslateFormatHook("%d controllers connected"), state.padCount);
      ImGui::TextColored(StatusGreen, "%s", text);
    } else if (state.padCount == 1) {
      ImGui::TextColored(StatusGreen, "%s", Translate("Connected"));
    } else {
      ImGui::TextColored(StatusOrange, "%s", Translate("None connected"));
    }
  }
  EndSettingRow();
  ImGui::BeginDisabled(!padOn);

  DrawSectionHeading("Buttons");
  if (!fix.secondController) state.padCapturePlayer = 0;
  for (int p = 0; p < 2; ++p) {
    if (p == 1) ImGui::SameLine(0, 6 * s);
    const bool current = state.padCapturePlayer == p;
    ImGui::PushStyleColor(ImGuiCol_Button, current ? Rgb(92, 72, 40) : Rgb(44, 35, 25));
    ImGui::BeginDisabled(p == 1 && !fix.secondController);
    if (ImGui::Button(Translate(p == 0 ? "Player 1" : "Player 2"), ImVec2(110 * s, 0)) && !current) {
      state.padCapturePlayer = p;
      state.padCapture = -1;
    }
    ImGui::EndDisabled();
    ImGui::PopStyleColor();
  }
  int* map = state.padCapturePlayer == 1 ? fix.padButtons2 : fix.padButtons;

  const int style = ButtonNameStyle(state);
  if (state.padCaptureForPort) {
    state.padCaptureForPort = false;
    state.padCapture = -1;
  }
  state.padCaptureFrame = ImGui::GetFrameCount();
  const double now = ImGui::GetTime();
  if (state.padCapture >= 0 && (now - state.padCaptureTime > kCaptureTimeout || state.padCount == 0))
    state.padCapture = -1;

  ImGui::BeginGroup();
  for (int m = 0; m < kPadMoveCount; ++m) {
    ImGui::PushID(m);
    RowLabel(kMoveLabels[m].label);
    if (kMoveLabels[m].note && ImGui::IsItemHovered(ImGuiHoveredFlags_DelayShort))
      ImGui::SetTooltip("%s", Translate(kMoveLabels[m].note));
    ImGui::SameLine(LabelColumn());
    PadBindingButton(state, m, PadButtonName(map[m], style), 170 * s);
    if (ImGui::BeginPopup("pick")) {
      for (int code : kPickCodes) {
        if (ImGui::Selectable(PadButtonName(code, style), map[m] == code)) {
          int(&whole)[kPadMoveCount] = *reinterpret_cast<int(*)[kPadMoveCount]>(map);
          AssignFixButton(whole, m, code);
        }
      }
      ImGui::EndPopup();
    }
    ImGui::PopID();
  }
  ImGui::EndGroup();

  PushInterfaceFont(SmallFont);
  ImGui::PushTextWrapPos(0.0f);
  if (state.padCapture >= 0) {
    char text[256];
    FormatText(text, sizeof text, TranslateFormatHook("Press the button for \"%s\". Start, Back or Esc stops."),
               Translate(kMoveLabels[state.padCapture < kPadMoveCount ? state.padCapture : 0].label));
    ImGui::TextColored(ThemeBrightAccent, "%s", text);
  } else if (state.padCount > 0) {
    ImGui::TextColored(ThemeDimText, "%s",
                       Translate("Click a move, then press the button you want on the controller. It moves on to "
                                 "the next move by itself."));
  } else {
    ImGui::TextColored(ThemeDimText, "%s",
                       Translate("Connect a controller to set buttons by pressing them, or click a move to pick "
                                 "from a list."));
  }
  ImGui::PopTextWrapPos();
  ImGui::PopFont();
  ImGui::Dummy(ImVec2(0, 4 * s));
  if (StyledSmallButton("Set all, one by one", 0, 0, state.padCount > 0)) {
    state.padCapture = 0;
    state.padCaptureTime = now;
  }
  ImGui::SameLine();
  if (StyledSmallButton("Original layout", 0, 0, !SameMap(map, kOriginalLayout))) {
    std::memcpy(map, kOriginalLayout, sizeof kOriginalLayout);
    state.padCapture = -1;
  }
  if (state.padCapturePlayer == 1) {
    ImGui::SameLine();
    if (StyledSmallButton("Same as player 1", 0, 0, !SameMap(fix.padButtons, fix.padButtons2))) {
      std::memcpy(fix.padButtons2, fix.padButtons, sizeof fix.padButtons);
      state.padCapture = -1;
    }
  }
  PushInterfaceFont(SmallFont);
  ImGui::PushTextWrapPos(0.0f);
  {
    char text[256];
    FormatText(text, sizeof text,
               TranslateFormatHook("%s pauses and skips movies, %s is Select. The D-pad and left stick move "
                                   "through menus."),
               PadButtonName(7, style), PadButtonName(6, style));
    ImGui::TextColored(ThemeDimText, "%s", text);
  }
  ImGui::PopTextWrapPos();
  ImGui::PopFont();

  DrawSectionHeading("Controller options");
  BeginSettingRow("Player 2 (co-op)",
                  "Who controls the second player in co-op.\nWith two controllers, the first one connected is player "
                  "1 and the next is player 2.");
  static const char* const kSecond[2] = {"Keyboard and mouse", "Second controller"};
  int second = fix.secondController ? 1 : 0;
  if (ChoiceCombo("p2", &second, kSecond, 2, nullptr)) fix.secondController = second == 1;
  EndSettingRow();
  BeginSettingRow("Button names",
                  "Which controller's buttons the game's hints and tutorials show, as pictures.\nAutomatic follows "
                  "the controller you play with; Original keeps the game's own text.");
  static const char* const kNames[6] = {"Automatic", "Xbox", "PlayStation", "Nintendo", "Original (\"Button 7\")",
                                        "Keyboard keys"};
  static const unsigned char kNamesOffered[6] = {1, 1, 1, 1, 1, 0};
  ChoiceCombo("names", &fix.buttonNames, kNames, 6, kNamesOffered);
  EndSettingRow();
  BeginSettingRow("Vibration", "Controller rumble from the original Xbox version, switched back on. 0 turns it off.");
  KeptSliderInt("##rumble", &fix.vibration, 0, 100, fix.vibration == 0 ? Translate("Off") : "%d%%");
  EndSettingRow();
  BeginSettingRow("Stick deadzone", "How far a stick must move before it counts.");
  KeptSliderInt("##dz", &fix.stickDeadzone, 0, 40, "%d%%");
  EndSettingRow();
  BeginSettingRow("Trigger sensitivity", "How far the triggers must be pulled to count as pressed.");
  KeptSliderInt("##trig", &fix.triggerThreshold, 5, 90, "%d%%");
  EndSettingRow();

  // The fix also reads [Keyboard]; the tab ends with its keys.
  static const char* labels[kKeyboardMoveCount];
  static const char* defaults[kKeyboardMoveCount];
  for (int i = 0; i < kKeyboardMoveCount; ++i) labels[i] = kKeyboardMoves[i].key, defaults[i] = kKeyboardMoves[i].defaultKeys;
  DrawKeyboardBindings(state, fix.keyboardEnabled, fix.keyboardPlayer, fix.keyboardKeys, labels, defaults,
                       kKeyboardMoveCount);
  ImGui::EndDisabled();
}
