/*
 * Drawing helpers for the front page and its map, together with the record of a tile transition
 * and the upload of pixels to textures. The map marks take their places from an integer hash
 * instead of a random generator, so repeated calls with the same arguments draw the same picture.
 * Map positions are fractions of the canvas, turned into pixels as they are drawn. The perspective
 * functions share one projection, so flat quads and textured strips line up.
 */
#include "ui/effects.h"

#include <windows.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <cmath>

#include "front/front.h"
#include "front/journey_rules.h"

TileTransition TransitionRecord;
float FrontTileRects[4][4] = {};
bool MapCardsShown = false;

namespace {

struct MapPoint {
  float x, y;
};
const MapPoint kCoast[12] = {{0.07f, 0}, {0.04f, 0.1f}, {0.07f, 0.22f}, {0.05f, 0.34f}, {0.09f, 0.46f}, {0.13f, 0.58f},
                             {0.17f, 0.7f}, {0.25f, 0.82f}, {0.36f, 0.9f}, {0.5f, 0.93f}, {0.6f, 0.97f}, {0.64f, 1.0f}};
// Left, top, width and height, as fractions of the canvas.
const float kCards[2][4] = {{0.32f, 0.27f, 0.42f, 0.41f}, {0.257f, 0.515f, 0.42f, 0.41f}};

ImVec2 OnCanvas(const MapCanvas& c, float u, float v) {
  return ImVec2(c.origin.x + u * c.width, c.origin.y + v * c.height);
}

// u runs into the depth and k shrinks the height with it: k is 1 at u = 0, and with d = 4 and l =
// 1 it is 0.8 at u = 1.
ImVec2 Project(const Perspective& p, float u, float v) {
  float k = p.d / (p.d + p.l * u);
  return ImVec2(p.cx + p.h * u * k, p.cy + v * k);
}

}  // namespace

// Copies the tile's rectangle as it is now, so later changes to FrontTileRects don't move a
// running transition. The clamp only protects the array index; the record keeps FrontTile
// unchanged.
void StartTransition(int kind) {
  TransitionRecord.start = ImGui::GetTime();
  TransitionRecord.kind = static_cast<uint8_t>(kind);
  TransitionRecord.tile = FrontTile;
  int tile = std::clamp(FrontTile, 0, 3);
  std::copy(FrontTileRects[tile], FrontTileRects[tile] + 4, TransitionRecord.rect);
}

uint32_t HashMix(uint32_t n) { return (n ^ (n >> 13)) * 1274126177u; }

// Uses 16 bits of the hash, so the result runs from 0 to 1 with both ends included.
float HashUnit(uint32_t n) {
  uint32_t h = HashMix(n);
  return static_cast<float>((h ^ (h >> 16)) & 0xFFFF) / 65535.0f;
}

void DrawScatterEffect(const MapCanvas& c, float cx, float cy, float rx, float ry, int count) {
  const float s = c.scale;
  const float thick = std::max(0.9f * s, 1.0f);
  uint32_t n = 0xA7D4EB22u;
  for (int i = 0; i < count; ++i, n += 374761393u) {
    float angle = HashUnit(n) * 6.283f;
    // The square root spreads the marks evenly over the ellipse; without it they would crowd at
    // the centre.
    float r = std::sqrt(HashUnit(n - 1479218386u));
    float u = cx + r * rx * std::cos(angle), v = cy + r * ry * std::sin(angle);
    // The loop header advances n even for a skipped mark, so hiding some under the cards doesn't
    // move the others.
    if (MapCardsShown && HitsCardArea(u, v)) continue;
    ImVec2 p = OnCanvas(c, u, v);
    float crown = (HashUnit(n + 1336530524u) * 1.5f + 3.2f) * s;
    c.drawList->AddCircleFilled(p, crown, IM_COL32(90, 98, 52, 140), 8);
    c.drawList->AddCircle(p, crown, IM_COL32(52, 33, 18, 215), 8, thick);
    c.drawList->AddLine(ImVec2(p.x, p.y + crown), ImVec2(p.x, p.y + crown + 2.5f * s), IM_COL32(52, 33, 18, 215), thick);
  }
}

