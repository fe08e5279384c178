/*
 * Offers the calls of a command list and either passes them straight to one direct list or, with
 * worker threads, stores them as chunks of small operations that the workers replay into lists of
 * their own. While recording, the state setters also update bind_, the running picture of what is
 * bound, and each chunk starts from a copy of it because a new list inherits nothing. Cut hands a
 * chunk to the workers, and Close waits for them and returns the lists in recorded order,
 * whichever worker finished first. GoDirect switches the rest of a submission to the direct list,
 * and Reopen starts the next one. The mutex guards the queue, the pending count and the stop flag;
 * the rest is kept apart by giving each worker its own allocator and lists, and by joining before
 * results are read.
 */
#include "gpu/d3d12/recorder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace gpu {

// Zero means no threads and direct recording. A null, non-numeric or negative value gives 0, and
// large ones are capped: "12" gives 8.
unsigned WorkerCount(const char* value) {
  if (!value) return 0;
  int n = std::atoi(value);
  if (n <= 0) return 0;
  return static_cast<unsigned>(std::min(n, 8));
}

// The threads use the members of this object and must have ended before these are destroyed;
// destroying a joinable std::thread would also end the process.
Recorder::~Recorder() { StopWorkers(); }

// Fails only when the direct list cannot be had. If the resources for the workers cannot be
// created, it still returns true and runs without threads.
bool Recorder::Init(ID3D12Device* device, ID3D12CommandAllocator* allocator, bool stage) {
  device_ = device;
  stage_ = stage;
  frame_allocator_ = allocator;
  if (!device || !allocator) return false;
  if (FAILED(device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, allocator, nullptr,
                                       IID_PPV_ARGS(&direct_)))) {
    direct_.Reset();
    return false;
  }
  // CreateCommandList returns a list that is already open, so without workers recording can begin
  // at once.
  direct_open_ = true;
  recording_ = false;
  workers_ = WorkerCount(std::getenv("XBE_D3D12_WORKERS"));
  if (workers_ == 0) return true;

  for (auto& f : frames_) {
    D3D12_DESCRIPTOR_HEAP_DESC rd = {D3D12_DESCRIPTOR_HEAP_TYPE_RTV, kRtvStage, D3D12_DESCRIPTOR_HEAP_FLAG_NONE, 0};
    D3D12_DESCRIPTOR_HEAP_DESC dd = {D3D12_DESCRIPTOR_HEAP_TYPE_DSV, kDsvStage, D3D12_DESCRIPTOR_HEAP_FLAG_NONE, 0};
    bool ok = SUCCEEDED(device->CreateDescriptorHeap(&rd, IID_PPV_ARGS(&f.rtv_stage))) &&
              SUCCEEDED(device->CreateDescriptorHeap(&dd, IID_PPV_ARGS(&f.dsv_stage)));
    f.allocators.assign(workers_, nullptr);
    f.pools.assign(workers_, {});
    f.used.assign(workers_, 0);
    for (unsigned i = 0; ok && i < workers_; ++i) {
      ok = SUCCEEDED(device->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT,
                                                    IID_PPV_ARGS(&f.allocators[i])));
    }
    if (!ok) {
      // Drops what earlier frames already got, so that no half-built set remains. The direct list
      // is still open at this point and takes over.
      for (auto& g : frames_) g = FrameLists{};
      workers_ = 0;
      return true;
    }
  }
  rtv_increment_ = device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_RTV);
  dsv_increment_ = device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_DSV);
  stop_ = false;
  // The threads start last because they use the frame resources as soon as a chunk arrives.
  for (unsigned i = 0; i < workers_; ++i) threads_.emplace_back([this, i] { Work(i); });
  direct_open_ = false;
  recording_ = true;
  // With workers the direct list stays closed until GoDirect resets it, and a list must be closed
  // to be reset.
  direct_->Close();
  return true;
}

// Begins a new submission on the given frame's resources. Close must have run before, since an
// open list cannot be reset.
void Recorder::Reopen(ID3D12CommandAllocator* allocator, unsigned frame) {
  frame_slot_ = frame % 3;
  frame_allocator_ = allocator;
  if (workers_ == 0) {
    if (direct_) direct_->Reset(allocator, nullptr);
    direct_open_ = true;
    return;
  }
  direct_open_ = false;
  recording_ = true;
  // Bindings do not carry over between submissions, just as on a freshly reset list, so the caller
  // has to bind everything again.
  bind_ = Bind{};
}

