// The device's interface-table hooks: what the game draws with, CPU copies of its 2D vertex
// buffers, render-target and screen-copy textures, fog and multisampling, and the work around
// every Present.
#pragma once

#include <windows.h>

#include <d3d8.h>

#include "slot_hook.h"

// The game's 2D vertices (position, colour, one texture pair) and movie pictures (transformed).
constexpr DWORD kFvfGame2D = 0x142;
constexpr DWORD kFvfMovie = 0x1C4;

// What the game draws with; cleared at device creation and Reset.
struct DrawBookkeeping {
  DWORD vertexShader = 0;  // the FVF code for fixed-function draws
  IDirect3DVertexBuffer8* stream0 = nullptr;
  UINT stride0 = 0;
  UINT baseVertex = 0;
  IDirect3DBaseTexture8* gameTexture0 = nullptr;   // the game's texture on stage 0
  IDirect3DBaseTexture8* boundTexture0 = nullptr;  // what is bound there instead
};
extern DrawBookkeeping g_draw;

// Fog as the game set it.
struct FogState {
  DWORD enable = 0, colour = 0, tableMode = 0, vertexMode = 0, range = 0;
  float start = 0, end = 1, density = 1;
};
extern FogState g_fog;

// Per frame: 3D draws and whether a screen copy was drawn across the full width; the presents
// since start.
struct FrameState {
  DWORD presents = 0;
  LONG draws3D = 0;
  bool fullWidthCopy = false;
};
extern FrameState g_frame;

void GraphicsClearDrawBookkeeping();
// Hooks the new device's slots (Reset, Present, texture and buffer creation, screen copies,
// states, transforms, textures, draws, shaders and streams).
void GraphicsHookDevice(IDirect3DDevice8* device);
// Keeps a CPU copy of a 2D vertex buffer (1 byte to 4 MiB, at most 512 buffers).
bool GraphicsWatchBuffer(IDirect3DVertexBuffer8* buffer);
// The CPU copy of a watched buffer and its size; false when the buffer isn't watched.
bool GraphicsWatchedCopy(const void* buffer, const BYTE** copy, UINT* size);
// The real SetTexture and SetStreamSource, for states the fix sets around a draw of the game.
void* GraphicsRealSetTexture();
void* GraphicsRealSetStreamSource();

// Textures that are render targets or received a screen copy (at most 64): never sharpened,
// replaced or taken for HUD pictures.
constexpr int kRenderTargetsMax = 64;
bool GraphicsIsRenderTarget(const void* texture);
// False when it is listed already or the list is full.
bool GraphicsAddRenderTarget(void* texture);
void GraphicsClearRenderTargets();