// Draws count + 1 marks along the line, shifted by up to 0.006 across and 0.01 down. count must be
// at least 1, since it divides.
void DrawRoughBand(const MapCanvas& c, float x0, float y0, float x1, float y1, int count, float size) {
  const float s = c.scale;
  const uint32_t n = static_cast<uint32_t>(count);
  for (int i = 0; i <= count; ++i) {
    const uint32_t k = static_cast<uint32_t>(i);
    uint32_t a = k * 1043026656u + 2147483639u;
    uint32_t b = n * 374761393u - 6u + k * 668265263u;
    uint32_t cc = n * 668265263u + 2147483643u + k * 374761393u;
    float t = static_cast<float>(i) / count;
    float v = y0 + t * (y1 - y0) + (HashUnit(b) - 0.5f) * 0.02f;
    float u = x0 + t * (x1 - x0) + (HashUnit(cc) - 0.5f) * 0.012f;
    if (MapCardsShown && HitsCardArea(u, v)) continue;
    float e = s * (HashUnit(a) * 0.4f + 0.8f) * size;
    float w = 0.75f * e;
    ImVec2 p = OnCanvas(c, u, v);
    ImVec2 left(p.x - w, p.y + 0.45f * e), peak(p.x, p.y - 0.55f * e), right(p.x + w, p.y + 0.45f * e);
    c.drawList->AddTriangleFilled(left, peak, right, IM_COL32(150, 122, 80, 120));
    const float edge = std::max(1.3f * s, 1.0f);
    c.drawList->AddLine(left, peak, IM_COL32(52, 33, 18, 215), edge);
    c.drawList->AddLine(peak, right, IM_COL32(52, 33, 18, 215), edge);
    // Three hatching strokes down the right slope, shorter towards its foot.
    for (int h = 1; h <= 3; ++h) {
      float f = h / 4.0f;
      ImVec2 from(peak.x + f * (right.x - peak.x), peak.y + f * (right.y - peak.y));
      ImVec2 to(from.x - 0.35f * w * (1 - f), from.y + 0.5f * e * (1 - f) + 2 * s);
      c.drawList->AddLine(from, to, IM_COL32(52, 33, 18, 120), std::max(0.8f * s, 1.0f));
    }
  }
}

// Hashes the four corners of the grid cell and blends them with smoothed weights, so neighbouring
// cells join without a crease. The offsets for the corners equal the factors of ix and iy, which
// makes adjacent cells agree on their shared corners.
float ValueNoise2D(uint32_t seed, float x, float y) {
  float fx = std::floor(x), fy = std::floor(y);
  int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
  float tx = x - fx, ty = y - fy;
  float sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
  uint32_t n = seed * 2147483647u + static_cast<uint32_t>(ix) * 374761393u + static_cast<uint32_t>(iy) * 668265263u;
  float c00 = HashUnit(n), c10 = HashUnit(n + 374761393u), c01 = HashUnit(n + 668265263u),
        c11 = HashUnit(n + 1043026656u);
  return c00 + sx * (c10 - c00) + sy * (c01 - c00) + sx * sy * (c11 + c00 - c10 - c01);
}

// Finds the coast segment at height y and interpolates its x: at y = 0.05 the edge lies at 0.055,
// in segment 0. A y outside 0 to 1 returns false with segment 10.
bool IsLeftOfMapEdge(float x, float y, int* segment) {
  for (int i = 0; i < 11; ++i) {
    if (kCoast[i].y <= y && y <= kCoast[i + 1].y) {
      float t = kCoast[i].y < kCoast[i + 1].y ? (y - kCoast[i].y) / (kCoast[i + 1].y - kCoast[i].y) : 0;
      if (segment) *segment = i;
      return x < kCoast[i].x + t * (kCoast[i + 1].x - kCoast[i].x);
    }
  }
  if (segment) *segment = 10;
  return false;
}

bool HitsCardArea(float x, float y) {
  for (const auto& c : kCards) {
    // The tested area is smaller than the card, by 8 % at the sides and 10 % at top and bottom, so
    // marks may reach a little under its edges. The first card counts from x = 0.3536 to 0.7064.
    if (c[0] + 0.08f * c[2] < x && x < c[0] + 0.92f * c[2] && c[1] + 0.1f * c[3] < y && y < c[1] + 0.9f * c[3])
      return true;
  }
  return false;
}