// May run only when the GPU has finished the lists of this frame and no worker is recording for
// it, because resetting an allocator frees the memory behind its commands.
void Recorder::FrameReset(unsigned frame) {
  if (workers_ == 0) return;
  FrameLists& f = frames_[frame % 3];
  for (auto& a : f.allocators) {
    if (a) a->Reset();
  }
  // The pooled lists are kept and handed out again from the first one, so a pool grows only to the
  // largest number of chunks its worker had in one frame.
  std::fill(f.used.begin(), f.used.end(), 0u);
  f.rtv_cursor = 0;
  f.dsv_cursor = 0;
}

// Appends the finished lists in the order they must execute. With nothing recorded it adds none
// and the result stays S_OK.
void Recorder::Close(std::vector<ID3D12CommandList*>& lists, HRESULT& result) {
  result = S_OK;
  if (workers_ == 0) {
    if (!direct_) {
      result = E_FAIL;
      return;
    }
    // A list closed before holds nothing new: running it again would repeat its commands.
    if (!direct_open_) return;
    result = direct_->Close();
    direct_open_ = false;
    // A list that failed to close is not executed: running it is invalid and can remove the
    // device.
    if (SUCCEEDED(result)) lists.push_back(direct_.Get());
    return;
  }
  if (recording_) Cut();
  HRESULT direct_result = S_OK;
  if (direct_open_) {
    direct_result = direct_->Close();
    if (FAILED(direct_result)) result = direct_result;
    direct_open_ = false;
    // The direct list always comes last: GoDirect cut the chunks before it, and from then on calls
    // bypass the chunks until Reopen.
    order_.push_back(Slot{nullptr, true});
  }
  // The workers write each chunk's result and list, so neither may be read before this wait ends.
  Join();
  for (const Slot& s : order_) {
    if (s.direct) {
      if (SUCCEEDED(direct_result)) lists.push_back(direct_.Get());
    } else if (FAILED(s.chunk->result)) {
      result = s.chunk->result;
    } else if (s.chunk->list) {
      lists.push_back(s.chunk->list);
    }
  }
  // Each list starts from the resource states the lists before it leave: without one of them
  // the rest would run on states that are not there. The submission is dropped whole.
  if (FAILED(result)) lists.clear();
  order_.clear();
  // Only the chunks are recycled here. Their command lists stay taken until FrameReset, as the GPU
  // has yet to run them.
  free_.insert(free_.end(), cut_.begin(), cut_.end());
  cut_.clear();
}

// For code that needs a real command list to write into, such as the overlay's renderer. Call it
// only while recording: it resets the direct list, which fails on one that is already open.
void Recorder::GoDirect() {
  const bool resume = SuspendForCut();
  Cut();
  direct_->Reset(frame_allocator_, nullptr);
  direct_open_ = true;
  recording_ = false;
  // The reset list knows none of the bindings made so far, so they are set again before the caller
  // draws.
  Apply(direct_.Get(), bind_);
  // Recording is off by now, so a query that is resumed here begins on the direct list.
  if (resume) split_(true);
}

// A Direct3D 12 query must begin and end in the same list, so an open one has to be interrupted
// before a forced cut. Returns true when the caller must call split_(true) after the cut to resume
// it.
bool Recorder::SuspendForCut() {
  if (!query_open_ || !split_) return false;
  split_(false);
  return true;
}

void Recorder::StopWorkers() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the lock so that a worker about to sleep cannot miss the wake-up. Workers empty
    // the queue before they leave, and a second call finds no threads and does nothing.
    stop_ = true;
  }
  work_cv_.notify_all();
  for (auto& t : threads_) {
    if (t.joinable()) t.join();
  }
  threads_.clear();
}

// chunks_ owns every chunk; the other containers hold plain pointers to them. Reused chunks keep
// the capacity of their vectors, which saves allocations.
void Recorder::Open() {
  Chunk* c;
  if (!free_.empty()) {
    c = free_.back();
    free_.pop_back();
  } else {
    chunks_.push_back(std::make_unique<Chunk>());
    c = chunks_.back().get();
  }
  c->ops.clear();
  c->payload.clear();
  // Setters change bind_ before they push, so when a setter opens the chunk this copy already
  // holds the new value and replay merely sets it twice.
  c->bind = bind_;
  c->frame_slot = frame_slot_;
  c->list = nullptr;
  c->result = S_OK;
  open_ = c;
}

// Appends first and cuts afterwards, so an operation always shares a chunk with the bytes stored
// just before it.
void Recorder::Push(const Op& op) {
  if (!open_) Open();
  open_->ops.push_back(op);
  // While a query is open the chunk may grow past the limit, because a cut would separate its
  // begin from its end.
  if (open_->ops.size() >= kChunkOps && !query_open_) Cut();
}

