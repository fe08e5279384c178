/*
 * Draws the metal-and-gold decoration of the window and its panels from plain ImGui shapes,
 * without textures. Every routine appends to the caller's draw list, where later shapes cover
 * earlier ones, so the order of the calls is the layering. Offsets and line widths are in design
 * units multiplied by DrawScale, while positions and sizes passed in are already pixels. The
 * window frame reuses the rosette for its corners and lower edge, and the panel's fill and
 * outlines share a corner size of 10 units, so they must change together.
 */
#include "ui/ornaments.h"

#include <cmath>

#include "ui/widgets.h"

namespace {

const ImU32 kIronHighlight = IM_COL32(122, 114, 100, 255);
const ImU32 kIron = IM_COL32(84, 79, 71, 255);
const ImU32 kIronShade = IM_COL32(62, 58, 52, 255);
const ImU32 kIronDark = IM_COL32(24, 23, 21, 255);
ImU32 Gold(int a) { return IM_COL32(184, 144, 78, a); }
ImU32 Grey(int a) { return IM_COL32(150, 150, 144, a); }
constexpr float kPi = 3.14159265358979f;

// A vertical or horizontal band from the edge colour to the inner colour.
void Band(ImDrawList* dl, ImVec2 a, ImVec2 b, bool vertical, bool edgeFirst) {
  const ImU32 edge = IM_COL32(66, 62, 56, 255), innerColour = IM_COL32(40, 38, 35, 255);
  // The four colours run clockwise from the upper left. Equal top corners shade downwards, equal
  // left corners shade sideways.
  ImU32 first = edgeFirst ? edge : innerColour, second = edgeFirst ? innerColour : edge;
  if (vertical) {
    dl->AddRectFilledMultiColor(a, b, first, first, second, second);
  } else {
    dl->AddRectFilledMultiColor(a, b, first, second, second, first);
  }
}

}  // namespace

// Layers from shadow to centre dot. The shapes inside scale with r but line widths and the rim's
// inset only with the draw scale, so a small rosette keeps a readable rim.
void DrawRosette(ImDrawList* dl, float cx, float cy, float r) {
  const float s = DrawScale();
  dl->AddCircleFilled(ImVec2(cx + s, cy + 1.5f * s), r, IM_COL32(0, 0, 0, 90), 32);
  dl->AddCircleFilled(ImVec2(cx, cy), r, kIron, 32);
  dl->AddCircle(ImVec2(cx, cy), r, kIronDark, 32, 1.3f * s);
  dl->AddCircle(ImVec2(cx, cy), r - 2.2f * s, kIronHighlight, 32, 0.8f * s);
  for (int i = 0; i < 4; ++i) {
    float a = i * kPi / 2;
    // The lobes sit at 0, 90, 180 and 270 degrees and reach 0.34 + 0.36 = 0.70 of r, which leaves
    // a ring of iron around them.
    ImVec2 c(cx + 0.34f * r * std::cos(a), cy + 0.34f * r * std::sin(a));
    dl->AddCircleFilled(c, 0.36f * r, kIronShade, 20);
    dl->AddCircle(c, 0.36f * r, Gold(230), 20, 1.1f * s);
  }
  for (int i = 0; i < 4; ++i) {
    // Starts at 45 degrees, so the four strokes fall between the lobes.
    float a = kPi / 4 + i * kPi / 2;
    dl->AddLine(ImVec2(cx + 0.38f * r * std::cos(a), cy + 0.38f * r * std::sin(a)),
                ImVec2(cx + 0.62f * r * std::cos(a), cy + 0.62f * r * std::sin(a)), Gold(200), 1 * s);
  }
  dl->AddCircleFilled(ImVec2(cx, cy), 0.16f * r, Gold(255), 16);
}

// Coordinates start at (0, 0), so the frame fits only a draw list whose window begins there. The
// side bands run between the top and bottom ones, without overlapping them.
void DrawOrnateFrame(ImDrawList* dl, float W, float H) {
  const float s = DrawScale();
  Band(dl, ImVec2(2 * s, 2 * s), ImVec2(W - 2 * s, 19 * s), true, true);
  // The flag is reversed for the bottom and right bands, which keeps the edge colour on the
  // outside all round.
  Band(dl, ImVec2(2 * s, H - 19 * s), ImVec2(W - 2 * s, H - 2 * s), true, false);
  Band(dl, ImVec2(2 * s, 19 * s), ImVec2(19 * s, H - 19 * s), false, true);
  Band(dl, ImVec2(W - 19 * s, 19 * s), ImVec2(W - 2 * s, H - 19 * s), false, false);
  dl->AddRect(ImVec2(2 * s, 2 * s), ImVec2(W - 2 * s, H - 2 * s), kIronDark, 0, 0, 1.2f * s);
  dl->AddRect(ImVec2(4 * s, 4 * s), ImVec2(W - 4 * s, H - 4 * s), kIronHighlight, 0, 0, 0.8f * s);
  dl->AddRect(ImVec2(19 * s, 19 * s), ImVec2(W - 19 * s, H - 19 * s), kIronDark, 0, 0, 1.3f * s);
  dl->AddRect(ImVec2(17.5f * s, 17.5f * s), ImVec2(W - 17.5f * s, H - 17.5f * s), Gold(200), 0, 0, 1 * s);
  // The middle of a band that runs from 2 to 19 units.
  const float c = 10.5f * s;
  for (ImVec2 corner : {ImVec2(c, c), ImVec2(W - c, c), ImVec2(W - c, H - c), ImVec2(c, H - c)})
    DrawRosette(dl, corner.x, corner.y, 15 * s);
  const float m = W / 2;
  // Filling and stroking both empty the path, so the outline is built anew for each. It runs from
  // the lower left over the tip at 7 units to the lower right, and the strokes leave its base
  // open.
  auto shield = [&] {
    dl->PathLineTo(ImVec2(m - 24 * s, 43 * s));
    dl->PathBezierCubicCurveTo(ImVec2(m - 24 * s, 25 * s), ImVec2(m - 9.6f * s, 14.92f * s), ImVec2(m, 7 * s), 16);
    dl->PathBezierCubicCurveTo(ImVec2(m + 9.6f * s, 14.92f * s), ImVec2(m + 24 * s, 25 * s),
                               ImVec2(m + 24 * s, 43 * s), 16);
  };
  shield();
  dl->PathFillConvex(kIron);
  shield();
  dl->PathStroke(kIronDark, 0, 2.2f * s);
  shield();
  dl->PathStroke(Gold(240), 0, 1.2f * s);
  dl->AddCircleFilled(ImVec2(m, 6 * s), 2.6f * s, Gold(255), 12);
  for (ImVec2 leaf : {ImVec2(m, 26.47f * s), ImVec2(m - 3.57f * s, 32.344f * s), ImVec2(m + 3.57f * s, 32.344f * s)}) {
    dl->AddCircleFilled(leaf, 3.456f * s, kIronShade, 18);
    dl->AddCircle(leaf, 3.456f * s, Gold(240), 18, 1 * s);
  }
  dl->AddCircleFilled(ImVec2(m, 30.04f * s), 1.267f * s, Gold(255), 12);
  DrawRosette(dl, m, H - 10.5f * s, 11 * s);
}

