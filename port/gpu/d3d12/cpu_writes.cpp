// Pixels the game's CPU writes into a surface that has a target: found cheaply through the front
// end's dirty marks and a memory signature, then drawn into the target, all of the surface, or
// only the pixels changed since the target's picture was written back.

#include <cstring>

#include "gpu/d3d12/d3d12.h"
#include "kernel/guest_view.h"

namespace gpu {

using logx::Level;

uint64_t MemSig(uint32_t address, uint32_t size) {
  ++g_perf.memory_checks;
  g_perf.hashed_bytes += size <= 65536 ? size : 4096;
  return MemorySignature(address, size);
}

bool Changed(const Target& t) { return !t.drawn && CpuChanged(LayoutOf(t), t.cpu_copy); }

std::vector<uint8_t> LatchCpuChanges(Target& t) { return gpu::LatchCpuChanges(LayoutOf(t), t.cpu_copy); }

void D3D12Backend::CheckCpuWrites(Target& t, const Surface& surface) {
  const uint64_t e = DirtyEpoch(t.address);
  if (t.epoch >= e) return;
  t.epoch = e;
  const uint64_t s = MemSig(t.address, t.size);
  if (s != t.signature || Changed(t)) {
    t.signature = s;
    UploadTarget(t, surface);
  }
}

void D3D12Backend::UploadTarget(Target& t, const Surface& surface) {
  FlushBatch();
  ++g_perf.target_uploads;
  TextureDesc desc;
  if (!Describe(surface.header, desc)) return;
  const FormatInfo& f = Format(desc.format);
  if (f.depth || f.host_class != 0) return;
  RoomForDescriptors(2);
  ReadyRes(t);

  std::vector<uint8_t> picture;
  uint32_t pitch = 0;
  const bool partial =
      !t.drawn && desc.width == t.width && desc.height == t.height &&
      t.cpu_copy.size() == size_t(t.width) * t.height * (f.bits / 8);
  if (partial) {
    LOG_LIMITED(4, Level::Detail, "d3d12: CPU pixels drawn over target %08X", t.address);
    picture = LatchCpuChanges(t);
    pitch = t.width * 4;
  } else {
    const uint32_t bytes = TotalSize(desc);
    if (!guest::Committed(desc.data, bytes)) {
      LOG_LIMITED(8, Level::Error, "d3d12: the pixels of surface %08X lie in memory that is not in use; not taken in",
                  desc.data);
      return;
    }
    DecodeLevel(desc, 0, 0, guest::At(desc.data), nullptr, picture, pitch);
  }
  ComPtr<ID3D12Resource> texture = CreatePixelTexture(picture, pitch, desc.width, desc.height);
  if (!texture) return;
  Transition(t.resource.Get(), t.state, D3D12_RESOURCE_STATE_RENDER_TARGET);
  SetBlitTarget(Rtv(t.view), t.host_width, t.host_height);
  BlitOptions o;
  o.keep_alpha = true;
  o.scale = 1.0f / t.colour_scale;
  o.format = t.format;
  o.blend = partial;  // the unchanged pixels are transparent and leave the target's drawing
  const float whole[4] = {0, 0, 1, 1};
  Blit(texture.Get(), DXGI_FORMAT_B8G8R8A8_UNORM, whole, o);
  Release(std::move(texture));
  if (t.ms_resource) t.single_newer = 1;
  t.epoch = DirtyEpoch(t.address);
  t.signature = MemSig(t.address, t.size);
}

}  // namespace gpu
