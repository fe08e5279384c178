// The game's HUD functions in the stand-in for the HUD tests: each function the mod calls is a
// jump through a slot that the probe fills with a working function of its own; the sites the
// mod patches hold the game's bytes around them (the game test writes them, the probe fills
// the slots).
#pragma once

#include <cstdint>

constexpr uint32_t kHudSlots = 0x5B3000;  // one dword a slot

enum HudSlot : uint32_t {
  kSlotDraw,         // (element): the element draw function's body, after its first 5 bytes
  kSlotWidth,        // (element) -> float, at 0x4F9F80
  kSlotHeight,       // (element) -> float, at 0x4F9FB0
  kSlotFontQuery,    // (font) -> int, at 0x4DF010
  kSlotTextSize,     // (float x, float y), at 0x4DF1D0
  kSlotMeasure,      // (text) -> float, at 0x4DF200
  kSlotTransform,    // (matrix, point, out), at 0x49A200
  kSlotSphere,       // (camera, sphere, flags) -> 2 when not seen, at 0x49D850
  kSlotProject,      // (point, out), at 0x43C950
  kSlotMarker,       // (record), at 0x4ED290
  kSlotCharacterBox, // (character), at 0x4ECD00
  kSlotState,        // (character) -> state, at 0x42F570
  kSlotShift,        // (value, point), at 0x4F9D70
  kSlotBoxUpdate,    // (character): the box update's body after its first call, at 0x4ED247
  kSlotBoxDraw,      // (character, value): the box draw's body after its prologue, at 0x4ED4D9
  kSlotLetter,       // (font, glyph, x, y, dx, dy, sx, sy, colour), at 0x49CC50
  kSlotString,       // (a, b, c), at 0x49C4D0
  kSlotLock,         // (kind, vertices) -> memory, at 0x4A2BA0
  kSlotUnlock,       // () -> first vertex, at 0x4A2CF0
  kSlotSetUp2D,      // (), at 0x4A2E20
  kSlotPrimitive2D,  // (kind, positions, colours, uv, vertices), at 0x4AE0C0
  kSlotCursor,       // (float* x, float* y), at 0x501800
  kSlotCount
};

struct HudThunk {
  uint32_t function;
  HudSlot slot;
};
constexpr HudThunk kHudThunks[] = {
    {0x4F9F80, kSlotWidth},   {0x4F9FB0, kSlotHeight},    {0x4DF010, kSlotFontQuery}, {0x4DF1D0, kSlotTextSize},
    {0x4DF200, kSlotMeasure}, {0x49A200, kSlotTransform}, {0x49D850, kSlotSphere},    {0x43C950, kSlotProject},
    {0x4ED290, kSlotMarker},  {0x4ECD00, kSlotCharacterBox}, {0x42F570, kSlotState},  {0x4F9D70, kSlotShift},
    {0x49CC50, kSlotLetter},  {0x49C4D0, kSlotString},    {0x4A2BA0, kSlotLock},      {0x4A2CF0, kSlotUnlock},
    {0x4A2E20, kSlotSetUp2D}, {0x4AE0C0, kSlotPrimitive2D}, {0x501800, kSlotCursor}};

// Entries that call through the sites the mod retargets: (record) through the three marker
// calls, (value, point) through the shift call, (a, b, c) through the text-string call, and a
// pointer to nine letter arguments through the letter call; the two readers of the box float.
constexpr uint32_t kHudMarkerCallers[] = {0x40CF4C, 0x40D08D, 0x40D09C};
constexpr uint32_t kHudShiftCaller = 0x4ED5B2;
constexpr uint32_t kHudStringCaller = 0x4DF64E;
constexpr uint32_t kHudLetterCaller = 0x49C834;
constexpr uint32_t kHudFloatReaders[] = {0x4FA886, 0x4FA8AC};
