// The renderer's descriptor heaps, made once at fixed sizes, and its one root signature:
// 0 b0 (VC), 1 b1 (DC), 2 four texture views t0-t3, 3 four samplers s0-s3, 4 b2 (MV).
//
// DC, which changes with every texture or state change, is a table of one constant view of the
// block's own size rather than a root constant buffer: that has no size, so the driver binds
// everything from its address to the end of the upload ring, and a software rasteriser copies
// that whole range each time the block changes, ending its batch of work every few changes.
// Where a constant view in a table does not reach the shaders (some Vulkan translations read
// zeros through it), found by a pass drawn at start-up, DC stays a root constant buffer.

#include <cstdlib>
#include <vector>

#include "gpu/d3d12/d3d12.h"
#include "app/log.h"
#include "gpu/d3d12/resources.h"

namespace gpu {

using logx::Level;

uint32_t D3D12Backend::CreateHeap(D3D12_DESCRIPTOR_HEAP_TYPE type, unsigned count, bool shader_visible,
                                  ComPtr<ID3D12DescriptorHeap>& heap) {
  D3D12_DESCRIPTOR_HEAP_DESC d{type, count,
                               shader_visible ? D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE : D3D12_DESCRIPTOR_HEAP_FLAG_NONE,
                               0};
  if (FAILED(device->CreateDescriptorHeap(&d, IID_PPV_ARGS(&heap)))) heap.Reset();
  return device->GetDescriptorHandleIncrementSize(type);
}

bool D3D12Backend::CreateHeaps() {
  main_increment = CreateHeap(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, kMainDescriptors, true, main_heap);
  sampler_increment = CreateHeap(D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER, kSamplers, true, sampler_heap);
  rtv_increment = CreateHeap(D3D12_DESCRIPTOR_HEAP_TYPE_RTV, kRtvs, false, rtv_heap);
  dsv_increment = CreateHeap(D3D12_DESCRIPTOR_HEAP_TYPE_DSV, kDsvs, false, dsv_heap);
  // The overlay's textures: Dear ImGui makes a new font texture before it frees the old one, so
  // the heap holds a few.
  overlay_increment = CreateHeap(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, kOverlayDescriptors, true, overlay_heap);
  free_rtvs.clear();
  for (uint32_t i = 1024; i-- > 0;) free_rtvs.push_back(i);
  free_dsvs.clear();
  for (uint32_t i = kDsvs; i-- > 0;) free_dsvs.push_back(i);
  free_overlay.clear();
  for (uint32_t i = kOverlayDescriptors; i-- > 0;) free_overlay.push_back(i);
  return main_heap && sampler_heap && rtv_heap && dsv_heap && overlay_heap;
}

D3D12_CPU_DESCRIPTOR_HANDLE D3D12Backend::Cpu(ID3D12DescriptorHeap* heap, uint32_t increment, uint32_t slot) const {
  D3D12_CPU_DESCRIPTOR_HANDLE h = heap->GetCPUDescriptorHandleForHeapStart();
  h.ptr += static_cast<SIZE_T>(slot) * increment;
  return h;
}

D3D12_GPU_DESCRIPTOR_HANDLE D3D12Backend::Gpu(ID3D12DescriptorHeap* heap, uint32_t increment, uint32_t slot) const {
  D3D12_GPU_DESCRIPTOR_HANDLE h = heap->GetGPUDescriptorHandleForHeapStart();
  h.ptr += static_cast<UINT64>(slot) * increment;
  return h;
}

bool D3D12Backend::CreateRootSignature() {
  D3D12_DESCRIPTOR_RANGE srv{D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 4, 0, 0, 0};
  D3D12_DESCRIPTOR_RANGE smp{D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER, 4, 0, 0, 0};
  D3D12_DESCRIPTOR_RANGE dc{D3D12_DESCRIPTOR_RANGE_TYPE_CBV, 1, 1, 0, 0};
  D3D12_ROOT_PARAMETER p[5] = {};
  p[0].ParameterType = D3D12_ROOT_PARAMETER_TYPE_CBV;
  p[0].Descriptor = {0, 0};
  p[0].ShaderVisibility = D3D12_SHADER_VISIBILITY_ALL;
  if (constant_tables) {
    p[1].ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
    p[1].DescriptorTable = {1, &dc};
  } else {
    p[1].ParameterType = D3D12_ROOT_PARAMETER_TYPE_CBV;
    p[1].Descriptor = {1, 0};
  }
  p[1].ShaderVisibility = D3D12_SHADER_VISIBILITY_ALL;
  p[2].ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
  p[2].DescriptorTable = {1, &srv};
  p[2].ShaderVisibility = D3D12_SHADER_VISIBILITY_PIXEL;
  p[3].ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
  p[3].DescriptorTable = {1, &smp};
  p[3].ShaderVisibility = D3D12_SHADER_VISIBILITY_PIXEL;
  p[4].ParameterType = D3D12_ROOT_PARAMETER_TYPE_CBV;
  p[4].Descriptor = {2, 0};
  p[4].ShaderVisibility = D3D12_SHADER_VISIBILITY_ALL;
  D3D12_ROOT_SIGNATURE_DESC desc{5, p, 0, nullptr, D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT};
  const D3D12Entry& d3d = D3D12Functions();
  if (!d3d.serialize_root_signature) return false;
  ComPtr<ID3DBlob> blob, error;
  if (FAILED(d3d.serialize_root_signature(&desc, D3D_ROOT_SIGNATURE_VERSION_1, &blob, &error))) return false;
  if (FAILED(device->CreateRootSignature(0, blob->GetBufferPointer(), blob->GetBufferSize(),
                                         IID_PPV_ARGS(&root_signature)))) {
    // A root signature the device refused shows up as failing command lists; nothing can draw.
    return false;
  }
  return true;
}

namespace {

// Writes the first constant of the b1 block.
const char kConstantProbe[] =
    "cbuffer B : register(b1) { float4 k; };\n"
    "float4 vs(uint i : SV_VertexID) : SV_Position {\n"
    "  float2 t = float2((i << 1) & 2, i & 2);\n"
    "  return float4(t.x * 2.0 - 1.0, 1.0 - t.y * 2.0, 0.0, 1.0);\n"
    "}\n"
    "float4 psmain() : SV_Target { return k; }\n";

}  // namespace

bool D3D12Backend::ConstantTablesReach() {
  if (free_rtvs.empty()) return false;
  ComPtr<ID3D12Resource> target;
  if (!MakeResource(device.Get(), D3D12_HEAP_TYPE_DEFAULT,
                    Texture2DDesc(64, 1, DXGI_FORMAT_B8G8R8A8_UNORM, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET),
                    D3D12_RESOURCE_STATE_RENDER_TARGET, nullptr, target))
    return false;
  const uint32_t rtv = free_rtvs.back();
  free_rtvs.pop_back();
  device->CreateRenderTargetView(target.Get(), nullptr, Rtv(rtv));
  const float k[8] = {0.25f, 0.5f, 0.75f, 1.0f};
  Pass(kConstantProbe, "psmain", DXGI_FORMAT_B8G8R8A8_UNORM, Rtv(rtv), 64, 1, nullptr, nullptr, k, -1.0f);
  D3D12_RESOURCE_STATES state = D3D12_RESOURCE_STATE_RENDER_TARGET;
  Transition(target.Get(), state, D3D12_RESOURCE_STATE_COPY_SOURCE);
  std::vector<uint8_t> p;
  const bool read = ReadBack(target.Get(), 64, 1, p);
  free_rtvs.push_back(rtv);
  // B, G, R of (0.25, 0.5, 0.75).
  return read && std::abs(int(p[0]) - 191) <= 2 && std::abs(int(p[1]) - 128) <= 2 && std::abs(int(p[2]) - 64) <= 2;
}

bool D3D12Backend::ChooseConstantBinding() {
  if (ConstantTablesReach()) return true;
  // The pass pipelines were made for the root signature left behind.
  pass_pipelines.clear();
  constant_tables = false;
  // The open list still names the first signature, which must outlive it.
  first_root_signature = std::move(root_signature);
  if (!CreateRootSignature()) return false;
  recorder.SetGraphicsRootSignature(root_signature.Get());
  dynamic.Invalidate();
  logx::Write(Level::Detail, "d3d12: constant views in tables do not reach the shaders; the draw constants are a root buffer");
  return true;
}

}  // namespace gpu
