// Button pictures in a font texture, apart from Windows and Direct3D: the pictures' shapes in
// three styles, their size for a font, where they go in the texture's free rows, how they are
// drawn into A4R4G4B4 texels, the glyphs that show them, and whether a font's letters are white.
// Plain C++ (no windows.h).
#pragma once

#include <cstdint>

constexpr int kIconCount = 16;   // one per physical button
constexpr int kIconStyles = 3;   // Xbox, PlayStation, Nintendo
constexpr int kIconGrid = 48;    // shapes are drawn on a 48 x 48 grid
constexpr int kIconFirstCode = 16;  // the picture of button b is character 16 + b

// One picture's shape: its width in cells (left-aligned), and per cell a coverage (high nibble)
// and a shade (low nibble, 0 light .. 15 dark).
struct IconShape {
  int width;
  uint8_t cell[kIconGrid][kIconGrid];
};
const IconShape& IconShapeFor(int style, int button);

// What a font offers the pictures.
struct IconFont {
  int usedWidth, usedHeight;       // the glyph area in use, from the top left
  int textureWidth, textureHeight;
  int capital, referenceSize, baseline;
  float reference[2];              // the font's reference sizes, horizontal and vertical
};

// The pictures' size for a font (0: no room), from its capital height and free rows.
int IconsSize(int capital, int freeRows);
// A picture's width at `size`: the widest of its three styles.
int IconsWidth(int button, int size);

struct IconPlace {
  int x, y, width;
};
// Left to right from (1, used height + 1), 2 pixels apart, in rows; false when the texture is
// full before the last picture.
bool IconsLayout(const IconFont& font, int size, IconPlace places[kIconCount]);

// Draws every picture of `style` at its place (texels of `pitch` per row, A4R4G4B4).
void IconsDraw(uint16_t* texels, int pitch, const IconPlace places[kIconCount], int size, int style);
uint16_t IconsTexel(int style, int button, int coverage, int shade);

// The letters in the used area are white: some opaque texels (alpha at least 12) and fewer than
// 1 in 50 of them coloured (a colour nibble below 13).
bool IconsWhiteLetters(const uint16_t* texels, int pitch, int usedWidth, int usedHeight);

// The font's own glyph format: a 16-byte entry and ten floats (the record also points at the
// entry).
struct IconGlyphEntry {
  int16_t code, width, size, x, y, advance, one, baselineOffset;
};
static_assert(sizeof(IconGlyphEntry) == 16, "the game's glyph entry");
struct IconGlyph {
  IconGlyphEntry entry;
  float record[10];
};
IconGlyph IconsGlyphFor(const IconFont& font, const IconPlace& place, int size, int button);
