/*
 * Builds the coloured four-corner shapes of the pages and finds which registered area a pointer
 * hits. Arrows, scroll marks, shades and badge parts all pass through one quad builder, which sets
 * corners, colour and opacity. Nothing is drawn here: callers get the quads back, and the badge's
 * must be painted in list order. Click areas are a separate, fixed-size list, searched in the
 * order of registration.
 */
#include "pages_shapes_rules.h"

#include <algorithm>

namespace {

struct Colour {
  float r, g, b;
};
constexpr Colour kHighlighted = {1.0f, 0.86f, 0.5f}, kNormalArrow = {0.85f, 0.731f, 0.527f};
constexpr Colour kGold = {0.8f, 0.6f, 0.22f}, kPale = {1.0f, 0.84f, 0.4f}, kShade = {0.55f, 0.38f, 0.12f},
                 kShine = {1.0f, 0.96f, 0.72f}, kOutline = {0.28f, 0.17f, 0.05f};

struct BadgePart {
  // Corner offsets across (a) and down (b), in the order top left, top right, bottom left, bottom
  // right.
  float a[4], b[4];
  Colour colour;
};

constexpr BadgePart Rect(float a0, float a1, float b0, float b1, Colour c) {
  return {{a0, a1, a0, a1}, {b0, b0, b1, b1}, c};
}

// Order matters: later parts cover earlier ones, and only the first twelve get an outline, so a
// part added or moved may need the loop limit in PagesBadgeQuads changed.
const BadgePart kBadge[15] = {
    {{-0.46f, 0.0f, -0.22f, 0.0f}, {0.0f, 0.0f, 0.48f, 0.48f}, kPale},
    {{0.0f, 0.46f, 0.0f, 0.22f}, {0.0f, 0.0f, 0.48f, 0.48f}, kGold},
    Rect(-0.62f, -0.44f, 0.06f, 0.10f, kPale),
    Rect(-0.62f, -0.58f, 0.06f, 0.30f, kPale),
    Rect(-0.62f, -0.30f, 0.26f, 0.30f, kPale),
    Rect(0.44f, 0.62f, 0.06f, 0.10f, kGold),
    Rect(0.58f, 0.62f, 0.06f, 0.30f, kGold),
    Rect(0.30f, 0.62f, 0.26f, 0.30f, kGold),
    Rect(-0.05f, 0.05f, 0.48f, 0.78f, kGold),
    Rect(-0.10f, 0.10f, 0.58f, 0.64f, kPale),
    {{-0.16f, 0.16f, -0.30f, 0.30f}, {0.78f, 0.78f, 0.92f, 0.92f}, kPale},
    Rect(-0.34f, 0.34f, 0.92f, 0.97f, kGold),
    {{-0.34f, 0.34f, -0.16f, 0.16f}, {0.05f, 0.05f, 0.40f, 0.40f}, kShade},
    Rect(-0.46f, 0.46f, 0.0f, 0.045f, kPale),
    {{-0.36f, -0.30f, -0.20f, -0.15f}, {0.07f, 0.07f, 0.44f, 0.44f}, kShine},
};

PagesQuad Solid(const float xs[4], const float ys[4], Colour c) {
  PagesQuad q;
  // The result can be ignored because alpha 1 is never refused.
  PagesMakeQuad(&q, xs, ys, 1.0f, c.r, c.g, c.b);
  return q;
}

}  // namespace

bool PagesMakeQuad(PagesQuad* quad, const float xs[4], const float ys[4], float alpha, float red, float green,
                   float blue) {
  // Written as a negation so that NaN is refused along with zero and negatives; the quad is then
  // left untouched.
  if (!(alpha > 0.0f)) return false;
  for (int i = 0; i < 4; ++i) {
    quad->x[i] = xs[i];
    quad->y[i] = ys[i];
  }
  quad->red = red;
  quad->green = green;
  quad->blue = blue;
  // Capped before halving, so 1.3 is stored as 0.5 and 0.6 as 0.3.
  quad->alpha = std::min(alpha, 1.0f) * 0.5f;
  return true;
}