void DrawPerspectiveQuad(ImDrawList* dl, const Perspective& p, ImU32 colour, float u0, float vTop, float u1,
                         float vBottom) {
  dl->AddQuadFilled(Project(p, u0, vTop), Project(p, u1, vTop), Project(p, u1, vBottom), Project(p, u0, vBottom),
                    colour);
}

void DrawPerspectiveStrip(ImDrawList* dl, ImTextureID texture, const Perspective& p, float u0, float vTop, float u1,
                          float vBottom, float uLeft, float tvTop, float uRight, float tvBottom, ImU32 topColour,
                          ImU32 bottomColour) {
  dl->PushTexture(ImTextureRef(texture));
  // 15 columns of two vertices make 30, and 14 slices of two triangles make 84 indices; the loops
  // must write exactly that. Slicing keeps the texture close to the perspective, which a single
  // quad would bend along its diagonal.
  dl->PrimReserve(84, 30);
  const ImDrawIdx base = static_cast<ImDrawIdx>(dl->_VtxCurrentIdx);
  for (int i = 0; i <= 14; ++i) {
    float t = i / 14.0f;
    float u = u0 + t * (u1 - u0);
    float k = p.d / (p.d + p.l * u);
    float x = p.cx + k * p.h * u;
    float tu = uLeft + t * (uRight - uLeft);
    dl->PrimWriteVtx(ImVec2(x, p.cy + vTop * k), ImVec2(tu, tvTop), topColour);
    dl->PrimWriteVtx(ImVec2(x, p.cy + vBottom * k), ImVec2(tu, tvBottom), bottomColour);
  }
  for (int i = 0; i < 14; ++i) {
    ImDrawIdx j = static_cast<ImDrawIdx>(base + 2 * i);
    for (ImDrawIdx v : {j, static_cast<ImDrawIdx>(j + 1), static_cast<ImDrawIdx>(j + 3), j,
                        static_cast<ImDrawIdx>(j + 3), static_cast<ImDrawIdx>(j + 2)})
      dl->PrimWriteIdx(v);
  }
  dl->PopTexture();
}

// Crops the longer side equally at both ends. A 200 x 100 picture in a 100 x 100 target keeps u
// from 0.25 to 0.75. With th at 1 or less, tw itself is taken as the aspect ratio.
void CoverFitUv(int w, int h, float tw, float th, ImVec2* uv0, ImVec2* uv1) {
  float a = th > 1 ? tw / th : tw;
  float p = static_cast<float>(w) / static_cast<float>(std::max(h, 1));
  *uv0 = ImVec2(0, 0);
  *uv1 = ImVec2(1, 1);
  if (p > a) {
    float g = (1 - a / p) / 2;
    uv0->x = g;
    uv1->x = 1 - g;
  } else {
    float g = (1 - p / a) / 2;
    uv0->y = g;
    uv1->y = 1 - g;
  }
}

int LocalDayNumber() {
  // From the local calendar date, so that the day turns at local midnight in summer time too.
  SYSTEMTIME now;
  GetLocalTime(&now);
  return DayNumberOfDate(now.wYear, now.wMonth, now.wDay);
}

// Largest absolute value first, so -5 comes before 3.
void SortByMagnitude(std::vector<std::pair<int, float>>& items) {
  std::sort(items.begin(), items.end(),
            [](const auto& a, const auto& b) { return std::fabs(a.second) > std::fabs(b.second); });
}

namespace {
uint64_t g_texturesMade = 0;
}  // namespace

uint64_t TexturesMade() { return g_texturesMade; }

// The surface only borrows the pixels, and the texture gets its own copy, so the caller may free
// them afterwards. Rows must be packed at four bytes per pixel in the order R, G, B, A. The caller
// owns the texture; null means failure, though the attempt is still counted.
SDL_Texture* TextureFromRgba(SDL_Renderer* renderer, const unsigned char* pixels, int width, int height) {
  ++g_texturesMade;
  SDL_Surface* surface =
      SDL_CreateSurfaceFrom(width, height, SDL_PIXELFORMAT_ABGR8888, const_cast<unsigned char*>(pixels), width * 4);
  if (!surface) return nullptr;
  SDL_Texture* texture = SDL_CreateTextureFromSurface(renderer, surface);
  SDL_DestroySurface(surface);
  if (texture) SDL_SetTextureScaleMode(texture, SDL_SCALEMODE_LINEAR);
  return texture;
}