// Returns an offset rather than a pointer, since the vector may move as it grows. Callers store
// the bytes before pushing the operation, with no cut in between. A size of 0 adds nothing.
uint32_t Recorder::PushBytes(const void* bytes, uint64_t size) {
  if (!open_) Open();
  uint32_t at = static_cast<uint32_t>(open_->payload.size());
  const uint8_t* b = static_cast<const uint8_t*>(bytes);
  open_->payload.insert(open_->payload.end(), b, b + size);
  return at;
}

void Recorder::Cut() {
  if (!open_ || open_->ops.empty()) return;
  Chunk* c = open_;
  open_ = nullptr;
  // The place in the submission is fixed here on the recording thread, before any worker sees the
  // chunk.
  order_.push_back(Slot{c, false});
  cut_.push_back(c);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(c);
    // Counts chunks that are queued or being replayed. Once queued, a chunk belongs to its worker
    // until Join returns.
    ++pending_;
  }
  work_cv_.notify_one();
}

// Waits until every chunk cut so far has been replayed, successfully or not.
void Recorder::Join() {
  std::unique_lock<std::mutex> lock(mutex_);
  done_cv_.wait(lock, [this] { return pending_ == 0; });
}

// The index picks this worker's own allocator, list pool and use count in each frame, which is why
// they are used without the lock.
void Recorder::Work(unsigned index) {
  for (;;) {
    Chunk* c;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      work_cv_.wait(lock, [this] { return !queue_.empty() || stop_; });
      // Waking with an empty queue means that stop_ is set; chunks still queued at a stop are
      // replayed first.
      if (queue_.empty()) return;
      c = queue_.front();
      queue_.pop_front();
    }
    FrameLists& f = frames_[c->frame_slot % 3];
    uint32_t n = f.used[index];
    auto& pool = f.pools[index];
    if (n == pool.size()) {
      ComPtr<ID3D12GraphicsCommandList> list;
      if (SUCCEEDED(device_->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, f.allocators[index].Get(),
                                               nullptr, IID_PPV_ARGS(&list)))) {
        // A new list is open, but the Reset below needs a closed one, and an allocator can serve
        // only one recording list at a time.
        list->Close();
      } else {
        list.Reset();
      }
      // After a failure a null entry is added, so that the pool's size keeps step with the use
      // count. Chunks that reach this entry fail.
      pool.push_back(list);
    }
    // Each chunk of a frame gets a list of its own, because the earlier ones hold commands that
    // may not have been submitted yet.
    f.used[index] = n + 1;
    ID3D12GraphicsCommandList* l = pool[n].Get();
    if (!l || FAILED(l->Reset(f.allocators[index].Get(), nullptr))) {
      // The failure travels through the chunk to Close, which then drops the whole submission.
      c->result = E_FAIL;
      c->list = nullptr;
    } else {
      Replay(l, *c);
      c->result = l->Close();
      c->list = l;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Lowered only after the result and list are written. Taking the same mutex in Join makes
      // those writes visible to the recording thread.
      --pending_;
    }
    done_cv_.notify_all();
  }
}

// --- staging ------------------------------------------------------------------------------

D3D12_CPU_DESCRIPTOR_HANDLE Recorder::Stage(D3D12_CPU_DESCRIPTOR_HANDLE handle, bool depth) {
  // Replay happens later, when the caller may already have written another view into its
  // descriptor. With staging on, the descriptor is therefore copied now into a heap of this frame
  // and the copy is recorded instead.
  if (!stage_) return handle;
  FrameLists& f = frames_[frame_slot_];
  uint32_t& cursor = depth ? f.dsv_cursor : f.rtv_cursor;
  if (cursor >= (depth ? kDsvStage : kRtvStage)) {
    // Every staged slot is named by a chunk: let the workers copy them into their lists before
    // the slots are written again.
    const bool resume = SuspendForCut();
    Cut();
    // The wait is needed because a worker reads a staged descriptor at the moment it replays the
    // call that names it.
    Join();
    cursor = 0;
    if (resume) split_(true);
  }
  D3D12_CPU_DESCRIPTOR_HANDLE start = (depth ? f.dsv_stage : f.rtv_stage)->GetCPUDescriptorHandleForHeapStart();
  // Slots lie one increment apart: with an increment of 32 and a cursor of 3, the copy goes 96
  // bytes past the heap's start.
  D3D12_CPU_DESCRIPTOR_HANDLE dst{start.ptr + static_cast<SIZE_T>(cursor) * (depth ? dsv_increment_ : rtv_increment_)};
  device_->CopyDescriptorsSimple(1, dst, handle, depth ? D3D12_DESCRIPTOR_HEAP_TYPE_DSV : D3D12_DESCRIPTOR_HEAP_TYPE_RTV);
  ++cursor;
  return dst;
}

// --- recording calls ----------------------------------------------------------------------

