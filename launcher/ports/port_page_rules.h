// What a port's settings page shows and how its controls change the settings, apart from the
// drawing: the tabs and which settings stand on them, the texts of choices and labels, the pad
// button slots of the Controls tab, and the sizes and rates of the Display tab.
#pragma once

#include <string>
#include <vector>

#include "ports/ports.h"

struct LauncherState;
struct DisplayInfo;

// The tabs of a port's page, by value.
enum PortTab : int {
  kPortTabDisplay = 0,
  kPortTabGraphics = 1,
  kPortTabControls = 2,
  kPortTabAudio = 3,
  kPortTabNetwork = 4,
  kPortTabGameplay = 5,
  kPortTabAbout = 6,
  kPortTabMods = 7,
};
constexpr int kPortTabCount = 8;
// The order in which the shown tabs stand.
extern const PortTab kPortTabOrder[kPortTabCount];
// "Display" ... "Mods", and the tab item's id "###display" ...
const char* PortTabLabel(PortTab tab);
const char* PortTabId(PortTab tab);

// A setting no tab shows: system.one_core off ARM64 Windows, the window and keyboard tables (their
// tabs draw what they use themselves), display.fps_cap, discord.app_id, and the network table on
// every port but the fourth game's.
bool IsHiddenPortSettingOf(const PortSettingDesc& setting, bool arm64Windows, bool quennetPort);
PortTab PortTabOfSetting(const PortSettingDesc& setting);
// The tabs shown for the catalog, in kPortTabOrder: those of the shown settings, Graphics and
// About always, Mods with textures.replace or textures.dump.
std::vector<PortTab> ShownPortTabs(const PortCatalog& catalog, bool arm64Windows, bool quennetPort);

// The text of one choice: the port's own label, else by key ("4x", "Off", "60 fps"), else the
// choice with its first letter upper-cased.
std::string ChoiceLabel(const PortSettingDesc& setting, const std::string& choice);
// The first letter of a to z upper-cased.
std::string UpperFirst(const std::string& text);
// Inner words lower-cased: "Left Stick Click" is "Left stick click"; "Xbox", the word after it and
// words of one or two characters stay.
std::string SentenceCase(const std::string& text);

// A whole number, halves rounded away from zero.
int RoundHalfAway(double value);
// The size a render percent gives on a base size.
void PortRenderSize(int baseWidth, int baseHeight, int percent, int* width, int* height);
// The texture sharpness in percent of a level-of-detail bias (negative is sharper), and back as
// the text written.
int TextureSharpnessOfBias(double bias);
std::string BiasTextOfSharpness(int sharpness);
// "%.2f" of the value, whatever the C locale.
std::string TwoDecimals(double value);

// --- The Controls tab's button slots ---------------------------------------------------------

// The value word of pad button number 0-11 ("A" ... "RT"), or null for Back, Start and others.
const char* PortButtonWord(int button);
// The pick list's buttons: A, B, X, Y, LB, RB, LT, RT, LS, RS.
extern const int kPortButtonPickOrder[10];
// The described choice settings of the table controls, in catalog order: one slot each.
std::vector<const PortSettingDesc*> PortButtonSettings(const LauncherState& state);
int PortButtonCount(const LauncherState& state);
// Puts the button on the slot when the slot offers it; the move that had it takes the slot's old
// button when it may, else "none", else its default. False (and nothing changed) when refused.
bool AssignPortButton(LauncherState& state, int slot, int button);

// The 21 keys of the keyboard table that hold one key binding each, and the fixed labels of six.
constexpr int kKeyboardActionCount = 21;
extern const char* const kKeyboardActions[kKeyboardActionCount];
// The fixed label of an action, or null.
const char* KeyboardActionFixedLabel(const std::string& action);

// --- The Display tab -------------------------------------------------------------------------

// The size the game is drawn at: display.width x height, or the screen's own when either is below 1.
void PortBaseSize(const LauncherState& state, int* width, int* height);
// The screen's rate the frame rates are measured against: in fullscreen the highest rate of the
// chosen size's mode (or the screen's own), otherwise the screen's own.
int PortScreenRate(const LauncherState& state);
// After display.mode was changed: the size made to fit the new mode, and both written.
void FitPortSizeToMode(LauncherState& state);
// The indexes of graphics.fps's choices offered: each above 0 that V-Sync allows (at most the
// screen's rate) or that is the current rate, in the port's order.
std::vector<size_t> PortFrameRateChoices(const PortSettingDesc& fps, bool vsync, int screenRate, int current);
