/*
 * Turns a PsoKey into the parts of a Direct3D 12 pipeline description. The small translators map
 * one console code each and fall back to a plain value for codes they do not list, so they have no
 * failure result. FillPipelineDesc calls them for blending, depth and stencil, while InputLayout
 * reads the packed attribute words on its own and leaves the caller to attach the result. Nothing
 * here keeps state: the same key gives the same description apart from the shader and root
 * signature pointers passed in.
 */
#include "gpu/d3d12/pipeline.h"

#include "gpu/hash.h"

namespace gpu {

// Hashes the raw bytes, which works because the members fill all 192 bytes without padding. Any
// differing byte counts, so a stray value in an unused field gives a different hash for the same
// pipeline.
uint64_t PsoHash(const PsoKey& key) { return Hash(&key, sizeof key, kHashSeed); }

// With alpha set, colour factors become their alpha counterparts, since Direct3D 12 rejects colour
// factors in the alpha slots: 0x300 gives SRC_COLOR for colour and SRC_ALPHA for alpha. Code 1 and
// unlisted codes end as ONE.
D3D12_BLEND Blend(uint32_t factor, bool alpha) {
  switch (factor) {
    case 0: return D3D12_BLEND_ZERO;
    case 0x300: return alpha ? D3D12_BLEND_SRC_ALPHA : D3D12_BLEND_SRC_COLOR;
    case 0x301: return alpha ? D3D12_BLEND_INV_SRC_ALPHA : D3D12_BLEND_INV_SRC_COLOR;
    case 0x302: return D3D12_BLEND_SRC_ALPHA;
    case 0x303: return D3D12_BLEND_INV_SRC_ALPHA;
    case 0x304: return D3D12_BLEND_DEST_ALPHA;
    case 0x305: return D3D12_BLEND_INV_DEST_ALPHA;
    case 0x306: return alpha ? D3D12_BLEND_DEST_ALPHA : D3D12_BLEND_DEST_COLOR;
    case 0x307: return alpha ? D3D12_BLEND_INV_DEST_ALPHA : D3D12_BLEND_INV_DEST_COLOR;
    case 0x308: return D3D12_BLEND_SRC_ALPHA_SAT;
    // The constant itself is not in the key; it is set on the command list with OMSetBlendFactor,
    // so changing it needs no new pipeline.
    case 0x8001:
    case 0x8003: return D3D12_BLEND_BLEND_FACTOR;
    case 0x8002:
    case 0x8004: return D3D12_BLEND_INV_BLEND_FACTOR;
    default: return D3D12_BLEND_ONE;
  }
}

D3D12_BLEND_OP BlendOp(uint32_t equation) {
  switch (equation) {
    case 0x8007: return D3D12_BLEND_OP_MIN;
    case 0x8008: return D3D12_BLEND_OP_MAX;
    case 0x800A: return D3D12_BLEND_OP_SUBTRACT;
    case 0x800B: return D3D12_BLEND_OP_REV_SUBTRACT;
    default: return D3D12_BLEND_OP_ADD;
  }
}

D3D12_COMPARISON_FUNC Compare(uint32_t func) {
  // The console codes run in the same order as the Direct3D 12 enum, which starts at 1: 0x200
  // becomes 1 (NEVER), 0x203 becomes 4 (LESS_EQUAL) and 0x207 becomes 8 (ALWAYS).
  if (func >= 0x200 && func <= 0x207) return static_cast<D3D12_COMPARISON_FUNC>(func - 0x1FF);
  return D3D12_COMPARISON_FUNC_ALWAYS;
}

// INCR_SAT and DECR_SAT stop at the ends of the range, while INCR and DECR wrap around. A zeroed
// key field means ZERO here, not KEEP; KEEP is the result for unlisted codes.
D3D12_STENCIL_OP StencilOp(uint32_t op) {
  switch (op) {
    case 0: return D3D12_STENCIL_OP_ZERO;
    case 0x1E01: return D3D12_STENCIL_OP_REPLACE;
    case 0x1E02: return D3D12_STENCIL_OP_INCR_SAT;
    case 0x1E03: return D3D12_STENCIL_OP_DECR_SAT;
    case 0x150A: return D3D12_STENCIL_OP_INVERT;
    case 0x8507: return D3D12_STENCIL_OP_INCR;
    case 0x8508: return D3D12_STENCIL_OP_DECR;
    default: return D3D12_STENCIL_OP_KEEP;
  }
}

// Entries are packed without gaps, but the semantic index stays the attribute number: mask 0b101
// writes two elements, ATTR0 and ATTR2. Entries of out past the returned count are left untouched.
unsigned InputLayout(const PsoKey& key, D3D12_INPUT_ELEMENT_DESC out[16]) {
  unsigned n = 0;
  for (unsigned i = 0; i < 16; ++i) {
    if (!(key.attr_mask & (1u << i))) continue;
    uint32_t w = key.attrs[i];
    // For example, 0x000C0106 unpacks to format 6 (R32G32B32_FLOAT), input slot 1 and byte offset
    // 12.
    out[n++] = {"ATTR", i, static_cast<DXGI_FORMAT>(w & 0xFF), (w >> 8) & 0xFF, w >> 16,
                D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0};
  }
  return n;
}

// The description only borrows the shader bytecode and the root signature, so they must outlive
// the pipeline's creation. Fields not set here keep the zeros the caller put in.
void FillPipelineDesc(const PsoKey& key, ID3D10Blob* vs, ID3D10Blob* ps, ID3D12RootSignature* root,
                      D3D12_GRAPHICS_PIPELINE_STATE_DESC& d) {
  d.pRootSignature = root;
  if (vs) d.VS = {vs->GetBufferPointer(), vs->GetBufferSize()};
  if (ps) d.PS = {ps->GetBufferPointer(), ps->GetBufferSize()};

  d.BlendState.AlphaToCoverageEnable = key.alpha_to_coverage != 0;
  D3D12_RENDER_TARGET_BLEND_DESC& rt = d.BlendState.RenderTarget[0];
  rt.BlendEnable = key.blend != 0;
  rt.LogicOpEnable = FALSE;
  rt.SrcBlend = Blend(key.src_blend, false);
  rt.DestBlend = Blend(key.dst_blend, false);
  rt.BlendOp = BlendOp(key.blend_op);
  rt.SrcBlendAlpha = Blend(key.src_blend, true);
  rt.DestBlendAlpha = Blend(key.dst_blend, true);
  rt.BlendOpAlpha = BlendOp(key.blend_op);
  rt.LogicOp = D3D12_LOGIC_OP_NOOP;
  rt.RenderTargetWriteMask = static_cast<UINT8>(key.write_mask & 0xFF);
  // All bits are set because a zero mask would discard every sample.
  d.SampleMask = 0xFFFFFFFFu;

  D3D12_RASTERIZER_DESC& r = d.RasterizerState;
  r.FillMode = key.fill == 0x1B01 ? D3D12_FILL_MODE_WIREFRAME : D3D12_FILL_MODE_SOLID;
  r.CullMode = key.cull ? D3D12_CULL_MODE_BACK : D3D12_CULL_MODE_NONE;
  r.FrontCounterClockwise = key.front_ccw != 0;
  r.DepthBias = key.depth_bias;
  r.DepthBiasClamp = 0;
  r.SlopeScaledDepthBias = key.slope_bias;
  r.DepthClipEnable = TRUE;
  r.MultisampleEnable = FALSE;
  r.AntialiasedLineEnable = FALSE;
  r.ForcedSampleCount = 0;
  r.ConservativeRaster = D3D12_CONSERVATIVE_RASTERIZATION_MODE_OFF;

  D3D12_DEPTH_STENCIL_DESC& ds = d.DepthStencilState;
  ds.DepthEnable = key.z_enable != 0;
  ds.DepthWriteMask = key.z_write ? D3D12_DEPTH_WRITE_MASK_ALL : D3D12_DEPTH_WRITE_MASK_ZERO;
  ds.DepthFunc = Compare(key.z_func);
  ds.StencilEnable = key.stencil != 0;
  ds.StencilReadMask = static_cast<UINT8>(key.stencil_read_mask & 0xFF);
  ds.StencilWriteMask = static_cast<UINT8>(key.stencil_write_mask & 0xFF);
  // The key holds one set of stencil operations, so both faces share it.
  D3D12_DEPTH_STENCILOP_DESC face{StencilOp(key.stencil_fail), StencilOp(key.stencil_zfail),
                                  StencilOp(key.stencil_pass), Compare(key.stencil_func)};
  ds.FrontFace = face;
  ds.BackFace = face;

  d.PrimitiveTopologyType = key.topology == 0   ? D3D12_PRIMITIVE_TOPOLOGY_TYPE_POINT
                            : key.topology == 1 ? D3D12_PRIMITIVE_TOPOLOGY_TYPE_LINE
                                                : D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE;
  d.IBStripCutValue = D3D12_INDEX_BUFFER_STRIP_CUT_VALUE_DISABLED;

  // A value of 2 is a mode rather than a count and is replaced by 3 further down.
  d.NumRenderTargets = key.targets;
  d.RTVFormats[0] = key.targets ? static_cast<DXGI_FORMAT>(key.format) : DXGI_FORMAT_UNKNOWN;
  d.DSVFormat = key.depth ? DXGI_FORMAT_D24_UNORM_S8_UINT : DXGI_FORMAT_UNKNOWN;
  d.SampleDesc = {key.samples ? key.samples : 1, 0};

  // Without independent blending, Direct3D 12 would apply the settings of target 0 to the other
  // two as well.
  if (key.targets == 2) {
    // The picture, its motion vectors and its reactive mask.
    d.BlendState.IndependentBlendEnable = TRUE;
    d.NumRenderTargets = 3;
    d.RTVFormats[1] = DXGI_FORMAT_R16G16B16A16_FLOAT;
    d.RTVFormats[2] = DXGI_FORMAT_R8_UNORM;
    D3D12_RENDER_TARGET_BLEND_DESC& mv = d.BlendState.RenderTarget[1];
    // The test looks at the translated factors, so of the blended draws only the pair 0x302 and
    // 0x303 counts as translucent; additive draws, for instance, do not.
    const bool translucent = key.blend && rt.SrcBlend == D3D12_BLEND_SRC_ALPHA && rt.DestBlend == D3D12_BLEND_INV_SRC_ALPHA;
    mv.LogicOp = D3D12_LOGIC_OP_NOOP;
    mv.BlendOp = mv.BlendOpAlpha = D3D12_BLEND_OP_ADD;
    if (translucent) {
      // Motion of an ordinary translucent draw blends over what lies behind it.
      mv.BlendEnable = TRUE;
      mv.SrcBlend = mv.SrcBlendAlpha = D3D12_BLEND_SRC_ALPHA;
      mv.DestBlend = mv.DestBlendAlpha = D3D12_BLEND_INV_SRC_ALPHA;
      // Mask 3 writes red and green only, leaving the other two channels of the motion target as
      // they were.
      mv.RenderTargetWriteMask = 3;
    } else {
      mv.BlendEnable = FALSE;
      mv.SrcBlend = mv.SrcBlendAlpha = D3D12_BLEND_ONE;
      mv.DestBlend = mv.DestBlendAlpha = D3D12_BLEND_ZERO;
      // An opaque draw replaces the motion beneath it. Other blended draws write none, so the
      // motion of what lies behind them stays.
      mv.RenderTargetWriteMask = key.blend ? 0 : 3;
    }
    D3D12_RENDER_TARGET_BLEND_DESC& rx = d.BlendState.RenderTarget[2];
    rx.BlendEnable = TRUE;
    rx.SrcBlend = rx.SrcBlendAlpha = D3D12_BLEND_ONE;
    rx.DestBlend = rx.DestBlendAlpha = D3D12_BLEND_ONE;
    // MAX ignores the blend factors and keeps the larger value, so overlapping draws can raise the
    // reactive mask but not lower it.
    rx.BlendOp = rx.BlendOpAlpha = D3D12_BLEND_OP_MAX;
    rx.LogicOp = D3D12_LOGIC_OP_NOOP;
    rx.RenderTargetWriteMask = 1;
  }
}

}  // namespace gpu