void Recorder::SetDescriptorHeaps(unsigned count, ID3D12DescriptorHeap* const* heaps) {
  // The recording methods below share this split: without recording the call goes to the direct
  // list unchanged and bind_ is left alone.
  if (!recording_) {
    direct_->SetDescriptorHeaps(count, heaps);
    return;
  }
  Op op;
  op.kind = kSetDescriptorHeaps;
  // Two is enough, as Direct3D 12 allows one heap for views and one for samplers to be bound at a
  // time.
  op.num1 = std::min(count, 2u);
  op.p0 = op.num1 > 0 ? heaps[0] : nullptr;
  op.p1 = op.num1 > 1 ? heaps[1] : nullptr;
  bind_.heap_count = op.num1;
  bind_.heaps[0] = static_cast<ID3D12DescriptorHeap*>(op.p0);
  bind_.heaps[1] = static_cast<ID3D12DescriptorHeap*>(op.p1);
  // Table handles point into the heaps bound before, so they are forgotten and must be set again.
  bind_.table_mask = 0;
  Push(op);
}

void Recorder::SetGraphicsRootSignature(ID3D12RootSignature* signature) {
  if (!recording_) {
    direct_->SetGraphicsRootSignature(signature);
    return;
  }
  bind_.root_signature = signature;
  // Root arguments belong to their signature. Clearing both masks keeps a later chunk from
  // applying old addresses to a new layout.
  bind_.cbv_mask = 0;
  bind_.table_mask = 0;
  Op op;
  op.kind = kSetRootSignature;
  op.p0 = signature;
  Push(op);
}

void Recorder::SetGraphicsRootConstantBufferView(unsigned index, D3D12_GPU_VIRTUAL_ADDRESS address) {
  if (!recording_) {
    direct_->SetGraphicsRootConstantBufferView(index, address);
    return;
  }
  // Only root parameters 0 to 7 are remembered for later chunks; a higher index takes effect only
  // in the chunk that records it.
  if (index < 8) {
    bind_.root_cbv[index] = address;
    bind_.cbv_mask |= 1u << index;
  }
  Op op;
  op.kind = kSetRootCbv;
  op.num1 = index;
  op.value64 = address;
  Push(op);
}

void Recorder::SetGraphicsRootDescriptorTable(unsigned index, D3D12_GPU_DESCRIPTOR_HANDLE handle) {
  if (!recording_) {
    direct_->SetGraphicsRootDescriptorTable(index, handle);
    return;
  }
  if (index < 8) {
    bind_.root_table[index] = handle.ptr;
    bind_.table_mask |= 1u << index;
  }
  Op op;
  op.kind = kSetRootTable;
  op.num1 = index;
  op.value64 = handle.ptr;
  Push(op);
}

// The operation stores a plain pointer without taking a reference, so the caller keeps the
// pipeline alive until the GPU is done with it. The same holds for the heaps, signatures and
// resources in other operations.
void Recorder::SetPipelineState(ID3D12PipelineState* pipeline) {
  if (!recording_) {
    direct_->SetPipelineState(pipeline);
    return;
  }
  bind_.pipeline = pipeline;
  Op op;
  op.kind = kSetPipelineState;
  op.p0 = pipeline;
  Push(op);
}

void Recorder::RSSetViewports(unsigned count, const D3D12_VIEWPORT* viewports) {
  if (!recording_) {
    direct_->RSSetViewports(count, viewports);
    return;
  }
  // At most four are kept, the same number in bind_ and in the operation, so replay and restored
  // state agree.
  unsigned n = std::min(count, 4u);
  std::copy(viewports, viewports + n, bind_.viewports);
  bind_.viewport_count = n;
  Op op;
  op.kind = kSetViewports;
  op.num1 = n;
  op.payload = PushBytes(viewports, sizeof(D3D12_VIEWPORT) * n);
  Push(op);
}

void Recorder::RSSetScissorRects(unsigned count, const D3D12_RECT* rects) {
  if (!recording_) {
    direct_->RSSetScissorRects(count, rects);
    return;
  }
  unsigned n = std::min(count, 4u);
  std::copy(rects, rects + n, bind_.scissors);
  bind_.scissor_count = n;
  Op op;
  op.kind = kSetScissorRects;
  op.num1 = n;
  op.payload = PushBytes(rects, sizeof(D3D12_RECT) * n);
  Push(op);
}

void Recorder::OMSetBlendFactor(const float* factor) {
  if (!recording_) {
    direct_->OMSetBlendFactor(factor);
    return;
  }
  Op op;
  op.kind = kSetBlendFactor;
  // A null factor means 1 in all four channels, as it does in Direct3D 12. The operation and bind_
  // get the same values.
  for (int i = 0; i < 4; ++i) op.color[i] = bind_.blend[i] = factor ? factor[i] : 1.0f;
  bind_.blend_set = true;
  Push(op);
}

