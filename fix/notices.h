// The on-screen notices drawn at each present of the Direct3D 9 device under DXVK: the head notice
// of the ring painted once with GDI into a texture and drawn faded in the bottom-right corner.
#pragma once

#include <windows.h>

struct IDirect3DDevice9;

void NotifyDrawOverlay(IDirect3DDevice9* device);
// Releases the texture and the saved state (before a Reset and at device creation).
void NotifyReleaseDevice();
