/*
 * Paints the current notice into a texture once and blends it over the back buffer on each call
 * while it lasts. NotifyDrawOverlay takes the head notice, drops it once its time is over, and
 * otherwise runs Paint if the texture doesn't hold that serial at the panel's size. Draw then sets
 * its own device state and puts the game's back. g_overlay keeps the texture and state block
 * between calls, so NotifyReleaseDevice has to run before the device is reset or replaced.
 */
#include "notices.h"

#include <d3d9.h>

#include <cstring>

#include "achievements.h"
#include "notice_rules.h"

namespace {

struct Overlay {
  uint32_t painted = 0xFFFFFFFF;  // the serial of the notice painted, none at first
  IDirect3DTexture9* texture = nullptr;
  int width = 0, height = 0;
  IDirect3DStateBlock9* state = nullptr;
};
Overlay g_overlay;

// Takes the pointer by reference and clears it, so releasing the same pointer twice does nothing.
template <typename T>
void Release(T*& object) {
  if (object) object->Release();
  object = nullptr;
}

// A negative height asks for the character height rather than the cell height.
HFONT Georgia(int height, int weight) {
  return CreateFontA(-height, 0, 0, 0, weight, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS,
                     ANTIALIASED_QUALITY, DEFAULT_PITCH, "Georgia");
}

void Text(HDC dc, HFONT font, int x, int y, COLORREF colour, const char* text) {
  HGDIOBJ old = SelectObject(dc, font);
  SetTextColor(dc, colour);
  TextOutA(dc, x, y, text, static_cast<int>(std::strlen(text)));
  SelectObject(dc, old);
}

// Paints the panel with GDI and copies it into the texture; false when any of it can't be had.
bool Paint(IDirect3DDevice9* device, const Notification& notice, int w, int h) {
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  ReleaseDC(nullptr, screen);
  if (!dc) return false;
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = -h;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bitmap || !bits) {
    if (bitmap) DeleteObject(bitmap);
    DeleteDC(dc);
    return false;
  }
  // The old bitmap is kept so that it can be selected back; a bitmap should not be deleted while a
  // device context holds it.
  HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
  RECT all = {0, 0, w, h};
  HBRUSH fill = CreateSolidBrush(RGB(0x12, 0x0F, 0x0C));
  FillRect(dc, &all, fill);
  DeleteObject(fill);
  HPEN pen = CreatePen(PS_SOLID, h / 40 + 1, RGB(0x8C, 0x70, 0x3C));
  HGDIOBJ oldPen = SelectObject(dc, pen);
  // With the null brush RoundRect draws only the outline and leaves the fill as it is.
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  RoundRect(dc, 1, 1, w - 1, h - 1, h / 5, h / 5);
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  DeleteObject(pen);
  SetBkMode(dc, TRANSPARENT);
  // Sizes and positions scale with the panel: at h = 120 the fonts are 24, 36 and 20 high, and the
  // lines start at y = 10, 36 and 79.
  HFONT title = Georgia(static_cast<int>(h * 0.2), FW_NORMAL);
  HFONT name = Georgia(static_cast<int>(h * 0.3), FW_BOLD);
  HFONT line = Georgia(static_cast<int>(h * 0.17), FW_NORMAL);
  const int x = h / 7;
  Text(dc, title, x, h / 14 + 2, RGB(0xEB, 0xC8, 0x6E), notice.title[0] ? notice.title : "Achievement earned");
  Text(dc, name, x, static_cast<int>(h * 0.3), RGB(0xF5, 0xEE, 0xE1), notice.line1);
  Text(dc, line, x, static_cast<int>(h * 0.66), RGB(0xAA, 0xA0, 0x91), notice.line2);
  DeleteObject(title);
  DeleteObject(name);
  DeleteObject(line);
  // GDI may batch its drawing, so it is flushed before the bits are read directly.
  GdiFlush();

  bool ok = true;
  if (g_overlay.texture && (g_overlay.width != w || g_overlay.height != h)) Release(g_overlay.texture);
  if (!g_overlay.texture &&
      (FAILED(device->CreateTexture(w, h, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &g_overlay.texture, nullptr)) ||
       !g_overlay.texture)) {
    g_overlay.texture = nullptr;
    ok = false;
  }
  D3DLOCKED_RECT rect;
  if (ok && FAILED(g_overlay.texture->LockRect(0, &rect, nullptr, 0))) ok = false;
  if (ok) {
    g_overlay.width = w, g_overlay.height = h;
    const int radius = h / 10;
    for (int y = 0; y < h; ++y) {
      // The bitmap's 32-bit rows are w pixels with no padding, but the texture's rows are Pitch
      // bytes apart.
      const uint32_t* from = static_cast<const uint32_t*>(bits) + size_t(y) * w;
      uint32_t* to = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(rect.pBits) + size_t(y) * rect.Pitch);
      for (int px = 0; px < w; ++px) {
        // Outside a circle about each corner's centre the panel is see-through.
        int cx = px < radius ? radius : px >= w - radius ? w - radius - 1 : px;
        int cy = y < radius ? radius : y >= h - radius ? h - radius - 1 : y;
        int dx = px - cx, dy = y - cy;
        // At h = 120 the radius is 12. Pixel (0,0) is 12 from its centre both ways, and 288 > 144
        // makes it clear; pixel (4,4) gives 128 and gets 0xE6, about nine tenths opaque.
        uint32_t alpha = dx * dx + dy * dy > radius * radius ? 0 : 0xE6;
        // GDI drawing leaves no usable alpha in the top byte, so it is replaced.
        to[px] = (from[px] & 0x00FFFFFF) | (alpha << 24);
      }
    }
    g_overlay.texture->UnlockRect(0);
  }
  SelectObject(dc, oldBitmap);
  DeleteObject(bitmap);
  DeleteDC(dc);
  return ok;
}

