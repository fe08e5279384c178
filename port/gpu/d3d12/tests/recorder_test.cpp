// The command recorder against a fake device and fake command lists. Each fake list keeps the
// state a real list would have (reset at Reset, root arguments dropped by a new root signature)
// and writes one line per action (draw, clear, barrier, copy, query) with the state it ran
// under; staged render-target handles are traced back to the descriptors they were copied from.
// Recording for workers and replaying must give the lines direct recording gives, except where
// the mirror deliberately carries less.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "gpu/d3d12/recorder.h"
#include "gpu/d3d12/tests/fake_d3d12.h"

namespace {

class Device;

class List : public fake::ListBase {
 public:
  explicit List(Device* d) : device(d) {}
  Device* device;
  std::vector<std::string> actions;
  std::vector<std::string> calls;  // every call's name, in order
  bool open = true;
  HRESULT close_result = S_OK;

  struct State {
    ID3D12DescriptorHeap* heaps[2] = {};
    unsigned heap_count = 0;
    ID3D12RootSignature* rs = nullptr;
    std::map<unsigned, uint64_t> cbv, table;
    ID3D12PipelineState* pso = nullptr;
    std::vector<D3D12_VIEWPORT> vp;
    std::vector<D3D12_RECT> sc;
    float blend[4] = {1, 1, 1, 1};
    unsigned stencil = 0;
    std::vector<SIZE_T> rt;
    SIZE_T ds = 0;
    bool has_ds = false;
    unsigned topo = 0;
    std::map<unsigned, D3D12_GPU_VIRTUAL_ADDRESS> vb;
    D3D12_GPU_VIRTUAL_ADDRESS ib = 0;
  } s;

  std::string StateText() const;
  SIZE_T Resolve(SIZE_T h) const;

