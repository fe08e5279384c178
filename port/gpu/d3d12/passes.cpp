// The renderer's full-screen passes: the picture blit, shrunk copies, read-backs to the CPU, the
// generic passes of other parts, and what they share (binding one target, the full viewport,
// the one-triangle draw, the blit samplers, the pass pipelines).

#include <algorithm>
#include <cfloat>
#include <cstring>

#include "app/app.h"
#include "gpu/d3d12/d3d12.h"
#include "gpu/d3d12/faults.h"
#include "gpu/d3d12/pass_hlsl.h"
#include "gpu/d3d12/resources.h"
#include "kernel/guest_view.h"

namespace gpu {

using logx::Level;

namespace {

// The colour looks: contrast, pivot, saturation, vibrance, gamma, shade r g b, light r g b.
constexpr float kLooks[4][11] = {
    {1.0f, 0.3f, 1.0f, 0.0f, 1.0f, 0, 0, 0, 0, 0, 0},
    {1.12f, 0.3f, 1.06f, 0.15f, 0.97f, -0.012f, 0.006f, 0.028f, 0.045f, 0.018f, -0.03f},
    {1.08f, 0.3f, 1.3f, 0.35f, 0.93f, 0, 0, 0, 0.01f, 0.005f, 0},
    {1.15f, 0.3f, 0.72f, 0.0f, 1.05f, -0.02f, 0, 0.025f, 0.012f, 0.006f, -0.006f},
};

}  // namespace

ID3D12PipelineState* D3D12Backend::MakePassPipeline(uint64_t key, const char* text, const char* entry,
                                                    const PassDesc& p) {
  auto it = pass_pipelines.find(key);
  if (it != pass_pipelines.end()) return it->second.Get();
  uint64_t vs_key = 0, ps_key = 0;
  std::string source = text;
  ID3D10Blob* vs = Compile(source, "vs", "vs_5_0", vs_key);
  ID3D10Blob* ps = Compile(source, entry, "ps_5_0", ps_key);
  if (!vs || !ps) return nullptr;
  D3D12_GRAPHICS_PIPELINE_STATE_DESC d{};
  d.pRootSignature = root_signature.Get();
  d.VS = {vs->GetBufferPointer(), vs->GetBufferSize()};
  d.PS = {ps->GetBufferPointer(), ps->GetBufferSize()};
  D3D12_RENDER_TARGET_BLEND_DESC& rt = d.BlendState.RenderTarget[0];
  rt.RenderTargetWriteMask = p.write_mask;
  rt.LogicOp = D3D12_LOGIC_OP_NOOP;
  rt.SrcBlend = rt.SrcBlendAlpha = D3D12_BLEND_ONE;
  rt.DestBlend = rt.DestBlendAlpha = D3D12_BLEND_ZERO;
  rt.BlendOp = rt.BlendOpAlpha = D3D12_BLEND_OP_ADD;
  if (p.blend == 1) {
    // Premultiplied: colour over the target by the source alpha; the target's alpha stays.
    rt.BlendEnable = TRUE;
    rt.DestBlend = D3D12_BLEND_INV_SRC_ALPHA;
    rt.SrcBlendAlpha = D3D12_BLEND_ZERO;
    rt.DestBlendAlpha = D3D12_BLEND_ONE;
  } else if (p.blend == 2) {
    rt.BlendEnable = TRUE;
    rt.SrcBlend = rt.SrcBlendAlpha = D3D12_BLEND_BLEND_FACTOR;
    rt.DestBlend = rt.DestBlendAlpha = D3D12_BLEND_INV_BLEND_FACTOR;
  }
  d.SampleMask = 0xFFFFFFFFu;
  d.RasterizerState.FillMode = D3D12_FILL_MODE_SOLID;
  d.RasterizerState.CullMode = D3D12_CULL_MODE_NONE;
  d.RasterizerState.DepthClipEnable = TRUE;
  if (p.depth) {
    d.DepthStencilState.DepthEnable = TRUE;
    d.DepthStencilState.DepthWriteMask = D3D12_DEPTH_WRITE_MASK_ALL;
    d.DepthStencilState.DepthFunc = D3D12_COMPARISON_FUNC_ALWAYS;
    d.DSVFormat = DXGI_FORMAT_D24_UNORM_S8_UINT;
  }
  d.PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE;
  d.NumRenderTargets = p.format != DXGI_FORMAT_UNKNOWN ? 1 : 0;
  d.RTVFormats[0] = p.format;
  d.SampleDesc = {std::max<uint32_t>(p.samples, 1), 0};
  ComPtr<ID3D12PipelineState> pso;
  auto t0 = std::chrono::steady_clock::now();
  HRESULT hr = device->CreateGraphicsPipelineState(&d, IID_PPV_ARGS(&pso));
  g_perf.pipeline_ms += MsSince(t0);
  if (FAILED(hr) || !pso) return nullptr;
  ++g_perf.pipelines;
  ID3D12PipelineState* raw = pso.Get();
  pass_pipelines[key] = std::move(pso);
  return raw;
}

ID3D12PipelineState* D3D12Backend::EnsurePassPipeline(const char* text, const char* entry, DXGI_FORMAT format,
                                                      float blend) {
  uint64_t seed = (blend >= 0 ? 1u : 0u) | uint64_t(format) * 2;
  uint64_t key = Hash(entry, std::strlen(entry), Hash(text, std::strlen(text), seed));
  PassDesc p;
  p.format = format;
  p.blend = blend >= 0 ? 2 : 0;
  return MakePassPipeline(key, text, entry, p);
}

uint32_t D3D12Backend::AllocSamplerSlots(uint32_t count) {
  if (next_sampler + count > kSamplers) {
    // The heap starts again from its first slot: every sampler set is made anew, and none may
    // be rewritten while frames already submitted still read it.
    if (fence_value) WaitFence(fence_value);
    next_sampler = 0;
    sampler_sets.clear();
  }
  uint32_t slot = next_sampler;
  next_sampler += count;
  return slot;
}

uint32_t D3D12Backend::EnsureBlitSamplers() {
  auto it = sampler_sets.find(kBlitSamplerKey);
  if (it != sampler_sets.end()) return it->second;
  uint32_t slot = AllocSamplerSlots(4);
  for (uint32_t i = 0; i < 4; ++i) {
    D3D12_SAMPLER_DESC s{};
    s.Filter = i == 0 ? D3D12_FILTER_MIN_MAG_MIP_LINEAR : D3D12_FILTER_MIN_MAG_MIP_POINT;
    s.AddressU = s.AddressV = s.AddressW = D3D12_TEXTURE_ADDRESS_MODE_CLAMP;
    s.MaxAnisotropy = 1;
    s.ComparisonFunc = D3D12_COMPARISON_FUNC_NEVER;
    s.MaxLOD = FLT_MAX;
    device->CreateSampler(&s, Cpu(sampler_heap.Get(), sampler_increment, slot + i));
  }
  sampler_sets[kBlitSamplerKey] = slot;
  return slot;
}

void D3D12Backend::SetFullViewport(unsigned width, unsigned height) {
  D3D12_VIEWPORT vp{0, 0, float(width), float(height), 0, 1};
  D3D12_RECT sc{0, 0, LONG(width), LONG(height)};
  recorder.RSSetViewports(1, &vp);
  recorder.RSSetScissorRects(1, &sc);
  dynamic.Invalidate();
}

void D3D12Backend::SetBlitTarget(D3D12_CPU_DESCRIPTOR_HANDLE rtv, unsigned width, unsigned height) {
  FlushBatch();
  recorder.OMSetRenderTargets(1, &rtv, FALSE, nullptr);
  Unbind();
  SetFullViewport(width, height);
}

void D3D12Backend::DrawFullScreen(ID3D12PipelineState* pipeline, D3D12_GPU_VIRTUAL_ADDRESS constants,
                                  uint32_t srv_slot, std::optional<uint32_t> sampler_slot) {
  uint32_t samplers = sampler_slot ? *sampler_slot : EnsureBlitSamplers();
  recorder.SetPipelineState(pipeline);
  // The passes' constants are one 256-byte block, read as b0, b1 and b2.
  recorder.SetGraphicsRootConstantBufferView(0, constants);
  if (constant_tables) {
    recorder.SetGraphicsRootDescriptorTable(1, SrvGpu(Constants(constants, 256).slot));
  } else {
    recorder.SetGraphicsRootConstantBufferView(1, constants);
  }
  recorder.SetGraphicsRootConstantBufferView(4, constants);
  recorder.SetGraphicsRootDescriptorTable(2, SrvGpu(srv_slot));
  recorder.SetGraphicsRootDescriptorTable(3, Gpu(sampler_heap.Get(), sampler_increment, samplers));
  recorder.IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  recorder.DrawInstanced(3, 1, 0, 0);
  dynamic.Invalidate();
}

void D3D12Backend::Blit(ID3D12Resource* source, DXGI_FORMAT format, const float* uvrect, const BlitOptions& o) {
  const uint32_t slot = AllocSrvSlots(2);
  D3D12_SHADER_RESOURCE_VIEW_DESC v = View2D(format);
  device->CreateShaderResourceView(source, &v, SrvCpu(slot));
  D3D12_SHADER_RESOURCE_VIEW_DESC lv = View2D(DXGI_FORMAT_B8G8R8A8_UNORM);
  device->CreateShaderResourceView(gamma_lut.Get(), &lv, SrvCpu(slot + 1));
  const uint32_t samplers = EnsureBlitSamplers();

  UploadSpan c = Upload(256, 256);
  if (!c) return;
  float k[8][4] = {};
  for (int i = 0; i < 4; ++i) k[0][i] = uvrect ? uvrect[i] : (i < 2 ? 0.0f : 1.0f);
  k[1][0] = o.lut ? 1.0f : 0.0f;
  k[1][1] = o.keep_alpha ? 1.0f : 0.0f;
  k[1][2] = float(o.taps);
  k[1][3] = o.scale;
  k[2][0] = o.sharpen;
  k[2][1] = o.texel[0];
  k[2][2] = o.texel[1];
  k[3][0] = o.hdr ? 1.0f : 0.0f;
  k[3][1] = hdr_paper;
  k[3][2] = hdr_peak / hdr_paper;
  const int look = std::min(g_colour_look.load(), 3);
  const float* row = kLooks[std::max(look, 0)];
  k[4][0] = row[0];
  k[4][1] = row[1];
  k[4][2] = row[2];
  k[4][3] = row[3];
  k[5][0] = row[4];
  k[5][1] = o.look && look != 0 ? float(std::min(app::Get().graphics.look_strength, 100)) / 100.0f : 0.0f;
  for (int i = 0; i < 3; ++i) {
    k[6][i] = row[5 + i];
    k[7][i] = row[8 + i];
  }
  std::memset(c.cpu_address, 0, 256);
  std::memcpy(c.cpu_address, k, sizeof k);

  const uint64_t key = uint64_t(o.format) | uint64_t(o.blend ? 1 : 0) << 32;
  ID3D12PipelineState* pso = nullptr;
  auto it = pass_pipelines.find(key);
  if (it != pass_pipelines.end()) {
    pso = it->second.Get();
  } else {
    uint64_t vs_key = 0, ps_key = 0;
    std::string text = kBlitHlsl;
    if (!Compile(text, "vs", "vs_5_0", vs_key) || !Compile(text, "psmain", "ps_5_0", ps_key)) {
      LOG_LIMITED(1, Level::Detail, "d3d12: the picture pass did not compile");
      return;
    }
    PassDesc p;
    p.format = o.format;
    p.blend = o.blend ? 1 : 0;
    pso = MakePassPipeline(key, kBlitHlsl, "psmain", p);
    if (!pso) {
      LOG_LIMITED(1, Level::Detail, "d3d12: the picture pass could not be made");
      return;
    }
  }
  DrawFullScreen(pso, c.gpu_address, slot, samplers);
}

void D3D12Backend::Blit(ID3D12Resource* source, DXGI_FORMAT format, const float* uvrect, bool lut, bool keep_alpha,
                        unsigned taps, float scale, DXGI_FORMAT out) {
  BlitOptions o;
  o.lut = lut;
  o.keep_alpha = keep_alpha;
  o.taps = taps;
  o.scale = scale;
  o.format = out;
  Blit(source, format, uvrect, o);
}

ComPtr<ID3D12Resource> D3D12Backend::Shrink(ID3D12Resource* source, D3D12_RESOURCE_STATES& state, DXGI_FORMAT format,
                                            unsigned width, unsigned height, const ShrinkOptions& options) {
  ++g_perf.shrinks;
  if (free_rtvs.empty() || !source || width == 0 || height == 0) return nullptr;
  RoomForDescriptors(2);
  ComPtr<ID3D12Resource> out;
  D3D12_RESOURCE_STATES out_state = D3D12_RESOURCE_STATE_RENDER_TARGET;
  if (options.reuse) {
    D3D12_RESOURCE_DESC d;
    options.reuse->GetDesc(&d);
    if (d.Width == width && d.Height == height) {
      out = options.reuse;
      out_state = options.reuse_state;
    }
  }
  if (!out) {
    D3D12_CLEAR_VALUE cv{DXGI_FORMAT_B8G8R8A8_UNORM, {0, 0, 0, 0}};
    auto t0 = std::chrono::steady_clock::now();
    bool made = MakeResource(device.Get(), D3D12_HEAP_TYPE_DEFAULT,
                             Texture2DDesc(width, height, cv.Format, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET),
                             D3D12_RESOURCE_STATE_RENDER_TARGET, &cv, out);
    g_perf.resource_ms += MsSince(t0);
    if (!made) return nullptr;
  }
  Transition(out.Get(), out_state, D3D12_RESOURCE_STATE_RENDER_TARGET);
  // A view slot of its own for the draw, freed again once the recorded work has been replayed,
  // so a second shrink in the same submission cannot change what the first one draws into.
  uint32_t view = free_rtvs.back();
  free_rtvs.pop_back();
  device->CreateRenderTargetView(out.Get(), nullptr, Rtv(view));
  Transition(source, state, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  SetBlitTarget(Rtv(view), width, height);
  BlitOptions o;
  o.keep_alpha = true;
  o.taps = options.taps;
  o.scale = options.scale;
  const float whole[4] = {0, 0, 1, 1};
  Blit(source, format, whole, o);
  FreeView(view, false);
  Transition(out.Get(), out_state, D3D12_RESOURCE_STATE_COPY_SOURCE);
  return out;
}

bool D3D12Backend::RecordReadBack(ID3D12Resource* texture, unsigned width, unsigned height,
                                  ComPtr<ID3D12Resource>& buffer, D3D12_PLACED_SUBRESOURCE_FOOTPRINT& footprint,
                                  UINT64& total) {
  if (!texture || faults::ReadBackRefused()) return false;
  D3D12_RESOURCE_DESC desc;
  texture->GetDesc(&desc);
  UINT rows = 0;
  UINT64 row_size = 0;
  total = 0;
  device->GetCopyableFootprints(&desc, 0, 1, 0, &footprint, &rows, &row_size, &total);
  if (total == 0 || total == UINT64_MAX || height > rows || uint64_t(width) * 4 > row_size) return false;
  if (!buffer && !MakeResource(device.Get(), D3D12_HEAP_TYPE_READBACK, BufferDesc(total),
                               D3D12_RESOURCE_STATE_COPY_DEST, nullptr, buffer))
    return false;
  D3D12_TEXTURE_COPY_LOCATION dst{}, src{};
  dst.pResource = buffer.Get();
  dst.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
  dst.PlacedFootprint = footprint;
  src.pResource = texture;
  src.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
  src.SubresourceIndex = 0;
  recorder.CopyTextureRegion(&dst, 0, 0, 0, &src, nullptr);
  return true;
}

bool D3D12Backend::ReadBack(ID3D12Resource* texture, unsigned width, unsigned height, std::vector<uint8_t>& out) {
  ComPtr<ID3D12Resource> buffer;
  D3D12_PLACED_SUBRESOURCE_FOOTPRINT footprint{};
  UINT64 total = 0;
  FlushBatch();
  if (!RecordReadBack(texture, width, height, buffer, footprint, total)) return false;
  Submit(true);
  uint8_t* p = nullptr;
  D3D12_RANGE range{0, static_cast<SIZE_T>(total)};
  if (FAILED(buffer->Map(0, &range, reinterpret_cast<void**>(&p))) || !p) return false;
  out.resize(size_t(width) * height * 4);
  for (unsigned y = 0; y < height; ++y) {
    std::memcpy(out.data() + size_t(y) * width * 4, p + footprint.Offset + uint64_t(y) * footprint.Footprint.RowPitch,
                size_t(width) * 4);
  }
  D3D12_RANGE none{0, 0};
  buffer->Unmap(0, &none);
  return true;
}

}  // namespace gpu
