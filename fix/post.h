// Post-processing under DXVK: the fix attaches to the Direct3D 9 layer beneath DXVK's d3d8.dll and,
// at each of its presents, runs a sharpening and colour-lookup pass over the finished frame and the
// code mods' render and frame hooks; its Reset releases the pass's resources and runs the mods'
// reset hooks. All of it runs on the game's rendering thread.
#pragma once

#include <windows.h>

// Hooks the import of Direct3DCreate9 in DXVK's d3d8.dll; false without that import or with
// [Graphics] PostProcessing = 0.
bool PostAttach(HMODULE dxvk);

// Releases the frame copy and the saved render state (before a Reset or a new device).
void PostReleaseResources();
