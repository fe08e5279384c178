// The HUD's arithmetic without the game: which bytes of an element a state copy keeps, the
// caption that styles the mod's texts, text widths from the game's measure, the shrink of a
// row of texts, positions in a reduced box, the places of the extra boxes and the letters of a
// text drawn in one go.
#pragma once

#include <cstddef>
#include <cstdint>

// Element fields the mod reads and writes.
constexpr uint32_t kElemChildren = 0x04, kElemSize = 0x24, kElemX = 0x40, kElemY = 0x44, kElemScaleX = 0x68,
                   kElemScaleY = 0x6C, kElemVisible = 0x74, kElemType = 0x76, kElemRed = 0x78, kElemGreen = 0x7C,
                   kElemBlue = 0x80, kElemClear = 0x88, kElemText = 0x8C, kElemFont = 0x90, kElemScale3 = 0x9C;
constexpr size_t kElementCopy = 176;
constexpr int kElementTypeText = 130;
constexpr int kMaxChildren = 256;
constexpr int kMaxSnapshot = 160;
constexpr int kMaxSubtree = 96;

// The end offset of a state copy for an element type; the copy starts at the visible field.
constexpr uint8_t kStateStart = 0x74;
uint8_t HudStateEnd(int type);

// A text of the caption that styles the mod's texts: "ccision", "kill" or "Kill" in it.
bool HudCaptionText(const char* text);

// A width as the game's measure answered it (pixels above 2, else a screen fraction); 0 or
// less, or no answer: 0.0115 of the scale per letter.
float HudWidthFromMeasure(bool measured, float width, float scale, size_t letters);

// The factor a row of texts is shrunk by when `total` exceeds `maxWidth` (1 otherwise): never
// below 0.6.
float HudRowShrink(float total, float maxWidth);

// A position of a reduced box's element times `scale`: values of 2 or more are pixels of the
// 512 x 448 layout and become a fraction of the screen when their product falls below 2.
float HudReducedPosition(float value, float scale, bool isX);

// The team colours 1..3 as (red +0x78, blue +0x80, green +0x7C) in the order they are written;
// false for 0 and anything else (the element keeps its own).
bool HudTeamColour(int index, float out[3]);

struct HudLayout {
  float hudX, hudY;
  bool row;  // the reduced row at the bottom
  bool third, fourth;  // players 3 and 4 present
};
// A point over one of the HUD boxes (bounds exclusive).
bool HudOverBoxArea(const HudLayout& layout, float x, float y);

// The left edge of box `index` (0-based) in the reduced row of `players` boxes.
float HudRowX(int index, int players);

// Whole seconds until a waiting player is back: (clock - start + 0.5) truncated, held to 0..10.
int HudRespawnSeconds(float clock, float start);

// Letters drawn in one go: the colour with its lowest and third bytes exchanged, a position
// snapped to a pixel of the render size (left as it is in screen mode 8), and the six vertices
// of one letter.
uint32_t HudBatchColour(uint32_t colour);
float HudSnap(float value, int pixels);
struct TextVertex {
  float x, y, z;
  uint32_t colour;
  float u, v;
};
static_assert(sizeof(TextVertex) == 24, "the game's vertex of a letter");
struct Glyph {
  float width, height, ua, ub, va, vb;
};
void HudLetterVertices(TextVertex out[6], float x0, float y0, const Glyph& glyph, float sx, float sy, float uScale,
                       float vScale, uint32_t colour);
constexpr int kBatchLetters = 512;
