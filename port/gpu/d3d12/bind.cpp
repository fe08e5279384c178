// The render targets of a draw: the colour and depth targets of the state's surfaces, what the
// CPU wrote into the colour surface, the multisampled twins kept in step, and one bind call
// when anything changed since the last.

#include "gpu/d3d12/d3d12.h"

namespace gpu {

bool D3D12Backend::BindTargets(const State& state) {
  Target* colour = state.colour_surface.header ? EnsureTarget(state.colour_surface, false) : nullptr;
  // A depth surface with both tests off is not bound at all.
  Target* depth = (state.z_enable || state.stencil_enable) && state.depth_surface.header
                      ? EnsureTarget(state.depth_surface, true)
                      : nullptr;
  if (colour && depth && (colour->host_width != depth->host_width || colour->host_height != depth->host_height))
    depth = nullptr;
  if (!colour && !depth) return false;
  if (colour) CheckCpuWrites(*colour, state.colour_surface);

  const bool ms = colour ? colour->ms_resource && (!depth || depth->ms_resource) : depth->ms_resource != nullptr;
  if (!ms) {
    if (colour) ReadyRes(*colour);
    if (depth) ReadyRes(*depth);
  } else {
    if (colour) CarryOver(*colour);
    if (depth) CarryOver(*depth);
  }
  for (Target* t : {colour, depth}) {
    if (!t) continue;
    const D3D12_RESOURCE_STATES wanted = t->depth ? D3D12_RESOURCE_STATE_DEPTH_WRITE : D3D12_RESOURCE_STATE_RENDER_TARGET;
    if (!ms) {
      Transition(t->resource.Get(), t->state, wanted);
      if (t->ms_resource) t->single_newer = 1;  // the draw writes the single-sample texture only
    } else {
      Transition(t->ms_resource.Get(), t->ms_state, wanted);
      t->ms_newer = 1;
    }
    t->drawn = 1;
  }

  // Motion vectors and the reactive mask for the upscaler, beside the picture.
  Motion* motion = colour && !ms && UpscalerActive() ? EnsureMotion(*colour) : nullptr;
  if (motion) BindMotion(*motion, depth);

  if (colour == bound_colour && depth == bound_depth && ms == bound_ms && motion == bound_motion) return true;
  FlushBatch();  // the pending merged draws go to the targets they were made for
  D3D12_CPU_DESCRIPTOR_HANDLE rtv[3] = {}, dsv{};
  if (colour) rtv[0] = Rtv(ms ? colour->ms_view : colour->view);
  if (motion) {
    rtv[1] = Rtv(motion->slot);
    rtv[2] = Rtv(motion->slot + kMotionSlots);
  }
  if (depth) dsv = Dsv(ms ? depth->ms_view : depth->view);
  recorder.OMSetRenderTargets(colour ? (motion ? 3 : 1) : 0, colour ? rtv : nullptr, FALSE, depth ? &dsv : nullptr);
  bound_colour = colour;
  bound_depth = depth;
  bound_ms = ms;
  bound_motion = motion;
  return true;
}

}  // namespace gpu
