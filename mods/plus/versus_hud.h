// The versus displays drawn from the HUD draw hook: the hidden game elements, the labels under
// the players' boxes, the banner, score header, clock, round text and feed, and the out marks.
#pragma once

#include <cstdint>

#include "versus_hud_rules.h"

VersusHudState& VersusHud();

// Whether the versus rules hide the element (asked outside borrowed boxes).
bool VersusHudHides(uintptr_t element);
bool HudIsBossRingElement(uintptr_t element);
// Draws a label element (index 13 or 14 of a player's box array) with the label of `slot`;
// false when the element is drawn as usual.
bool VersusHudDrawLabel(uintptr_t element, bool killCount, int slot);
// The banner, score header, clock, round text and feed, then (after the names) the out marks.
void VersusHudOverlay();
void VersusHudOutMarks();
// The caches of a level: the enemy bar, the ring search and the kills word.
void VersusHudResetCaches();
