/*
 * Works out numbers and yes-or-no answers for the HUD from the arguments alone: text widths,
 * scaling, colours, areas and letter corners. No function keeps state, so calls need no order.
 * Positions and widths are screen fractions, while larger inputs count as units of a 512 by 448
 * screen.
 */
#include "hud_rules.h"

#include <cmath>
#include <cstring>

uint8_t HudStateEnd(int type) {
  if (type == 70 || type == 80 || type == 90) return 0xB0;
  if ((type >= 71 && type <= 79) || (type >= 81 && type <= 89)) return 0x78;
  switch (type) {
    case 100: return 0x98;
    case 120: case 140: return 0xA0;
    case 130: case 150: case 160: case 170: case 171: case 172: return 0xB0;
    case 180: return 0xAC;
    default: return 0x78;
  }
}

// The first letter of "ccision" is left off so that either case matches; null gives false.
bool HudCaptionText(const char* text) {
  return text && (std::strstr(text, "ccision") || std::strstr(text, "kill") || std::strstr(text, "Kill"));
}

float HudWidthFromMeasure(bool measured, float width, float scale, size_t letters) {
  if (measured && width > 2.0f) return width / 512.0f;
  if (measured && width > 0.0f) return width;
  // Without a usable measurement the width is estimated: 10 letters at scale 1 give 0.115.
  return 0.0115f * scale * static_cast<float>(letters);
}

float HudRowShrink(float total, float maxWidth) {
  // The negated test also sends NaN to 1, meaning no shrinking.
  if (!(total > maxWidth) || total <= 0.0f) return 1.0f;
  float f = maxWidth / total;
  return f < 0.6f ? 0.6f : f;
}

float HudReducedPosition(float value, float scale, bool isX) {
  float product = value * scale;
  // 3 scaled by 0.5 gives 1.5, which would pass for a fraction, so it is converted here.
  if (value >= 2.0f && product < 2.0f) return product / (isX ? 512.0f : 448.0f);
  return product;
}

bool HudTeamColour(int index, float out[3]) {
  static const float colours[3][3] = {{0.5f, 0.43f, 0.25f}, {0.35f, 0.41f, 0.5f}, {0.31f, 0.31f, 0.31f}};
  if (index < 1 || index > 3) return false;
  for (int i = 0; i < 3; ++i) out[i] = colours[index - 1][i];
  return true;
}

bool HudOverBoxArea(const HudLayout& l, float x, float y) {
  if (l.row) return l.third && y > 0.86f;
  if (y > 0.8f && y < 0.98f && ((x > 0.03f && x < 0.49f) || (x > 0.53f && x < 0.99f))) return true;
  // The extra boxes are the first two shifted by hudX and hudY, the third on the right.
  if (y > 0.8f + l.hudY && y < 0.98f + l.hudY) {
    if (l.third && x > 0.53f + l.hudX && x < 0.99f + l.hudX) return true;
    if (l.fourth && x > 0.03f + l.hudX && x < 0.49f + l.hudX) return true;
  }
  return false;
}

float HudRowX(int index, int players) {
  if (players < 2) players = 2;
  return static_cast<float>(index) / static_cast<float>(players);
}

int HudRespawnSeconds(float clock, float start) {
  float s = clock - start + 0.5f;
  if (!(s > 0.0f)) return 0;
  // Capping before the cast keeps huge values out of the int conversion; 2.6 elapsed gives 3.
  if (s >= 10.0f) return 10;
  return static_cast<int>(s);
}

// Swaps the lowest and third bytes: 0x11223344 becomes 0x11443322.
uint32_t HudBatchColour(uint32_t c) { return (c & 0xFF00FF00u) | ((c >> 16) & 0xFFu) | ((c & 0xFFu) << 16); }

float HudSnap(float value, int pixels) {
  if (pixels <= 0) return value;
  double p = static_cast<double>(pixels);
  return static_cast<float>(std::rint(static_cast<double>(value) * p) / p);
}

void HudLetterVertices(TextVertex out[6], float x0, float y0, const Glyph& g, float sx, float sy, float uScale,
                       float vScale, uint32_t colour) {
  float x1 = x0 + g.width * sx, y1 = y0 + g.height * sy;
  float ua = g.ua * uScale, ub = g.ub * uScale, va = g.va * vScale, vb = g.vb * vScale;
  // Two triangles share the diagonal from (x0, y0) to (x1, y1).
  const float corners[6][4] = {{x0, y0, ua, va}, {x1, y0, ub, va}, {x1, y1, ub, vb},
                               {x0, y0, ua, va}, {x1, y1, ub, vb}, {x0, y1, ua, vb}};
  for (int i = 0; i < 6; ++i) out[i] = {corners[i][0], corners[i][1], 0.0f, colour, corners[i][2], corners[i][3]};
}
