// The launcher's decorative frames: the iron frame of the whole window with its bosses and crest,
// and the notched panel of the pages and dialogs with its crest and diamond.
#pragma once

#include "imgui.h"

void DrawOrnateFrame(ImDrawList* drawList, float width, float height);
void DrawRosette(ImDrawList* drawList, float cx, float cy, float radius);
// Fills the rectangle except a 10-unit square at each corner.
void FillNotchedPanel(ImDrawList* drawList, float x0, float y0, float x1, float y1, ImU32 colour);
void DrawPanelOrnaments(ImDrawList* drawList, float x0, float y0, float x1, float y1);
// Adds the rectangle's outline with inward quarter circles of radius r at the corners to the path.
void AddNotchedOutline(ImDrawList* drawList, float x0, float y0, float x1, float y1, float r);
