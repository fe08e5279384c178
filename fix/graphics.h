// The Direct3D 8 side: which implementation runs the game (DXVK beside the game, or the
// system's d3d8.dll), the IDirect3D8 wrapper that answers the game's display-mode questions,
// and small getters other parts of the fix read.
#pragma once

#include <windows.h>

#include <d3d8.h>

#include <string>

// The renderer, one for the process.
struct Renderer {
  HMODULE module = nullptr;  // loaded once, never freed
  bool dxvkActive = false;
  bool nativeRenderer = false;  // Renderer=native, or the Vulkan check failed
  UINT sdkVersion = 0;          // what the game passed to Direct3DCreate8
  UINT adapter = 0;             // the chosen screen's adapter
};
extern Renderer g_renderer;

// The body of QF_Direct3DCreate8: the wrapped (or bare) IDirect3D8, or null.
IDirect3D8* GraphicsCreate(UINT sdkVersion);
// The backend, loaded on first use; null when there is none.
HMODULE GraphicsBackend();
// <system folder>\d3d8.dll, loaded; its path in `path`. Null (with GetLastError) on failure.
HMODULE GraphicsLoadSystemD3D8(wchar_t* path, DWORD size);
// The game's adapter number as the chosen screen makes it.
UINT GraphicsSwapAdapter(UINT adapter);
// Chooses the adapter of the [Graphics] Screen for a new IDirect3D8 object.
void GraphicsChooseScreen(IDirect3D8* d3d);

// DXVK's configuration file in its folder and its environment, from the fix's settings; nothing
// is set when the file can't be written.
void GraphicsWriteDxvkConfig(const std::wstring& folder);

// The folder that holds the system's own libraries, never the game folder.
bool GraphicsSystemPath(wchar_t* out, DWORD size, const wchar_t* file);

int GraphicsIsEnabled();
int GraphicsIsWindowed();
// The address of the 32-bit render height (the render width is the next 32-bit value); the
// game's resolution label reads it once patched.
DWORD* GraphicsRenderHeightAddress();
// A movie picture was drawn less than 150 ms ago.
int GraphicsMoviePlaying();
void GraphicsNoteMoviePicture();
