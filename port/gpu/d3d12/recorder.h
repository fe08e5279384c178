#pragma once
// The Direct3D 12 renderer's one path to its command lists. Direct mode passes each call straight
// to the direct list; recording mode stores each call as an Op in chunks that worker threads
// replay into command lists of their own, gathered in recording order at Close.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "gpu/d3d12/dx.h"

namespace gpu {

class Recorder {
 public:
  // One recorded call. Fields a kind does not use are zero.
  struct Op {
    uint8_t kind = 0;
    uint32_t num1 = 0, num2 = 0, num3 = 0, num4 = 0;
    int32_t num5 = 0;
    float color[4] = {0, 0, 0, 0};
    void* p0 = nullptr;
    void* p1 = nullptr;
    uint64_t value64 = 0;
    uint32_t payload = 0;
  };

  enum Kind : uint8_t {
    kSetDescriptorHeaps = 0,
    kSetRootSignature = 1,
    kSetRootCbv = 2,
    kSetRootTable = 3,
    kSetPipelineState = 4,
    kSetViewports = 5,
    kSetScissorRects = 6,
    kSetBlendFactor = 7,
    kSetStencilRef = 8,
    kSetRenderTargets = 9,
    kSetTopology = 10,
    kSetVertexBuffers = 11,
    kSetIndexBuffer = 12,
    kDrawInstanced = 13,
    kDrawIndexedInstanced = 14,
    kClearRenderTarget = 15,
    kClearDepthStencil = 16,
    kResourceBarrier = 17,
    kCopyTextureRegion = 18,
    kCopyResource = 19,
    kResolveSubresource = 20,
    kBeginQuery = 21,
    kEndQuery = 22,
    kResolveQueryData = 23,
  };

  // The mirror of the bound state: each chunk starts with a copy, re-applied on its fresh list.
  struct Bind {
    ID3D12DescriptorHeap* heaps[2] = {nullptr, nullptr};
    uint32_t heap_count = 0;
    ID3D12RootSignature* root_signature = nullptr;
    uint64_t root_cbv[8] = {};
    uint64_t root_table[8] = {};
    uint32_t cbv_mask = 0;
    uint32_t table_mask = 0;
    ID3D12PipelineState* pipeline = nullptr;
    D3D12_VIEWPORT viewports[4] = {};
    uint32_t viewport_count = 0;
    D3D12_RECT scissors[4] = {};
    uint32_t scissor_count = 0;
    float blend[4] = {0, 0, 0, 0};
    bool blend_set = false;
    uint32_t stencil_ref = 0;
    bool stencil_set = false;
    D3D12_CPU_DESCRIPTOR_HANDLE rtv[8] = {};
    uint32_t rtv_count = 0;
    D3D12_CPU_DESCRIPTOR_HANDLE dsv = {};
    bool has_dsv = false;
    bool targets_set = false;
    D3D_PRIMITIVE_TOPOLOGY topology = D3D_PRIMITIVE_TOPOLOGY_UNDEFINED;
    D3D12_VERTEX_BUFFER_VIEW vertex_buffers[16] = {};
    uint32_t vertex_buffer_count = 0;
    D3D12_INDEX_BUFFER_VIEW index_buffer = {};
    bool index_set = false;
  };

  struct Chunk {
    Bind bind;
    std::vector<uint8_t> payload;
    uint32_t frame_slot = 0;
    ID3D12GraphicsCommandList* list = nullptr;
    HRESULT result = S_OK;
    std::vector<Op> ops;
  };

  // One entry of the submission order: a chunk, or the mark of the direct list.
  struct Slot {
    Chunk* chunk = nullptr;
    bool direct = false;
  };

  struct FrameLists {
    std::vector<ComPtr<ID3D12CommandAllocator>> allocators;
    std::vector<std::vector<ComPtr<ID3D12GraphicsCommandList>>> pools;
    std::vector<uint32_t> used;
    ComPtr<ID3D12DescriptorHeap> rtv_stage;
    ComPtr<ID3D12DescriptorHeap> dsv_stage;
    uint32_t rtv_cursor = 0;
    uint32_t dsv_cursor = 0;
  };

  static constexpr uint32_t kChunkOps = 6000;
  static constexpr uint32_t kRtvStage = 32768;
  static constexpr uint32_t kDsvStage = 8192;

  Recorder() = default;
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // Set-up and frames.
  // Makes the direct list (open) on the allocator and, when XBE_D3D12_WORKERS asks for them,
  // the replay workers. False when the direct list cannot be made. Without `stage` the ops name
  // the caller's own render-target and depth descriptors (for a Direct3D 12 that cannot copy
  // them).
  bool Init(ID3D12Device* device, ID3D12CommandAllocator* allocator, bool stage = true);
  void Reopen(ID3D12CommandAllocator* allocator, unsigned frame);
  void FrameReset(unsigned frame);
  void Close(std::vector<ID3D12CommandList*>& lists, HRESULT& result);
  void GoDirect();
  void StopWorkers();
  // Called when a chunk must end while a visibility query is open in it (the staging heap is full,
  // or the calls go direct): with false before the cut, to end and resolve the query in that
  // chunk, and with true after it, to go on in a query of its own on the next list. A query's
  // begin and end then always lie in one list.
  void SetQuerySplit(std::function<void(bool resume)> split) { split_ = std::move(split); }

