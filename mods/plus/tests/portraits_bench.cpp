// Benchmark (not run by the tests): SetTexture of Wine's Direct3D 8 device on textures the
// portrait capture has already examined, through the replaced method against the device's own,
// in the same run.
#include <windows.h>

#include <d3d8.h>

#include <cstdio>
#include <vector>

#include "plus.h"
#include "portrait_device.h"
#include "portraits.h"

namespace {

double Seconds(IDirect3DDevice8* device, const std::vector<IDirect3DTexture8*>& textures, int rounds) {
  LARGE_INTEGER f, a, b;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&a);
  for (int r = 0; r < rounds; ++r)
    for (IDirect3DTexture8* t : textures) device->SetTexture(0, t);
  device->SetTexture(0, nullptr);
  QueryPerformanceCounter(&b);
  return static_cast<double>(b.QuadPart - a.QuadPart) / static_cast<double>(f.QuadPart);
}

}  // namespace

int main() {
  IDirect3DDevice8* device = RealDevice();
  if (!device) {
    std::printf("no Direct3D 8 device\n");
    return 1;
  }
  char folder[MAX_PATH];
  GetTempPathA(MAX_PATH, folder);
  lstrcpynA(g_mod.gameFolder, folder, sizeof g_mod.gameFolder);
  lstrcatA(g_mod.gameFolder, "plus_portraits_bench");
  CreateDirectoryA(g_mod.gameFolder, nullptr);
  SetGameDevice(device);
  // Portrait-sized textures and others, as a frame of the game sets them.
  std::vector<IDirect3DTexture8*> textures;
  for (int i = 0; i < 256; ++i) {
    IDirect3DTexture8* t = nullptr;
    UINT side = i % 4 ? 256 : 64;
    if (SUCCEEDED(device->CreateTexture(side, side, 1, 0, i % 2 ? D3DFMT_A8R8G8B8 : D3DFMT_DXT1, D3DPOOL_MANAGED, &t)))
      textures.push_back(t);
  }
  const int rounds = 2000;
  Seconds(device, textures, 50);
  double plain = Seconds(device, textures, rounds);
  PortraitsInstall(true);
  Seconds(device, textures, 1);  // each examined once
  double hooked = Seconds(device, textures, rounds);
  double calls = static_cast<double>(rounds) * static_cast<double>(textures.size());
  std::printf("SetTexture: %.1f ns without the hook, %.1f ns through it on examined textures, ratio %.3f\n",
              plain / calls * 1e9, hooked / calls * 1e9, hooked / plain);
  PortraitsRemove();
  return 0;
}
