// The console's clears: colour (all channels by a clear call, fewer by a small drawn pass), depth
// and stencil, over rectangles or the viewport, on a target and on its multisampled twin alike.

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <cstring>

#include "gpu/d3d12/d3d12.h"
#include "gpu/d3d12/pass_hlsl.h"
#include "gpu/d3d12/resources.h"

namespace gpu {

namespace {

// The console caps a clear at this many rectangles; more are not read.
constexpr unsigned kMaxClearRects = 4096;

// The clear's rectangles in the target's host pixels; empty ones are left out.
std::vector<D3D12_RECT> HostRects(const Target& t, const State& state, unsigned count, const unsigned char* rects) {
  std::vector<D3D12_RECT> out;
  // Rectangles, when given, replace the viewport entirely: if all of them turn out empty, the list
  // stays empty and the viewport is not used in their place.
  if (rects && count) {
    count = std::min(count, kMaxClearRects);
    for (unsigned i = 0; i < count; ++i) {
      // A rectangle is 16 bytes, four 32-bit integers, copied out because a byte pointer promises
      // no alignment.
      int32_t r[4];
      std::memcpy(r, rects + size_t(i) * 16, 16);
      RECT s = ScaledRect(t, r[0], r[1], r[2], r[3]);
      if (s.left < s.right && s.top < s.bottom) out.push_back(s);
    }
    return out;
  }
  const Viewport& v = state.viewport;
  // Host pixels per console pixel; a target without a size gets a factor of 1 instead of a
  // division by zero.
  const float sx = t.width ? float(t.host_width) / float(t.width) : 1.0f;
  const float sy = t.height ? float(t.host_height) / float(t.height) : 1.0f;
  auto at = [](double v, float s, uint32_t limit) {
    return LONG(std::clamp(std::trunc(v * double(s)), 0.0, double(limit)));
  };
  // The far edges come from the sum of origin and size, scaled and truncated once, so rounding of
  // the two parts cannot add up. With x 0.5, width 100 and a factor of 2, left is 1 and right is
  // 201. Edges outside the target are clamped to it, so a viewport wholly outside yields no
  // rectangle.
  D3D12_RECT s{at(v.x, sx, t.host_width), at(v.y, sy, t.host_height), at(double(v.x) + v.width, sx, t.host_width),
               at(double(v.y) + v.height, sy, t.host_height)};
  if (s.left < s.right && s.top < s.bottom) out.push_back(s);
  return out;
}

}  // namespace

void D3D12Backend::Clear(const State& state, unsigned count, const unsigned char* rects, unsigned flags,
                         unsigned colour, float z, unsigned stencil) {
  // Draws still held in the batch come before the clear and have to be recorded first.
  FlushBatch();
  if (capture_file) {
    CapStep(state.colour_surface.header, state.colour_surface.data);
    std::fprintf(capture_file, "%04u clear rt %08X ds %08X flags %X color %08X z %.3f\n", capture_draws++,
                 state.colour_surface.data, state.depth_surface.data, flags, colour, z);
  }
  const auto t0 = std::chrono::steady_clock::now();
  // The high four bits of the low byte pick colour channels, the low two pick depth and stencil; a
  // surface is looked up only if one of its bits is set.
  Target* ct = (flags & 0xF0) ? EnsureTarget(state.colour_surface, false) : nullptr;
  Target* dt = (flags & 0x3) ? EnsureTarget(state.depth_surface, true) : nullptr;
  // NaN is tested first because clamp would let it through, and Direct3D 12 wants a depth from 0
  // to 1.
  z = std::isnan(z) ? 1.0f : std::clamp(z, 0.0f, 1.0f);

  if (ct) {
    CheckCpuWrites(*ct, state.colour_surface);
    const std::vector<D3D12_RECT> list = HostRects(*ct, state, count, rects);
    float col[4];
    Color(colour, col);
    // The target holds colours divided by its scale, so the clear value must be too: with a scale
    // of 2, a red of 1.0 is written as 0.5. Alpha is left as it is.
    if (ct->colour_scale != 1.0f) {
      for (int i = 0; i < 3; ++i) col[i] /= ct->colour_scale;
    }
    const uint8_t mask = uint8_t((flags >> 4) & 0xF);
    // The first round clears the plain resource, the second its multisampled twin if there is one.
    // An empty list must not reach the clear call, since Direct3D 12 takes zero rectangles to mean
    // the whole view.
    for (int twin = 0; twin < 2 && !list.empty(); ++twin) {
      ID3D12Resource* res = twin ? ct->ms_resource.Get() : ct->resource.Get();
      if (!res) break;
      D3D12_RESOURCE_STATES& st = twin ? ct->ms_state : ct->state;
      D3D12_CPU_DESCRIPTOR_HANDLE rtv = Rtv(twin ? ct->ms_view : ct->view);
      if (mask == 0xF) {
        Transition(res, st, D3D12_RESOURCE_STATE_RENDER_TARGET);
        recorder.ClearRenderTargetView(rtv, col, static_cast<unsigned>(list.size()), list.data());
        continue;
      }
      // Direct3D 12 clears all channels: the others keep their values by a drawn clear.
      const uint32_t n = twin ? samples : 1;
      RoomForDescriptors(1);
      // The mask sits in the low bits, the format from bit 8, the sample count from bit 40 and a
      // tag for this pass from bit 48, so a change in one of them gives another pipeline.
      const uint64_t key = uint64_t(ct->format) << 8 | uint64_t(n) << 40 | mask | 0xC1EAull << 48;
      PassDesc p;
      p.format = ct->format;
      p.write_mask = mask;
      p.samples = n;
      ID3D12PipelineState* pso = MakePassPipeline(key, kClearHlsl, "psmain", p);
      if (!pso) continue;
      // Constant buffers are addressed in steps of 256 bytes; the colour fills the first 16 and
      // the rest is zeroed.
      UploadSpan c = Upload(256, 256);
      if (!c) continue;
      std::memset(c.cpu_address, 0, 256);
      std::memcpy(c.cpu_address, col, sizeof col);
      const uint32_t slot = AllocSrvSlots(1);
      // A view without a resource needs a description to give it a format and dimension.
      const D3D12_SHADER_RESOURCE_VIEW_DESC v = View2D(DXGI_FORMAT_B8G8R8A8_UNORM);
      device->CreateShaderResourceView(nullptr, &v, SrvCpu(slot));
      Transition(res, st, D3D12_RESOURCE_STATE_RENDER_TARGET);
      SetBlitTarget(rtv, ct->host_width, ct->host_height);
      // One full-screen draw per rectangle, cut to it by the scissor. The scissor is set straight
      // on the recorder, so the remembered dynamic state is dropped.
      for (const D3D12_RECT& r : list) {
        recorder.RSSetScissorRects(1, &r);
        dynamic.Invalidate();
        DrawFullScreen(pso, c.gpu_address, slot);
      }
    }
    ct->drawn = 1;
  }

  if (dt) {
    const std::vector<D3D12_RECT> list = HostRects(*dt, state, count, rects);
    const auto clear_flags = static_cast<D3D12_CLEAR_FLAGS>(flags & 0x3);
    // The same guard as for colour: zero rectangles would clear the whole depth buffer.
    if (!list.empty()) {
      Transition(dt->resource.Get(), dt->state, D3D12_RESOURCE_STATE_DEPTH_WRITE);
      recorder.ClearDepthStencilView(Dsv(dt->view), clear_flags, z, uint8_t(stencil & 0xFF),
                                     static_cast<unsigned>(list.size()), list.data());
      if (dt->ms_resource) {
        Transition(dt->ms_resource.Get(), dt->ms_state, D3D12_RESOURCE_STATE_DEPTH_WRITE);
        recorder.ClearDepthStencilView(Dsv(dt->ms_view), clear_flags, z, uint8_t(stencil & 0xFF),
                                       static_cast<unsigned>(list.size()), list.data());
      }
    }
    dt->drawn = 1;
  }
  // The next draw does not count as one right after the last.
  dynamic.Invalidate();
  g_perf.clear_ms += MsSince(t0);
}

}  // namespace gpu
