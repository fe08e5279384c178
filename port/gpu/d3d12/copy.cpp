// The console's CopyRects: in guest memory when the source is only a picture there, else between
// targets on the GPU (a region copy at equal scale and format, a drawn copy otherwise); targets
// made ready to be read at their guest size (the multisampled twin resolved, and handed to the
// renderer extension when the target's colours are scaled, then the texture itself or a shrunk
// copy of it); and the depth copy by draw.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "gpu/d3d12/d3d12.h"
#include "gpu/d3d12/pass_hlsl.h"
#include "gpu/d3d12/resources.h"
#include "kernel/guest_view.h"

namespace gpu {

using logx::Level;

DrawnRect ReadDrawnRect(uint32_t rects, uint32_t points, uint32_t i) {
  DrawnRect r;
  int32_t v[4] = {};
  // Rectangles and points come from the game: memory that is not in use gives an empty rectangle.
  if (!guest::Committed(rects + i * 16u, 16)) return r;
  std::memcpy(v, guest::At(rects + i * 16u), 16);
  r.x1 = float(v[0]), r.y1 = float(v[1]), r.x2 = float(v[2]), r.y2 = float(v[3]);
  r.x = r.x1, r.y = r.y1;
  if (points) {
    int32_t p[2] = {};
    if (!guest::Committed(points + i * 8u, 8)) return DrawnRect{};
    std::memcpy(p, guest::At(points + i * 8u), 8);
    r.x = float(p[0]), r.y = float(p[1]);
  }
  return r;
}

void D3D12Backend::Copy(const Surface& src, const Surface& dst, unsigned count, unsigned rects, unsigned points) {
  FlushBatch();
  const auto t0 = std::chrono::steady_clock::now();
  Target* s = FindTarget(src);
  if (capture_file) {
    std::fprintf(capture_file, "%04u copy %08X %s to %08X\n", capture_draws++, src.data,
                 !s ? "memory" : s->drawn ? "target" : "idle target", dst.data);
  }
  if (!s || !s->drawn) {
    // The CPU copies into the destination's memory: a picture the GPU drew there is written back
    // first, so the copy lands on it and the target takes in only what changed.
    if (Target* d = FindTarget(dst); d && d->drawn) Sync(d->address, 0);
    if (!CopySurfaceMemory(src, dst, count, rects, points)) {
      LOG_LIMITED(8, Level::Detail, "d3d12: CopyRects %08X to %08X skipped", src.data, dst.data);
    } else if (Target* d = FindTarget(dst)) {
      UploadTarget(*d, dst);
    }
  } else {
    Resolve(*s);
    Target* d = EnsureTarget(dst, false);
    if (d && d != s) {
      ReadyRes(*d);
      const CopyList list{count, rects, points};
      const bool same_scale = uint64_t(d->width) * s->host_width == uint64_t(s->width) * d->host_width &&
                              uint64_t(d->height) * s->host_height == uint64_t(s->height) * d->host_height;
      const bool region = same_scale && d->format == s->format;
      if (region)
        CopyByRegion(*s, s->resource.Get(), s->state, *d, list);
      else
        CopyByDraw(*s, s->resource.Get(), s->state, *d, list);
      if (d->ms_resource) d->single_newer = 1;
      if (region && capture_file) {
        char name[32];
        std::snprintf(name, sizeof name, "%04u_copy_%08X", capture_draws, d->address);
        CapSave(*d, name);
      }
    }
  }
  g_perf.copy_ms += MsSince(t0);
}

void D3D12Backend::CopyByRegion(const Target& s, ID3D12Resource* texture, D3D12_RESOURCE_STATES& state, Target& d,
                                const CopyList& list) {
  Transition(texture, state, D3D12_RESOURCE_STATE_COPY_SOURCE);
  Transition(d.resource.Get(), d.state, D3D12_RESOURCE_STATE_COPY_DEST);
  const float ssx = float(s.host_width) / float(s.width), ssy = float(s.host_height) / float(s.height);
  const float dsx = float(d.host_width) / float(d.width), dsy = float(d.host_height) / float(d.height);
  const uint32_t n = list.count && list.rects ? list.count : 1;
  D3D12_TEXTURE_COPY_LOCATION to{}, from{};
  to.pResource = d.resource.Get();
  to.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
  from.pResource = texture;
  from.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
  for (uint32_t i = 0; i < n; ++i) {
    int64_t left = 0, top = 0, right, bottom, dx = 0, dy = 0;
    if (!list.rects) {
      right = std::min(s.host_width, d.host_width);
      bottom = std::min(s.host_height, d.host_height);
    } else {
      const DrawnRect r = ReadDrawnRect(list.rects, list.points, i);
      left = int64_t(r.x1 * ssx);
      top = int64_t(r.y1 * ssy);
      right = std::min<int64_t>(int64_t(r.x2 * ssx), s.host_width);
      bottom = std::min<int64_t>(int64_t(r.y2 * ssy), s.host_height);
      if (list.points) {
        dx = int64_t(r.x * dsx);
        dy = int64_t(r.y * dsy);
      } else {
        dx = left, dy = top;
      }
    }
    // A rectangle that starts before the texture (negative, from the game) would be refused by
    // the copy: it is left out like an empty one.
    if (left < 0 || top < 0 || dx < 0 || dy < 0) continue;
    if (!(left < right && top < bottom && dx < int64_t(d.host_width) && dy < int64_t(d.host_height))) continue;
    right = std::min<int64_t>(right, int64_t(d.host_width) - dx + left);
    bottom = std::min<int64_t>(bottom, int64_t(d.host_height) - dy + top);
    const D3D12_BOX box{UINT(left), UINT(top), 0, UINT(right), UINT(bottom), 1};
    recorder.CopyTextureRegion(&to, UINT(dx), UINT(dy), 0, &from, &box);
  }
  d.drawn = 1;
  Unbind();
}

void D3D12Backend::CopyByDraw(const Target& s, ID3D12Resource* texture, D3D12_RESOURCE_STATES& state, Target& d,
                              const CopyList& list) {
  // Two descriptors a rectangle (the picture and the gamma texture). As many as one frame slot
  // holds are reserved at once; a longer list goes on in another submission when it runs out.
  const uint32_t n = list.count && list.rects ? list.count : 1;
  constexpr uint32_t kMostAtOnce = (kSlotDescriptors - 3) / 2;
  RoomForDescriptors(2 * std::min(n, kMostAtOnce));
  Transition(texture, state, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  Transition(d.resource.Get(), d.state, D3D12_RESOURCE_STATE_RENDER_TARGET);
  const D3D12_CPU_DESCRIPTOR_HANDLE rtv = Rtv(d.view);
  FlushBatch();
  recorder.OMSetRenderTargets(1, &rtv, FALSE, nullptr);
  Unbind();
  const float ssx = float(s.host_width) / float(s.width), ssy = float(s.host_height) / float(s.height);
  const float dsx = float(d.host_width) / float(d.width), dsy = float(d.host_height) / float(d.height);
  const uint32_t taps = uint32_t(std::ceil(std::max(1.0f, std::max(ssx / dsx, ssy / dsy)) - 0.001f));
  BlitOptions o;
  o.keep_alpha = true;
  o.taps = taps;
  o.scale = 1.0f / d.colour_scale;
  o.format = d.format;
  for (uint32_t i = 0; i < n; ++i) {
    DrawnRect r;
    if (list.rects) {
      r = ReadDrawnRect(list.rects, list.points, i);
    } else {
      r.x2 = float(std::min(d.width, s.width));
      r.y2 = float(std::min(d.height, s.height));
    }
    if (!(r.x1 < r.x2 && r.y1 < r.y2)) continue;
    const float w = r.x2 - r.x1, h = r.y2 - r.y1;
    const D3D12_VIEWPORT vp{r.x * dsx, r.y * dsy, w * dsx, h * dsy, 0, 1};
    const D3D12_RECT sc{LONG(r.x * dsx), LONG(r.y * dsy), LONG(std::min(r.x * dsx + w * dsx, float(d.host_width))),
                        LONG(std::min(r.y * dsy + h * dsy, float(d.host_height)))};
    if (!(sc.left < sc.right && sc.top < sc.bottom)) continue;
    if (Slot().descriptor_count + 2 + 3 > kSlotDescriptors) {
      // The slot's descriptors are used up: the rest of the list goes into the next submission,
      // whose list has the target bound again.
      Submit(true);
      recorder.OMSetRenderTargets(1, &rtv, FALSE, nullptr);
      Unbind();
    }
    recorder.RSSetViewports(1, &vp);
    dynamic.Invalidate();
    recorder.RSSetScissorRects(1, &sc);
    dynamic.Invalidate();
    const float uv[4] = {r.x1 / float(s.width), r.y1 / float(s.height), w / float(s.width), h / float(s.height)};
    Blit(texture, s.format, uv, o);
  }
  d.drawn = 1;
  Unbind();
}

void D3D12Backend::Resolve(Target& t) {
  ReadyRes(t);
  if (t.colour_scale != 1.0f && extension) extension->Resolve(*this, t);
}

CopySource D3D12Backend::PrepareCopySource(Target& t, const ShrinkOptions& options) {
  Resolve(t);
  CopySource s;
  if (t.host_width == t.width && t.host_height == t.height && t.format == DXGI_FORMAT_B8G8R8A8_UNORM) {
    Transition(t.resource.Get(), t.state, D3D12_RESOURCE_STATE_COPY_SOURCE);
    s.texture = t.resource.Get();
    return s;
  }
  s.owned = Shrink(t.resource.Get(), t.state, t.format, t.width, t.height, options);
  s.texture = s.owned.Get();
  return s;
}

ID3D12PipelineState* D3D12Backend::EnsureDepthCopyPipeline() {
  PassDesc p;
  p.depth = true;
  return MakePassPipeline(~0ull, kDepthHlsl, "psmain", p);
}

void D3D12Backend::DrawDepthCopy(Target& src, Target& dst, ID3D12PipelineState* pipeline) {
  if (capture_file) std::fprintf(capture_file, "%04u depth copy %08X to %08X\n", capture_draws++, src.address, dst.address);
  RoomForDescriptors(1);
  ReadyRes(src);
  ReadyRes(dst);
  Transition(src.resource.Get(), src.state, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  Transition(dst.resource.Get(), dst.state, D3D12_RESOURCE_STATE_DEPTH_WRITE);
  const D3D12_CPU_DESCRIPTOR_HANDLE dsv = Dsv(dst.view);
  recorder.OMSetRenderTargets(0, nullptr, FALSE, &dsv);
  Unbind();
  SetFullViewport(dst.host_width, dst.host_height);
  const uint32_t slot = AllocSrvSlots(1);
  const D3D12_SHADER_RESOURCE_VIEW_DESC v = View2D(DXGI_FORMAT_R24_UNORM_X8_TYPELESS);
  device->CreateShaderResourceView(src.resource.Get(), &v, SrvCpu(slot));
  UploadSpan c = Upload(256, 256);
  if (!c) return;
  std::memset(c.cpu_address, 0, 256);
  DrawFullScreen(pipeline, c.gpu_address, slot);
  dst.drawn = 1;
  if (dst.ms_resource) dst.single_newer = 1;
  Unbind();
}

}  // namespace gpu
