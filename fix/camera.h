// Slot 37 of the device (SetTransform): the game's perspective and 2D projections recognised,
// 4:3 cameras widened to the screen, the field of view scaled, the far plane moved for the draw
// distance, 2D narrowed to a centred 16:9 area on wider screens, and which 2D draws still cover
// the whole width. All of it runs on the game's rendering thread.
#pragma once

#include <windows.h>

#include <d3d8.h>

#include "draw_rules.h"

struct CameraState {
  bool perspective = false;  // the current projection is a recognised perspective camera
  bool flat2D = false;       // ... a recognised 2D projection
  bool narrowed2D = false;   // ... passed on narrowed
  bool fullScreenPicture = false;  // the last full-width decision kept a 16:9 picture
  float game2D[4][4] = {};   // the game's last 2D matrix
  D3DMATRIX world = {}, view = {};
  Camera camera;             // the last perspective camera
};
extern CameraState g_camera;

extern void* g_realSetTransform;
HRESULT WINAPI GraphicsSetTransformHook(IDirect3DDevice8* device, D3DTRANSFORMSTATETYPE type, const D3DMATRIX* matrix);
// The full-width decision of a 2D draw while 2D is narrowed.
bool GraphicsFullWidth2D(UINT firstVertex, UINT vertexCount);
// The game's 2D matrix as it set it, and narrowed again.
void GraphicsRestoreGame2D(IDirect3DDevice8* device);
void GraphicsNarrow2D(IDirect3DDevice8* device);
// A level was loaded: camera kinds, full-screen decisions and the draw-distance warning are
// logged again.
void GraphicsCameraNewLevel();