  unsigned Workers() const { return workers_; }
  bool Recording() const { return recording_; }
  ID3D12GraphicsCommandList* DirectList() const { return direct_.Get(); }

  // Recording calls: the same call on the direct list in direct mode, one op otherwise.
  void SetDescriptorHeaps(unsigned count, ID3D12DescriptorHeap* const* heaps);
  void SetGraphicsRootSignature(ID3D12RootSignature* signature);
  void SetGraphicsRootConstantBufferView(unsigned index, D3D12_GPU_VIRTUAL_ADDRESS address);
  void SetGraphicsRootDescriptorTable(unsigned index, D3D12_GPU_DESCRIPTOR_HANDLE handle);
  void SetPipelineState(ID3D12PipelineState* pipeline);
  void RSSetViewports(unsigned count, const D3D12_VIEWPORT* viewports);
  void RSSetScissorRects(unsigned count, const D3D12_RECT* rects);
  void OMSetBlendFactor(const float* factor);
  void OMSetStencilRef(unsigned ref);
  void OMSetRenderTargets(unsigned count, const D3D12_CPU_DESCRIPTOR_HANDLE* targets, BOOL single_range,
                          const D3D12_CPU_DESCRIPTOR_HANDLE* depth);
  void IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY topology);
  void IASetVertexBuffers(unsigned start, unsigned count, const D3D12_VERTEX_BUFFER_VIEW* views);
  void IASetIndexBuffer(const D3D12_INDEX_BUFFER_VIEW* view);
  void DrawInstanced(unsigned vertices, unsigned instances, unsigned first_vertex, unsigned first_instance);
  void DrawIndexedInstanced(unsigned indices, unsigned instances, unsigned first_index, int base_vertex,
                            unsigned first_instance);
  void ClearRenderTargetView(D3D12_CPU_DESCRIPTOR_HANDLE target, const float* colour, unsigned rect_count,
                             const D3D12_RECT* rects);
  void ClearDepthStencilView(D3D12_CPU_DESCRIPTOR_HANDLE target, D3D12_CLEAR_FLAGS flags, float depth,
                             uint8_t stencil, unsigned rect_count, const D3D12_RECT* rects);
  void ResourceBarrier(unsigned count, const D3D12_RESOURCE_BARRIER* barriers);
  void CopyTextureRegion(const D3D12_TEXTURE_COPY_LOCATION* dst, unsigned x, unsigned y, unsigned z,
                         const D3D12_TEXTURE_COPY_LOCATION* src, const D3D12_BOX* box);
  void CopyResource(ID3D12Resource* dst, ID3D12Resource* src);
  void ResolveSubresource(ID3D12Resource* dst, unsigned dst_sub, ID3D12Resource* src, unsigned src_sub,
                          DXGI_FORMAT format);
  void BeginQuery(ID3D12QueryHeap* heap, D3D12_QUERY_TYPE type, unsigned index);
  void EndQuery(ID3D12QueryHeap* heap, D3D12_QUERY_TYPE type, unsigned index);
  void ResolveQueryData(ID3D12QueryHeap* heap, D3D12_QUERY_TYPE type, unsigned first, unsigned count,
                        ID3D12Resource* dst, uint64_t offset);

  // Lower level.
  void Push(const Op& op);
  uint32_t PushBytes(const void* bytes, uint64_t size);
  // A copy of a render-target (or, with `depth`, a depth) descriptor in the frame's staging heap;
  // the handle itself without staging.
  D3D12_CPU_DESCRIPTOR_HANDLE Stage(D3D12_CPU_DESCRIPTOR_HANDLE handle, bool depth);

  // Makes the same calls as an op on a list (used by the replay and by the tests).
  static void Replay(ID3D12GraphicsCommandList* list, const Chunk& chunk);
  static void Apply(ID3D12GraphicsCommandList* list, const Bind& bind);

 private:
  void Open();
  void Cut();
  // Ends the open query through split_ when one is open; true when it is to be resumed.
  bool SuspendForCut();
  void Join();
  void Work(unsigned index);
  static void Call(ID3D12GraphicsCommandList* list, const Op& op, const uint8_t* payload);

  ID3D12Device* device_ = nullptr;
  ComPtr<ID3D12GraphicsCommandList> direct_;
  ID3D12CommandAllocator* frame_allocator_ = nullptr;
  bool direct_open_ = true;
  bool recording_ = false;
  bool query_open_ = false;
  bool stage_ = true;
  unsigned workers_ = 0;
  unsigned frame_slot_ = 0;
  unsigned rtv_increment_ = 0;
  unsigned dsv_increment_ = 0;
  Bind bind_;
  Chunk* open_ = nullptr;
  std::vector<std::unique_ptr<Chunk>> chunks_;
  std::vector<Chunk*> free_;
  std::vector<Chunk*> cut_;
  std::vector<Slot> order_;
  FrameLists frames_[3];
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable work_cv_;
  std::condition_variable done_cv_;
  std::deque<Chunk*> queue_;
  unsigned pending_ = 0;
  bool stop_ = false;
  std::function<void(bool)> split_;
};

// The worker count XBE_D3D12_WORKERS asks for: 0 when unset, not positive or not a number,
// at most 8.
unsigned WorkerCount(const char* value);

}  // namespace gpu
