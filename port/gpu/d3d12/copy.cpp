// Targets made ready to be read at their guest size: the multisampled twin resolved (and handed
// to the renderer extension when the target's colours are scaled), then the texture itself or a
// shrunk copy of it.

#include <cstring>

#include "gpu/d3d12/d3d12.h"
#include "gpu/d3d12/pass_hlsl.h"
#include "gpu/d3d12/resources.h"

namespace gpu {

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
