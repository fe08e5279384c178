// Drawing routines of the window, the front screen and the journey: the tile transition record,
// hashed map marks, value noise, the map's coast and card tests, perspective strips, the cover fit,
// the local day number, a sort by magnitude and texture upload. Deterministic: the same inputs
// draw the same marks every frame.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "imgui.h"

struct SDL_Renderer;
struct SDL_Texture;

// The page transition (one, UI thread): start -1 while none runs.
struct TileTransition {
  double start = -1;
  uint8_t kind = 0;
  int tile = 0;
  float rect[4] = {0, 0, 0, 0};
};
extern TileTransition TransitionRecord;
// The front screen's last drawn tile rectangles (left, top, right, bottom), read by StartTransition.
extern float FrontTileRects[4][4];
// Set by the journey map while its cards are shown: marks leave the cards' inner parts free.
extern bool MapCardsShown;

// Fills the transition record (start = now, the front screen's selected tile and its rectangle).
void StartTransition(int kind);

// Where map marks are drawn: map coordinates (0, 0)-(1, 1) over the rectangle from `origin`.
struct MapCanvas {
  ImDrawList* drawList = nullptr;
  float scale = 1;
  ImVec2 origin;
  float width = 0;
  float height = 0;
};
void DrawScatterEffect(const MapCanvas& canvas, float cx, float cy, float rx, float ry, int count);
void DrawRoughBand(const MapCanvas& canvas, float x0, float y0, float x1, float y1, int count, float size);

// The marks' hash: H(n) and R(n) in [0, 1].
uint32_t HashMix(uint32_t n);
float HashUnit(uint32_t n);
float ValueNoise2D(uint32_t seed, float x, float y);
// The point lies seaward of the coast line; `segment` receives the segment that decided.
bool IsLeftOfMapEdge(float x, float y, int* segment = nullptr);
bool HitsCardArea(float x, float y);

// A point (u, v) of a strip's plane goes to (cx + h·u·k, cy + v·k), k = d / (d + l·u).
struct Perspective {
  float cx = 0, cy = 0, h = 0, l = 0, d = 1;
};
void DrawPerspectiveQuad(ImDrawList* drawList, const Perspective& p, ImU32 colour, float u0, float vTop, float u1,
                         float vBottom);
void DrawPerspectiveStrip(ImDrawList* drawList, ImTextureID texture, const Perspective& p, float u0, float vTop,
                          float u1, float vBottom, float uLeft, float tvTop, float uRight, float tvBottom, ImU32 topColour,
                          ImU32 bottomColour);
// The texture rectangle that fills the target's shape without distortion (th 1: tw is the shape).
void CoverFitUv(int width, int height, float targetWidth, float targetHeight, ImVec2* uv0, ImVec2* uv1);
// Whole days since 1970-01-01 in local time.
int LocalDayNumber();
void SortByMagnitude(std::vector<std::pair<int, float>>& items);
SDL_Texture* TextureFromRgba(SDL_Renderer* renderer, const unsigned char* pixels, int width, int height);
// How many textures TextureFromRgba has made since the start (the frame loop's picture check).
uint64_t TexturesMade();
