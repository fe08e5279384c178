// The fix's settings as the pages edit them. Only the values the shell touches are here yet; the
// fix's settings schema completes the record.
#pragma once

#include <string>

struct FixSettings {
  std::string screen = "main";  // [Graphics] Screen
  int graphicsPreset = 3;       // 0-3 the preset the values equal, 4 none
  int displayMode = 0;          // [Graphics] DisplayMode: 0 borderless, 1 fullscreen, 2 windowed
  bool vsync = true;            // [Graphics] VSync
  int targetFps = 60;           // [Frame] TargetFPS
  bool gamepadEnabled = true;   // [Gamepad] Enabled
  int padButtons[2][9] = {{0, 1, 2, 3, 4, 5, 8, 10, 11}, {0, 1, 2, 3, 4, 5, 8, 10, 11}};
};

// Graphics presets: 0 Low, 1 Balanced, 2 High, 3 Ultra.
constexpr int kFixPresetBalanced = 1;
constexpr int kFixPresetHigh = 2;
int MatchFixGraphicsPreset(const FixSettings& settings);
void ApplyFixGraphicsPreset(FixSettings& settings, int index);
