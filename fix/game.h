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

// Controller hints and button names: the game's key-name function (cdecl, key code -> text),
// the buffer its callers get names in, and the sites that name buttons.
constexpr uintptr_t kGameKeyName = 0x4FD7C0;
constexpr uintptr_t kGameNameBuffer = 0x5C2500;  // 32 bytes
constexpr uintptr_t kGameHelpHint = 0x4FF896;
constexpr uint8_t kGameHelpHintBytes[13] = {0x68, 0x88, 0x00, 0x00, 0x00, 0xE8, 0x20,
                                            0xDF, 0xFF, 0xFF, 0x83, 0xC4, 0x04};
constexpr uintptr_t kGameHintCalls[2] = {0x4FF974, 0x4FF9AA};
constexpr uintptr_t kGamePointer = 0x501850;  // the pointer's drawing function (x, y on the stack)
constexpr uint8_t kGamePointerBytes[6] = {0x55, 0x8B, 0xEC, 0x83, 0xE4, 0xF0};
// The special ability's texts: two forms into the game's text buffers, both buttons into a
// caller's buffer, and a whole text function.
constexpr uintptr_t kGameSpecialSites[2] = {0x4FF71C, 0x4FF744};
constexpr uint8_t kGameSpecialBytes[2][16] = {
    {0x68, 0xE5, 0x00, 0x00, 0x00, 0xE8, 0x9A, 0xE0, 0xFF, 0xFF, 0x50, 0x68, 0xD0, 0x59, 0x54, 0x00},
    {0x68, 0xE5, 0x00, 0x00, 0x00, 0xE8, 0x72, 0xE0, 0xFF, 0xFF, 0x50, 0x68, 0xC8, 0x59, 0x54, 0x00}};
constexpr uintptr_t kGameSpecialResume = 0x4FF771;
constexpr uintptr_t kGameSpecialBuffers[2] = {0x8E38A8, 0x8E3858};
constexpr uintptr_t kGameSpecialBoth = 0x4FFB3F;
constexpr uint8_t kGameSpecialBothBytes[26] = {0x68, 0xE5, 0x00, 0x00, 0x00, 0xE8, 0x77, 0xDC, 0xFF,
                                               0xFF, 0x50, 0x68, 0xF0, 0x59, 0x54, 0x00, 0x47, 0x57,
                                               0xE8, 0xFA, 0x18, 0x01, 0x00, 0x83, 0xC4, 0x10};
constexpr uintptr_t kGameSpecialPair = 0x5063B0;
constexpr uint8_t kGameSpecialPairBytes[25] = {0x6A, 0x08, 0x6A, 0x07, 0x6A, 0x26, 0xE8, 0x05, 0x74,
                                               0xFF, 0xFF, 0x83, 0xC4, 0x04, 0x50, 0x8B, 0x44, 0x24,
                                               0x14, 0x50, 0xE8, 0x87, 0xB0, 0x00, 0x00};
// On-screen prompts: the binding-to-text function (flag in cl, binding record in eax), the
// prompt function (cdecl: a, player, action, c, flags), and the button-number text it builds.
constexpr uintptr_t kGameBindingText = 0x4A80C0;
constexpr uint8_t kGameBindingTextBytes[5] = {0x84, 0xC9, 0x56, 0x8B, 0xF0};
constexpr uintptr_t kGamePrompt = 0x4A96D0;
constexpr uint8_t kGamePromptBytes[5] = {0x0F, 0xB6, 0x44, 0x24, 0x04};
constexpr uintptr_t kGameButtonNumberText = 0x4A8152;
constexpr uint8_t kGameButtonNumberTextBytes[10] = {0x8B, 0x46, 0x1C, 0x40, 0x50, 0x68, 0xF4, 0xB0, 0x53, 0x00};
// Each player's bindings: 56-byte records of 32-bit fields (0 device type, 5 a sub-index, 7 the
// button, 13 the action) and their count.
constexpr uintptr_t kGameBindings = 0x8E7EF8;
constexpr uintptr_t kGameBindingCount = 0x8E85F8;
constexpr uintptr_t kGameBindingsStride = 49712;
// The game's empty vibration functions: heavy, light, stop, available, set option.
constexpr uintptr_t kGameVibration[5] = {0x4A9340, 0x4A9350, 0x4A9360, 0x4A9370, 0x4A9380};
constexpr uint8_t kGameVibrationBytes[5][3] = {
    {0xC3, 0x90, 0x90}, {0xC3, 0x90, 0x90}, {0xC3, 0x90, 0x90}, {0x32, 0xC0, 0xC3}, {0xC3, 0x90, 0x90}};

// Fonts: the end of the loader (the font in esi) and the start of the release (cdecl, font).
constexpr uintptr_t kGameFontLoaded = 0x49BCB1;
constexpr uint8_t kGameFontLoadedBytes[9] = {0x5F, 0x8B, 0xC6, 0x5E, 0x5B, 0x8B, 0xE5, 0x5D, 0xC3};
constexpr uintptr_t kGameFontFreed = 0x49BD20;
constexpr uint8_t kGameFontFreedBytes[5] = {0x56, 0x8B, 0x74, 0x24, 0x08};
// A font object: glyph pointers per character code (4 bytes each from offset 12, so codes 16..31
// from 76, up to code 63), the metrics record, the used glyph area, the texture and its size.
constexpr uint32_t kFontGlyphs = 12;
constexpr uint32_t kFontMetrics = 272;
constexpr uint32_t kFontUsedWidth = 1048, kFontUsedHeight = 1050;  // 16-bit
constexpr uint32_t kFontTexture = 1080;
constexpr uint32_t kFontTextureWidth = 1084, kFontTextureHeight = 1088;
constexpr uint32_t kFontObjectSize = 1092;
// In the metrics record, from offset 36: reference size (byte 2), capital height (byte 3),
// baseline (byte 10), and the two reference floats (offsets 12 and 16 of that part).
constexpr uint32_t kFontMetricsPart = 36;
constexpr uint32_t kFontMetricsSize = kFontMetricsPart + 20;

// Start-up check and patches, in order (the DLL entry point's game step).
void PatchGameAtStartup();
