// QuennetFix.ini as both of its readers take it: the fix, which the game loads and which acts on
// the values, and the launcher, which shows them and writes the file back. What one reads the other
// reads alike, so that saving from the launcher changes nothing the user did not change.
// Header-only: each program builds it into its own code.
#pragma once

#include <cmath>

// The pad button names of [GamepadButtons] and [GamepadButtons2], compared without regard to
// case: the twelve buttons by their Xbox names, then the four directions of the D-pad.
inline constexpr int kPadButtons = 16;
inline constexpr const char* kPadButtonNames[kPadButtons] = {"A",  "B",  "X",  "Y",  "LB", "RB", "Back", "Start",
                                                             "LS", "RS", "LT", "RT", "Up", "Down", "Left", "Right"};

// [Graphics] MSAA of a file that lacks the key or holds a value other than 2, 4 or 8: off. (A
// missing file is first written from the template, which holds 4.)
inline constexpr int kMsaaOff = 0;
inline constexpr bool IsMsaaLevel(int samples) { return samples == 2 || samples == 4 || samples == 8; }

// [Graphics] TextureLODBias of a file that lacks the key: the game's own (the template holds
// -0.50). A value is held to -2.0 ... 2.0; a NaN reads as the lowest.
inline constexpr double kTextureLodBiasAbsent = 0.0;
inline constexpr double kTextureLodBiasLowest = -2.0;
inline constexpr double kTextureLodBiasHighest = 2.0;
inline double ClampTextureLodBias(double bias) {
  return bias > kTextureLodBiasLowest ? std::fmin(bias, kTextureLodBiasHighest) : kTextureLodBiasLowest;
}

// [Graphics] Sharpening in percent, held to 0 ... 100; 0 is off.
inline constexpr int kSharpeningHighest = 100;
inline int ClampSharpening(int percent) {
  return percent < 0 ? 0 : percent > kSharpeningHighest ? kSharpeningHighest : percent;
}
