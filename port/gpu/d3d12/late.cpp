// Late read-backs: per guest address a ring of three copies of the target at its guest size in
// read-back buffers. A read is answered with the newest copy the GPU has finished that is at most
// four presents old, and a new copy is recorded for the next read, so the game never waits for
// the GPU. DeliverLate may run on the game's thread while the renderer draws on its own: it
// touches only the rings under their mutex, the fence's completed value and the present count.

#include "app/diag.h"
#include "gpu/d3d12/d3d12.h"
#include "gpu/d3d12/resources.h"
#include "kernel/guest_view.h"

namespace gpu {

using logx::Level;

namespace {

// A target not bound in this many frames is not read back.
constexpr uint64_t kIdleFrames = 8;

}  // namespace

bool D3D12Backend::DeliverLate(unsigned address) {
  std::lock_guard<std::mutex> lock(late_mutex);
  auto it = lates.find(address);
  if (it == lates.end()) return false;
  Late& l = it->second;
  const uint64_t done = Completed();
  const uint64_t now = present_count_shared.load();
  int pick = -1;
  for (int i = 0; i < 3; ++i) {
    const bool finished = l.fences[i] >= 1 && l.fences[i] <= done;
    const bool fresh = now - l.frames[i] < kLateFresh;
    if (finished && fresh && (pick < 0 || l.fences[i] > l.fences[pick])) pick = i;
  }
  if (pick < 0) {
    if (diag::Perf()) {
      LOG_LIMITED(16, Level::Detail,
                  "perf: late %08X nothing finished: done %llu now %llu, slots %llu/%llu %llu/%llu %llu/%llu",
                  address, (unsigned long long)done, (unsigned long long)now, (unsigned long long)l.fences[0],
                  (unsigned long long)l.frames[0], (unsigned long long)l.fences[1], (unsigned long long)l.frames[1],
                  (unsigned long long)l.fences[2], (unsigned long long)l.frames[2]);
    }
    return false;
  }
  if (l.fences[pick] <= l.delivered) return true;
  uint8_t* mapped = nullptr;
  const D3D12_RANGE range{0, SIZE_T(uint64_t(l.row_pitch) * (l.height - 1) + uint64_t(l.width) * 4)};
  if (FAILED(l.readback[pick]->Map(0, &range, reinterpret_cast<void**>(&mapped))) || !mapped) return false;
  // The surface's memory may have been freed since the copy was recorded: WriteBack writes
  // nothing outside memory in use.
  std::vector<uint8_t> written;
  const bool wrote = WriteBack(l.layout, mapped, l.row_pitch, written);
  const D3D12_RANGE none{0, 0};
  l.readback[pick]->Unmap(0, &none);
  if (!wrote) return false;
  l.delivered = l.fences[pick];
  return true;
}

void D3D12Backend::RecordLate(unsigned address) {
  FlushBatch();
  Target* t = ColourTargetAt(address);
  if (!t) return;
  auto seen = target_frames.find(address);
  if (frame_counter - (seen == target_frames.end() ? 0 : seen->second) > kIdleFrames) return;
  const GuestLayout layout = LayoutOf(*t);
  // Pictures that cannot be written in the surface's format are left to Sync, which says so.
  if (!CanWriteBack(layout)) return;
  const auto t0 = std::chrono::steady_clock::now();
  ++g_perf.late_read_backs;
  t->signature = MemSig(address, t->size);
  t->cpu_copy.clear();
  {
    std::lock_guard<std::mutex> lock(late_mutex);
    Late& ring = lates[address];
    if (ring.width != t->width || ring.height != t->height) {
      if (diag::Perf()) {
        LOG_LIMITED(16, Level::Detail, "perf: late %08X ring reset, %ux%u -> %ux%u", address, ring.width,
                    ring.height, t->width, t->height);
      }
      ResetLate(ring, *t);
    }
    ring.layout = layout;
    const uint32_t i = ring.next;
    if (Completed() >= ring.fences[i]) {
      if (ID3D12Resource* s = PrepareLateSource(*t, ring)) RecordLateCopy(ring, i, s);
    }
  }
  g_perf.sync_ms += MsSince(t0);
}

void D3D12Backend::ResetLate(Late& ring, const Target& t) {
  for (auto& b : ring.readback) {
    if (b) Release(std::move(b));
  }
  if (ring.source) Release(std::move(ring.source));
  ring = Late{};
  ring.width = t.width;
  ring.height = t.height;
}

ID3D12Resource* D3D12Backend::PrepareLateSource(Target& t, Late& ring) {
  ShrinkOptions o;
  o.reuse = ring.source.Get();
  o.reuse_state = ring.source_state;
  CopySource c = PrepareCopySource(t, o);
  if (!c.texture) return nullptr;
  if (c.owned) {
    ring.source = c.owned;
  } else {
    ring.source = c.texture;
  }
  ring.source_state = D3D12_RESOURCE_STATE_COPY_SOURCE;
  return c.texture;
}

void D3D12Backend::RecordLateCopy(Late& ring, uint32_t i, ID3D12Resource* s) {
  D3D12_PLACED_SUBRESOURCE_FOOTPRINT footprint{};
  UINT64 total = 0;
  if (!RecordReadBack(s, ring.width, ring.height, ring.readback[i], footprint, total)) return;
  ring.row_pitch = footprint.Footprint.RowPitch;
  ring.fences[i] = fence_value + 1;
  ring.frames[i] = present_count;
  ring.next = (i + 1) % 3;
}

}  // namespace gpu
