// The game's Direct3D 8 device for the portrait tests and benchmark: a device of Wine's own
// Direct3D 8, and its pointer at the game's address 0x5C2364 in a program linked away from it.
#pragma once

#include <windows.h>

#include <d3d8.h>

#include <cstdint>

namespace {

constexpr uintptr_t kDeviceAt = 0x5C2364;

inline bool MapDevicePage() {
  MEMORY_BASIC_INFORMATION info = {};
  VirtualQuery(reinterpret_cast<void*>(kDeviceAt & ~0xFFFu), &info, sizeof info);
  if (info.State == MEM_COMMIT) return true;
  DWORD kind = info.State == MEM_FREE ? MEM_RESERVE | MEM_COMMIT : MEM_COMMIT;
  return VirtualAlloc(reinterpret_cast<void*>(kDeviceAt & ~0xFFFu), 0x1000, kind, PAGE_READWRITE) != nullptr;
}

// The game's device pointer at its address: where the process heap holds that address in its
// reservation, blocks of the heap are taken (and kept) until one holds it, so that no allocation
// of Direct3D's lands there later.
const bool g_devicePageTaken = [] {
  MEMORY_BASIC_INFORMATION info = {};
  VirtualQuery(reinterpret_cast<void*>(kDeviceAt & ~0xFFFu), &info, sizeof info);
  if (info.State != MEM_FREE) {
    for (int i = 0; i < 256; ++i) {
      auto* block = static_cast<uint8_t*>(HeapAlloc(GetProcessHeap(), 0, 0x8000));
      if (!block) break;
      auto at = reinterpret_cast<uintptr_t>(block);
      if (at <= kDeviceAt - 16 && kDeviceAt + 16 <= at + 0x8000) return true;
    }
  }
  MapDevicePage();
  return true;
}();

inline void SetGameDevice(void* device) { *reinterpret_cast<void**>(kDeviceAt) = device; }

inline IDirect3DDevice8* RealDevice() {
  static IDirect3DDevice8* device = nullptr;
  if (device) return device;
  HWND window = CreateWindowExA(0, "STATIC", "portraits", WS_OVERLAPPEDWINDOW, 0, 0, 320, 240, nullptr, nullptr,
                                nullptr, nullptr);
  using Create8 = IDirect3D8*(WINAPI*)(UINT);
  auto create = reinterpret_cast<Create8>(reinterpret_cast<void*>(GetProcAddress(LoadLibraryA("d3d8.dll"), "Direct3DCreate8")));
  IDirect3D8* d3d = create ? create(D3D_SDK_VERSION) : nullptr;
  if (!d3d) return nullptr;
  D3DPRESENT_PARAMETERS pp = {};
  pp.Windowed = TRUE;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  pp.hDeviceWindow = window;
  if (FAILED(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp,
                               &device)))
    device = nullptr;
  return device;
}

}  // namespace
