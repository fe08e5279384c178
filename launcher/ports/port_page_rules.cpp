// The rules of a port's settings page apart from the drawing.
#include "ports/port_page_rules.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "fix/displays.h"
#include "fix/pages/page_rules.h"
#include "ports/port_settings.h"
#include "ports/port_text.h"
#include "shell/state.h"

// The tabs stand here by position, not by enum value: Gameplay (5) comes before Network (4), and
// Mods (7) before About (6).
const PortTab kPortTabOrder[kPortTabCount] = {kPortTabDisplay,  kPortTabGraphics, kPortTabControls, kPortTabAudio,
                                              kPortTabGameplay, kPortTabNetwork,  kPortTabMods,     kPortTabAbout};

// The table is indexed by the enum value, so its entries follow PortTab and not kPortTabOrder. A
// new tab needs an entry at its own value here and in PortTabId.
const char* PortTabLabel(PortTab tab) {
  static const char* const kLabels[kPortTabCount] = {"Display", "Graphics", "Controls", "Audio",
                                                     "Network", "Gameplay", "About",    "Mods"};
  return kLabels[tab];
}

const char* PortTabId(PortTab tab) {
  static const char* const kIds[kPortTabCount] = {"###display", "###graphics", "###controls", "###audio",
                                                  "###network", "###gameplay", "###about",    "###mods"};
  return kIds[tab];
}

bool IsHiddenPortSettingOf(const PortSettingDesc& d, bool arm64Windows, bool quennetPort) {
  // The tests run on the table and key alone, so a setting hidden here also can't bring up a tab
  // in ShownPortTabs.
  if (d.section == "system" && d.key == "one_core" && !arm64Windows) return true;
  if (d.section == "window") return true;
  if (d.section == "display" && d.key == "fps_cap") return true;
  if (d.section == "keyboard") return true;
  if (d.section == "discord" && d.key == "app_id") return true;
  return d.section == "network" && !quennetPort;
}

// Single keys that belong elsewhere than the rest of their table are named one by one. A table no
// line names, such as textures, ends on Graphics. About and Mods are never returned, which is why
// ShownPortTabs marks those two itself.
PortTab PortTabOfSetting(const PortSettingDesc& d) {
  const std::string& t = d.section;
  if (t == "graphics" && d.key == "button_pictures") return kPortTabControls;
  if (t == "graphics" && d.key == "fps") return kPortTabDisplay;
  if (t == "controls") return kPortTabControls;
  if (t == "system" && (d.key == "fast_forward_speed" || d.key == "fast_forward_toggle")) return kPortTabGameplay;
  if (t == "display") return kPortTabDisplay;
  if (t == "input") return kPortTabControls;
  if (t == "audio" || t == "sound") return kPortTabAudio;
  if (t == "network") return kPortTabNetwork;
  if (t == "gameplay" || t == "cheats" || t == "achievements" || t == "discord" || t == "language")
    return kPortTabGameplay;
  return kPortTabGraphics;
}

std::vector<PortTab> ShownPortTabs(const PortCatalog& catalog, bool arm64Windows, bool quennetPort) {
  bool marked[kPortTabCount] = {};
  for (const PortSettingDesc& d : catalog.settings) {
    // Hidden settings don't count, so a tab whose settings are all hidden isn't shown. With a
    // network table and quennetPort false, for example, Network stays unmarked.
    if (!IsHiddenPortSettingOf(d, arm64Windows, quennetPort)) marked[PortTabOfSetting(d)] = true;
  }
  marked[kPortTabGraphics] = marked[kPortTabAbout] = true;
  marked[kPortTabMods] = FindPortSetting(catalog, "textures", "replace") || FindPortSetting(catalog, "textures", "dump");
  std::vector<PortTab> shown;
  for (PortTab t : kPortTabOrder) {
    // Walking kPortTabOrder and not the catalog keeps the order of the tabs the same for every
    // port.
    if (marked[t]) shown.push_back(t);
  }
  return shown;
}

