// Presenting and the routines around it: Swap with its gamma ramps and pacing, clears, copies,
// the surface getters, fences and push space.
#include <windows.h>

#include <algorithm>

#include "d3d8/device.h"
#include "d3d8/shell.h"
#include "kernel/memory.h"

namespace d3d {

namespace {

constexpr u32 kSwapCopy = 1;  // D3DSWAP_COPY: show a copy, keep the buffers where they are

}  // namespace

u32 hle_D3DDevice_Swap(X86Context& ctx, const Args& a) {
  u32 flags = a[0];
  gpu::Surface shown;
  u32 count;
  {
    auto lock = Lock();
    Device& d = D();
    const DeviceData& data = d.data;
    core::t_draw_thread = true;
    u32 back = g_buffer_count > 1 ? g_buffers[1] : g_buffers[0];
    shown = SurfaceOf(back);
    // A gamma ramp the game set for this parity goes to the renderer now.
    count = Load(data.swap_count);
    u32 parity = count & 1;
    if (data.gamma_pending && Load(data.gamma_pending + 4 * parity)) {
      u8 ramp[768];
      if (CopyIn(data.gamma_ramps + 768 * parity, ramp, sizeof ramp) && g_backend) g_backend->SetGamma(ramp);
      Store(data.gamma_pending + 4 * parity, 0);
    }
    if (g_backend) g_backend->Present(shown);
    if (!(flags & kSwapCopy) && g_buffer_count > 1) {
      // The shown buffer becomes the front buffer; the old front buffer is drawn into next.
      u32 front = g_buffers[0];
      for (u32 i = 0; i + 1 < g_buffer_count; ++i) g_buffers[i] = g_buffers[i + 1];
      g_buffers[g_buffer_count - 1] = front;
      if (!data.swap_keeps_surfaces) {
        Store(data.front_surface, g_buffers[0]);
        Store(data.back_surface, g_buffers[1]);
      }
      if (ColourSurface() == back) SetRenderTarget(ctx, g_buffers[1], DepthSurface());
    }
    ++count;
    Store(data.swap_count, count);
    Touch();
  }
  // Outside the lock: the frame limiter, and while the game is held the picture keeps being
  // shown (the overlay draws on it).
  shell::Pace();
  while (shell::Held()) {
    {
      auto lock = Lock();
      if (g_backend) g_backend->Present(shown);
    }
    shell::Pace();
    Sleep(16);
  }
  return count;
}

u32 hle_D3DDevice_CopyRects(X86Context& ctx, const Args& a) {
  auto lock = Lock();
  u32 source = a[0], rects = a[1], count = a[2], destination = a[3], points = a[4];
  if (!g_backend) return 0;
  if (count > 4096) count = 4096;
  g_backend->Copy(SurfaceOf(source), SurfaceOf(destination), count, count ? rects : 0, count ? points : 0);
  return 0;
}

void Clear(u32 count, u32 rects, u32 flags, u32 colour, float z, u32 stencil) {
  auto lock = Lock();
  core::t_draw_thread = true;
  if (!g_backend) return;
  std::vector<u8> bytes;
  if (count && rects) {
    count = std::min<u32>(count, 4096);
    bytes.resize(size_t(count) * 16);
    if (!CopyIn(rects, bytes.data(), u32(bytes.size()))) {
      LOG_LIMITED(8, L::Warning, "d3d: clear rectangles at %08X outside guest memory; the whole target is cleared", rects);
      bytes.clear();
    }
  }
  g_backend->Clear(D().state, bytes.empty() ? 0 : count, bytes.empty() ? nullptr : bytes.data(), flags, colour, z,
                   stencil);
}

u32 GetBackBuffer(int index) {
  auto lock = Lock();
  if (!g_buffer_count) return 0;
  u32 i = index < 0 ? 0 : std::min<u32>(u32(index) + 1, g_buffer_count - 1);
  u32 header = g_buffers[i];
  AddRef(nullptr, header);
  return header;
}

u32 GetRenderTarget() {
  auto lock = Lock();
  u32 header = ColourSurface();
  AddRef(nullptr, header);
  return header;
}

u32 GetDepthStencilSurface() {
  auto lock = Lock();
  u32 header = DepthSurface();
  AddRef(nullptr, header);
  return header;
}

void SetGammaRamp(u32 ramp) {
  auto lock = Lock();
  u8 bytes[768];
  if (CopyIn(ramp, bytes, sizeof bytes) && g_backend) g_backend->SetGamma(bytes);
}

u32 hle_D3D_SetFence(X86Context& ctx, const Args& a) { return InsertFence(); }

u32 InsertFence() {
  auto lock = Lock();
  return g_backend ? g_backend->Fence() : 0;
}

void BlockOnFence(u32 fence) {
  auto lock = Lock();
  if (g_backend) g_backend->WaitFence(fence);
}

u32 hle_D3D_KickOffAndWaitForIdle(X86Context& ctx, const Args& a) {
  auto lock = Lock();
  if (!g_backend) return 0;
  g_backend->Flush();
  g_backend->WaitFence(g_backend->Fence());
  return 0;
}

u32 hle_D3D_MakeRequestedSpace(X86Context& ctx, const Args& a) {
  u32 from = Load(ctx.esp), first = a[0], second = a[1];
  LOG_LIMITED(16, L::Detail, "d3d: MakeRequestedSpace from %08X, %u / %u bytes", from, first, second);
  auto lock = Lock();
  u32 size = std::min<u32>(std::max(first, second), 0x4000000);
  return ScratchPush(size);
}

u32 hle_D3DDevice_MakeSpace(X86Context& ctx, const Args& a) {
  u32 from = Load(ctx.esp);
  LOG_LIMITED(16, L::Detail, "d3d: MakeSpace from %08X, some caller still pushes hardware commands", from);
  auto lock = Lock();
  return ScratchPush(0);
}

}  // namespace d3d
