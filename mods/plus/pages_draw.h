// The players pages' shapes drawn with the game's own 2D routines, and their click areas. Game
// rendering thread only.
#pragma once

#include "pages_shapes_rules.h"

void PagesDrawQuad(const PagesQuad& quad);
void PagesFillQuad(const float xs[4], const float ys[4], float alpha, float red, float green, float blue);
void PagesFillRect(float x0, float y0, float x1, float y1, float alpha, float red, float green, float blue);
void PagesDrawArrow(bool pointsRight, bool highlighted, float x, float y, float size);
void PagesDrawScrollMark(bool down, float x);
// A picture: `texture` points at the caller's texture pointer.
void PagesDrawTexture(void* const* texture, float x0, float y0, float x1, float y1, float brightness);
void PagesShadePanel();
void PagesShadeRow(float x0, float y, float x1, float height);
void PagesDrawBadge(float x, float y, float size);
ClickAreas& PagesClickAreas();
void PagesAddClickArea(int kind, int value, float x0, float y0, float x1, float y1);
const ClickArea* PagesClickAreaAt(float x, float y);
// [Players] Shade.
float PagesShade();