void Recorder::OMSetStencilRef(unsigned ref) {
  if (!recording_) {
    direct_->OMSetStencilRef(ref);
    return;
  }
  bind_.stencil_ref = ref;
  // The flag tells a reference value of 0 apart from one that was never set.
  bind_.stencil_set = true;
  Op op;
  op.kind = kSetStencilRef;
  op.num1 = ref;
  Push(op);
}

void Recorder::OMSetRenderTargets(unsigned count, const D3D12_CPU_DESCRIPTOR_HANDLE* targets, BOOL single_range,
                                  const D3D12_CPU_DESCRIPTOR_HANDLE* depth) {
  if (!recording_) {
    direct_->OMSetRenderTargets(count, targets, single_range, depth);
    return;
  }
  unsigned n = std::min(count, 8u);
  D3D12_CPU_DESCRIPTOR_HANDLE staged[8];
  for (unsigned i = 0; i < n; ++i) {
    // A single range is spread into separate handles: from a first handle at 1000 with an
    // increment of 32, target 2 lies at 1064. Replay can then always pass a plain array.
    D3D12_CPU_DESCRIPTOR_HANDLE h = single_range ? D3D12_CPU_DESCRIPTOR_HANDLE{targets[0].ptr + SIZE_T(i) * rtv_increment_}
                                                 : targets[i];
    // Staging can cut the chunk, so it comes before the handles are stored as payload; otherwise
    // payload and operation could land in different chunks.
    staged[i] = Stage(h, false);
  }
  D3D12_CPU_DESCRIPTOR_HANDLE staged_depth{};
  if (depth) staged_depth = Stage(*depth, true);
  std::copy(staged, staged + n, bind_.rtv);
  bind_.rtv_count = n;
  bind_.dsv = staged_depth;
  bind_.has_dsv = depth != nullptr;
  // Kept apart from the count so that binding no targets at all is also repeated in later chunks.
  bind_.targets_set = true;
  Op op;
  op.kind = kSetRenderTargets;
  op.num1 = n;
  op.payload = PushBytes(staged, sizeof(D3D12_CPU_DESCRIPTOR_HANDLE) * n);
  op.num2 = depth ? 1 : 0;
  op.value64 = staged_depth.ptr;
  Push(op);
}

void Recorder::IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY topology) {
  if (!recording_) {
    direct_->IASetPrimitiveTopology(topology);
    return;
  }
  bind_.topology = topology;
  Op op;
  op.kind = kSetTopology;
  op.num1 = static_cast<uint32_t>(topology);
  Push(op);
}

void Recorder::IASetVertexBuffers(unsigned start, unsigned count, const D3D12_VERTEX_BUFFER_VIEW* views) {
  if (!recording_) {
    direct_->IASetVertexBuffers(start, count, views);
    return;
  }
  // Only a call that starts at slot 0 and fits 16 views replaces the remembered set. Others are
  // recorded but not carried into later chunks.
  if (start == 0 && count <= 16) {
    if (count) std::copy(views, views + count, bind_.vertex_buffers);
    bind_.vertex_buffer_count = count;
  }
  Op op;
  op.kind = kSetVertexBuffers;
  op.num1 = start;
  op.num2 = views ? count : 0;
  op.payload = PushBytes(views, sizeof(D3D12_VERTEX_BUFFER_VIEW) * op.num2);
  Push(op);
}

void Recorder::IASetIndexBuffer(const D3D12_INDEX_BUFFER_VIEW* view) {
  if (!recording_) {
    direct_->IASetIndexBuffer(view);
    return;
  }
  // A null view is recorded as an unbind with num1 at 0, and later chunks then bind no index
  // buffer.
  bind_.index_set = view != nullptr;
  bind_.index_buffer = view ? *view : D3D12_INDEX_BUFFER_VIEW{};
  Op op;
  op.kind = kSetIndexBuffer;
  op.num1 = view ? 1 : 0;
  if (view) op.payload = PushBytes(view, sizeof(*view));
  Push(op);
}

void Recorder::DrawInstanced(unsigned vertices, unsigned instances, unsigned first_vertex, unsigned first_instance) {
  if (!recording_) {
    direct_->DrawInstanced(vertices, instances, first_vertex, first_instance);
    return;
  }
  Op op;
  op.kind = kDrawInstanced;
  op.num1 = vertices;
  op.num2 = instances;
  op.num3 = first_vertex;
  op.num4 = first_instance;
  Push(op);
}

