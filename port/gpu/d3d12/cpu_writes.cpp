// Pixels the game's CPU writes into a surface that has a target: found cheaply through the front
// end's dirty marks and a memory signature, then drawn into the target, all of the surface, or
// only the pixels changed since the target's picture was written back.

#include <cstring>

#include "gpu/d3d12/d3d12.h"
#include "gpu/guest.h"

namespace gpu {

using logx::Level;

uint64_t MemSig(uint32_t address, uint32_t size) {
  const uint8_t le[4] = {uint8_t(size), uint8_t(size >> 8), uint8_t(size >> 16), uint8_t(size >> 24)};
  uint64_t h = Hash(le, 4, kHashSeed);
  ++g_perf.memory_checks;
  g_perf.hashed_bytes += size <= 65536 ? size : 4096;
  // Memory that is not there has the signature of its size alone; only the bytes hashed are
  // looked at.
  if (uint64_t(address) + size > (1ull << 32)) return h;
  const uint8_t* p = guest::At(address);
  if (size <= 65536) return guest::Committed(address, size) ? Hash(p, size, h) : h;
  for (uint64_t i = 0; i < 64; ++i) {
    const uint64_t at = i * (uint64_t(size) - 64) / 63;
    if (!guest::Committed(uint32_t(address + at), 64)) return Hash(le, 4, kHashSeed);
    h = Hash(p + at, 64, h);
  }
  return h;
}

bool Changed(const Target& t) {
  if (t.drawn || t.cpu_copy.empty() || t.height == 0) return false;
  SurfacePlane plane;
  if (!TargetPlane(t, plane) || !guest::Committed(t.address, plane.Extent())) return false;
  const size_t row = size_t(t.width) * plane.bytes;
  if (t.cpu_copy.size() != row * t.height) return true;
  const uint8_t* guest = guest::At(t.address);
  for (uint32_t y = 0; y < t.height; ++y) {
    const uint8_t* copy = t.cpu_copy.data() + row * y;
    if (plane.linear) {
      if (std::memcmp(guest + plane.Offset(0, y), copy, row) != 0) return true;
      continue;
    }
    for (uint32_t x = 0; x < t.width; ++x)
      if (std::memcmp(guest + plane.Offset(x, y), copy + size_t(x) * plane.bytes, plane.bytes) != 0) return true;
  }
  return false;
}

std::vector<uint8_t> LatchCpuChanges(Target& t) {
  std::vector<uint8_t> picture(size_t(t.width) * t.height * 4, 0);
  SurfacePlane plane;
  if (!TargetPlane(t, plane) || !guest::Committed(t.address, plane.Extent())) return picture;
  const size_t row = size_t(t.width) * plane.bytes;
  if (t.cpu_copy.size() != row * t.height) return picture;
  const uint8_t* guest = guest::At(t.address);
  for (uint32_t y = 0; y < t.height; ++y) {
    for (uint32_t x = 0; x < t.width; ++x) {
      const uint8_t* g = guest + plane.Offset(x, y);
      uint8_t* c = t.cpu_copy.data() + row * y + size_t(x) * plane.bytes;
      if (std::memcmp(g, c, plane.bytes) == 0) continue;
      std::memcpy(c, g, plane.bytes);
      uint8_t* o = picture.data() + (size_t(y) * t.width + x) * 4;
      DecodeTexel(t.guest_format, g, o);
      o[3] = 255;
    }
  }
  return picture;
}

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
    GPU_LOG_LIMITED(4, Level::Detail, "d3d12: CPU pixels drawn over target %08X", t.address);
    picture = LatchCpuChanges(t);
    pitch = t.width * 4;
  } else {
    const uint32_t bytes = TotalSize(desc);
    if (!guest::Committed(desc.data, bytes)) {
      GPU_LOG_LIMITED(8, Level::Error, "d3d12: the pixels of surface %08X lie in memory that is not in use; not taken in",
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
