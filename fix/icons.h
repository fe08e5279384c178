// Button pictures in the game's fonts: every font the game loads gets 16 pictures in free rows
// of its texture and glyphs for the character codes 16..31, redrawn when the style in use
// changes. All calls happen on the game's main thread (font loading and drawing).
#pragma once

// The start-up patches at the end of the font loader and the start of the font release.
void IconsInstall();
// The patches are in: a font that has room gets pictures.
bool IconsReady();

// Called by the patches with the game's font object.
extern "C" void IconsOnFontLoaded(void* font);
extern "C" void IconsOnFontFreed(void* font);

// The one-character text that shows button `physical` in `style` (0 Xbox, 1 PlayStation,
// 2 Nintendo); null until some font has pictures. Redraws every font drawn in another style.
const char* IconsGlyphText(int physical, int style);

// For the renderer side: whether a texture is a known font's, whether that font's letters are
// white, and the texture coordinate below its glyphs ((used height + 0.5) / texture height).
int IconsIsFontTexture(const void* texture);
int IconsLettersWhite(const void* texture);
float IconsIconRowV(const void* texture);
