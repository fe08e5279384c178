// Around a draw call: its pipeline from the key (made once, or taken from the warm-up), the
// draw-state cache and the repeat record, the viewport, scissor, blend factor and stencil
// reference, and the vertices and indices uploaded and drawn, at once or merged with the draws
// that follow (XBE_MERGE).

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "gpu/d3d12/d3d12.h"
#include "app/log.h"
#include "gpu/d3d12/draw_rules.h"

namespace gpu {

using logx::Level;

namespace {

constexpr uint32_t kBatchVertices = 1048576;   // a batch this long takes no more draws
constexpr size_t kBatchIndexBytes = 8388609;   // nor one with this many index bytes
constexpr uint32_t kMaxBatchDraw = 65536;      // vertices of one draw that may join

}  // namespace

void DynamicState::Invalidate() {
  valid = 0;
  ++epoch;
  pipeline = nullptr;
  topology = 0;
  stencil_ref = 0xFFFFFFFFu;
  viewport = {-1, -1, -1, -1, -1, -1};
  for (float& f : blend_factor) f = -1;
  scissor = {-1, -1, -1, -1};
  for (uint64_t& r : root) r = 0;
}

void D3D12Backend::DrawRootCbv(unsigned index, D3D12_GPU_VIRTUAL_ADDRESS address) {
  if (dynamic.root[index] == address) return;
  recorder.SetGraphicsRootConstantBufferView(index, address);
  dynamic.root[index] = address;
}

void D3D12Backend::DrawRootConstants(unsigned index, const ConstantBlock& block) {
  if (constant_tables) {
    DrawRootTable(index, SrvGpu(block.slot));
  } else {
    DrawRootCbv(index, block.address);
  }
}

void D3D12Backend::DrawRootTable(unsigned index, D3D12_GPU_DESCRIPTOR_HANDLE handle) {
  if (dynamic.root[index] == handle.ptr) return;
  recorder.SetGraphicsRootDescriptorTable(index, handle);
  dynamic.root[index] = handle.ptr;
}

ID3D12PipelineState* D3D12Backend::DrawPipeline(const State& state, const DrawShaders& shaders, PsoKey& key) {
  DrawBinding b;
  b.colour = bound_colour != nullptr;
  b.format = bound_colour ? uint32_t(bound_colour->format) : 0;
  b.motion = bound_colour && bound_motion;
  b.depth = bound_depth != nullptr;
  b.samples = bound_ms ? samples : 1;
  if (bound_depth && bound_depth->width) b.depth_scale = float(bound_depth->host_width) / float(bound_depth->width);
  key = MakeDrawKey(state, assembled, shaders.vertex_key, shaders.pixel_key, b, g_alpha_edges.load());
  const uint64_t h = PsoHash(key);

  auto it = draw_psos.find(h);
  if (it == draw_psos.end()) {
    bool handed = false;
    {
      std::lock_guard<std::mutex> lock(pso_lock);
      auto shared = shared_psos.find(h);
      if (shared != shared_psos.end()) {
        it = draw_psos.emplace(h, std::move(shared->second)).first;
        shared_psos.erase(shared);
        handed = true;
      } else {
        claimed_psos.insert(h);
      }
    }
    if (!handed) {
      D3D12_INPUT_ELEMENT_DESC elements[16];
      D3D12_GRAPHICS_PIPELINE_STATE_DESC d{};
      FillPipelineDesc(key, shaders.vertex_blob, shaders.pixel_blob, d);
      d.InputLayout = {elements, InputLayout(key, elements)};
      ++g_perf.pipelines;
      ComPtr<ID3D12PipelineState> pso;
      auto t0 = std::chrono::steady_clock::now();
      HRESULT hr = device->CreateGraphicsPipelineState(&d, IID_PPV_ARGS(&pso));
      g_perf.pipeline_ms += MsSince(t0);
      if (FAILED(hr)) {
        pso.Reset();
        logx::Write(Level::Error, "d3d12: pipeline creation failed");
      }
      if (pso && pipeline_list && listed_psos.size() < kMaxListed && listed_psos.insert(h).second) {
        std::fwrite(&key, sizeof key, 1, pipeline_list);
        std::fflush(pipeline_list);
      }
      it = draw_psos.emplace(h, std::move(pso)).first;
    }
  }
  ID3D12PipelineState* pso = it->second.Get();
  if (!pso) return nullptr;
  if (pso == dynamic.pipeline) {
    ++g_perf.like_pipeline;
  } else {
    recorder.SetPipelineState(pso);
    dynamic.pipeline = pso;
  }
  return pso;
}

void D3D12Backend::ViewsAndState(const State& state) {
  const Target* t = bound_colour ? bound_colour : bound_depth;
  uint32_t gw = 0, gh = 0;
  SurfaceSize(bound_colour ? state.colour_surface : state.depth_surface, gw, gh);
  const D3D12_VIEWPORT vp{0, 0, float(t->host_width), float(t->host_height), 0, 1};
  const D3D12_RECT sc = DrawScissor(state, t->host_width, t->host_height, gw, std::max<uint32_t>(gh, 1));
  float blend[4];
  DrawBlendFactor(state, blend);
  const uint32_t ref = SimpleState(state, 0x368) & 0xFF;
  if (std::memcmp(&vp, &dynamic.viewport, sizeof vp) != 0) {
    recorder.RSSetViewports(1, &vp);
    dynamic.viewport = vp;
  }
  if (std::memcmp(&sc, &dynamic.scissor, sizeof sc) != 0) {
    recorder.RSSetScissorRects(1, &sc);
    dynamic.scissor = sc;
  }
  if (std::memcmp(blend, dynamic.blend_factor, sizeof blend) != 0) {
    recorder.OMSetBlendFactor(blend);
    std::memcpy(dynamic.blend_factor, blend, sizeof blend);
  }
  if (ref != dynamic.stencil_ref) {
    recorder.OMSetStencilRef(ref);
    dynamic.stencil_ref = ref;
  }
  dynamic.valid = extension ? 0 : 1;
}

bool D3D12Backend::Batchable(const Assembled& a) const {
  if (a.strip || a.stream_count < 1 || a.stream_count > 16) return false;
  const AssembledStream& s0 = a.streams[0];
  if (s0.stride == 0 || s0.size % s0.stride) return false;
  const uint32_t n = s0.size / s0.stride;
  for (uint32_t i = 1; i < a.stream_count; ++i) {
    const AssembledStream& s = a.streams[i];
    if (s.stride == 0 || s.size % s.stride || s.size / s.stride != n) return false;
  }
  return n >= 1 && n <= kMaxBatchDraw;
}

bool D3D12Backend::SameLayout(const Assembled& a, bool quad) const {
  if (a.attr_mask != repeat.attr_mask || a.layout != repeat.layout || a.pre_transformed != repeat.pretransformed ||
      a.strip != repeat.strip || a.prim_class != repeat.topology || a.stream_count != repeat.stream_count ||
      uint8_t(quad) != repeat.quad)
    return false;
  for (uint32_t i = 0; i < a.stream_count && i < 16; ++i)
    if (a.streams[i].stride != repeat.strides[i]) return false;
  return std::memcmp(a.attrs, repeat.attrs, sizeof repeat.attrs) == 0;
}

void D3D12Backend::FillRepeat(bool quad) {
  repeat.valid = 1;
  repeat.frame = frame_counter;
  repeat.epoch = dynamic.epoch;
  repeat.barriers = barrier_count;
  repeat.place_scale = place_scale;
  repeat.place_offset = place_offset;
  repeat.attr_mask = assembled.attr_mask;
  repeat.layout = assembled.layout;
  repeat.pretransformed = assembled.pre_transformed;
  repeat.strip = assembled.strip;
  repeat.quad = quad ? 1 : 0;
  repeat.topology = assembled.prim_class;
  repeat.stream_count = assembled.stream_count;
  std::memcpy(repeat.attrs, assembled.attrs, sizeof repeat.attrs);
  for (uint32_t i = 0; i < 16; ++i) repeat.strides[i] = i < assembled.stream_count ? assembled.streams[i].stride : 0;
}

void D3D12Backend::Geometry() {
  static const bool merge = [] {
    const char* v = std::getenv("XBE_MERGE");
    return v && v[0] == '1';
  }();
  const Assembled& a = assembled;
  const D3D_PRIMITIVE_TOPOLOGY topology = TopologyOf(a);
  if (merge && Batchable(a)) {
    bool join = batch_open && uint32_t(topology) == batch_topology && a.stream_count == batch_streams &&
                batch_base <= kBatchVertices && batch_indices.size() * 4 < kBatchIndexBytes;
    for (uint32_t i = 0; join && i < a.stream_count; ++i) join = a.streams[i].stride == batch_strides[i];
    if (!join) {
      FlushBatch();
      batch_open = 1;
      batch_topology = uint32_t(topology);
      batch_streams = a.stream_count;
      for (uint32_t i = 0; i < 16; ++i) batch_strides[i] = i < a.stream_count ? a.streams[i].stride : 0;
    }
    const uint32_t n = a.streams[0].size / a.streams[0].stride;
    for (uint32_t i = 0; i < a.stream_count; ++i)
      batch_vertices[i].insert(batch_vertices[i].end(), a.streams[i].data, a.streams[i].data + a.streams[i].size);
    if (a.index.data) {
      const uint32_t first = batch_base + uint32_t(a.index.base_vertex);
      for (uint32_t i = 0; i < a.index.count; ++i) {
        const uint32_t v = a.index.is16 ? static_cast<const uint16_t*>(a.index.data)[i]
                                        : static_cast<const uint32_t*>(a.index.data)[i];
        batch_indices.push_back(first + v);
      }
    } else {
      for (uint32_t i = 0; i < a.vertex_count; ++i) batch_indices.push_back(batch_base + i);
    }
    batch_base += n;
    ++batch_draws;
    return;
  }
  if (batch_open) FlushBatch();
  D3D12_VERTEX_BUFFER_VIEW views[16];
  for (uint32_t i = 0; i < a.stream_count && i < 16; ++i) {
    UploadSpan span = Upload(a.streams[i].size, 16);
    if (!span) return;
    std::memcpy(span.cpu_address, a.streams[i].data, a.streams[i].size);
    views[i] = {span.gpu_address, a.streams[i].size, a.streams[i].stride};
  }
  recorder.IASetVertexBuffers(0, std::min<uint32_t>(a.stream_count, 16), views);
  if (uint32_t(topology) != dynamic.topology) {
    recorder.IASetPrimitiveTopology(topology);
    dynamic.topology = uint32_t(topology);
  }
  if (a.index.data) {
    const uint64_t bytes = uint64_t(a.index.count) * (a.index.is16 ? 2 : 4);
    UploadSpan span = Upload(bytes, 4);
    if (!span) return;
    std::memcpy(span.cpu_address, a.index.data, size_t(bytes));
    const D3D12_INDEX_BUFFER_VIEW view{span.gpu_address, UINT(bytes),
                                       a.index.is16 ? DXGI_FORMAT_R16_UINT : DXGI_FORMAT_R32_UINT};
    recorder.IASetIndexBuffer(&view);
    recorder.DrawIndexedInstanced(a.index.count, 1, 0, a.index.base_vertex, 0);
  } else {
    recorder.DrawInstanced(a.vertex_count, 1, 0, 0);
  }
}

void D3D12Backend::FlushBatch() {
  if (!batch_open) return;
  batch_open = 0;
  if (!batch_indices.empty()) {
    D3D12_VERTEX_BUFFER_VIEW views[16];
    bool ok = true;
    for (uint32_t i = 0; i < batch_streams && ok; ++i) {
      const std::vector<uint8_t>& v = batch_vertices[i];
      UploadSpan span = Upload(v.size(), 16);
      if (!span) {
        ok = false;
        break;
      }
      std::memcpy(span.cpu_address, v.data(), v.size());
      views[i] = {span.gpu_address, UINT(v.size()), batch_strides[i]};
    }
    UploadSpan index = ok ? Upload(batch_indices.size() * 4, 4) : UploadSpan{};
    if (ok && index) {
      std::memcpy(index.cpu_address, batch_indices.data(), batch_indices.size() * 4);
      recorder.IASetVertexBuffers(0, batch_streams, views);
      recorder.IASetPrimitiveTopology(static_cast<D3D_PRIMITIVE_TOPOLOGY>(batch_topology));
      dynamic.topology = batch_topology;
      const D3D12_INDEX_BUFFER_VIEW view{index.gpu_address, UINT(batch_indices.size() * 4), DXGI_FORMAT_R32_UINT};
      recorder.IASetIndexBuffer(&view);
      recorder.DrawIndexedInstanced(UINT(batch_indices.size()), 1, 0, 0, 0);
      g_perf.merged_draws += batch_draws;
      ++g_perf.merged_calls;
    }
  }
  for (auto& v : batch_vertices) v.clear();
  batch_indices.clear();
  batch_base = 0;
  batch_draws = 0;
}

}  // namespace gpu
