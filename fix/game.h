// What the fix knows of the game's executable (version 1.0) and the sites it checks.
#pragma once

#include <cstdint>

constexpr uintptr_t kGameImageBase = 0x400000;
// The executable's code.
constexpr uintptr_t kGameCodeStart = 0x401000;
constexpr uintptr_t kGameCodeEnd = 0x535000;

// The per-frame function: its prologue, and its comparison with the built-in frame cap.
constexpr uintptr_t kGameFrameFunction = 0x4828E0;
constexpr uint8_t kGameFramePrologue[6] = {0x55, 0x8B, 0xEC, 0x83, 0xE4, 0xF8};
constexpr uintptr_t kGameFrameCapCompare = 0x482907;
constexpr uint8_t kGameFrameCapCompareBytes[6] = {0x39, 0x1D, 0xDC, 0x2A, 0x56, 0x00};
constexpr uintptr_t kGameFrameCap = 0x562ADC;

// Display modes: the 4:3-only filter and the resolution label's height.
constexpr uintptr_t kGameModeFilter = 0x4A443A;
constexpr uint8_t kGameModeFilterBytes[10] = {0x8D, 0x04, 0x52, 0xC1, 0xE8, 0x02, 0x3B, 0xC3, 0x75, 0x7E};
constexpr uintptr_t kGameModeFilterJump = 0x4A4442;
constexpr uintptr_t kGameModeLabel = 0x50900C;
constexpr uint8_t kGameModeLabelBytes[6] = {0x8D, 0x14, 0x7F, 0xC1, 0xEA, 0x02};

// The three stores that hide the developer menu buttons.
constexpr uintptr_t kGameDeveloperButtons[3] = {0x4F6FE5, 0x4F6FF2, 0x4F6FFF};
constexpr uint8_t kGameDeveloperButtonStore[4] = {0x66, 0x89, 0x58, 0x74};

// The 50 ms sleep when the input devices are rebuilt on a screen change.
constexpr uintptr_t kGameInputPause = 0x4B149A;
constexpr uint8_t kGameInputPauseBytes[9] = {0x89, 0x1D, 0x2C, 0xB2, 0x8C, 0x00, 0x5F, 0x6A, 0x32};
constexpr uintptr_t kGameInputPauseValue = 0x4B14A2;

// Start-up check and patches, in order (the DLL entry point's game step).
void PatchGameAtStartup();
