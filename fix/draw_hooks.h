// Slots 70 and 71 of the device (DrawPrimitive, DrawIndexedPrimitive): button pictures keep their
// colours in text, black text outlines are drawn at 60 %, HUD pictures and movie frames are drawn
// through a sharpening pixel shader, movie frames are fitted to the screen, and each 2D draw
// goes through the width rules while 3D draws are counted. All on the game's rendering thread.
#pragma once

#include <windows.h>

#include <d3d8.h>

#include <string>
#include <vector>

extern void* g_realDrawPrimitive;
extern void* g_realDrawIndexedPrimitive;
HRESULT WINAPI GraphicsDrawPrimitiveHook(IDirect3DDevice8* device, D3DPRIMITIVETYPE type, UINT startVertex,
                                         UINT primitives);
HRESULT WINAPI GraphicsDrawIndexedPrimitiveHook(IDirect3DDevice8* device, D3DPRIMITIVETYPE type, UINT minIndex,
                                                UINT vertices, UINT startIndex, UINT primitives);

// A new device: the sharpening shaders are made again.
void GraphicsForgetShaders();

// The HUD statistics of the last minute: counted by the draws, reported by the Present hook.
struct HudStatistics {
  DWORD sharpened = 0;
  DWORD otherVertexType = 0, untextured = 0, screenCopies = 0, text = 0, ownShader = 0, otherBlending = 0,
        otherProjection = 0;
  struct Blending {
    DWORD states[7];  // stage 0 colour op, arguments, alpha op, arguments; stage 1 colour op
    DWORD draws;
  } blending[4] = {};
};
extern HudStatistics g_hud;
void GraphicsResetHudStatistics();
// The report's lines: the counts, then each blending record with draws.
std::vector<std::string> HudStatisticsLines(const HudStatistics& hud);