bool PagesMakeRect(PagesQuad* quad, float x0, float y0, float x1, float y1, float alpha, float red, float green,
                   float blue) {
  const float xs[4] = {x0, x1, x0, x1}, ys[4] = {y0, y0, y1, y1};
  return PagesMakeQuad(quad, xs, ys, alpha, red, green, blue);
}

PagesQuad PagesArrowQuad(bool pointsRight, bool highlighted, float x, float y, float size) {
  float tip = 0.48f * size;
  Colour c = highlighted ? kHighlighted : kNormalArrow;
  if (pointsRight) {
    // Both right corners meet at half height, which folds the quad into a triangle.
    const float xs[4] = {x, x + tip, x, x + tip}, ys[4] = {y, y + 0.5f * size, y + size, y + 0.5f * size};
    return Solid(xs, ys, c);
  }
  const float xs[4] = {x, x + tip, x, x + tip}, ys[4] = {y + 0.5f * size, y, y + 0.5f * size, y + size};
  return Solid(xs, ys, c);
}

PagesQuad PagesScrollMarkQuad(bool down, float x) {
  if (down) {
    const float xs[4] = {x, x + 0.014f, x + 0.007f, x + 0.007f}, ys[4] = {0.934f, 0.934f, 0.956f, 0.956f};
    return Solid(xs, ys, kHighlighted);
  }
  const float xs[4] = {x + 0.007f, x + 0.014f, x, x}, ys[4] = {0.934f, 0.956f, 0.956f, 0.956f};
  return Solid(xs, ys, kHighlighted);
}

bool PagesShadeRowQuad(PagesQuad* quad, float x0, float y, float x1, float height, float shade) {
  return PagesMakeRect(quad, x0, y - 0.006f, x1, y + height - 0.006f, 1.3f * shade, 0, 0, 0);
}

bool PagesShadePanelQuad(PagesQuad* quad, float shade) {
  return PagesMakeRect(quad, 0.58f, 0.185f, 0.95f, 0.745f, shade, 0, 0, 0);
}

std::vector<PagesQuad> PagesBadgeQuads(float x, float y, float size) {
  // Widths take 9/16 of the height's scale: size 0.16 gives 0.09 across.
  float t = 0.5625f * size;
  std::vector<PagesQuad> quads;
  auto add = [&](const BadgePart& part, float grow, Colour c) {
    float xs[4], ys[4];
    for (int i = 0; i < 4; ++i) {
      bool right = i == 1 || i == 3, bottom = i >= 2;
      xs[i] = x + (part.a[i] + (right ? grow : -grow)) * t;
      ys[i] = y + (part.b[i] + (bottom ? grow : -grow)) * size;
    }
    quads.push_back(Solid(xs, ys, c));
  };
  // All outlines go in before any fill, so no part's dark edge covers its neighbour.
  for (int i = 0; i < 12; ++i) add(kBadge[i], 0.025f, kOutline);
  for (const BadgePart& part : kBadge) add(part, 0.0f, part.colour);
  return quads;
}

void ClickAreas::Add(int kind, int value, float x0, float y0, float x1, float y1) {
  // When the list is full, further areas are dropped silently.
  if (count_ >= kMaxClickAreas) return;
  areas_[count_++] = {x0, y0, x1, y1, kind, value};
}

const ClickArea* ClickAreas::At(float x, float y) const {
  for (int i = 0; i < count_; ++i) {
    const ClickArea& a = areas_[i];
    // Right and bottom edges are excluded, so touching areas never both match; where areas
    // overlap, the first one added wins.
    if (a.x0 <= x && x < a.x1 && a.y0 <= y && y < a.y1) return &a;
  }
  return nullptr;
}
