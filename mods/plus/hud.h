// The game's UI elements as the mod reads, copies and draws them, the hook on the game's
// element draw function with the markers and names of the players, the HUD boxes of players
// three and four, and texts drawn in one go. Game rendering thread only.
#pragma once

#include <cstdint>

#include "hud_rules.h"

// The changeable part of one element: the bytes from kStateStart up to `end`.
struct ElementState {
  uint32_t element;
  uint8_t start, end;
  uint8_t bytes[60];
  uint8_t unused[6];
};
static_assert(sizeof(ElementState) == 72, "a state record");

// Draws with the game's own function (past the hook), screen offsets 0, as one of the mod's
// texts for the fast text drawing.
void HudDrawGameElement(uintptr_t element);
// Draws with the game's own function (past the hook), as the element stands.
void HudDrawElementAsIs(uintptr_t element);
// The kill-counter caption below `root` (depth-first, to depth 4), or 0.
uintptr_t HudFindKillCounter(uintptr_t root, int depth);
// The caption below player 2's box, searched again only when that box's root changes.
uintptr_t HudKillCounter();
bool HudCopyKillCounterLayout(void* out);
// The width of `text` in the style of `style` at `scale`, as a screen fraction.
float HudTextWidth(uintptr_t style, const char* text, float scale);
// The element's children (up to 256 into out); 0 without a usable list.
int HudChildList(uintptr_t element, uintptr_t* out);
void HudCollectSubtree(uintptr_t element, int depth, uintptr_t* list, int* count);
int HudSnapshotStates(uintptr_t element, ElementState* records, int index);
// Writes a snapshot back into the tree of `root`, only when the tree has the same elements in
// the same order; false otherwise.
bool HudRestoreStates(uintptr_t root, const ElementState* records, int count);
void HudDrawNameText(const char* text, bool clearOffsets, float x, float y);
void HudDrawColouredText(const char* text, int colour, float x, float y, float scale);
struct HudTextRow {
  char text[48];
  int32_t colour;
};
void HudDrawTextRow(const HudTextRow* rows, int n, float x, float y, float scale, float gap, float maxWidth);
void HudResetCaches();

// The hook on the element draw function (once per process); the extra players' HUD with its
// patches, and the fast text drawing of [General] FastText.
bool HudInstallBannerHook();
bool HudInstallExtraPlayers(float hudX, float hudY, bool row, float scale);
void HudInstallFastText(int mode);
int HudFastTextMode();
void HudFlushTextBatch();
// What fast text drawing did: texts drawn in one go and their letters.
void HudFastTextCounts(uint32_t* texts, uint32_t* letters);

// The detours, as the game calls them.
extern "C" {
void __cdecl HudDrawHook(uintptr_t element);
void __cdecl HudCharacterMarkerHook(uintptr_t record);
void __cdecl HudBoxUpdateHook(uintptr_t character);
void __cdecl HudBoxDrawHook(uintptr_t character, uint32_t value);
uint32_t __cdecl HudShiftPoint(uint32_t value, float* point);
void __cdecl HudTextStringHook(uint32_t a, uint32_t b, uint32_t c);
void __cdecl HudBatchLetter(uint32_t font, uint32_t glyph, float x, float y, float dx, float dy, float sx, float sy,
                            uint32_t colour);
}

bool HudOverBoxArea(float x, float y);
void HudProjectHead(int index);
bool HudExtraBoxShown(int index);
uint32_t HudLastDrawTick();