// The three rectangles touch but don't overlap, so a translucent colour has the same strength
// everywhere. At scale 1 a 100 by 50 panel gets a middle 80 wide and two sides 30 high, with the
// corner squares left empty.
void FillNotchedPanel(ImDrawList* dl, float x0, float y0, float x1, float y1, ImU32 colour) {
  const float c = 10 * DrawScale();
  dl->AddRectFilled(ImVec2(x0 + c, y0), ImVec2(x1 - c, y1), colour);
  dl->AddRectFilled(ImVec2(x0, y0 + c), ImVec2(x0 + c, y1 - c), colour);
  dl->AddRectFilled(ImVec2(x1 - c, y0 + c), ImVec2(x1, y1 - c), colour);
}

// Only adds points to the path; the caller strokes it with the closed flag, which supplies the
// left edge. Angles grow clockwise because y points down, and the first arc runs from (x0, y0 + r)
// to (x0 + r, y0).
void AddNotchedOutline(ImDrawList* dl, float x0, float y0, float x1, float y1, float r) {
  // Each corner's quarter circle is centred on the corner and bends into the rectangle.
  dl->PathArcTo(ImVec2(x0, y0), r, kPi / 2, 0, 8);
  dl->PathArcTo(ImVec2(x1, y0), r, kPi, kPi / 2, 8);
  dl->PathArcTo(ImVec2(x1, y1), r, 3 * kPi / 2, kPi, 8);
  dl->PathArcTo(ImVec2(x0, y1), r, 2 * kPi, 3 * kPi / 2, 8);
}

// The crest rises 17 units above y0 and the diamond reaches 4 below y1, so the caller must leave
// that room.
void DrawPanelOrnaments(ImDrawList* dl, float x0, float y0, float x1, float y1) {
  const float s = DrawScale();
  const float m = (x0 + x1) / 2;
  AddNotchedOutline(dl, x0, y0, x1, y1, 10 * s);
  dl->PathStroke(Gold(230), ImDrawFlags_Closed, 1.7f * s);
  const float i = 4.5f * s;
  AddNotchedOutline(dl, x0 + i, y0 + i, x1 - i, y1 - i, 10 * s);
  dl->PathStroke(Grey(120), ImDrawFlags_Closed, 0.8f * s);
  // One set of curves, mirrored about the middle by the sign.
  for (float side : {-1.0f, 1.0f}) {
    dl->AddBezierCubic(ImVec2(m + side * 30 * s, y0), ImVec2(m + side * 10.5f * s, y0),
                       ImVec2(m + side * 3 * s, y0 - 7.5f * s), ImVec2(m, y0 - 15 * s), Gold(235), 1.5f * s);
    dl->AddBezierCubic(ImVec2(m + side * 18 * s, y0), ImVec2(m + side * 6 * s, y0),
                       ImVec2(m + side * 2 * s, y0 - 4.5f * s), ImVec2(m, y0 - 9.3f * s), Grey(150), 0.9f * s);
  }
  dl->AddCircleFilled(ImVec2(m, y0 - 15 * s), 2 * s, Gold(235), 10);
  dl->AddCircleFilled(ImVec2(m, y0 - 4.5f * s), 2.6f * s, IM_COL32(170, 164, 150, 255), 12);
  dl->AddCircle(ImVec2(m, y0 - 4.5f * s), 4.2f * s, Grey(120), 16, 0.8f * s);
  // Left, top, right, bottom: the clockwise order that the library's smoothed fill expects.
  const ImVec2 d[4] = {ImVec2(m - 5 * s, y1), ImVec2(m, y1 - 4 * s), ImVec2(m + 5 * s, y1), ImVec2(m, y1 + 4 * s)};
  dl->AddConvexPolyFilled(d, 4, Gold(235));
}
