// The gpu::Context operations: the device and the list for an extension's own work, state
// transitions, parked releases, target views, readable copies and full-screen passes.

#include <cstdio>
#include <cstring>

#include "gpu/d3d12/d3d12.h"
#include "gpu/d3d12/resources.h"

#include "app/log.h"

namespace gpu {

// The caller writes to the returned list itself, so the merged draws are flushed and a recorder
// still recording is switched to direct first. Otherwise the caller's commands could land ahead of
// draws issued before them.
ID3D12GraphicsCommandList* D3D12Backend::List() {
  FlushBatch();
  if (recorder.Recording()) recorder.GoDirect();
  return recorder.DirectList();
}

// `state` is the caller's record and must hold for all subresources, since it becomes the
// barrier's before-state. An equal state returns ahead of the flush, so a needless call does not
// break up a batch.
void D3D12Backend::Transition(ID3D12Resource* resource, D3D12_RESOURCE_STATES& state, D3D12_RESOURCE_STATES after) {
  if (state == after) return;
  FlushBatch();
  D3D12_RESOURCE_BARRIER b{};
  b.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
  b.Flags = D3D12_RESOURCE_BARRIER_FLAG_NONE;
  b.Transition.pResource = resource;
  b.Transition.Subresource = D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES;
  b.Transition.StateBefore = state;
  b.Transition.StateAfter = after;
  recorder.ResourceBarrier(1, &b);
  state = after;
  ++barrier_count;
}

// The reference is held until ReuseSlot empties the slot. While `drawing` is set it waits in
// draw_releases instead, because a waiting Submit in mid-draw would clear the slot's list and free
// a resource the draw still needs.
void D3D12Backend::Release(ComPtr<ID3D12Resource> resource) {
  if (!resource) return;
  if (drawing)
    draw_releases.push_back(std::move(resource));
  else
    Slot().releases.push_back(std::move(resource));
}

void D3D12Backend::EndDrawReleases() {
  drawing = false;
  std::vector<ComPtr<ID3D12Resource>>& into = Slot().releases;
  for (ComPtr<ID3D12Resource>& r : draw_releases) into.push_back(std::move(r));
  draw_releases.clear();
}

D3D12_CPU_DESCRIPTOR_HANDLE D3D12Backend::View(const Target& target) {
  return Rtv(target.view);
}

void D3D12Backend::Unbind() {
  bound_colour = nullptr;
  bound_depth = nullptr;
}

// The copy is made on first use and kept in the target. On success the target is left as a copy
// source, so the caller must transition it before drawing into it again; null means no texture or
// no memory for the copy.
ID3D12Resource* D3D12Backend::Feedback(Target& target) {
  FlushBatch();
  if (!target.resource) return nullptr;
  ReadyRes(target);
  if (!target.feedback) {
    D3D12_RESOURCE_DESC d;
    target.resource->GetDesc(&d);
    d.Flags = D3D12_RESOURCE_FLAG_NONE;
    if (!MakeResource(device.Get(), D3D12_HEAP_TYPE_DEFAULT, d, D3D12_RESOURCE_STATE_COPY_DEST, nullptr, target.feedback))
      return nullptr;
    target.feedback_state = D3D12_RESOURCE_STATE_COPY_DEST;
  }
  Transition(target.resource.Get(), target.state, D3D12_RESOURCE_STATE_COPY_SOURCE);
  Transition(target.feedback.Get(), target.feedback_state, D3D12_RESOURCE_STATE_COPY_DEST);
  recorder.CopyResource(target.feedback.Get(), target.resource.Get());
  Transition(target.feedback.Get(), target.feedback_state, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  return target.feedback.Get();
}

void D3D12Backend::Capture(Target& target, const char* name, float value) {
  // The merged draws recorded so far go first.
  FlushBatch();
  if (!capture_file || !target.resource) return;
  // A picture of the extension's own, saved with the frame capture under the capture's running
  // number; `value` multiplies its colours as the target's scale does for the renderer's own.
  ReadyRes(target);
  CapImage image;
  image.resource = target.resource.Get();
  image.state = &target.state;
  image.format = target.depth ? DXGI_FORMAT_R24_UNORM_X8_TYPELESS : target.format;
  image.width = target.host_width;
  image.height = target.host_height;
  image.scale = value;
  char file[96];
  std::snprintf(file, sizeof file, "%04u_%.48s_%08X", capture_draws, name ? name : "", target.address);
  CapSave(image, file);
}

// No input is transitioned here: the caller brings the inputs and the target into the right states
// beforehand. If the pipeline or the upload space is missing, nothing is drawn.
void D3D12Backend::Pass(const char* source, const char* entry, DXGI_FORMAT format, D3D12_CPU_DESCRIPTOR_HANDLE target,
                        unsigned width, unsigned height, ID3D12Resource* const* inputs,
                        const DXGI_FORMAT* input_formats, const float* constants, float blend) {
  RoomForDescriptors(4);
  ID3D12PipelineState* pso = EnsurePassPipeline(source, entry, format, blend);
  if (!pso) return;
  const uint32_t slot = AllocSrvSlots(4);
  for (unsigned i = 0; i < 4; ++i) {
    // `inputs` needs three entries, which may be null; the fourth slot is always empty. A view of
    // no resource still needs a format, hence the fallback.
    ID3D12Resource* r = i < 3 && inputs ? inputs[i] : nullptr;
    const D3D12_SHADER_RESOURCE_VIEW_DESC v = View2D(r && input_formats ? input_formats[i] : DXGI_FORMAT_B8G8R8A8_UNORM);
    device->CreateShaderResourceView(r, &v, SrvCpu(slot + i));
  }
  UploadSpan c = Upload(256, 256);
  if (!c) return;
  std::memset(c.cpu_address, 0, 256);
  // Eight floats are read whatever the caller needs, and the rest of the block stays zero.
  if (constants) std::memcpy(c.cpu_address, constants, 32);
  SetBlitTarget(target, width, height);
  // A negative `blend` sets no factor; 0.25 sets 0.25 in all four channels.
  if (blend >= 0) {
    float f[4] = {blend, blend, blend, blend};
    recorder.OMSetBlendFactor(f);
    dynamic.Invalidate();
  }
  DrawFullScreen(pso, c.gpu_address, slot);
  Unbind();
}

}  // namespace gpu