  HRESULT STDMETHODCALLTYPE Close() override {
    calls.push_back("Close");
    open = false;
    return close_result;
  }
  HRESULT STDMETHODCALLTYPE Reset(ID3D12CommandAllocator*, ID3D12PipelineState* p) override {
    calls.push_back("Reset");
    s = State{};
    s.pso = p;
    open = true;
    return S_OK;
  }
  void STDMETHODCALLTYPE SetDescriptorHeaps(UINT n, ID3D12DescriptorHeap* const* h) override {
    calls.push_back("SetDescriptorHeaps");
    s.heap_count = n;
    for (UINT i = 0; i < n && i < 2; ++i) s.heaps[i] = h[i];
  }
  void STDMETHODCALLTYPE SetGraphicsRootSignature(ID3D12RootSignature* rs) override {
    calls.push_back("SetGraphicsRootSignature");
    if (rs != s.rs) {
      s.cbv.clear();
      s.table.clear();
    }
    s.rs = rs;
  }
  void STDMETHODCALLTYPE SetGraphicsRootConstantBufferView(UINT i, D3D12_GPU_VIRTUAL_ADDRESS a) override {
    calls.push_back("SetGraphicsRootConstantBufferView");
    s.cbv[i] = a;
  }
  void STDMETHODCALLTYPE SetGraphicsRootDescriptorTable(UINT i, D3D12_GPU_DESCRIPTOR_HANDLE h) override {
    calls.push_back("SetGraphicsRootDescriptorTable");
    s.table[i] = h.ptr;
  }
  void STDMETHODCALLTYPE SetPipelineState(ID3D12PipelineState* p) override {
    calls.push_back("SetPipelineState");
    s.pso = p;
  }
  void STDMETHODCALLTYPE RSSetViewports(UINT n, const D3D12_VIEWPORT* v) override {
    calls.push_back("RSSetViewports");
    s.vp.assign(v, v + n);
  }
  void STDMETHODCALLTYPE RSSetScissorRects(UINT n, const D3D12_RECT* r) override {
    calls.push_back("RSSetScissorRects");
    s.sc.assign(r, r + n);
  }
  void STDMETHODCALLTYPE OMSetBlendFactor(const FLOAT* f) override {
    calls.push_back("OMSetBlendFactor");
    for (int i = 0; i < 4; ++i) s.blend[i] = f ? f[i] : 1.0f;
  }
  void STDMETHODCALLTYPE OMSetStencilRef(UINT r) override {
    calls.push_back("OMSetStencilRef");
    s.stencil = r;
  }
  void STDMETHODCALLTYPE OMSetRenderTargets(UINT n, const D3D12_CPU_DESCRIPTOR_HANDLE* t, WINBOOL single,
                                            const D3D12_CPU_DESCRIPTOR_HANDLE* d) override;
  void STDMETHODCALLTYPE IASetPrimitiveTopology(D3D12_PRIMITIVE_TOPOLOGY t) override {
    calls.push_back("IASetPrimitiveTopology");
    s.topo = t;
  }
  void STDMETHODCALLTYPE IASetVertexBuffers(UINT start, UINT n, const D3D12_VERTEX_BUFFER_VIEW* v) override {
    calls.push_back("IASetVertexBuffers");
    for (UINT i = 0; i < n; ++i) s.vb[start + i] = v ? v[i].BufferLocation : 0;
  }
  void STDMETHODCALLTYPE IASetIndexBuffer(const D3D12_INDEX_BUFFER_VIEW* v) override {
    calls.push_back("IASetIndexBuffer");
    s.ib = v ? v->BufferLocation : 0;
  }
  void STDMETHODCALLTYPE DrawInstanced(UINT a, UINT b, UINT c, UINT d) override {
    calls.push_back("DrawInstanced");
    std::ostringstream o;
    o << "draw " << a << " " << b << " " << c << " " << d << " | " << StateText();
    actions.push_back(o.str());
  }
  void STDMETHODCALLTYPE DrawIndexedInstanced(UINT a, UINT b, UINT c, INT base, UINT d) override {
    calls.push_back("DrawIndexedInstanced");
    std::ostringstream o;
    o << "drawi " << a << " " << b << " " << c << " " << base << " " << d << " | " << StateText();
    actions.push_back(o.str());
  }
  void STDMETHODCALLTYPE ClearRenderTargetView(D3D12_CPU_DESCRIPTOR_HANDLE h, const FLOAT c[4], UINT n,
                                               const D3D12_RECT* r) override {
    calls.push_back("ClearRenderTargetView");
    std::ostringstream o;
    o << "clear " << Resolve(h.ptr) << " " << c[0] << "," << c[1] << "," << c[2] << "," << c[3] << " rects " << n;
    for (UINT i = 0; i < n; ++i) o << " " << r[i].left << "," << r[i].top << "," << r[i].right << "," << r[i].bottom;
    actions.push_back(o.str());
  }
  void STDMETHODCALLTYPE ClearDepthStencilView(D3D12_CPU_DESCRIPTOR_HANDLE h, D3D12_CLEAR_FLAGS f, FLOAT z,
                                               UINT8 st, UINT n, const D3D12_RECT*) override {
    calls.push_back("ClearDepthStencilView");
    std::ostringstream o;
    o << "cleards " << Resolve(h.ptr) << " " << f << " " << z << " " << unsigned(st) << " rects " << n;
    actions.push_back(o.str());
  }
  void STDMETHODCALLTYPE ResourceBarrier(UINT n, const D3D12_RESOURCE_BARRIER* b) override {
    calls.push_back("ResourceBarrier");
    std::ostringstream o;
    o << "barrier";
    for (UINT i = 0; i < n; ++i)
      o << " " << b[i].Transition.pResource << ":" << b[i].Transition.StateBefore << ">" << b[i].Transition.StateAfter;
    actions.push_back(o.str());
  }
  void STDMETHODCALLTYPE CopyTextureRegion(const D3D12_TEXTURE_COPY_LOCATION* d, UINT x, UINT y, UINT z,
                                           const D3D12_TEXTURE_COPY_LOCATION* src, const D3D12_BOX* box) override {
    calls.push_back("CopyTextureRegion");
    std::ostringstream o;
    o << "copyregion " << d->pResource << " " << d->SubresourceIndex << " " << x << "," << y << "," << z << " from "
      << src->pResource << " " << src->PlacedFootprint.Offset << " " << src->PlacedFootprint.Footprint.Width;
    if (box) o << " box " << box->left << "," << box->right;
    actions.push_back(o.str());
  }
  void STDMETHODCALLTYPE CopyResource(ID3D12Resource* d, ID3D12Resource* src) override {
    calls.push_back("CopyResource");
    std::ostringstream o;
    o << "copy " << d << " " << src;
    actions.push_back(o.str());
  }
  void STDMETHODCALLTYPE ResolveSubresource(ID3D12Resource* d, UINT ds, ID3D12Resource* src, UINT ss,
                                            DXGI_FORMAT f) override {
    calls.push_back("ResolveSubresource");
    std::ostringstream o;
    o << "resolve " << d << " " << ds << " " << src << " " << ss << " " << f;
    actions.push_back(o.str());
  }
  void STDMETHODCALLTYPE BeginQuery(ID3D12QueryHeap* h, D3D12_QUERY_TYPE t, UINT i) override {
    calls.push_back("BeginQuery");
    std::ostringstream o;
    o << "beginquery " << h << " " << t << " " << i;
    actions.push_back(o.str());
  }
  void STDMETHODCALLTYPE EndQuery(ID3D12QueryHeap* h, D3D12_QUERY_TYPE t, UINT i) override {
    calls.push_back("EndQuery");
    std::ostringstream o;
    o << "endquery " << h << " " << t << " " << i;
    actions.push_back(o.str());
  }
  void STDMETHODCALLTYPE ResolveQueryData(ID3D12QueryHeap* h, D3D12_QUERY_TYPE t, UINT a, UINT n, ID3D12Resource* r,
                                          UINT64 off) override {
    calls.push_back("ResolveQueryData");
    std::ostringstream o;
    o << "resolvequery " << h << " " << t << " " << a << " " << n << " " << r << " " << off;
    actions.push_back(o.str());
  }
};

class Allocator : public fake::AllocatorBase {
 public:
  HRESULT STDMETHODCALLTYPE Reset() override { return S_OK; }
};

class Heap : public fake::HeapBase {
 public:
  explicit Heap(SIZE_T b) : base(b) {}
  SIZE_T base;
  D3D12_CPU_DESCRIPTOR_HANDLE* STDMETHODCALLTYPE GetCPUDescriptorHandleForHeapStart(
      D3D12_CPU_DESCRIPTOR_HANDLE* ret) override {
    ret->ptr = base;
    return ret;
  }
};

class Device : public fake::DeviceBase {
 public:
  std::mutex lock;
  std::vector<std::unique_ptr<List>> lists;
  std::vector<std::unique_ptr<Allocator>> allocators;
  std::vector<std::unique_ptr<Heap>> heaps;
  std::map<SIZE_T, SIZE_T> staged;  // staged handle -> the descriptor copied there
  unsigned failing_lists = 0;       // the next n lists made fail their Close
  int failing_list = -1;            // the list made as number n (from 0) fails its Close
  int made = 0;

