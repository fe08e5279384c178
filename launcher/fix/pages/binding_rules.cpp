#include "fix/pages/binding_rules.h"

#include <cstring>

#include "ports/port_page_rules.h"
#include "shell/state.h"

int ButtonNameStyleOf(int buttonNames, int padType) {
  if (buttonNames == 4) return kStyleXbox;  // "original" names the buttons as the console's pad did
  if (buttonNames != 0) return buttonNames;
  if (padType >= 4 && padType <= 6) return kStylePlayStation;
  if (padType >= 7 && padType <= 10) return kStyleNintendo;
  return kStyleXbox;
}

const char* PadButtonName(int code, int style) {
  static const char* const kNames[3][12] = {
      {"A", "B", "X", "Y", "LB", "RB", "Back", "Start", "Left stick", "Right stick", "LT", "RT"},
      {"Cross", "Circle", "Square", "Triangle", "L1", "R1", "Share", "Options", "L3", "R3", "L2", "R2"},
      {"B", "A", "Y", "X", "L", "R", "Minus", "Plus", "Left stick", "Right stick", "ZL", "ZR"},
  };
  if (code < 0 || code > 11) return "";
  return kNames[HintFamilyOfStyle(style)][code];
}

int HintFamilyOfStyle(int style) {
  return style == kStylePlayStation ? 1 : style == kStyleNintendo ? 2 : 0;
}

const char* KeyNameOfScancode(int sc) {
  static char letters[26][2];
  static const char* const kDigits[10] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"};
  static const char* const kPad[10] = {"Numpad1", "Numpad2", "Numpad3", "Numpad4", "Numpad5",
                                       "Numpad6", "Numpad7", "Numpad8", "Numpad9", "Numpad0"};
  if (sc >= 4 && sc <= 29) {
    char* l = letters[sc - 4];
    l[0] = static_cast<char>('A' + sc - 4), l[1] = 0;
    return l;
  }
  if (sc >= 30 && sc <= 39) return kDigits[sc - 30];
  if (sc >= 89 && sc <= 98) return kPad[sc - 89];
  switch (sc) {
    case 40: case 88: return "Enter";
    case 42: return "Backspace";
    case 43: return "Tab";
    case 44: return "Space";
    case 45: return "Minus";
    case 46: return "Equals";
    case 51: return "Semicolon";
    case 52: return "Apostrophe";
    case 53: return "Grave";
    case 54: return "Comma";
    case 55: return "Period";
    case 56: return "Slash";
    case 57: return "CapsLock";
    case 58: return "F1";
    case 59: return "F2";
    case 61: return "F4";
    case 62: return "F5";
    case 63: return "F6";
    case 64: return "F7";
    case 65: return "F8";
    case 68: return "F11";
    case 69: return "F12";
    case 73: return "Insert";
    case 74: return "Home";
    case 75: return "PageUp";
    case 76: return "Delete";
    case 77: return "End";
    case 78: return "PageDown";
    case 79: return "Right";
    case 80: return "Left";
    case 81: return "Down";
    case 82: return "Up";
    case 84: return "NumpadSlash";
    case 85: return "NumpadStar";
    case 86: return "NumpadMinus";
    case 87: return "NumpadPlus";
    case 99: return "NumpadDot";
    case 224: return "LCtrl";
    case 225: return "LShift";
    case 226: return "LAlt";
    case 228: return "RCtrl";
    case 229: return "RShift";
    case 230: return "RAlt";
    default: return nullptr;
  }
}

const char* MouseButtonKeyName(int button) {
  static const char* const kNames[5] = {"Mouse1", "Mouse2", "Mouse3", "Mouse4", "Mouse5"};
  return button >= 1 && button <= 5 ? kNames[button - 1] : nullptr;
}

namespace {
bool SameIgnoringCase(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}
}  // namespace

