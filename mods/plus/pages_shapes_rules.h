// The shapes of the players pages and the HUD's emblem as quads of four vertices in strip order
// (top-left, top-right, bottom-left, bottom-right), and the pages' click areas. Plain C++,
// tested on Linux; the game's 2D routines draw the quads.
#pragma once

#include <vector>

struct PagesQuad {
  float x[4], y[4];
  float red, green, blue, alpha;  // alpha as drawn: the given one, at most 1, halved
};

// A quad of the given corners; false (nothing to draw) when alpha is 0 or less.
bool PagesMakeQuad(PagesQuad* quad, const float xs[4], const float ys[4], float alpha, float red, float green,
                   float blue);
bool PagesMakeRect(PagesQuad* quad, float x0, float y0, float x1, float y1, float alpha, float red, float green,
                   float blue);
PagesQuad PagesArrowQuad(bool pointsRight, bool highlighted, float x, float y, float size);
PagesQuad PagesScrollMarkQuad(bool down, float x);
// The shaded band behind a row at `shade` ([Players] Shade).
bool PagesShadeRowQuad(PagesQuad* quad, float x0, float y, float x1, float height, float shade);
bool PagesShadePanelQuad(PagesQuad* quad, float shade);
// The emblem: the outlines of its first 12 parts, then its 15 parts.
std::vector<PagesQuad> PagesBadgeQuads(float x, float y, float size);

struct ClickArea {
  float x0, y0, x1, y1;
  int kind, value;
};

constexpr int kMaxClickAreas = 96;

class ClickAreas {
 public:
  // Ignored when the list is full.
  void Add(int kind, int value, float x0, float y0, float x1, float y1);
  // The first area that holds the point (right and bottom edges outside), or null.
  const ClickArea* At(float x, float y) const;
  void Clear() { count_ = 0; }
  int Count() const { return count_; }

 private:
  ClickArea areas_[kMaxClickAreas] = {};
  int count_ = 0;
};