std::string UpperFirst(const std::string& text) {
  std::string out = text;
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

std::string ChoiceLabel(const PortSettingDesc& d, const std::string& c) {
  // Labels and choices are paired by index. The label list may be the shorter one; a choice past
  // its end falls through to the rules by key below.
  for (size_t i = 0; i < d.choiceLabels.size() && i < d.choices.size(); ++i) {
    if (d.choices[i] == c) return d.choiceLabels[i];
  }
  // "0" becomes "Off" and "4" becomes "4x".
  if (d.key == "anisotropic_filtering" || d.key == "msaa" || d.key == "anti_aliasing") return c == "0" ? "Off" : c + "x";
  if (d.key == "fps") return c + " fps";
  return UpperFirst(c);
}

// Words end at a space or a slash. Only single letters are changed in place, so the length and the
// positions i and end stay valid. "Xbox Guide Button" becomes "Xbox Guide button".
std::string SentenceCase(const std::string& text) {
  std::string out = text;
  bool first = true, afterXbox = false;
  size_t i = 0;
  while (i < out.size()) {
    if (out[i] == ' ' || out[i] == '/') {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < out.size() && out[end] != ' ' && out[end] != '/') ++end;
    const std::string word = out.substr(i, end - i);
    // The length test also protects the next condition, which reads word[1]: a word of one
    // character never gets that far.
    const bool keep = first || afterXbox || word == "Xbox" || word.size() <= 2;
    // A capital followed by another capital or a digit is left alone, so abbreviations such as
    // "FPS" keep their form.
    if (!keep && std::isupper(static_cast<unsigned char>(word[0])) && std::islower(static_cast<unsigned char>(word[1])))
      out[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(out[i])));
    afterXbox = word == "Xbox";
    first = false;
    i = end;
  }
  return out;
}

// std::lround does this whatever the current rounding mode is: 2.5 gives 3 and -2.5 gives -3.
int RoundHalfAway(double value) { return static_cast<int>(std::lround(value)); }

// Each side is rounded by itself: 1366 x 768 at 75 percent is 1024.5 x 576 and gives 1025 x 576.
// Multiplying as double keeps a large size from overflowing int.
void PortRenderSize(int baseWidth, int baseHeight, int percent, int* width, int* height) {
  *width = RoundHalfAway(static_cast<double>(baseWidth) * percent / 100.0);
  *height = RoundHalfAway(static_cast<double>(baseHeight) * percent / 100.0);
}

// A bias of -0.25 is a sharpness of 25, and BiasTextOfSharpness turns 25 into "-0.25" again.
int TextureSharpnessOfBias(double bias) { return RoundHalfAway(-100.0 * bias); }

std::string TwoDecimals(double value) {
  // Infinity and NaN have no decimal form a settings file could use here, so they are written as
  // 0.
  if (!std::isfinite(value)) value = 0;
  value = std::round(value * 100.0) / 100.0;
  // Rounding -0.004 leaves a negative zero. It compares equal to 0, so this assignment replaces it
  // with the positive one.
  if (value == 0) value = 0;  // no "-0.00"
  char text[64];
  auto [end, error] = std::to_chars(text, text + sizeof(text), value, std::chars_format::fixed, 2);
  // to_chars fails when the digits don't fit the 64 characters; such a huge value becomes "0.00"
  // too.
  return error == std::errc() ? std::string(text, end) : std::string("0.00");
}

std::string BiasTextOfSharpness(int sharpness) { return TwoDecimals(-sharpness / 100.0); }

// Numbers 6 and 7 have no word, so AssignPortButton refuses them and kPortButtonPickOrder leaves
// them out.
const char* PortButtonWord(int button) {
  static const char* const kWords[12] = {"A", "B", "X", "Y", "LB", "RB", nullptr, nullptr, "LS", "RS", "LT", "RT"};
  return button >= 0 && button < 12 ? kWords[button] : nullptr;
}

const int kPortButtonPickOrder[10] = {0, 1, 2, 3, 4, 5, 10, 11, 8, 9};

// A slot's number is its index in this list. The pointers lead into state.port.settings and hold
// only until that list is changed or replaced.
std::vector<const PortSettingDesc*> PortButtonSettings(const LauncherState& state) {
  std::vector<const PortSettingDesc*> slots;
  for (const PortSettingDesc& d : state.port.settings) {
    if (d.section == "controls" && d.type == "choice") slots.push_back(&d);
  }
  return slots;
}

int PortButtonCount(const LauncherState& state) { return static_cast<int>(PortButtonSettings(state).size()); }

namespace {
bool Offers(const PortSettingDesc& d, const std::string& word) {
  for (const std::string& c : d.choices) {
    if (c == word) return true;
  }
  return false;
}
}  // namespace