void Recorder::DrawIndexedInstanced(unsigned indices, unsigned instances, unsigned first_index, int base_vertex,
                                    unsigned first_instance) {
  if (!recording_) {
    direct_->DrawIndexedInstanced(indices, instances, first_index, base_vertex, first_instance);
    return;
  }
  Op op;
  op.kind = kDrawIndexedInstanced;
  op.num1 = indices;
  op.num2 = instances;
  op.num3 = first_index;
  op.num4 = first_instance;
  // The base vertex can be negative and has a field of its own; replay passes it ahead of the
  // first instance.
  op.num5 = base_vertex;
  Push(op);
}

void Recorder::ClearRenderTargetView(D3D12_CPU_DESCRIPTOR_HANDLE target, const float* colour, unsigned rect_count,
                                     const D3D12_RECT* rects) {
  if (!recording_) {
    direct_->ClearRenderTargetView(target, colour, rect_count, rects);
    return;
  }
  Op op;
  op.kind = kClearRenderTarget;
  // Staged before the rectangles are stored, for the same reason as in OMSetRenderTargets.
  op.value64 = Stage(target, false).ptr;
  for (int i = 0; i < 4; ++i) op.color[i] = colour[i];
  // Without rectangles the count becomes 0, which clears the whole view.
  op.num1 = rects ? rect_count : 0;
  op.payload = PushBytes(rects, sizeof(D3D12_RECT) * op.num1);
  Push(op);
}

void Recorder::ClearDepthStencilView(D3D12_CPU_DESCRIPTOR_HANDLE target, D3D12_CLEAR_FLAGS flags, float depth,
                                     uint8_t stencil, unsigned rect_count, const D3D12_RECT* rects) {
  if (!recording_) {
    direct_->ClearDepthStencilView(target, flags, depth, stencil, rect_count, rects);
    return;
  }
  Op op;
  op.kind = kClearDepthStencil;
  op.value64 = Stage(target, true).ptr;
  op.num2 = static_cast<uint32_t>(flags);
  // The depth value travels in the first colour component and the stencil value in num3.
  op.color[0] = depth;
  op.num3 = stencil;
  op.num1 = rects ? rect_count : 0;
  op.payload = PushBytes(rects, sizeof(D3D12_RECT) * op.num1);
  Push(op);
}

void Recorder::ResourceBarrier(unsigned count, const D3D12_RESOURCE_BARRIER* barriers) {
  if (!recording_) {
    direct_->ResourceBarrier(count, barriers);
    return;
  }
  Op op;
  op.kind = kResourceBarrier;
  op.num1 = count;
  // The barrier structures are copied, so the caller's array may go away after the call. Barriers
  // keep their place among the draws because the lists execute in recorded order.
  op.payload = PushBytes(barriers, sizeof(D3D12_RESOURCE_BARRIER) * count);
  Push(op);
}

void Recorder::CopyTextureRegion(const D3D12_TEXTURE_COPY_LOCATION* dst, unsigned x, unsigned y, unsigned z,
                                 const D3D12_TEXTURE_COPY_LOCATION* src, const D3D12_BOX* box) {
  if (!recording_) {
    direct_->CopyTextureRegion(dst, x, y, z, src, box);
    return;
  }
  Op op;
  op.kind = kCopyTextureRegion;
  op.num1 = x;
  op.num2 = y;
  op.num3 = z;
  op.num4 = box ? 1 : 0;
  // Destination, source and the optional box lie back to back, so only the first offset is stored.
  // Call relies on this order.
  op.payload = PushBytes(dst, sizeof(*dst));
  PushBytes(src, sizeof(*src));
  if (box) PushBytes(box, sizeof(*box));
  Push(op);
}

void Recorder::CopyResource(ID3D12Resource* dst, ID3D12Resource* src) {
  if (!recording_) {
    direct_->CopyResource(dst, src);
    return;
  }
  Op op;
  op.kind = kCopyResource;
  op.p0 = dst;
  op.p1 = src;
  Push(op);
}

void Recorder::ResolveSubresource(ID3D12Resource* dst, unsigned dst_sub, ID3D12Resource* src, unsigned src_sub,
                                  DXGI_FORMAT format) {
  if (!recording_) {
    direct_->ResolveSubresource(dst, dst_sub, src, src_sub, format);
    return;
  }
  Op op;
  op.kind = kResolveSubresource;
  op.p0 = dst;
  op.num1 = dst_sub;
  op.p1 = src;
  op.num2 = src_sub;
  op.num3 = static_cast<uint32_t>(format);
  Push(op);
}

void Recorder::BeginQuery(ID3D12QueryHeap* heap, D3D12_QUERY_TYPE type, unsigned index) {
  if (!recording_) {
    direct_->BeginQuery(heap, type, index);
    return;
  }
  // Set before the push: if the begin is the operation that fills the chunk, Push must already see
  // the query and not cut right behind it.
  query_open_ = true;
  Op op;
  op.kind = kBeginQuery;
  op.p0 = heap;
  op.num1 = static_cast<uint32_t>(type);
  op.num2 = index;
  Push(op);
}

