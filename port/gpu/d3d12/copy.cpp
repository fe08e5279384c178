// Targets made ready to be read at their guest size: the multisampled twin resolved (and handed
// to the renderer extension when the target's colours are scaled), then the texture itself or a
// shrunk copy of it.

#include "gpu/d3d12/d3d12.h"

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

}  // namespace gpu