  HRESULT STDMETHODCALLTYPE CreateCommandList(UINT, D3D12_COMMAND_LIST_TYPE, ID3D12CommandAllocator*,
                                              ID3D12PipelineState* p, REFIID, void** out) override {
    std::lock_guard<std::mutex> g(lock);
    lists.push_back(std::make_unique<List>(this));
    lists.back()->s.pso = p;
    if (failing_lists) {
      --failing_lists;
      lists.back()->close_result = E_INVALIDARG;
    }
    if (made++ == failing_list) lists.back()->close_result = E_INVALIDARG;
    *out = static_cast<ID3D12GraphicsCommandList*>(lists.back().get());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE, REFIID, void** out) override {
    std::lock_guard<std::mutex> g(lock);
    allocators.push_back(std::make_unique<Allocator>());
    *out = static_cast<ID3D12CommandAllocator*>(allocators.back().get());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateDescriptorHeap(const D3D12_DESCRIPTOR_HEAP_DESC*, REFIID, void** out) override {
    std::lock_guard<std::mutex> g(lock);
    heaps.push_back(std::make_unique<Heap>(SIZE_T(0x100000000ull) * (heaps.size() + 1)));
    *out = static_cast<ID3D12DescriptorHeap*>(heaps.back().get());
    return S_OK;
  }
  UINT STDMETHODCALLTYPE GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE t) override {
    return t == D3D12_DESCRIPTOR_HEAP_TYPE_RTV ? 32 : 16;
  }
  void STDMETHODCALLTYPE CopyDescriptorsSimple(UINT n, D3D12_CPU_DESCRIPTOR_HANDLE dst, D3D12_CPU_DESCRIPTOR_HANDLE src,
                                               D3D12_DESCRIPTOR_HEAP_TYPE) override {
    std::lock_guard<std::mutex> g(lock);
    ASSERT_EQ(n, 1u);
    staged[dst.ptr] = src.ptr;
  }
};

SIZE_T List::Resolve(SIZE_T h) const {
  std::lock_guard<std::mutex> g(device->lock);
  auto it = device->staged.find(h);
  return it == device->staged.end() ? h : it->second;
}

void List::OMSetRenderTargets(UINT n, const D3D12_CPU_DESCRIPTOR_HANDLE* t, WINBOOL single,
                              const D3D12_CPU_DESCRIPTOR_HANDLE* d) {
  calls.push_back("OMSetRenderTargets");
  s.rt.clear();
  // The fake resolves handles when they are set, as a real list copies the descriptors then.
  for (UINT i = 0; i < n; ++i) s.rt.push_back(Resolve(single ? t[0].ptr + i * 32 : t[i].ptr));
  s.has_ds = d != nullptr;
  s.ds = d ? Resolve(d->ptr) : 0;
}

std::string List::StateText() const {
  std::ostringstream o;
  o << "heaps " << s.heap_count << ":" << s.heaps[0] << "," << s.heaps[1] << " rs " << s.rs;
  for (auto& [i, a] : s.cbv) o << " cbv" << i << "=" << a;
  for (auto& [i, a] : s.table) o << " tab" << i << "=" << a;
  o << " pso " << s.pso << " vp";
  for (auto& v : s.vp) o << " " << v.TopLeftX << "," << v.Width;
  o << " sc";
  for (auto& r : s.sc) o << " " << r.left << "," << r.right;
  o << " blend " << s.blend[0] << " stencil " << s.stencil << " rt";
  for (auto r : s.rt) o << " " << r;
  o << " ds " << s.has_ds << ":" << s.ds << " topo " << s.topo << " vb";
  for (auto& [i, a] : s.vb) o << " " << i << "=" << a;
  o << " ib " << s.ib;
  return o.str();
}

using Script = std::function<void(gpu::Recorder&)>;

struct Recorded {
  std::vector<std::string> actions;
  std::vector<List*> lists;
  HRESULT result = S_OK;
};

void SetWorkers(const char* value) {
  if (value) _putenv_s("XBE_D3D12_WORKERS", value);
  else _putenv_s("XBE_D3D12_WORKERS", "");
}

// Records the script through a recorder with the given workers, closes, and "executes" the
// lists: their action lines in submission order.
Recorded Record(Device& device, const char* workers, const Script& script, unsigned frames = 1) {
  SetWorkers(workers);
  Allocator main_allocator;
  auto rec = std::make_unique<gpu::Recorder>();
  EXPECT_TRUE(rec->Init(&device, &main_allocator));
  Recorded run;
  for (unsigned f = 0; f < frames; ++f) {
    if (f > 0) {
      rec->FrameReset(f);
      rec->Reopen(&main_allocator, f);
    }
    script(*rec);
    std::vector<ID3D12CommandList*> lists;
    rec->Close(lists, run.result);
    for (auto* l : lists) {
      List* fake = static_cast<List*>(static_cast<ID3D12GraphicsCommandList*>(l));
      EXPECT_FALSE(fake->open) << "an executed list must be closed";
      run.lists.push_back(fake);
      run.actions.insert(run.actions.end(), fake->actions.begin(), fake->actions.end());
      fake->actions.clear();
    }
  }
  SetWorkers(nullptr);
  return run;
}

// Fake objects named only by their addresses.
auto* Pso(uintptr_t n) { return reinterpret_cast<ID3D12PipelineState*>(0x5000 + n * 16); }
auto* Sig(uintptr_t n) { return reinterpret_cast<ID3D12RootSignature*>(0x6000 + n * 16); }
auto* Res(uintptr_t n) { return reinterpret_cast<ID3D12Resource*>(0x7000 + n * 16); }
auto* QHeap() { return reinterpret_cast<ID3D12QueryHeap*>(0x8000); }
auto* DHeap(uintptr_t n) { return reinterpret_cast<ID3D12DescriptorHeap*>(0x9000 + n * 16); }

void Begin(gpu::Recorder& r) {
  ID3D12DescriptorHeap* heaps[2] = {DHeap(1), DHeap(2)};
  r.SetDescriptorHeaps(2, heaps);
  r.SetGraphicsRootSignature(Sig(1));
}

void DrawState(gpu::Recorder& r, unsigned i) {
  r.SetPipelineState(Pso(i % 7));
  r.SetGraphicsRootConstantBufferView(0, 0x10000 + i * 256);
  r.SetGraphicsRootConstantBufferView(1, 0x20000 + i * 256);
  r.SetGraphicsRootDescriptorTable(2, D3D12_GPU_DESCRIPTOR_HANDLE{0x30000 + i * 4ull * 32});
  D3D12_VIEWPORT vp = {float(i % 5), 0, 640, 480, 0, 1};
  r.RSSetViewports(1, &vp);
  D3D12_RECT sc = {LONG(i % 3), 0, 640, 480};
  r.RSSetScissorRects(1, &sc);
  D3D12_CPU_DESCRIPTOR_HANDLE rt{0xA0000 + (i % 4) * 32};
  D3D12_CPU_DESCRIPTOR_HANDLE ds{0xB0000 + (i % 2) * 16};
  r.OMSetRenderTargets(1, &rt, FALSE, &ds);
  r.IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  D3D12_VERTEX_BUFFER_VIEW vb[2] = {{0xC0000ull + i * 64, 64, 16}, {0xD0000ull + i * 64, 64, 8}};
  r.IASetVertexBuffers(0, 2, vb);
  D3D12_INDEX_BUFFER_VIEW ib = {0xE0000ull + i * 32, 32, DXGI_FORMAT_R16_UINT};
  r.IASetIndexBuffer(&ib);
}

// A long scene: state changes and draws of every kind, enough ops for several chunks.
void Scene(gpu::Recorder& r, unsigned draws) {
  Begin(r);
  for (unsigned i = 0; i < draws; ++i) {
    if (i % 3 == 0) DrawState(r, i);
    if (i % 11 == 0) {
      float f[4] = {0.25f * (i % 4), 0, 0, 0};
      r.OMSetBlendFactor(f);
      r.OMSetStencilRef(i % 255);
    }
    if (i % 17 == 0) {
      D3D12_RESOURCE_BARRIER b = {};
      b.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
      b.Transition.pResource = Res(i % 5);
      b.Transition.StateBefore = D3D12_RESOURCE_STATE_RENDER_TARGET;
      b.Transition.StateAfter = D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE;
      r.ResourceBarrier(1, &b);
    }
    if (i % 29 == 0) {
      float c[4] = {0, 0.5f, 1, 1};
      D3D12_RECT rect = {1, 2, 3, 4};
      r.ClearRenderTargetView(D3D12_CPU_DESCRIPTOR_HANDLE{0xA0000 + (i % 4) * 32}, c, 1, &rect);
      r.ClearDepthStencilView(D3D12_CPU_DESCRIPTOR_HANDLE{0xB0000}, D3D12_CLEAR_FLAG_DEPTH, 1.0f, 7, 0, nullptr);
    }
    if (i % 31 == 0) {
      D3D12_TEXTURE_COPY_LOCATION dst = {}, src = {};
      dst.pResource = Res(8);
      dst.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
      dst.SubresourceIndex = i % 3;
      src.pResource = Res(9);
      src.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
      src.PlacedFootprint.Offset = i * 256;
      src.PlacedFootprint.Footprint.Width = 64;
      D3D12_BOX box = {0, 0, 0, 32, 32, 1};
      r.CopyTextureRegion(&dst, 1, 2, 0, &src, i % 2 ? &box : nullptr);
      r.CopyResource(Res(10), Res(11));
      r.ResolveSubresource(Res(12), 0, Res(13), 0, DXGI_FORMAT_B8G8R8A8_UNORM);
    }
    if (i % 2) r.DrawIndexedInstanced(6 + i % 9, 1, i, -int(i % 4), 0);
    else r.DrawInstanced(3, 1, i, 0);
  }
}

TEST(Recorder, WorkerCountFromTheEnvironment) {
  struct Case {
    const char* value;
    unsigned workers;
  } cases[] = {{nullptr, 0}, {"", 0}, {"0", 0}, {"-3", 0}, {"abc", 0}, {"1", 1}, {"4", 4}, {"8", 8}, {"12", 8}};
  for (auto& c : cases) EXPECT_EQ(gpu::WorkerCount(c.value), c.workers) << (c.value ? c.value : "(unset)");

  for (auto& c : cases) {
    Device device;
    SetWorkers(c.value);
    Allocator a;
    gpu::Recorder r;
    ASSERT_TRUE(r.Init(&device, &a));
    EXPECT_EQ(r.Workers(), c.workers) << (c.value ? c.value : "(unset)");
    EXPECT_EQ(r.Recording(), c.workers > 0);
    SetWorkers(nullptr);
  }
}

// The equivalence table: each script gives the same action lines on 1, 2 and 4 workers as
// without workers.
TEST(Recorder, ReplayOnWorkersMatchesDirectRecording) {
  struct Case {
    const char* name;
    Script script;
    unsigned frames;
  } cases[] = {
      {"a few draws", [](gpu::Recorder& r) { Scene(r, 20); }, 1},
      {"one chunk exactly full",
       [](gpu::Recorder& r) {
         Begin(r);
         DrawState(r, 1);
         for (int i = 0; i < 6000 - 12; ++i) r.DrawInstanced(3, 1, i, 0);
         r.DrawInstanced(4, 1, 0, 0);  // first op of the second chunk
       },
       1},
      {"many chunks of every kind", [](gpu::Recorder& r) { Scene(r, 9000); }, 1},
      {"three frames", [](gpu::Recorder& r) { Scene(r, 4000); }, 3},
      {"a root signature change drops the root arguments",
       [](gpu::Recorder& r) {
         Begin(r);
         DrawState(r, 3);
         r.SetGraphicsRootSignature(Sig(2));
         for (int i = 0; i < 6100; ++i) r.DrawInstanced(3, 1, i, 0);
         r.SetGraphicsRootConstantBufferView(0, 0x1234500);
         for (int i = 0; i < 6100; ++i) r.DrawInstanced(3, 1, i, 0);
       },
       1},
      {"a query keeps its chunk open past 6,000 ops",
       [](gpu::Recorder& r) {
         Begin(r);
         DrawState(r, 2);
         r.BeginQuery(QHeap(), D3D12_QUERY_TYPE_OCCLUSION, 5);
         for (int i = 0; i < 7000; ++i) r.DrawInstanced(3, 1, i, 0);
         r.EndQuery(QHeap(), D3D12_QUERY_TYPE_OCCLUSION, 5);
         r.ResolveQueryData(QHeap(), D3D12_QUERY_TYPE_OCCLUSION, 5, 1, Res(3), 40);
         r.DrawInstanced(9, 1, 0, 0);
       },
       1},
      {"going direct in the middle",
       [](gpu::Recorder& r) {
         Scene(r, 7000);
         if (r.Recording()) r.GoDirect();
         // Recorded on the direct list after everything cut before it.
         r.DrawInstanced(42, 1, 0, 0);
         DrawState(r, 5);
         r.DrawIndexedInstanced(12, 1, 0, 0, 0);
       },
       2},
      {"more render-target bindings than the staging heap holds",
       [](gpu::Recorder& r) {
         Begin(r);
         DrawState(r, 0);
         for (unsigned i = 0; i < 40000; ++i) {
           D3D12_CPU_DESCRIPTOR_HANDLE rt[2] = {{0xA0000 + (i % 1000) * 32}, {0xF00000 + (i % 777) * 32}};
           r.OMSetRenderTargets(2, rt, FALSE, nullptr);
           r.DrawInstanced(3, 1, i, 0);
         }
       },
       1},
      {"single-range render targets",
       [](gpu::Recorder& r) {
         Begin(r);
         DrawState(r, 0);
         D3D12_CPU_DESCRIPTOR_HANDLE first{0xA0000};
         r.OMSetRenderTargets(3, &first, TRUE, nullptr);
         for (int i = 0; i < 6100; ++i) r.DrawInstanced(3, 1, i, 0);
       },
       1},
  };
  for (auto& c : cases) {
    Device direct_device;
    Recorded direct = Record(direct_device, nullptr, c.script, c.frames);
    ASSERT_FALSE(direct.actions.empty()) << c.name;
    for (const char* workers : {"1", "2", "4"}) {
      Device device;
      Recorded replayed = Record(device, workers, c.script, c.frames);
      EXPECT_EQ(replayed.result, S_OK) << c.name;
      ASSERT_EQ(replayed.actions.size(), direct.actions.size()) << c.name << ", " << workers << " workers";
      for (size_t i = 0; i < direct.actions.size(); ++i) {
        ASSERT_EQ(replayed.actions[i], direct.actions[i]) << c.name << ", " << workers << " workers, action " << i;
      }
    }
  }
}

// The mirror carries at most 4 viewports and vertex buffers only from slot 0: a chunk cut after
// such a call starts without the rest, as the mirror's rules say.
TEST(Recorder, MirrorLimits) {
  auto script = [](gpu::Recorder& r) {
    Begin(r);
    DrawState(r, 1);
    D3D12_VIEWPORT vp[6];
    for (int i = 0; i < 6; ++i) vp[i] = {float(i), 0, 10, 10, 0, 1};
    r.RSSetViewports(6, vp);
    D3D12_VERTEX_BUFFER_VIEW extra = {0x99990000ull, 16, 16};
    r.IASetVertexBuffers(2, 1, &extra);
    r.DrawInstanced(1, 1, 0, 0);  // in the first chunk
    for (int i = 0; i < 6000; ++i) r.DrawInstanced(3, 1, i, 0);
    r.DrawInstanced(2, 1, 0, 0);  // first draw of the second chunk
  };
  Device d0, d1;
  Recorded direct = Record(d0, nullptr, script);
  Recorded replayed = Record(d1, "2", script);
  ASSERT_EQ(direct.actions.size(), replayed.actions.size());
  const std::string& first_direct = direct.actions[0];
  const std::string& first_replayed = replayed.actions[0];
  // Direct: all 6 viewports; recorded: 4.
  EXPECT_NE(first_direct.find("vp 0,10 1,10 2,10 3,10 4,10 5,10 "), std::string::npos) << first_direct;
  EXPECT_NE(first_replayed.find("vp 0,10 1,10 2,10 3,10 sc"), std::string::npos) << first_replayed;
  // Slot 2 reaches the replayed list in the chunk that recorded it ...
  EXPECT_NE(first_replayed.find(" 2=2576941056"), std::string::npos) << first_replayed;
  // ... but not the next chunk, which starts from the mirror.
  const std::string& last_direct = direct.actions.back();
  const std::string& last_replayed = replayed.actions.back();
  EXPECT_NE(last_direct.find(" 2=2576941056"), std::string::npos);
  EXPECT_EQ(last_replayed.find(" 2=2576941056"), std::string::npos) << last_replayed;
  EXPECT_GE(replayed.lists.size(), 2u);
}

// How a chunk starts: Apply sets the mirrored state in a fixed order, each part only when set.
TEST(Recorder, ApplyOrder) {
  gpu::Recorder::Bind b;
  Device device;
  List list(&device);
  gpu::Recorder::Apply(&list, b);
  EXPECT_TRUE(list.calls.empty());

  b.heap_count = 2;
  b.root_signature = Sig(1);
  b.cbv_mask = 0b10011;
  b.table_mask = 0b100;
  b.pipeline = Pso(1);
  b.viewport_count = 1;
  b.scissor_count = 1;
  b.blend_set = true;
  b.stencil_set = true;
  b.targets_set = true;
  b.rtv_count = 0;
  b.topology = D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST;
  b.vertex_buffer_count = 1;
  b.index_set = true;
  gpu::Recorder::Apply(&list, b);
  std::vector<std::string> want = {
      "SetDescriptorHeaps", "SetGraphicsRootSignature", "SetGraphicsRootConstantBufferView",
      "SetGraphicsRootConstantBufferView", "SetGraphicsRootDescriptorTable", "SetGraphicsRootConstantBufferView",
      "SetPipelineState", "RSSetViewports", "RSSetScissorRects", "OMSetBlendFactor", "OMSetStencilRef",
      "OMSetRenderTargets", "IASetPrimitiveTopology", "IASetVertexBuffers", "IASetIndexBuffer"};
  EXPECT_EQ(list.calls, want);

  // Root arguments only with a root signature.
  List bare(&device);
  b.root_signature = nullptr;
  gpu::Recorder::Apply(&bare, b);
  for (auto& c : bare.calls) EXPECT_EQ(c.find("Root"), std::string::npos) << c;
}

TEST(Recorder, EmptySubmissions) {
  // Without workers: the (empty) direct list; with them: no list at all.
  Device d0, d1;
  Recorded direct = Record(d0, nullptr, [](gpu::Recorder&) {});
  EXPECT_EQ(direct.lists.size(), 1u);
  Recorded workers = Record(d1, "3", [](gpu::Recorder&) {}, 2);
  EXPECT_TRUE(workers.lists.empty());
}

// A list that fails to close is left out of the submission and its failure is the result.
TEST(Recorder, FailedListsAreNotExecuted) {
  Device d;
  d.failing_lists = 0;
  SetWorkers("1");
  Allocator a;
  gpu::Recorder r;
  ASSERT_TRUE(r.Init(&d, &a));
  // The worker's first pool list is the second list the device makes: make it fail.
  d.failing_lists = 1;
  Scene(r, 10);
  std::vector<ID3D12CommandList*> lists;
  HRESULT hr = S_OK;
  r.Close(lists, hr);
  EXPECT_EQ(hr, E_INVALIDARG);
  EXPECT_TRUE(lists.empty());
  SetWorkers(nullptr);

  Device d2;
  Allocator a2;
  gpu::Recorder direct;
  d2.failing_lists = 1;
  ASSERT_TRUE(direct.Init(&d2, &a2));
  lists.clear();
  direct.Close(lists, hr);
  EXPECT_EQ(hr, E_INVALIDARG);
  EXPECT_TRUE(lists.empty());
}

// One chunk of many that fails to close drops the whole submission: the lists after it would run
// on the resource states its barriers were to leave.
TEST(Recorder, OneFailedChunkDropsTheSubmission) {
  for (const char* workers : {"1", "2", "4"}) {
    Device d;
    SetWorkers(workers);
    Allocator a;
    gpu::Recorder r;
    ASSERT_TRUE(r.Init(&d, &a));
    // The direct list is the first made; then one pool list per chunk a worker replays.
    d.failing_list = 3;
    Scene(r, 9000);
    std::vector<ID3D12CommandList*> lists;
    HRESULT hr = S_OK;
    r.Close(lists, hr);
    EXPECT_GE(d.made, 5) << workers << " workers";
    EXPECT_EQ(hr, E_INVALIDARG) << workers << " workers";
    EXPECT_TRUE(lists.empty()) << workers << " workers: " << lists.size() << " lists would still run";
    SetWorkers(nullptr);
  }
}

// A visibility query open when a chunk must end (the staging heap is full, the calls go direct)
// is split as the renderer splits it at a submission: every list ends and resolves each query it
// began, and every draw inside the test is counted in exactly one part.
TEST(Recorder, AQueryNeverSpansTwoLists) {
  constexpr auto kOcclusion = D3D12_QUERY_TYPE_OCCLUSION;
  struct Queries {
    unsigned open = 0, next = 1, parts = 1;
  };
  using QueryScript = std::function<void(gpu::Recorder&, Queries&)>;
  const auto end = [](gpu::Recorder& r, Queries& q) {
    r.EndQuery(QHeap(), kOcclusion, q.open);
    r.ResolveQueryData(QHeap(), kOcclusion, q.open, 1, Res(3), q.open * 8ull);
  };
  struct Case {
    const char* name;
    QueryScript script;
    unsigned draws;  // inside the query
  } cases[] = {
      {"the staging heap fills",
       [&](gpu::Recorder& r, Queries& q) {
         Begin(r);
         DrawState(r, 0);
         r.BeginQuery(QHeap(), kOcclusion, q.open);
         for (unsigned i = 0; i < 20000; ++i) {
           D3D12_CPU_DESCRIPTOR_HANDLE rt[2] = {{0xA0000 + (i % 1000) * 32}, {0xF00000 + (i % 777) * 32}};
           r.OMSetRenderTargets(2, rt, FALSE, nullptr);
           r.DrawInstanced(3, 1, i, 0);
         }
         end(r, q);
         r.DrawInstanced(5, 1, 0, 0);
       },
       20000},
      {"the calls go direct",
       [&](gpu::Recorder& r, Queries& q) {
         Scene(r, 100);
         r.BeginQuery(QHeap(), kOcclusion, q.open);
         for (unsigned i = 0; i < 10; ++i) r.DrawInstanced(3, 1, i, 0);
         if (r.Recording()) r.GoDirect();
         for (unsigned i = 0; i < 10; ++i) r.DrawInstanced(3, 1, i, 0);
         end(r, q);
       },
       20},
  };
  for (const Case& c : cases) {
    for (const char* workers : {"1", "2", "4"}) {
      Device d;
      SetWorkers(workers);
      Allocator a;
      gpu::Recorder r;
      ASSERT_TRUE(r.Init(&d, &a));
      Queries q;
      r.SetQuerySplit([&](bool resume) {
        if (!resume) {
          end(r, q);
          return;
        }
        q.open = q.next++;
        ++q.parts;
        r.BeginQuery(QHeap(), kOcclusion, q.open);
      });
      c.script(r, q);
      std::vector<ID3D12CommandList*> lists;
      HRESULT hr = E_FAIL;
      r.Close(lists, hr);
      ASSERT_EQ(hr, S_OK) << c.name;
      const std::string where = std::string(c.name) + ", " + workers + " workers";
      unsigned counted = 0, begun = 0, resolved = 0;
      for (auto* l : lists) {
        List* fake = static_cast<List*>(static_cast<ID3D12GraphicsCommandList*>(l));
        std::set<std::string> open;
        for (const std::string& action : fake->actions) {
          std::istringstream words(action);
          std::string verb, heap, type, index;
          words >> verb >> heap >> type >> index;
          if (verb == "beginquery") {
            open.insert(index);
            ++begun;
          } else if (verb == "endquery") {
            EXPECT_EQ(open.erase(index), 1u) << where << ": query " << index << " ended in a list it was not begun in";
          } else if (verb == "resolvequery") {
            ++resolved;
          } else if (verb == "draw" && !open.empty()) {
            ++counted;
          }
        }
        EXPECT_TRUE(open.empty()) << where << ": a query begun in a list is not ended there";
      }
      EXPECT_GT(q.parts, 1u) << where << ": the script did not cut inside its query";
      EXPECT_EQ(begun, q.parts) << where;
      EXPECT_EQ(resolved, q.parts) << where;
      EXPECT_EQ(counted, c.draws) << where;
      SetWorkers(nullptr);
    }
  }
}

// In direct mode a list is handed over once per opening: closing it again gives nothing, so a
// second submission cannot run the previous commands again.
TEST(Recorder, DirectListIsSubmittedOncePerOpening) {
  Device d;
  Allocator a;
  gpu::Recorder r;
  ASSERT_TRUE(r.Init(&d, &a));
  r.DrawInstanced(3, 1, 0, 0);
  std::vector<ID3D12CommandList*> lists;
  HRESULT hr = E_FAIL;
  r.Close(lists, hr);
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(lists.size(), 1u);
  lists.clear();
  r.Close(lists, hr);
  EXPECT_EQ(hr, S_OK);
  EXPECT_TRUE(lists.empty()) << "a closed list was queued again";
  r.Reopen(&a, 1);
  r.Close(lists, hr);
  EXPECT_EQ(lists.size(), 1u);
}

}  // namespace