void Recorder::EndQuery(ID3D12QueryHeap* heap, D3D12_QUERY_TYPE type, unsigned index) {
  if (!recording_) {
    direct_->EndQuery(heap, type, index);
    return;
  }
  // Cleared before the push, so a chunk that outgrew its limit during the query is cut straight
  // after the end, with both halves inside.
  query_open_ = false;
  Op op;
  op.kind = kEndQuery;
  op.p0 = heap;
  op.num1 = static_cast<uint32_t>(type);
  op.num2 = index;
  Push(op);
}

void Recorder::ResolveQueryData(ID3D12QueryHeap* heap, D3D12_QUERY_TYPE type, unsigned first, unsigned count,
                                ID3D12Resource* dst, uint64_t offset) {
  if (!recording_) {
    direct_->ResolveQueryData(heap, type, first, count, dst, offset);
    return;
  }
  Op op;
  op.kind = kResolveQueryData;
  op.p0 = heap;
  op.num1 = static_cast<uint32_t>(type);
  op.num2 = first;
  op.num3 = count;
  op.p1 = dst;
  // The byte offset in the destination buffer needs the 64-bit field.
  op.value64 = offset;
  Push(op);
}

// --- replay -------------------------------------------------------------------------------

void Recorder::Apply(ID3D12GraphicsCommandList* l, const Bind& b) {
  // The order matters: descriptor tables refer to the bound heaps, and setting a root signature
  // discards the root arguments, so heaps come first, then the signature, then its arguments.
  // State that was never set is skipped.
  if (b.heap_count) l->SetDescriptorHeaps(b.heap_count, b.heaps);
  if (b.root_signature) {
    l->SetGraphicsRootSignature(b.root_signature);
    for (unsigned i = 0; i < 8; ++i) {
      if (b.cbv_mask & (1u << i)) l->SetGraphicsRootConstantBufferView(i, b.root_cbv[i]);
      if (b.table_mask & (1u << i)) l->SetGraphicsRootDescriptorTable(i, D3D12_GPU_DESCRIPTOR_HANDLE{b.root_table[i]});
    }
  }
  if (b.pipeline) l->SetPipelineState(b.pipeline);
  if (b.viewport_count) l->RSSetViewports(b.viewport_count, b.viewports);
  if (b.scissor_count) l->RSSetScissorRects(b.scissor_count, b.scissors);
  if (b.blend_set) l->OMSetBlendFactor(b.blend);
  if (b.stencil_set) l->OMSetStencilRef(b.stencil_ref);
  if (b.targets_set) l->OMSetRenderTargets(b.rtv_count, b.rtv_count ? b.rtv : nullptr, FALSE, b.has_dsv ? &b.dsv : nullptr);
  if (b.topology != D3D_PRIMITIVE_TOPOLOGY_UNDEFINED) l->IASetPrimitiveTopology(b.topology);
  if (b.vertex_buffer_count) l->IASetVertexBuffers(0, b.vertex_buffer_count, b.vertex_buffers);
  if (b.index_set) l->IASetIndexBuffer(&b.index_buffer);
}

void Recorder::Replay(ID3D12GraphicsCommandList* list, const Chunk& chunk) {
  // The snapshot brings the new list to the state the recording thread had when the chunk was
  // opened; the operations then continue from there.
  Apply(list, chunk.bind);
  const uint8_t* payload = chunk.payload.data();
  for (const Op& op : chunk.ops) Call(list, op, payload);
}

