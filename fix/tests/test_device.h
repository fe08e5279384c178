// A device of the system's Direct3D 8 for the fix's Windows tests.
#pragma once

#include <windows.h>

#include <d3d8.h>

#include "device_hooks.h"
#include "graphics.h"

// A device of the system's Direct3D 8 on a hidden window, with the fix's hooks on its table.
struct TestDevice {
  TestDevice() {
    wchar_t path[MAX_PATH];
    HMODULE d3d8 = GraphicsLoadSystemD3D8(path, MAX_PATH);
    auto create = reinterpret_cast<IDirect3D8*(WINAPI*)(UINT)>(
        reinterpret_cast<void*>(GetProcAddress(d3d8, "Direct3DCreate8")));
    d3d = create(D3D_SDK_VERSION);
    window = CreateWindowExW(0, L"STATIC", L"fade", WS_POPUP, 0, 0, 64, 64, nullptr, nullptr, nullptr, nullptr);
    D3DPRESENT_PARAMETERS pp = {};
    pp.BackBufferWidth = 64, pp.BackBufferHeight = 64, pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD, pp.hDeviceWindow = window, pp.Windowed = TRUE;
    d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device);
    if (device) GraphicsHookDevice(device);
  }
  ~TestDevice() {
    if (device) device->Release();
    if (d3d) d3d->Release();
    DestroyWindow(window);
  }
  IDirect3D8* d3d = nullptr;
  HWND window = nullptr;
  IDirect3DDevice8* device = nullptr;
};

