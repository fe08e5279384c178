// The launcher's theme and the themed widgets every page uses: arched and framed buttons, settings
// rows with help, section headings, the choice box, the tab bar, the status line and message, the
// pad helpers and a few text routines. Sizes are at scale 1 times the draw scale.
#pragma once

#include <string>

#include "imgui.h"

struct LauncherState;

extern const ImVec4 ThemeText;
extern const ImVec4 ThemeDimText;
extern const ImVec4 ThemeAccent;
extern const ImVec4 ThemeBrightAccent;
extern const ImVec4 StatusGreen;
extern const ImVec4 StatusOrange;
extern const ImVec4 StatusRed;

// A colour from 0-255 channels and an alpha.
ImVec4 Rgb(int r, int g, int b, float a = 1.0f);

// Writes the launcher's sizes and colours into the current style (reset to the defaults first).
void ApplyTheme();
// The interface scale of the drawn shapes here and in the effects and ornaments.
void SetDrawScale(float scale);
float DrawScale();
// red, green, blue times factor and alpha times 255, packed (nothing clamped).
ImU32 ScaledColour(int red, int green, int blue, float factor, float alpha);

// The large arched button; true on the frame it is clicked while enabled. Both buttons are reached
// with the keyboard and the pad, and show a frame while the focus is on them.
bool StyledButton(const char* label, float width, float height, ImFont* font, bool enabled);
bool PrimaryButton(const char* label, float width, float height, ImFont* font);
// The small framed button (width 0: the caption's width plus the frame padding).
bool StyledSmallButton(const char* label, float width = 0, float height = 0, bool enabled = true);
// The small button's frame alone.
void DrawSmallButtonFrame(ImDrawList* drawList, float x0, float y0, float x1, float y1, ImU32 fill, bool lit);
// A binding's button on the controls pages: the usual fill and border, or a pulsing fill while the
// binding is being captured.
bool BindingButton(const char* label, float width, bool capturing);
// The button of the pad binding in row `row`, showing `caption` (what the row is bound to). A click
// stops the row's capture, or starts one when a pad is connected, or else opens the popup "pick".
void PadBindingButton(LauncherState& state, int row, const std::string& caption, float width);

// The label column of the settings rows (x offset from the start of the line).
void SetLabelColumn(float x);
float LabelColumn();
// One labelled row of a settings page, and its end (the help shows as a tooltip).
void BeginSettingRow(const char* label, const char* help);
void EndSettingRow();
// A tooltip for the previous item while it is hovered or has the navigation cursor.
void HoverTooltip(const char* text);
// A heading with an ornamental rule.
void DrawSectionHeading(const char* title);
// A combo of texts; true when the user picked an entry other than the current one.
bool ChoiceCombo(const char* id, int* index, const char* const* texts, int count, const unsigned char* offered);
// A coloured dot (green fine, orange warning, red otherwise) and a text, with a tooltip.
void StatusLine(bool fine, bool warning, const char* text, const char* tooltip);
// Sets the window's status line: information (shown 4 s) or an error (shown 30 s).
void SetStatusMessage(LauncherState& state, const std::string& text, bool isError);
// The keyboard or pad navigation cursor is visible and lies on the last item.
bool NavCursorOnLastItem();

// Draws the tab row and returns one tab's width; the caller submits the library's tab bar over it
// and calls PopTabBarStyle after it.
float DrawTabBar(const char* const* labels, int count, int selected);
void PopTabBarStyle();
// Escape or the pad's right face button pressed this frame.
bool BackPressed();
// A scrolled region's lines fade out at its top edge rather than being cut: ScrollFadeMark right
// after the region begins, FadeScrolledTop with its mark before the region ends.
int ScrollFadeMark();
void FadeScrolledTop(int mark);
// -1, 0 or +1 from the pad's shoulder buttons (when no capture or popup is in the way).
int ShoulderTabStep(const LauncherState& state);
// Counts the focus countdown of a shoulder step down; puts the focus on the last item at 0.
int FocusAfterTabSwitch();

// printf into the buffer (always terminated); returns what vsnprintf returns.
int FormatText(char* buffer, size_t size, const char* format, ...);
// One line of a port's records.txt; returns the number of fields read.
int ScanRecordLine(const char* line, char* when, char* levelId, long* seconds, unsigned long long* enemies, int* fate);
// The UTF-8 text as UTF-16.
std::wstring Utf8ToWide(const std::string& text);
