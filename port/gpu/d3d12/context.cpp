// The gpu::Context operations: the device and the list for an extension's own work, state
// transitions, parked releases, target views, readable copies and full-screen passes.

#include <cstring>

#include "gpu/d3d12/d3d12.h"

#include "app/log.h"
#include "gpu/d3d12/shaders.h"

namespace gpu {

ID3D12GraphicsCommandList* D3D12Backend::List() {
  if (recorder.Recording()) recorder.GoDirect();
  return recorder.DirectList();
}

void D3D12Backend::Transition(ID3D12Resource* resource, D3D12_RESOURCE_STATES& state, D3D12_RESOURCE_STATES after) {
  if (state == after) return;
  D3D12_RESOURCE_BARRIER b{};
  b.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
  b.Flags = D3D12_RESOURCE_BARRIER_FLAG_NONE;
  b.Transition.pResource = resource;
  b.Transition.Subresource = D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES;
  b.Transition.StateBefore = state;
  b.Transition.StateAfter = after;
  recorder.ResourceBarrier(1, &b);
  state = after;
  ++barrier_count;
}

void D3D12Backend::Release(ComPtr<ID3D12Resource> resource) {
  if (resource) Slot().releases.push_back(std::move(resource));
}

D3D12_CPU_DESCRIPTOR_HANDLE D3D12Backend::View(const Target& target) {
  return Cpu(rtv_heap.Get(), rtv_increment, target.rtv);
}

void D3D12Backend::Unbind() {
  bound_colour = nullptr;
  bound_depth = nullptr;
}

ID3D12Resource* D3D12Backend::Feedback(Target& target) {
  if (!target.resource) return nullptr;
  if (!target.feedback) {
    D3D12_RESOURCE_DESC d;
    target.resource->GetDesc(&d);
    d.Flags = D3D12_RESOURCE_FLAG_NONE;
    D3D12_HEAP_PROPERTIES heap{D3D12_HEAP_TYPE_DEFAULT, D3D12_CPU_PAGE_PROPERTY_UNKNOWN, D3D12_MEMORY_POOL_UNKNOWN, 0, 0};
    if (FAILED(device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &d, D3D12_RESOURCE_STATE_COPY_DEST, nullptr,
                                               IID_PPV_ARGS(&target.feedback)))) {
      target.feedback.Reset();
      return nullptr;
    }
    target.feedback_state = D3D12_RESOURCE_STATE_COPY_DEST;
  }
  Transition(target.resource.Get(), target.state, D3D12_RESOURCE_STATE_COPY_SOURCE);
  Transition(target.feedback.Get(), target.feedback_state, D3D12_RESOURCE_STATE_COPY_DEST);
  recorder.CopyResource(target.feedback.Get(), target.resource.Get());
  Transition(target.feedback.Get(), target.feedback_state, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  return target.feedback.Get();
}

void D3D12Backend::Blit(ID3D12Resource*, DXGI_FORMAT, const float*, bool, bool, unsigned, float, DXGI_FORMAT) {
  // The picture blit comes with the picture passes; until then nothing is drawn.
}

void D3D12Backend::Capture(Target&, const char*, float) {
  // Frame captures come with the capture writer; without a capture running this only flushes
  // the pending draw batch, of which there is none yet.
}

ID3D12PipelineState* D3D12Backend::PassPipeline(const char* source, const char* entry, DXGI_FORMAT format,
                                                bool blend) {
  std::string text = source;
  uint64_t key = ShaderHash(text, entry, "ps_5_0");
  uint64_t extra[2] = {static_cast<uint64_t>(format), blend ? 1u : 0u};
  key = Hash(extra, sizeof extra, key);
  auto it = pass_pipelines.find(key);
  if (it != pass_pipelines.end()) return it->second.Get();
  ComPtr<ID3D12PipelineState>& pso = pass_pipelines[key];
  uint64_t vs_key = 0, ps_key = 0;
  ID3D10Blob* vs = Compile(text, "vs", "vs_5_0", vs_key);
  ID3D10Blob* ps = Compile(text, entry, "ps_5_0", ps_key);
  if (!vs || !ps) return nullptr;
  D3D12_GRAPHICS_PIPELINE_STATE_DESC d{};
  d.pRootSignature = root_signature.Get();
  d.VS = {vs->GetBufferPointer(), vs->GetBufferSize()};
  d.PS = {ps->GetBufferPointer(), ps->GetBufferSize()};
  D3D12_RENDER_TARGET_BLEND_DESC& rt = d.BlendState.RenderTarget[0];
  rt.RenderTargetWriteMask = D3D12_COLOR_WRITE_ENABLE_ALL;
  if (blend) {
    rt.BlendEnable = TRUE;
    rt.SrcBlend = rt.SrcBlendAlpha = D3D12_BLEND_BLEND_FACTOR;
    rt.DestBlend = rt.DestBlendAlpha = D3D12_BLEND_INV_BLEND_FACTOR;
    rt.BlendOp = rt.BlendOpAlpha = D3D12_BLEND_OP_ADD;
  }
  rt.LogicOp = D3D12_LOGIC_OP_NOOP;
  d.SampleMask = 0xFFFFFFFFu;
  d.RasterizerState.FillMode = D3D12_FILL_MODE_SOLID;
  d.RasterizerState.CullMode = D3D12_CULL_MODE_NONE;
  d.RasterizerState.DepthClipEnable = TRUE;
  d.PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE;
  d.NumRenderTargets = 1;
  d.RTVFormats[0] = format;
  d.SampleDesc = {1, 0};
  auto t0 = std::chrono::steady_clock::now();
  if (FAILED(device->CreateGraphicsPipelineState(&d, IID_PPV_ARGS(&pso)))) pso.Reset();
  g_perf.pipeline_ms += MsSince(t0);
  if (pso) ++g_perf.pipelines;
  return pso.Get();
}

bool D3D12Backend::PassSamplers(D3D12_GPU_DESCRIPTOR_HANDLE& table) {
  if (!pass_samplers_made) {
    // Point and linear, clamped, then the same wrapped.
    const D3D12_FILTER filters[4] = {D3D12_FILTER_MIN_MAG_MIP_POINT, D3D12_FILTER_MIN_MAG_MIP_LINEAR,
                                     D3D12_FILTER_MIN_MAG_MIP_POINT, D3D12_FILTER_MIN_MAG_MIP_LINEAR};
    for (uint32_t i = 0; i < 4; ++i) {
      D3D12_SAMPLER_DESC s{};
      s.Filter = filters[i];
      s.AddressU = s.AddressV = s.AddressW = i < 2 ? D3D12_TEXTURE_ADDRESS_MODE_CLAMP : D3D12_TEXTURE_ADDRESS_MODE_WRAP;
      s.MaxAnisotropy = 1;
      s.ComparisonFunc = D3D12_COMPARISON_FUNC_NEVER;
      s.MaxLOD = D3D12_FLOAT32_MAX;
      device->CreateSampler(&s, Cpu(sampler_heap.Get(), sampler_increment, kPassSamplerSlot + i));
    }
    pass_samplers_made = true;
  }
  table = Gpu(sampler_heap.Get(), sampler_increment, kPassSamplerSlot);
  return true;
}

void D3D12Backend::Pass(const char* source, const char* entry, DXGI_FORMAT format, D3D12_CPU_DESCRIPTOR_HANDLE target,
                        unsigned width, unsigned height, ID3D12Resource* const* inputs,
                        const DXGI_FORMAT* input_formats, const float* constants, float blend) {
  ID3D12PipelineState* pso = PassPipeline(source, entry, format, blend >= 0);
  if (!pso) return;
  D3D12_CPU_DESCRIPTOR_HANDLE cpu;
  D3D12_GPU_DESCRIPTOR_HANDLE views;
  if (!AllocSrvSlots(4, cpu, views)) return;
  for (unsigned i = 0; i < 4; ++i) {
    ID3D12Resource* r = i < 3 && inputs ? inputs[i] : nullptr;
    D3D12_SHADER_RESOURCE_VIEW_DESC v{};
    v.Format = r && input_formats ? input_formats[i] : DXGI_FORMAT_B8G8R8A8_UNORM;
    v.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
    v.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
    v.Texture2D.MipLevels = 1;
    D3D12_CPU_DESCRIPTOR_HANDLE h{cpu.ptr + static_cast<SIZE_T>(i) * main_increment};
    device->CreateShaderResourceView(r, &v, h);
  }
  UploadSpan c = Upload(256, 256);
  if (!c) return;
  std::memset(c.cpu, 0, 256);
  if (constants) std::memcpy(c.cpu, constants, 32);
  D3D12_GPU_DESCRIPTOR_HANDLE samplers;
  PassSamplers(samplers);

  recorder.OMSetRenderTargets(1, &target, FALSE, nullptr);
  D3D12_VIEWPORT vp{0, 0, float(width), float(height), 0, 1};
  D3D12_RECT sc{0, 0, LONG(width), LONG(height)};
  recorder.RSSetViewports(1, &vp);
  recorder.RSSetScissorRects(1, &sc);
  if (blend >= 0) {
    float f[4] = {blend, blend, blend, blend};
    recorder.OMSetBlendFactor(f);
  }
  recorder.SetPipelineState(pso);
  recorder.SetGraphicsRootConstantBufferView(0, c.gpu);
  recorder.SetGraphicsRootConstantBufferView(1, c.gpu);
  recorder.SetGraphicsRootDescriptorTable(2, views);
  recorder.SetGraphicsRootDescriptorTable(3, samplers);
  recorder.SetGraphicsRootConstantBufferView(4, c.gpu);
  recorder.IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  recorder.DrawInstanced(3, 1, 0, 0);
  Unbind();
}

}  // namespace gpu
