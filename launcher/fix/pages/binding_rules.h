// The rules of the pad-button and key bindings apart from SDL and the drawing: the button names
// of each style, the key names a capture produces and shows, and the capture steps over the
// LauncherState. Keys are given by their USB usage number (SDL's scancode).
#pragma once

#include <string>

struct LauncherState;

// Styles of button names: 1 Xbox, 2 PlayStation, 3 Nintendo, 5 keyboard (Xbox names).
constexpr int kStyleXbox = 1;
constexpr int kStylePlayStation = 2;
constexpr int kStyleNintendo = 3;

// The style from [Gamepad] ButtonNames (index 0 auto ... 5 keyboard) and the first pad's SDL type.
int ButtonNameStyleOf(int buttonNames, int padType);
// The name of button code 0-11 in a style; any style but 2 and 3 gives Xbox names.
const char* PadButtonName(int code, int style);
// 0 Xbox, 1 PlayStation, 2 Nintendo: the family of the window's hint line for a style.
int HintFamilyOfStyle(int style);

// The binding name of a key, or null for a key that has none.
const char* KeyNameOfScancode(int scancode);
// "Mouse1" ... "Mouse5" for buttons 1-5, else null.
const char* MouseButtonKeyName(int button);
// A binding as its button shows it: names split at commas, trimmed, shown by their display names,
// joined by ", "; empty when no name is left.
std::string BindingDisplayText(const std::string& binding);

constexpr int kScancodeEscape = 41;
constexpr double kCaptureDebounce = 0.25;
constexpr double kCaptureTimeout = 8.0;
// Trigger values: above this assigns, at or below the release value re-arms.
constexpr int kTriggerAssign = 20000;
constexpr int kTriggerRelease = 7999;

// What one event means to the pad capture.
enum class PadCaptureEvent { Other, LeftTrigger, RightTrigger, Button, End };
// One event of the pad capture: value is the trigger's axis value or the button code (0-5, 8, 9).
void StepPadCapture(LauncherState& state, PadCaptureEvent kind, int value, double now);
// Fix mode: the move takes the code; another move holding it takes the move's old one.
void AssignFixButton(int (&map)[9], int move, int code);

enum class KeyCaptureEvent { Other, PadEast, PadOther, KeyDown, MouseDown };
// One event of the key capture (value: scancode or mouse button); true when the capture took it.
bool StepKeyCapture(LauncherState& state, KeyCaptureEvent kind, int value, double now);
