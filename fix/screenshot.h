// Screenshots under DXVK: the finished frame read back on the game's thread at its Direct3D 9
// present and written as a PNG file into <game folder>\Screenshots by one save thread. At most two
// shots wait to be saved; a shot taken while two wait is dropped.
#pragma once

#include <windows.h>

struct IDirect3DDevice9;

void ScreenshotCapture(IDirect3DDevice9* device);
// Releases the capture surfaces (at device creation and Reset).
void ScreenshotReleaseSurfaces();
