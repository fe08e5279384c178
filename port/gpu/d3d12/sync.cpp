// Read-backs of targets into guest memory, before the game reads a surface it drew: the target
// at its guest size, written in the surface's own format, rows and pitch.

#include <cstring>

#include "app/diag.h"
#include "gpu/d3d12/d3d12.h"
#include "gpu/guest.h"

namespace gpu {

using logx::Level;

void WriteGuestPixels(const SurfacePlane& plane, uint32_t format, const uint8_t* bgra, size_t src_pitch,
                      uint32_t address, std::vector<uint8_t>* copy) {
  uint8_t* guest = guest::MutableAt(address);
  const uint32_t w = plane.d.width, h = plane.d.height;
  const size_t row = size_t(w) * plane.bytes;
  std::vector<uint8_t> local;
  std::vector<uint8_t>& out = copy ? *copy : local;
  out.resize(row * h);
  for (uint32_t y = 0; y < h; ++y) {
    uint8_t* c = out.data() + row * y;
    const uint8_t* from = bgra + src_pitch * y;
    for (uint32_t x = 0; x < w; ++x) EncodeTexel(format, from + size_t(x) * 4, c + size_t(x) * plane.bytes);
    if (plane.linear) {
      std::memcpy(guest + plane.Offset(0, y), c, row);
    } else {
      for (uint32_t x = 0; x < w; ++x) std::memcpy(guest + plane.Offset(x, y), c + size_t(x) * plane.bytes, plane.bytes);
    }
  }
}

void D3D12Backend::Sync(unsigned address, unsigned) {
  FlushBatch();
  Target* t = ColourTargetAt(address);
  if (!t || !t->drawn) return;  // guest memory already holds its picture
  auto seen = target_frames.find(address);
  if (frame_counter - (seen == target_frames.end() ? 0 : seen->second) > 8) return;
  const auto t0 = std::chrono::steady_clock::now();
  ++g_perf.read_backs;
  if (diag::Perf()) {
    GPU_LOG_LIMITED(16, Level::Detail, "perf: read-back of %08X (%ux%u guest, %ux%u host)", address, t->width,
                    t->height, t->host_width, t->host_height);
  }
  SurfacePlane plane;
  uint8_t probe[4] = {}, texel[4];
  if (!TargetPlane(*t, plane) || !EncodeTexel(t->guest_format, probe, texel)) {
    GPU_LOG_LIMITED(4, Level::Error, "d3d12: the picture of surface %08X (format %s) cannot be written back; the game "
                    "reads what its memory held", address, Format(t->guest_format).name);
    return;
  }
  auto gone = [&] {
    if (guest::Committed(address, plane.Extent())) return false;
    GPU_LOG_LIMITED(8, Level::Error, "d3d12: surface %08X lies in memory that is no longer in use; not written back",
                    address);
    return true;
  };
  if (gone()) return;
  CopySource s = PrepareCopySource(*t, ShrinkOptions{});
  std::vector<uint8_t> pixels;
  if (s.texture && ReadBack(s.texture, t->width, t->height, pixels)) {
    // The game may have freed the surface's memory while the GPU worked: nothing is written
    // outside it.
    if (!gone()) {
      WriteGuestPixels(plane, t->guest_format, pixels.data(), size_t(t->width) * 4, address, &t->cpu_copy);
      t->drawn = 0;
      t->signature = MemSig(address, t->size);
    }
  }
  if (s.owned) Release(std::move(s.owned));
  g_perf.sync_ms += MsSince(t0);
}

void D3D12Backend::SyncLate(unsigned address) {
  FlushBatch();
  if (!DeliverLate(address)) Sync(address, 0);
  RecordLate(address);
}

}  // namespace gpu
