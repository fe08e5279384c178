// Anti-aliasing: screen-size targets get a multisampled twin that draws go to; two flags say which
// of the two is ahead, and the resolve and carry-over passes bring the other up to date.

#include <atomic>
#include <cstring>

#include "app/app.h"
#include "gpu/d3d12/d3d12.h"
#include "gpu/d3d12/pass_hlsl.h"
#include "gpu/d3d12/resources.h"
#include "kernel/guest_view.h"

namespace gpu {

using logx::Level;

namespace {

std::atomic<uint32_t> g_logged_samples{0};

}  // namespace

uint32_t D3D12Backend::PickSamples() {
  const app::Settings& s = app::Get();
  if ((s.graphics.upscaler == 1 || s.graphics.upscaler == 2) && s.graphics.upscaler != upscaler_failed_kind) return 1;
  const uint32_t n = s.graphics.anti_aliasing > 0 ? static_cast<uint32_t>(s.graphics.anti_aliasing) : 0;
  if (n < 2) return 1;
  for (uint32_t r = n < 8 ? n : 8;; r /= 2) {
    bool ok = true;
    for (DXGI_FORMAT f : {DXGI_FORMAT_B8G8R8A8_UNORM, DXGI_FORMAT_D24_UNORM_S8_UINT}) {
      D3D12_FEATURE_DATA_MULTISAMPLE_QUALITY_LEVELS q{f, r, D3D12_MULTISAMPLE_QUALITY_LEVELS_FLAG_NONE, 0};
      if (FAILED(device->CheckFeatureSupport(D3D12_FEATURE_MULTISAMPLE_QUALITY_LEVELS, &q, sizeof q)) ||
          q.NumQualityLevels < 1)
        ok = false;
    }
    if (ok) {
      if (g_logged_samples.exchange(r) != r) {
        if (r == n) {
          logx::Write(Level::Info, "d3d12: anti-aliasing %ux", n);
        } else {
          logx::Write(Level::Info, "d3d12: anti-aliasing %ux (%ux is not supported by this graphics card)", r, n);
        }
      }
      return r;
    }
    if (r <= 3) break;
  }
  LOG_LIMITED(1, Level::Detail, "d3d12: anti-aliasing is not supported by this graphics card");
  return 1;
}

bool D3D12Backend::MsFormatOk(DXGI_FORMAT format) {
  auto it = ms_format_ok.find(format);
  if (it != ms_format_ok.end()) return it->second;
  bool ok = false;
  D3D12_FEATURE_DATA_MULTISAMPLE_QUALITY_LEVELS q{format, samples, D3D12_MULTISAMPLE_QUALITY_LEVELS_FLAG_NONE, 0};
  if (SUCCEEDED(device->CheckFeatureSupport(D3D12_FEATURE_MULTISAMPLE_QUALITY_LEVELS, &q, sizeof q)) &&
      q.NumQualityLevels >= 1) {
    const bool depth = format == DXGI_FORMAT_D24_UNORM_S8_UINT;
    D3D12_FEATURE_DATA_FORMAT_SUPPORT fs{depth ? DXGI_FORMAT_R24_UNORM_X8_TYPELESS : format, {}, {}};
    if (SUCCEEDED(device->CheckFeatureSupport(D3D12_FEATURE_FORMAT_SUPPORT, &fs, sizeof fs))) {
      ok = (fs.Support1 & (depth ? D3D12_FORMAT_SUPPORT1_MULTISAMPLE_LOAD : D3D12_FORMAT_SUPPORT1_MULTISAMPLE_RESOLVE)) != 0;
    }
  }
  ms_format_ok[format] = ok;
  return ok;
}

bool D3D12Backend::WantMs(const Target& t) {
  return samples >= 2 && t.width == guest_width && t.height == guest_height &&
         MsFormatOk(t.depth ? DXGI_FORMAT_D24_UNORM_S8_UINT : t.format);
}

bool D3D12Backend::CreateMsResource(Target& t) {
  D3D12_RESOURCE_DESC d;
  t.resource->GetDesc(&d);
  d.SampleDesc = {samples, 0};
  D3D12_CLEAR_VALUE clear{};
  if (t.depth) {
    clear.Format = DXGI_FORMAT_D24_UNORM_S8_UINT;
    clear.DepthStencil = {1.0f, 0};
    t.ms_state = D3D12_RESOURCE_STATE_DEPTH_WRITE;
  } else {
    clear.Format = t.format;
    t.ms_state = D3D12_RESOURCE_STATE_RENDER_TARGET;
  }
  return MakeResource(device.Get(), D3D12_HEAP_TYPE_DEFAULT, d, t.ms_state, &clear, t.ms_resource);
}

void D3D12Backend::CreateMsView(Target& t) {
  std::vector<uint32_t>& free = t.depth ? free_dsvs : free_rtvs;
  if (free.empty()) {
    t.ms_resource.Reset();  // never used: the target goes without a twin
    return;
  }
  t.ms_view = free.back();
  free.pop_back();
  MakeTargetView(t.ms_resource.Get(), t.depth != 0, t.format, true, t.ms_view);
}

ID3D12PipelineState* D3D12Backend::EnsureMsPipeline(uint32_t kind, DXGI_FORMAT format, uint32_t n) {
  const uint64_t key = uint64_t(format) | uint64_t(n) << 32 | uint64_t(kind) << 40 | 0xA5A5ull << 48;
  auto it = pass_pipelines.find(key);
  if (it != pass_pipelines.end()) return it->second.Get();
  static const char* const texts[3] = {kMsUpHlsl, kMsUpDepthHlsl, kMsDepthResolveHlsl};
  if (kind > 2) return nullptr;
  PassDesc p;
  p.samples = n;
  if (kind == 0) {
    p.format = format;
  } else {
    p.depth = true;
  }
  ID3D12PipelineState* pso = MakePassPipeline(key, texts[kind], "psmain", p);
  if (!pso) LOG_LIMITED(2, Level::Detail, "d3d12: anti-aliasing pass %u could not be made", kind);
  return pso;
}

namespace {

// A view of a target's texture (or twin) for a pass to read.
void TargetView(ID3D12Device* device, ID3D12Resource* resource, bool depth, DXGI_FORMAT format, bool ms,
                D3D12_CPU_DESCRIPTOR_HANDLE at) {
  D3D12_SHADER_RESOURCE_VIEW_DESC v = View2D(depth ? DXGI_FORMAT_R24_UNORM_X8_TYPELESS : format);
  if (ms) {
    v.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2DMS;
    v.Texture2DMS = {};
  }
  device->CreateShaderResourceView(resource, &v, at);
}

}  // namespace

void D3D12Backend::ReadyRes(Target& t) {
  if (!t.ms_resource || !t.ms_newer) return;
  FlushBatch();
  if (!t.depth) {
    t.ms_newer = 0;
    Transition(t.ms_resource.Get(), t.ms_state, D3D12_RESOURCE_STATE_RESOLVE_SOURCE);
    Transition(t.resource.Get(), t.state, D3D12_RESOURCE_STATE_RESOLVE_DEST);
    recorder.ResolveSubresource(t.resource.Get(), 0, t.ms_resource.Get(), 0, t.format);
    return;
  }
  RoomForDescriptors(1);
  ID3D12PipelineState* p = EnsureMsPipeline(2, DXGI_FORMAT_UNKNOWN, 1);
  if (!p) return;
  UploadSpan c = Upload(256, 256);
  if (!c) return;
  t.ms_newer = 0;
  Transition(t.ms_resource.Get(), t.ms_state, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  Transition(t.resource.Get(), t.state, D3D12_RESOURCE_STATE_DEPTH_WRITE);
  D3D12_CPU_DESCRIPTOR_HANDLE dsv = Dsv(t.view);
  recorder.OMSetRenderTargets(0, nullptr, FALSE, &dsv);
  Unbind();
  SetFullViewport(t.host_width, t.host_height);
  const uint32_t slot = AllocSrvSlots(1);
  TargetView(device.Get(), t.ms_resource.Get(), true, DXGI_FORMAT_UNKNOWN, true, SrvCpu(slot));
  std::memset(c.cpu_address, 0, 256);
  DrawFullScreen(p, c.gpu_address, slot);
}

void D3D12Backend::CarryOver(Target& t) {
  if (!t.ms_resource || !t.single_newer) return;
  FlushBatch();
  RoomForDescriptors(1);
  ID3D12PipelineState* p = EnsureMsPipeline(t.depth ? 1 : 0, t.depth ? DXGI_FORMAT_UNKNOWN : t.format, samples);
  if (!p) return;
  UploadSpan c = Upload(256, 256);
  if (!c) return;
  t.single_newer = 0;
  if (t.depth) {
    LOG_LIMITED(2, Level::Detail,
                "d3d12: anti-aliasing: depth %08X written outside a draw, carried over without its stencil",
                t.address);
  }
  Transition(t.resource.Get(), t.state, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  if (t.depth) {
    Transition(t.ms_resource.Get(), t.ms_state, D3D12_RESOURCE_STATE_DEPTH_WRITE);
    D3D12_CPU_DESCRIPTOR_HANDLE dsv = Dsv(t.ms_view);
    recorder.OMSetRenderTargets(0, nullptr, FALSE, &dsv);
  } else {
    Transition(t.ms_resource.Get(), t.ms_state, D3D12_RESOURCE_STATE_RENDER_TARGET);
    D3D12_CPU_DESCRIPTOR_HANDLE rtv = Rtv(t.ms_view);
    recorder.OMSetRenderTargets(1, &rtv, FALSE, nullptr);
  }
  Unbind();
  SetFullViewport(t.host_width, t.host_height);
  const uint32_t slot = AllocSrvSlots(1);
  TargetView(device.Get(), t.resource.Get(), t.depth != 0, t.format, false, SrvCpu(slot));
  std::memset(c.cpu_address, 0, 256);
  DrawFullScreen(p, c.gpu_address, slot);
}

}  // namespace gpu