bool AssignPortButton(LauncherState& state, int slot, int button) {
  const std::vector<const PortSettingDesc*> slots = PortButtonSettings(state);
  const char* word = PortButtonWord(button);
  // Every refusal comes before the first write, so a false result leaves portLines as it was.
  if (slot < 0 || slot >= static_cast<int>(slots.size()) || !word) return false;
  const PortSettingDesc& mine = *slots[static_cast<size_t>(slot)];
  if (!Offers(mine, word)) return false;
  // The slot's old button has to be read before anything is written, because the other slot may
  // receive it.
  const std::string old = UnquoteTomlValue(PortSettingText(state.portLines, mine));
  // Example: the slot holds A and is given B, which another slot holds. That one gets A if it
  // offers A, so the two swap. The loop goes through all the slots, so several holders of B are
  // each given a new value.
  for (size_t i = 0; i < slots.size(); ++i) {
    if (static_cast<int>(i) == slot) continue;
    const PortSettingDesc& other = *slots[i];
    if (UnquoteTomlValue(PortSettingText(state.portLines, other)) != word) continue;
    std::string value = Offers(other, old) ? old : Offers(other, "none") ? "none" : UnquoteTomlValue(other.defaultValue);
    SetTomlValue(state.portLines, other.section, other.key, QuoteTomlString(value));
  }
  SetTomlValue(state.portLines, mine.section, mine.key, QuoteTomlString(word));
  return true;
}

const char* const kKeyboardActions[kKeyboardActionCount] = {
    "move_up", "move_down",     "move_left",     "move_right", "walk",       "a",          "b",
    "x",       "y",             "black",         "white",      "left_trigger", "right_trigger", "start",
    "back",    "left_stick",    "right_stick",   "dpad_up",    "dpad_down",  "dpad_left",  "dpad_right"};

// Null tells the caller that the action has no fixed label; that is so for the other fifteen keys
// of kKeyboardActions.
const char* KeyboardActionFixedLabel(const std::string& action) {
  if (action == "start") return "Pause";
  if (action == "back") return "Back";
  if (action == "dpad_up") return "Menu up";
  if (action == "dpad_down") return "Menu down";
  if (action == "dpad_left") return "Menu left";
  if (action == "dpad_right") return "Menu right";
  return nullptr;
}

void PortBaseSize(const LauncherState& state, int* width, int* height) {
  const DisplayInfo& screen = SelectedPortDisplay(state);
  int w = IntPortSetting(state, "display", "width", 0), h = IntPortSetting(state, "display", "height", 0);
  // Both sides are replaced together, so a width of 1280 with a height of 0 gives the screen's
  // size and not a mix of the two.
  if (w < 1 || h < 1) {
    w = screen.width;
    h = screen.height;
  }
  *width = w;
  *height = h;
}

int PortScreenRate(const LauncherState& state) {
  const DisplayInfo& screen = SelectedPortDisplay(state);
  if (PortDisplayMode(state) != 1) return screen.refreshRate;
  int w = 0, h = 0;
  PortBaseSize(state, &w, &h);
  const DisplayMode* mode = screen.FindMode(w, h);
  // The last entry counts as the highest, so this relies on refreshRates being in ascending order.
  // A size without a mode, or a mode without rates, falls back to the screen's own rate.
  return mode && !mode->refreshRates.empty() ? mode->refreshRates.back() : screen.refreshRate;
}

// The mode is read from the state, so display.mode must already have its new value when this is
// called.
void FitPortSizeToMode(LauncherState& state) {
  int w = IntPortSetting(state, "display", "width", 0), h = IntPortSetting(state, "display", "height", 0);
  SizeAfterModeChange(SelectedPortDisplay(state), PortDisplayMode(state), w, h);
  SetPortSetting(state, "display", "width", std::to_string(w));
  SetPortSetting(state, "display", "height", std::to_string(h));
}

// The results are indexes into fps.choices, not rates. With V-Sync, a 60 Hz screen and the choices
// 30, 60 and 120, the result is 0 and 1; if the current rate is 120, index 2 stays as well, so
// that the value in use can still be shown.
std::vector<size_t> PortFrameRateChoices(const PortSettingDesc& fps, bool vsync, int screenRate, int current) {
  std::vector<size_t> offered;
  for (size_t i = 0; i < fps.choices.size(); ++i) {
    // Text that isn't a number reads as 0 and is dropped by the test below.
    int r = std::atoi(fps.choices[i].c_str());
    if (r > 0 && (!vsync || r <= screenRate || r == current)) offered.push_back(i);
  }
  return offered;
}
