// Quennet's own parts of its console libraries: the creation-time words of its Direct3D device.
#include "bindings/data.h"
#include "d3d8/d3d8.h"
#include "gpu/state.h"
#include "kernel/memory.h"
#include "quennet/quennet.h"

namespace quennet {

namespace {

using u32 = uint32_t;

u32 Load(u32 a) { return a && mem::IsCommitted(a) ? x86_load32(kernel::g_base, a) : 0; }
void Store(u32 a, u32 v) {
  if (a && mem::IsCommitted(a)) x86_store32(kernel::g_base, a, v);
}

}  // namespace

void DeviceCreated(X86Context&) {
  const d3d::DeviceData& data = d3d::Data();
  // The largest depth value as the depth surface's format holds it.
  const u32 depth = Load(data.depth_surface);
  const u32 code = depth ? gpu::FormatCode(Load(depth + 12)) : 0;
  const bool d16 = depth && (code == gpu::fmt::D16 || code == gpu::fmt::LinD16 || code == gpu::fmt::F16 ||
                             code == gpu::fmt::LinF16);
  Store(games::data::kDepthWord, d16 ? 0xFFFF : 0xFFFFFF);
  // Both surface words start as the back buffer; Swap keeps them.
  const u32 back = d3d::g_buffer_count > 1 ? d3d::g_buffers[1] : d3d::g_buffers[0];
  Store(data.front_surface, back);
  Store(data.back_surface, back);
}

}  // namespace quennet
