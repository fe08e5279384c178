// Render targets of guest surfaces: one host texture per surface, found by a 64-bit key, made at
// the render scale (widened for widescreen), replaced when the surface changes size.

#include <algorithm>
#include <cmath>

#include "app/app.h"
#include "gpu/d3d12/d3d12.h"
#include "gpu/d3d12/resources.h"
#include "gpu/d3d12/upscale.h"
#include "kernel/guest_view.h"
#include "kernel/memory.h"

namespace gpu {

using logx::Level;

namespace {

// The largest side of a texture Direct3D 12 makes.
constexpr uint32_t kMaxHostSide = D3D12_REQ_TEXTURE2D_U_OR_V_DIMENSION;

}  // namespace

GuestLayout LayoutOf(const Target& t) { return GuestLayout{t.address, t.guest_format, t.pitch, t.width, t.height}; }

bool TargetPlane(const Target& t, SurfacePlane& plane) { return PlaneOf(LayoutOf(t), plane); }

RECT ScaledRect(const Target& t, int x1, int y1, int x2, int y2) {
  const float sx = t.width ? float(t.host_width) / float(t.width) : 1.0f;
  const float sy = t.height ? float(t.host_height) / float(t.height) : 1.0f;
  auto scale = [](int v, float s, uint32_t limit) {
    double d = std::trunc(double(float(v) * s));
    return LONG(std::clamp(d, 0.0, double(limit)));
  };
  return RECT{scale(x1, sx, t.host_width), scale(y1, sy, t.host_height), scale(x2, sx, t.host_width),
              scale(y2, sy, t.host_height)};
}

float D3D12Backend::TargetScale() {
  const app::Settings& s = app::Get();
  if (UpscalerActive()) {
    float r = up::Ratio(static_cast<uint32_t>(std::min(std::max(s.graphics.upscaler_quality, 0), 4)));
    if (guest_height == 0) return 1.0f;
    float out_h = static_cast<float>(app::Output() >> 32);
    return std::max(0.1f, out_h / r / static_cast<float>(guest_height));
  }
  return app::RenderScale(guest_height);
}

float D3D12Backend::WideMul() const {
  if (!g_wide_targets.load() || guest_height == 0) return 1.0f;
  const float aspect = float(guest_width) / float(guest_height);
  if (std::fabs(aspect - 4.0f / 3.0f) > 0.01f) return 1.0f;
  return std::max(app::FrameAspect() / (4.0f / 3.0f), 1.0f);
}

D3D12Backend::TargetSlot D3D12Backend::FindTargetSlot(const Surface& surface, bool depth, uint64_t extra) {
  TargetSlot slot;
  slot.address = mem::VirtualFromPhysical(surface.data);
  SurfaceSize(surface, slot.width, slot.height);
  slot.key = (depth ? 1u : 0u) | uint64_t(slot.address) << 1;
  if (depth && (slot.width != guest_width || slot.height != guest_height))
    slot.key |= uint64_t(slot.width) << 34 | uint64_t(slot.height) << 48;
  slot.key |= extra;
  auto it = targets.find(slot.key);
  if (it != targets.end()) {
    slot.entry = &it->second;
    slot.same = it->second.width == slot.width && it->second.height == slot.height;
  }
  return slot;
}

Target* D3D12Backend::EnsureTarget(const Surface& surface, bool depth) {
  if (!surface.header) return nullptr;
  unsigned long long bits = 0;
  if (extension && !extension->TargetKey(surface, depth, bits)) return nullptr;
  TargetSlot slot = FindTargetSlot(surface, depth, bits);
  target_frames[slot.address] = frame_counter;
  if (slot.entry && slot.same) return slot.entry;
  if (slot.entry) ReleaseTarget(slot.key);

  SurfacePlane plane;
  const char* why = nullptr;
  if (!SurfacePlaneOf(surface, slot.address, plane, why)) {
    LOG_LIMITED(8, Level::Error, "d3d12: the %s surface at %08X (%ux%u, format %02X) %s; not drawn", depth ? "depth" : "colour",
                slot.address, slot.width, slot.height, FormatCode(surface.format), why);
    return nullptr;
  }
  Target t;
  t.depth = depth ? 1 : 0;
  t.width = slot.width;
  t.height = slot.height;
  auto t0 = std::chrono::steady_clock::now();
  bool made = CreateTargetResource(t, surface);
  g_perf.resource_ms += MsSince(t0);
  ++g_perf.new_targets;
  if (!made || !CreateTargetView(t)) {
    if (made) LOG_LIMITED(4, Level::Error, "d3d12: no free view for another render target (%08X)", slot.address);
    return nullptr;
  }
  t.address = slot.address;
  t.guest_format = plane.d.format;
  t.pitch = plane.linear ? plane.d.pitch : 0;
  t.size = static_cast<uint32_t>(plane.Extent());
  t.epoch = DirtyEpoch(t.address);
  t.signature = MemSig(t.address, t.size);
  return &targets.insert_or_assign(slot.key, std::move(t)).first->second;
}

Target* D3D12Backend::FindTarget(const Surface& surface, bool) {
  if (!surface.header) return nullptr;
  unsigned long long bits = 0;
  if (extension && !extension->TargetKey(surface, false, bits)) return nullptr;
  TargetSlot slot = FindTargetSlot(surface, false, bits);
  if (!slot.entry || !slot.same) return nullptr;
  target_frames[slot.address] = frame_counter;
  return slot.entry;
}

Target* D3D12Backend::ColourTargetAt(uint32_t address) {
  auto it = targets.find(uint64_t(address) << 1);
  return it == targets.end() ? nullptr : &it->second;
}

void D3D12Backend::FreeView(uint32_t slot, bool depth) { (depth ? parked_dsvs : parked_rtvs).push_back(slot); }

void D3D12Backend::ReleaseTarget(uint64_t key) {
  auto it = targets.find(key);
  if (it == targets.end()) return;
  Target& t = it->second;
  if (bound_colour == &t || bound_depth == &t) Unbind();
  FreeView(t.view, t.depth != 0);
  Release(std::move(t.resource));
  if (t.ms_resource) {
    FreeView(t.ms_view, t.depth != 0);
    Release(std::move(t.ms_resource));
  }
  if (t.feedback) Release(std::move(t.feedback));
  targets.erase(it);
}

bool D3D12Backend::CreateTargetResource(Target& t, const Surface& surface) {
  float scale = render_scale;
  if (extension) extension->MakeTarget(surface, t.depth != 0, t.width, t.height, scale, t.format);
  // An extension's own scale is never widened.
  const float across = scale == render_scale ? scale * wide_mul : scale;
  t.host_width = static_cast<uint32_t>(std::max(1L, std::lroundf(float(t.width) * across)));
  t.host_height = static_cast<uint32_t>(std::max(1L, std::lroundf(float(t.height) * scale)));
  if (t.host_width > kMaxHostSide || t.host_height > kMaxHostSide) {
    LOG_LIMITED(4, Level::Error, "d3d12: a %ux%u render target is larger than the graphics card allows; not drawn",
                t.host_width, t.host_height);
    return false;
  }
  D3D12_RESOURCE_DESC d = Texture2DDesc(t.host_width, t.host_height, t.format, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET);
  D3D12_CLEAR_VALUE clear{t.format, {0, 0, 0, 0}};
  t.state = D3D12_RESOURCE_STATE_RENDER_TARGET;
  if (t.depth) {
    d.Format = DXGI_FORMAT_R24G8_TYPELESS;
    d.Flags = D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL;
    clear.Format = DXGI_FORMAT_D24_UNORM_S8_UINT;
    clear.DepthStencil = {1.0f, 0};
    t.state = D3D12_RESOURCE_STATE_DEPTH_WRITE;
  }
  if (!MakeResource(device.Get(), D3D12_HEAP_TYPE_DEFAULT, d, t.state, &clear, t.resource)) {
    LOG_LIMITED(4, Level::Error, "d3d12: a %ux%u render target could not be made", t.host_width, t.host_height);
    return false;
  }
  if (WantMs(t) && !CreateMsResource(t)) {
    LOG_LIMITED(2, Level::Detail, "d3d12: anti-aliasing target %ux%u could not be made", t.host_width,
                t.host_height);
  }
  return true;
}

bool D3D12Backend::CreateTargetView(Target& t) {
  std::vector<uint32_t>& free = t.depth ? free_dsvs : free_rtvs;
  if (free.empty()) return false;
  t.view = free.back();
  free.pop_back();
  MakeTargetView(t.resource.Get(), t.depth != 0, t.format, false, t.view);
  if (t.ms_resource) CreateMsView(t);
  return true;
}

void D3D12Backend::MakeTargetView(ID3D12Resource* resource, bool depth, DXGI_FORMAT format, bool ms, uint32_t slot) {
  if (depth) {
    D3D12_DEPTH_STENCIL_VIEW_DESC v{};
    v.Format = DXGI_FORMAT_D24_UNORM_S8_UINT;
    v.ViewDimension = ms ? D3D12_DSV_DIMENSION_TEXTURE2DMS : D3D12_DSV_DIMENSION_TEXTURE2D;
    device->CreateDepthStencilView(resource, &v, Dsv(slot));
    recorder.ClearDepthStencilView(Dsv(slot), D3D12_CLEAR_FLAG_DEPTH | D3D12_CLEAR_FLAG_STENCIL, 1.0f, 0, 0, nullptr);
  } else {
    D3D12_RENDER_TARGET_VIEW_DESC v{};
    v.Format = format;
    v.ViewDimension = ms ? D3D12_RTV_DIMENSION_TEXTURE2DMS : D3D12_RTV_DIMENSION_TEXTURE2D;
    device->CreateRenderTargetView(resource, &v, Rtv(slot));
    const float zero[4] = {0, 0, 0, 0};
    recorder.ClearRenderTargetView(Rtv(slot), zero, 0, nullptr);
  }
}

}  // namespace gpu
