// The console's visibility tests as occlusion queries: one heap of 1,024 queries, a read-back
// buffer mapped for good, and per test id the last four tests with the fence value after which
// each can be read. A result is handed out only when its frame has finished on the GPU, never by
// waiting, and the host samples it counted are converted to guest pixels.

#include <cmath>
#include <cstring>

#include "gpu/d3d12/d3d12.h"
#include "gpu/d3d12/resources.h"
#include "app/log.h"

namespace gpu {

using logx::Level;

bool D3D12Backend::EnsureQueries() {
  if (query_heap) return true;
  if (queries_failed) return false;
  D3D12_QUERY_HEAP_DESC d{};
  d.Type = D3D12_QUERY_HEAP_TYPE_OCCLUSION;
  d.Count = kQueries;
  d.NodeMask = 0;
  ComPtr<ID3D12QueryHeap> heap;
  ComPtr<ID3D12Resource> buffer;
  void* mapped = nullptr;
  const D3D12_RANGE all{0, kQueries * 8};
  if (FAILED(device->CreateQueryHeap(&d, IID_PPV_ARGS(&heap))) ||
      !MakeResource(device.Get(), D3D12_HEAP_TYPE_READBACK, BufferDesc(kQueries * 8), D3D12_RESOURCE_STATE_COPY_DEST,
                    nullptr, buffer) ||
      FAILED(buffer->Map(0, &all, &mapped)) || !mapped) {
    logx::Write(Level::Error, "d3d12: occlusion queries unavailable, visibility tests read as fully visible");
    queries_failed = true;
    return false;
  }
  query_heap = heap;
  query_buffer = buffer;
  query_results.store(static_cast<const uint64_t*>(mapped));
  return true;
}

// A submission closes the list a running test was begun on: its count so far is resolved into its
// slot and the test goes on in a new slot on the next list; the parts are added when read.
void D3D12Backend::SuspendQuery() {
  if (open_query < 0) return;
  const uint32_t slot = uint32_t(open_query);
  recorder.EndQuery(query_heap.Get(), D3D12_QUERY_TYPE_OCCLUSION, slot);
  recorder.ResolveQueryData(query_heap.Get(), D3D12_QUERY_TYPE_OCCLUSION, slot, 1, query_buffer.Get(),
                            uint64_t(slot) * 8);
  open_parts.push_back(slot);
  open_query = -1;
  query_resume = true;
}

void D3D12Backend::ResumeQuery() {
  if (!query_resume) return;
  query_resume = false;
  open_query = next_query;
  next_query = (next_query + 1) % kQueries;
  recorder.BeginQuery(query_heap.Get(), D3D12_QUERY_TYPE_OCCLUSION, UINT(open_query));
}

void D3D12Backend::BeginQuery() {
  FlushBatch();
  if (!EnsureQueries()) return;
  // A test still running is ended and lost.
  if (open_query >= 0) recorder.EndQuery(query_heap.Get(), D3D12_QUERY_TYPE_OCCLUSION, UINT(open_query));
  open_parts.clear();
  query_resume = false;
  open_query = next_query;
  next_query = (next_query + 1) % kQueries;
  recorder.BeginQuery(query_heap.Get(), D3D12_QUERY_TYPE_OCCLUSION, UINT(open_query));
}

void D3D12Backend::EndQuery(unsigned id) {
  FlushBatch();
  if (open_query < 0) return;
  const uint32_t slot = uint32_t(open_query);
  recorder.EndQuery(query_heap.Get(), D3D12_QUERY_TYPE_OCCLUSION, slot);
  recorder.ResolveQueryData(query_heap.Get(), D3D12_QUERY_TYPE_OCCLUSION, slot, 1, query_buffer.Get(),
                            uint64_t(slot) * 8);
  open_query = -1;
  const Target* t = bound_depth ? bound_depth : bound_colour;
  float scale;
  if (t && t->host_width && t->host_height)
    scale = float(double(t->width) * t->height / (double(t->host_width) * t->host_height));
  else
    scale = 1.0f / (wide_mul * render_scale * render_scale);
  if (bound_ms && samples > 1) scale /= float(samples);
  std::lock_guard<std::mutex> lock(query_mutex);
  QueryRecord& r = query_records[id & 0xFF];
  r.slot[r.cursor] = slot;
  r.parts[r.cursor] = std::move(open_parts);
  open_parts.clear();
  r.ready_at[r.cursor] = fence_value + 1;
  r.scale[r.cursor] = scale;
  r.cursor = (r.cursor + 1) % 4;
}

bool D3D12Backend::QueryResult(unsigned id, unsigned& pixels) {
  const uint64_t* results = query_results.load();
  if (!results) return false;
  const uint64_t done = Completed();
  std::lock_guard<std::mutex> lock(query_mutex);
  QueryRecord& r = query_records[id & 0xFF];
  int pick = -1;
  for (int i = 0; i < 4; ++i) {
    const uint64_t at = r.ready_at[i];
    if (at != 0 && at <= done && at > r.last_ready && (pick < 0 || at > r.ready_at[pick])) pick = i;
  }
  if (pick < 0) {
    // Before the first result of an id there is nothing to give.
    if (r.have) pixels = r.last;
    return r.have;
  }
  uint64_t count = results[r.slot[pick]];
  for (uint32_t part : r.parts[pick]) count += results[part];
  const double v = std::round(double(count) * double(r.scale[pick]));
  r.last = v >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(v);
  r.last_ready = r.ready_at[pick];
  r.have = true;
  pixels = r.last;
  return true;
}

}  // namespace gpu