// Decodes one operation with the field use its recording method chose, so a change to either side
// must be made in both. It touches no shared members and can run on several workers at once.
void Recorder::Call(ID3D12GraphicsCommandList* l, const Op& op, const uint8_t* payload) {
  // The payload is null when the chunk stored no bytes. Operations without payload do not look at
  // data.
  const uint8_t* data = payload ? payload + op.payload : nullptr;
  switch (op.kind) {
    case kSetDescriptorHeaps: {
      ID3D12DescriptorHeap* heaps[2] = {static_cast<ID3D12DescriptorHeap*>(op.p0),
                                        static_cast<ID3D12DescriptorHeap*>(op.p1)};
      l->SetDescriptorHeaps(op.num1, heaps);
      break;
    }
    case kSetRootSignature: l->SetGraphicsRootSignature(static_cast<ID3D12RootSignature*>(op.p0)); break;
    case kSetRootCbv: l->SetGraphicsRootConstantBufferView(op.num1, op.value64); break;
    case kSetRootTable: l->SetGraphicsRootDescriptorTable(op.num1, D3D12_GPU_DESCRIPTOR_HANDLE{op.value64}); break;
    case kSetPipelineState: l->SetPipelineState(static_cast<ID3D12PipelineState*>(op.p0)); break;
    case kSetViewports: l->RSSetViewports(op.num1, reinterpret_cast<const D3D12_VIEWPORT*>(data)); break;
    case kSetScissorRects: l->RSSetScissorRects(op.num1, reinterpret_cast<const D3D12_RECT*>(data)); break;
    case kSetBlendFactor: l->OMSetBlendFactor(op.color); break;
    case kSetStencilRef: l->OMSetStencilRef(op.num1); break;
    case kSetRenderTargets: {
      D3D12_CPU_DESCRIPTOR_HANDLE depth{static_cast<SIZE_T>(op.value64)};
      // The staged handles were stored one by one, hence FALSE for the single range.
      l->OMSetRenderTargets(op.num1, op.num1 ? reinterpret_cast<const D3D12_CPU_DESCRIPTOR_HANDLE*>(data) : nullptr,
                            FALSE, op.num2 ? &depth : nullptr);
      break;
    }
    case kSetTopology: l->IASetPrimitiveTopology(static_cast<D3D_PRIMITIVE_TOPOLOGY>(op.num1)); break;
    case kSetVertexBuffers:
      l->IASetVertexBuffers(op.num1, op.num2, op.num2 ? reinterpret_cast<const D3D12_VERTEX_BUFFER_VIEW*>(data) : nullptr);
      break;
    case kSetIndexBuffer:
      l->IASetIndexBuffer(op.num1 ? reinterpret_cast<const D3D12_INDEX_BUFFER_VIEW*>(data) : nullptr);
      break;
    case kDrawInstanced: l->DrawInstanced(op.num1, op.num2, op.num3, op.num4); break;
    case kDrawIndexedInstanced: l->DrawIndexedInstanced(op.num1, op.num2, op.num3, op.num5, op.num4); break;
    case kClearRenderTarget:
      l->ClearRenderTargetView(D3D12_CPU_DESCRIPTOR_HANDLE{static_cast<SIZE_T>(op.value64)}, op.color, op.num1,
                               op.num1 ? reinterpret_cast<const D3D12_RECT*>(data) : nullptr);
      break;
    case kClearDepthStencil:
      l->ClearDepthStencilView(D3D12_CPU_DESCRIPTOR_HANDLE{static_cast<SIZE_T>(op.value64)},
                               static_cast<D3D12_CLEAR_FLAGS>(op.num2), op.color[0], static_cast<UINT8>(op.num3),
                               op.num1, op.num1 ? reinterpret_cast<const D3D12_RECT*>(data) : nullptr);
      break;
    case kResourceBarrier: l->ResourceBarrier(op.num1, reinterpret_cast<const D3D12_RESOURCE_BARRIER*>(data)); break;
    case kCopyTextureRegion: {
      D3D12_TEXTURE_COPY_LOCATION dst, src;
      D3D12_BOX box;
      // Copied into locals in the order they were stored. The box follows two locations of equal
      // size and is read only when num4 says it was given.
      std::memcpy(&dst, data, sizeof(dst));
      std::memcpy(&src, data + sizeof(dst), sizeof(src));
      if (op.num4) std::memcpy(&box, data + 2 * sizeof(dst), sizeof(box));
      l->CopyTextureRegion(&dst, op.num1, op.num2, op.num3, &src, op.num4 ? &box : nullptr);
      break;
    }
    case kCopyResource:
      l->CopyResource(static_cast<ID3D12Resource*>(op.p0), static_cast<ID3D12Resource*>(op.p1));
      break;
    case kResolveSubresource:
      l->ResolveSubresource(static_cast<ID3D12Resource*>(op.p0), op.num1, static_cast<ID3D12Resource*>(op.p1), op.num2,
                            static_cast<DXGI_FORMAT>(op.num3));
      break;
    case kBeginQuery:
      l->BeginQuery(static_cast<ID3D12QueryHeap*>(op.p0), static_cast<D3D12_QUERY_TYPE>(op.num1), op.num2);
      break;
    case kEndQuery:
      l->EndQuery(static_cast<ID3D12QueryHeap*>(op.p0), static_cast<D3D12_QUERY_TYPE>(op.num1), op.num2);
      break;
    case kResolveQueryData:
      l->ResolveQueryData(static_cast<ID3D12QueryHeap*>(op.p0), static_cast<D3D12_QUERY_TYPE>(op.num1), op.num2,
                          op.num3, static_cast<ID3D12Resource*>(op.p1), op.value64);
      break;
    default: break;
  }
}

}  // namespace gpu
