/*
 * Turns quads from the shape rules into draws through the game's own 2D routines. The public
 * drawers build a PagesQuad, Fill expands it to four vertices, and DrawPlain or DrawTextured hands
 * these to the game inside CallGuarded, after Prepare has set up the 2D state. Click areas live in
 * the Pages object and are just passed through here.
 */
#include "pages_draw.h"

#include <windows.h>
#include <d3d8.h>

#include <cstdlib>

#include "mod_guard.h"
#include "mod_ini.h"
#include "pages.h"
#include "stats_hooks.h"

namespace {

constexpr uintptr_t kStateObject = 0x569C18, kStateObject2 = 0x569DF0, kDevice = 0x5C2364;
constexpr uintptr_t kSetUp2D = 0x4A2E20, kPrimitive2D = 0x4AE0C0;
constexpr int kTriangleStrip = 5;

// One bundle for the single pointer CallGuarded passes. The arrays lie without gaps, so the
// address of the first float serves as the whole vertex stream.
struct Vertices {
  float positions[4][4];
  float colours[4][4];
  float uv[4][2];
  bool textured;
  void* const* texture;
};

using SetUp = void(__cdecl*)();
using Primitive = void(__cdecl*)(int, const float*, const float*, const float*, int);

void Prepare() {
  *reinterpret_cast<int32_t*>(*reinterpret_cast<uintptr_t*>(kStateObject) + 0x38) = 64;
  *reinterpret_cast<uint8_t*>(*reinterpret_cast<uintptr_t*>(kStateObject2) + 0x90) = 0;
  reinterpret_cast<SetUp>(kSetUp2D)();
}

void Fill(const PagesQuad& q, Vertices* v) {
  for (int i = 0; i < 4; ++i) {
    v->positions[i][0] = q.x[i];
    v->positions[i][1] = q.y[i];
    v->positions[i][2] = 0.1f;
    v->positions[i][3] = 1.0f;
    v->colours[i][0] = q.red;
    v->colours[i][1] = q.green;
    v->colours[i][2] = q.blue;
    v->colours[i][3] = q.alpha;
    // For i = 0..3 this gives (0,0), (1,0), (0,1), (1,1), the order of a triangle strip, so a
    // textured quad's corners must come left to right, upper pair first.
    v->uv[i][0] = static_cast<float>(i & 1);
    v->uv[i][1] = static_cast<float>(i >> 1);
  }
}

void DrawPlain(void* data) {
  auto* v = static_cast<Vertices*>(data);
  Prepare();
  reinterpret_cast<Primitive>(kPrimitive2D)(kTriangleStrip, &v->positions[0][0], &v->colours[0][0], nullptr, 4);
}

void DrawTextured(void* data) {
  auto* v = static_cast<Vertices*>(data);
  Prepare();
  auto* device = *reinterpret_cast<IDirect3DDevice8**>(kDevice);
  const D3DTEXTURESTAGESTATETYPE states[6] = {D3DTSS_COLOROP, D3DTSS_COLORARG1, D3DTSS_COLORARG2,
                                              D3DTSS_ALPHAOP, D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2};
  // Texture times vertex colour, for colour and alpha alike: a brightness of 0.5 halves the
  // picture's colours.
  const DWORD values[6] = {D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE,
                           D3DTA_DIFFUSE};
  // The device is shared with the game, so the six states are saved and put back after the draw;
  // otherwise later game draws would inherit them.
  DWORD saved[6];
  for (int i = 0; i < 6; ++i) device->GetTextureStageState(0, states[i], &saved[i]);
  device->SetTexture(0, static_cast<IDirect3DBaseTexture8*>(*v->texture));
  for (int i = 0; i < 6; ++i) device->SetTextureStageState(0, states[i], values[i]);
  reinterpret_cast<Primitive>(kPrimitive2D)(kTriangleStrip, &v->positions[0][0], &v->colours[0][0], &v->uv[0][0], 4);
  for (int i = 0; i < 6; ++i) device->SetTextureStageState(0, states[i], saved[i]);
  // Unbinds the picture, so the device keeps no reference to a texture its owner may release.
  device->SetTexture(0, nullptr);
}

}  // namespace

void PagesDrawQuad(const PagesQuad& quad) {
  Vertices v = {};
  Fill(quad, &v);
  CallGuarded(&DrawPlain, &v);
}

void PagesFillQuad(const float xs[4], const float ys[4], float alpha, float red, float green, float blue) {
  PagesQuad q;
  // When the rule turns the values down, q is not drawn.
  if (PagesMakeQuad(&q, xs, ys, alpha, red, green, blue)) PagesDrawQuad(q);
}

void PagesFillRect(float x0, float y0, float x1, float y1, float alpha, float red, float green, float blue) {
  PagesQuad q;
  if (PagesMakeRect(&q, x0, y0, x1, y1, alpha, red, green, blue)) PagesDrawQuad(q);
}

void PagesDrawArrow(bool pointsRight, bool highlighted, float x, float y, float size) {
  PagesDrawQuad(PagesArrowQuad(pointsRight, highlighted, x, y, size));
}

void PagesDrawScrollMark(bool down, float x) { PagesDrawQuad(PagesScrollMarkQuad(down, x)); }

void PagesDrawTexture(void* const* texture, float x0, float y0, float x1, float y1, float brightness) {
  // Both the caller's pointer and the texture behind it may be null; then nothing is drawn.
  if (!texture || !*texture) return;
  PagesQuad q;
  PagesMakeRect(&q, x0, y0, x1, y1, 1.0f, brightness, brightness, brightness);
  Vertices v = {};
  Fill(q, &v);
  // Sets full opacity directly in the vertices, whatever alpha the rectangle rule produced.
  for (auto& c : v.colours) c[3] = 1.0f;
  v.texture = texture;
  CallGuarded(&DrawTextured, &v);
}

float PagesShade() { return PlayersGetSettings().shade; }

void PagesShadePanel() {
  PagesQuad q;
  if (PagesShadePanelQuad(&q, PagesShade())) PagesDrawQuad(q);
}

void PagesShadeRow(float x0, float y, float x1, float height) {
  PagesQuad q;
  if (PagesShadeRowQuad(&q, x0, y, x1, height, PagesShade())) PagesDrawQuad(q);
}

void PagesDrawBadge(float x, float y, float size) {
  for (const PagesQuad& q : PagesBadgeQuads(x, y, size)) PagesDrawQuad(q);
}

ClickAreas& PagesClickAreas() { return PagesGamePages().Areas(); }

void PagesAddClickArea(int kind, int value, float x0, float y0, float x1, float y1) {
  PagesClickAreas().Add(kind, value, x0, y0, x1, y1);
}

const ClickArea* PagesClickAreaAt(float x, float y) { return PagesClickAreas().At(x, y); }