// The member order has to follow the FVF set in Draw: position with rhw, diffuse colour, one pair
// of texture coordinates.
struct OverlayVertex {
  float x, y, z, rhw;
  D3DCOLOR colour;
  float u, v;
};

void Draw(IDirect3DDevice9* device, IDirect3DSurface9* back, UINT W, UINT H, int alpha) {
  if (!g_overlay.state && (FAILED(device->CreateStateBlock(D3DSBT_ALL, &g_overlay.state)) || !g_overlay.state)) {
    g_overlay.state = nullptr;
    return;
  }
  g_overlay.state->Capture();
  // State blocks don't record the render target or the depth surface, so these are fetched apart.
  // Each Get adds a reference, released at the end.
  IDirect3DSurface9* target = nullptr;
  IDirect3DSurface9* depth = nullptr;
  device->GetRenderTarget(0, &target);
  device->GetDepthStencilSurface(&depth);
  device->SetRenderTarget(0, back);
  device->SetDepthStencilSurface(nullptr);
  D3DVIEWPORT9 viewport = {0, 0, W, H, 0.0f, 1.0f};
  device->SetViewport(&viewport);
  const D3DRENDERSTATETYPE off[] = {D3DRS_ZENABLE,     D3DRS_ZWRITEENABLE,      D3DRS_ALPHATESTENABLE,
                                    D3DRS_FOGENABLE,   D3DRS_STENCILENABLE,     D3DRS_SCISSORTESTENABLE,
                                    D3DRS_LIGHTING,    D3DRS_SRGBWRITEENABLE,   D3DRS_SEPARATEALPHABLENDENABLE};
  for (D3DRENDERSTATETYPE state : off) device->SetRenderState(state, 0);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_COLORWRITEENABLE, 15);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
  device->SetVertexShader(nullptr);
  device->SetPixelShader(nullptr);
  device->SetTexture(0, g_overlay.texture);
  for (DWORD stage = 1; stage < 8; ++stage) device->SetTexture(stage, nullptr);
  device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
  device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  // The panel's alpha is multiplied by the fade in the vertex colour: 0xE6 (230) at a fade of 127
  // comes to about 115.
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  const NoticePanel panel = NoticePanelFor(static_cast<int>(H));
  // Direct3D 9 puts pixel centres at whole coordinates, so the half-pixel shift lines texels up
  // with pixels. At 1920 x 1080 the panel is 480 x 120 with margin 27, so right is 1892.5 and
  // bottom 1052.5.
  const float right = static_cast<float>(W) - panel.margin - 0.5f, bottom = static_cast<float>(H) - panel.margin - 0.5f;
  const float left = right - g_overlay.width, top = bottom - g_overlay.height;
  const D3DCOLOR colour = D3DCOLOR_ARGB(alpha, 255, 255, 255);
  const OverlayVertex quad[4] = {{left, top, 0, 1, colour, 0, 0},
                                 {right, top, 0, 1, colour, 1, 0},
                                 {left, bottom, 0, 1, colour, 0, 1},
                                 {right, bottom, 0, 1, colour, 1, 1}};
  device->BeginScene();
  device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(OverlayVertex));
  device->EndScene();
  if (target) device->SetRenderTarget(0, target);
  device->SetDepthStencilSurface(depth);
  // SetRenderTarget resets the viewport, so the saved state has to be applied after the game's
  // target is back.
  g_overlay.state->Apply();
  Release(target);
  Release(depth);
}

}  // namespace

void NotifyDrawOverlay(IDirect3DDevice9* device) {
  Notification notice;
  uint32_t serial = 0;
  DWORD shownAt = 0;
  if (!NotifyHead(&notice, &serial, &shownAt)) return;
  const NoticeTiming timing = NoticeTimes(notice.milliseconds);
  // Unsigned, so right across a tick wrap.
  const DWORD elapsed = GetTickCount() - shownAt;
  if (elapsed > timing.total) {
    // The notice behind it, if there is one, waits for the next call.
    NotifyDropHead(serial);
    return;
  }
  IDirect3DSurface9* back = nullptr;
  if (FAILED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)) || !back) return;
  D3DSURFACE_DESC desc;
  if (SUCCEEDED(back->GetDesc(&desc))) {
    const NoticePanel panel = NoticePanelFor(static_cast<int>(desc.Height));
    // A new back-buffer height can change the panel's size, which forces a repaint.
    bool ready = g_overlay.texture && g_overlay.painted == serial && g_overlay.width == panel.width &&
                 g_overlay.height == panel.height;
    if (!ready && Paint(device, notice, panel.width, panel.height)) {
      // Set only after success, so a failed Paint is tried again on the next call.
      g_overlay.painted = serial;
      ready = true;
    }
    if (ready) Draw(device, back, desc.Width, desc.Height, NoticeAlpha(elapsed, timing));
  }
  back->Release();
}

void NotifyReleaseDevice() {
  Release(g_overlay.texture);
  Release(g_overlay.state);
  g_overlay.painted = 0xFFFFFFFF;
  g_overlay.width = g_overlay.height = 0;
}
