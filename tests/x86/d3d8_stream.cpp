// The draw benchmark's baseline: the stream the synthetic title's draw benchmark issues, through
// the system's own Direct3D 8 from a 32-bit program: frames of 2,000 textured quads from user
// memory (six pre-transformed vertices each), the texture and a render state changed every 4
// draws; the CPU time of each frame's draws, frames 10 to 69, presents not counted. Writes
// "d3d8 draw ns x100 <n>" (hundredths of a nanosecond per draw), or why it could not, to the
// file it is given (else to the standard output).
//   started by draw_bench.exe (build/x64/bin): d3d8_stream.exe [result file]
#include <windows.h>
#include <d3d8.h>

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

struct Vertex {
  float x, y, z, rhw;
  DWORD diffuse;
  float u, v;
};
constexpr DWORD kFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
constexpr unsigned kDraws = 2000;

LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcW(w, m, wp, lp); }

}  // namespace

FILE* g_out = stdout;

int main(int argc, char** argv) {
  if (argc > 1) g_out = std::fopen(argv[1], "w");
  if (!g_out) return 2;
  WNDCLASSW wc{};
  wc.lpfnWndProc = Proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"d3d8_stream";
  RegisterClassW(&wc);
  HWND window = CreateWindowW(L"d3d8_stream", L"d3d8 stream", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640, 480,
                              nullptr, nullptr, wc.hInstance, nullptr);
  IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
  if (!window || !d3d) {
    std::fprintf(g_out, "d3d8 stream: no Direct3D 8\n");
    return 1;
  }
  D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferWidth = 640;
  pp.BackBufferHeight = 480;
  pp.BackBufferFormat = D3DFMT_A8R8G8B8;
  pp.BackBufferCount = 1;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.hDeviceWindow = window;
  pp.Windowed = TRUE;
  pp.EnableAutoDepthStencil = TRUE;
  pp.AutoDepthStencilFormat = D3DFMT_D24S8;
  IDirect3DDevice8* device = nullptr;
  if (FAILED(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp,
                               &device)) ||
      !device) {
    std::fprintf(g_out, "d3d8 stream: no device\n");
    return 1;
  }
  IDirect3DTexture8* textures[2] = {};
  for (unsigned t = 0; t < 2; ++t) {
    if (FAILED(device->CreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &textures[t]))) {
      std::fprintf(g_out, "d3d8 stream: no texture\n");
      return 1;
    }
    D3DLOCKED_RECT r;
    if (SUCCEEDED(textures[t]->LockRect(0, &r, nullptr, 0))) {
      for (unsigned y = 0; y < 64; ++y)
        for (unsigned x = 0; x < 64; ++x)
          static_cast<DWORD*>(r.pBits)[y * (r.Pitch / 4) + x] = 0xFF000000u | (y * 64 + x) * (t ? 0x010203u : 0x030201u);
      textures[t]->UnlockRect(0);
    }
  }
  std::vector<Vertex> vertices(kDraws * 6);
  for (unsigned i = 0; i < kDraws; ++i) {
    const float x = float(i % 50) * 12.0f, y = float(i / 50) * 12.0f;
    const float q[6][4] = {{x, y, 0, 0}, {x + 10, y, 1, 0}, {x + 10, y + 10, 1, 1},
                           {x, y, 0, 0}, {x + 10, y + 10, 1, 1}, {x, y + 10, 0, 1}};
    for (unsigned v = 0; v < 6; ++v) vertices[i * 6 + v] = {q[v][0], q[v][1], 0, 1, 0xFFFFFFFF, q[v][2], q[v][3]};
  }
  device->SetVertexShader(kFvf);
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
  device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_ALWAYS);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  LARGE_INTEGER freq, t0, t1;
  QueryPerformanceFrequency(&freq);
  LONGLONG ticks = 0;
  for (unsigned f = 0; f < 70; ++f) {
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    device->BeginScene();
    QueryPerformanceCounter(&t0);
    for (unsigned i = 0; i < kDraws; ++i) {
      if (i % 4 == 0) {
        device->SetTexture(0, textures[(i / 4) & 1]);
        device->SetRenderState(D3DRS_ALPHAREF, (i / 4) & 255);
      }
      device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, &vertices[i * 6], sizeof(Vertex));
    }
    QueryPerformanceCounter(&t1);
    if (f >= 10) ticks += t1.QuadPart - t0.QuadPart;
    device->EndScene();
    device->Present(nullptr, nullptr, nullptr, nullptr);
  }
  const double ns = double(ticks) * 1e9 / double(freq.QuadPart) / (60.0 * kDraws);
  std::fprintf(g_out, "d3d8 draw ns x100 %u\n", unsigned(ns * 100.0 + 0.5));
  if (g_out != stdout) std::fclose(g_out);
  for (IDirect3DTexture8* t : textures) t->Release();
  device->Release();
  d3d->Release();
  DestroyWindow(window);
  return 0;
}