std::string BindingDisplayText(const std::string& binding) {
  static const char* const kShown[][2] = {
      {"Mouse1", "Left mouse"},  {"Mouse2", "Right mouse"}, {"Mouse3", "Middle mouse"}, {"Mouse4", "Mouse 4"},
      {"Mouse5", "Mouse 5"},     {"LCtrl", "Left Ctrl"},    {"RCtrl", "Right Ctrl"},     {"LShift", "Left Shift"},
      {"RShift", "Right Shift"}, {"LAlt", "Left Alt"},      {"RAlt", "Right Alt"},       {"Grave", "` (left of 1)"},
      {"CapsLock", "Caps Lock"}, {"PageUp", "Page Up"},     {"PageDown", "Page Down"},
  };
  std::string out;
  size_t at = 0;
  while (at <= binding.size()) {
    size_t comma = binding.find(',', at);
    if (comma == std::string::npos) comma = binding.size();
    size_t b = at, e = comma;
    while (b < e && (binding[b] == ' ' || binding[b] == '\t')) ++b;
    while (e > b && (binding[e - 1] == ' ' || binding[e - 1] == '\t')) --e;
    if (e > b) {
      std::string piece = binding.substr(b, e - b);
      for (const auto& s : kShown) {
        if (SameIgnoringCase(piece, s[0])) {
          piece = s[1];
          break;
        }
      }
      if (!out.empty()) out += ", ";
      out += piece;
    }
    at = comma + 1;
  }
  return out;
}

void AssignFixButton(int (&map)[9], int move, int code) {
  const int old = map[move];
  for (int i = 0; i < 9; ++i) {
    if (i != move && map[i] == code) map[i] = old;
  }
  map[move] = code;
}

void StepPadCapture(LauncherState& s, PadCaptureEvent kind, int value, double now) {
  // A trigger that came back re-arms whatever the capture does.
  if (kind == PadCaptureEvent::LeftTrigger && value <= kTriggerRelease) s.leftTriggerHeld = false;
  if (kind == PadCaptureEvent::RightTrigger && value <= kTriggerRelease) s.rightTriggerHeld = false;
  if (s.padCapture < 0) return;
  int code = -1;
  if (kind == PadCaptureEvent::End) {
    s.padCapture = -1;
    s.padCaptureTime = now;
    return;
  }
  if (kind == PadCaptureEvent::LeftTrigger || kind == PadCaptureEvent::RightTrigger) {
    bool& held = kind == PadCaptureEvent::LeftTrigger ? s.leftTriggerHeld : s.rightTriggerHeld;
    if (value <= kTriggerAssign || held) return;
    held = true;
    code = kind == PadCaptureEvent::LeftTrigger ? 10 : 11;
  } else if (kind == PadCaptureEvent::Button) {
    code = value;
  }
  if (code < 0 || code > 11) return;
  // The press that started the capture, or made its last step, can't assign itself.
  if (now - s.padCaptureTime < kCaptureDebounce) return;
  // A port's controls page takes its buttons through the port's own settings: a button the slot
  // does not offer leaves the capture where it is.
  if (s.padCaptureForPort) {
    if (!AssignPortButton(s, s.padCapture, code)) return;
    s.padCapture = s.padCapture + 1 < PortButtonCount(s) ? s.padCapture + 1 : -1;
    s.padCaptureTime = now;
    return;
  }
  int(&map)[9] = s.padCapturePlayer == 1 ? s.fix.padButtons2 : s.fix.padButtons;
  if (s.padCapture >= 9) {
    s.padCapture = -1;
    return;
  }
  AssignFixButton(map, s.padCapture, code);
  s.padCapture = s.padCapture + 1 < 9 ? s.padCapture + 1 : -1;
  s.padCaptureTime = now;
}

bool StepKeyCapture(LauncherState& s, KeyCaptureEvent kind, int value, double now) {
  if (s.keyCapture < 0) return false;
  if (kind == KeyCaptureEvent::PadEast) {
    s.keyCapture = -1;
    return true;
  }
  if (kind != KeyCaptureEvent::KeyDown && kind != KeyCaptureEvent::MouseDown) return false;
  if (now - s.keyCaptureTime < kCaptureDebounce) return kind == KeyCaptureEvent::KeyDown;
  const char* name = nullptr;
  if (kind == KeyCaptureEvent::KeyDown) {
    if (value == kScancodeEscape) {
      s.keyCapture = -1;
      return true;
    }
    name = KeyNameOfScancode(value);
  } else {
    name = MouseButtonKeyName(value);
  }
  if (!name) return true;  // a key without a name is swallowed; the capture waits for another
  s.keyCapturedName = name;
  s.keyCaptured = s.keyCapture;
  s.keyCapture = -1;
  return true;
}
