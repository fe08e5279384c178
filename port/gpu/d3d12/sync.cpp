// Read-backs of targets into guest memory, before the game reads a surface it drew: the target
// at its guest size, written in the surface's own format, rows and pitch.

#include "app/diag.h"
#include "gpu/d3d12/d3d12.h"
#include "kernel/guest_view.h"

namespace gpu {

using logx::Level;

void D3D12Backend::Sync(unsigned address, unsigned) {
  FlushBatch();
  Target* t = ColourTargetAt(address);
  if (!t || !t->drawn) return;  // guest memory already holds its picture
  auto seen = target_frames.find(address);
  if (frame_counter - (seen == target_frames.end() ? 0 : seen->second) > 8) return;
  const auto t0 = std::chrono::steady_clock::now();
  ++g_perf.read_backs;
  if (diag::Perf()) {
    LOG_LIMITED(16, Level::Detail, "perf: read-back of %08X (%ux%u guest, %ux%u host)", address, t->width,
                t->height, t->host_width, t->host_height);
  }
  const GuestLayout layout = LayoutOf(*t);
  if (!CanWriteBack(layout)) {
    LOG_LIMITED(4, Level::Error, "d3d12: the picture of surface %08X (format %s) cannot be written back; the game "
                "reads what its memory held", address, Format(t->guest_format).name);
    return;
  }
  auto gone = [&] {
    if (guest::Committed(address, LayoutBytes(layout))) return false;
    LOG_LIMITED(8, Level::Error, "d3d12: surface %08X lies in memory that is no longer in use; not written back",
                address);
    return true;
  };
  if (gone()) return;
  CopySource s = PrepareCopySource(*t, ShrinkOptions{});
  std::vector<uint8_t> pixels;
  // The game may have freed the surface's memory while the GPU worked: nothing is written
  // outside it.
  if (s.texture && ReadBack(s.texture, t->width, t->height, pixels) && !gone() &&
      WriteBack(layout, pixels.data(), size_t(t->width) * 4, t->cpu_copy)) {
    t->drawn = 0;
    t->signature = MemSig(address, t->size);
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
