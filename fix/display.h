// Display mode, window and device creation: the size the game renders at and is shown at, the
// window it is shown in, the refresh rate, the rewrite of the game's presentation parameters,
// device creation with its fall-backs, and Reset.
#pragma once

#include <windows.h>

#include <d3d8.h>

#include "com_wrapper.h"
#include "settings.h"

struct DisplayState {
  bool started = false;  // the display mode was taken from the settings
  UINT desktopWidth = 1920, desktopHeight = 1080, desktopRefresh = 60;
  D3DFORMAT desktopFormat = D3DFMT_X8R8G8B8;
  DWORD renderSize[2] = {0, 0};  // height, then width: the game's label reads the height
  UINT shownWidth = 0, shownHeight = 0;
  UINT fullscreenRefresh = 0;
  DisplayMode mode = DisplayMode::Borderless;
  bool modesChosen = false;  // for the current IDirect3D8 object
  bool monitorMode = false;
  HWND window = nullptr;
  IDirect3D8* d3d = nullptr;  // the inner object and adapter used at creation, kept for Reset
  UINT adapter = 0;
  D3DPRESENT_PARAMETERS last = {};  // what the driver was last given
  bool lastValid = false;
};
extern DisplayState g_display;

inline UINT DisplayRenderWidth() { return g_display.renderSize[1]; }
inline UINT DisplayRenderHeight() { return g_display.renderSize[0]; }

// A new IDirect3D8 object: its modes are chosen again.
void DisplayNewObject();
void GraphicsChooseMode(IDirect3D8* d3d, UINT adapter);
void GraphicsPlaceWindow(HWND window, IDirect3D8* d3d, UINT adapter);
void GraphicsRewritePresentParams(D3DPRESENT_PARAMETERS* params, IDirect3D8* d3d, UINT adapter, HWND focus);
// Slot 15 of the IDirect3D8 wrapper.
HRESULT WINAPI GraphicsCreateDevice(ComWrapper* self, UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behaviour,
                                    D3DPRESENT_PARAMETERS* params, IDirect3DDevice8** device);
// Slot 14 of the device, and the real Reset it calls.
extern void* g_realReset;
HRESULT WINAPI GraphicsResetHook(IDirect3DDevice8* device, D3DPRESENT_PARAMETERS* params);
