// Screen copies into textures (the pause backdrop), kept with the render targets, and the fade
// report: how blended 3D objects fade, as a diagnostic in the log.
#pragma once

#include <windows.h>

#include <d3d8.h>

extern void* g_realCopyRects;
// Slot 28 of the device.
HRESULT WINAPI GraphicsCopyRectsHook(IDirect3DDevice8* device, IDirect3DSurface8* source, const RECT* rects, UINT count,
                                     IDirect3DSurface8* destination, const POINT* points);
// For each 3D draw while [Log] FadeReport is on.
void GraphicsFadeReport(IDirect3DDevice8* device, UINT primitives, UINT firstVertex, UINT vertexCount);
