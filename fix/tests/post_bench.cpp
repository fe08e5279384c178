// Benchmark of the post pass (not run by the tests): the colour lookup's build with the film look
// against filling the same 2 MiB volume with a constant, and 1920 x 1080 frames on Wine's Direct3D 9
// with the pass (Brightness 2.0, sharpening 60 %) against without it, in the same run. Run:
//   tools/wine-run.sh build/x86/bin/fix_post_bench.exe
#include <windows.h>

#include <d3d9.h>

#include <cstdio>
#include <vector>

#include "fix.h"
#include "post.h"
#include "post_logic.h"

namespace {

LONGLONG Now() {
  LARGE_INTEGER c;
  QueryPerformanceCounter(&c);
  return c.QuadPart;
}

// Takes a difference of two Now() values, not a point in time: at 10,000,000 counts a second,
// 25,000 ticks give 2.5 ms.
double Ms(LONGLONG ticks) {
  LARGE_INTEGER f;
  QueryPerformanceFrequency(&f);
  return 1000.0 * static_cast<double>(ticks) / f.QuadPart;
}

// Volatile, so the compiler has to keep the reads of the volume that feed it.
volatile uint32_t g_sink = 0;

// Mean time of one clear and present, so `frames` must be above 0.
double FrameMs(IDirect3DDevice9* device, int frames) {
  LONGLONG start = Now();
  for (int i = 0; i < frames; ++i) {
    device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(i & 255, 80, 160), 1.0f, 0);
    device->Present(nullptr, nullptr, nullptr, nullptr);
  }
  return Ms(Now() - start) / frames;
}

}  // namespace

int main() {
  // Eight bytes a texel, four 16-bit channels: 64 x 64 x 64 x 8 is 2 MiB.
  std::vector<uint8_t> volume(kPostLookupTexels * 8);
  const int rounds = 20;
  LONGLONG fill = 0, build = 0;
  for (int r = 0; r < rounds; ++r) {
    LONGLONG t0 = Now();
    uint16_t* p = reinterpret_cast<uint16_t*>(volume.data());
    for (size_t i = 0; i < volume.size() / 2; ++i) p[i] = static_cast<uint16_t>(r);
    LONGLONG t1 = Now();
    PostCurves curves = PostBuildCurves(2.0, nullptr);
    // The last two arguments are the row and slice pitches in bytes, 512 and 32768 for a tightly
    // packed volume.
    PostFillLookup(curves, PostLook::kFilm, 100, volume.data(), 64 * 8, 64 * 64 * 8);
    LONGLONG t2 = Now();
    g_sink += volume[r * 4096];
    fill += t1 - t0, build += t2 - t1;
  }
  // The ratio takes the raw totals, since both cover the same rounds.
  std::printf("lookup: fill %.3f ms, build with the film look %.3f ms, ratio %.1f\n", Ms(fill) / rounds,
              Ms(build) / rounds, static_cast<double>(build) / fill);

  g_settings.graphics.brightness = 2.0;
  g_settings.graphics.useGameBrightness = false;
  g_settings.graphics.sharpening = 60;
  // Attaches to this program's own module, before it calls Direct3DCreate9 below.
  if (!PostAttach(GetModuleHandleA(nullptr))) return 1;
  HWND window = CreateWindowExA(0, "STATIC", "bench", WS_POPUP, 0, 0, 64, 64, nullptr, nullptr, nullptr, nullptr);
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  if (!d3d) return 1;
  D3DPRESENT_PARAMETERS pp = {};
  pp.BackBufferWidth = 1920;
  pp.BackBufferHeight = 1080;
  pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  pp.BackBufferCount = 1;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.hDeviceWindow = window;
  pp.Windowed = TRUE;
  // Without this, presents would wait for the screen's refresh and hide the cost of the pass.
  pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  IDirect3DDevice9* device = nullptr;
  if (FAILED(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp,
                               &device)))
    return 1;
  const int frames = 60;
  // Untimed frames, which keep first-use setup out of the figures.
  FrameMs(device, 5);
  double with = FrameMs(device, frames);
  g_settings.graphics.postProcessing = false;
  double without = FrameMs(device, frames);
  // Timed with the pass before and after the run without it, so slow drift evens out: 3 and 5 ms
  // against 2 ms give ratio 2.
  g_settings.graphics.postProcessing = true;
  double again = FrameMs(device, frames);
  std::printf("frames at 1920x1080: %.2f ms with the pass (%.2f ms again), %.2f ms without, ratio %.2f\n", with,
              again, without, (with + again) / 2 / without);
  device->Release();
  d3d->Release();
  return 0;
}
