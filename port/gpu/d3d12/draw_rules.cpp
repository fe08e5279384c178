#include "gpu/d3d12/draw_rules.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace gpu {

namespace {

// GPU methods of the draw state (SimpleState).
constexpr u32 kAlphaTest = 0x300, kBlendEnable = 0x304, kSolidOffset = 0x338, kAlphaFunc = 0x33C,
              kBlendColour = 0x34C, kSrcBlend = 0x344, kDstBlend = 0x348, kBlendOp = 0x350, kZFunc = 0x354,
              kColourMask = 0x358, kZWrite = 0x35C, kStencilMask = 0x360, kStencilFunc = 0x364,
              kStencilRef = 0x368, kStencilRead = 0x36C, kStencilZFail = 0x374, kStencilPass = 0x378,
              kSlopeScale = 0x384, kZOffset = 0x388;

// A float truncated towards zero as the x86 conversion does: a value outside the 32-bit range
// (or not a number) gives the "integer indefinite", the most negative number.
int32_t TruncI32(float v) {
  if (!(v > -2147483648.0f && v < 2147483648.0f)) return INT32_MIN;
  return static_cast<int32_t>(v);
}

bool ConstantAlpha(u32 f) { return f == 0x8003 || f == 0x8004; }
bool ConstantColour(u32 f) { return f == 0x8001 || f == 0x8002; }

}  // namespace

PsoKey MakeDrawKey(const State& s, const Assembled& a, uint64_t vs, uint64_t ps, const DrawBinding& b,
                   bool alpha_edges) {
  PsoKey k;
  k.vs = vs;
  k.ps = ps;
  k.attr_mask = a.attr_mask;
  k.topology = a.prim_class;
  k.targets = b.colour ? (b.motion ? 2 : 1) : 0;
  k.depth = b.depth ? 1 : 0;
  for (unsigned i = 0; i < 16; ++i)
    if (a.attr_mask & (1u << i)) k.attrs[i] = a.attrs[i];
  k.blend = SimpleState(s, kBlendEnable) != 0;
  if (k.blend) {
    k.src_blend = SimpleState(s, kSrcBlend);
    k.dst_blend = SimpleState(s, kDstBlend);
    k.blend_op = SimpleState(s, kBlendOp);
  }
  const u32 mask = SimpleState(s, kColourMask);
  k.write_mask = ((mask >> 16) & 1 ? 1u : 0u) | ((mask >> 8) & 1 ? 2u : 0u) | (mask & 1 ? 4u : 0u) |
                 ((mask >> 24) & 1 ? 8u : 0u);
  if (b.depth) {
    k.z_enable = s.z_enable != 0;
    if (k.z_enable) {
      k.z_write = SimpleState(s, kZWrite) != 0;
      k.z_func = SimpleState(s, kZFunc);
    }
    k.stencil = s.stencil_enable != 0;
    if (k.stencil) {
      k.stencil_func = SimpleState(s, kStencilFunc);
      k.stencil_read_mask = SimpleState(s, kStencilRead) & 0xFF;
      k.stencil_write_mask = SimpleState(s, kStencilMask) & 0xFF;
      k.stencil_fail = s.stencil_fail;
      k.stencil_zfail = SimpleState(s, kStencilZFail);
      k.stencil_pass = SimpleState(s, kStencilPass);
    }
    if (k.topology == 2 && SimpleState(s, kSolidOffset) != 0) {
      const float z_scale = s.z_scale > 0 ? s.z_scale : 16777215.0f;
      const float bias = Bits(SimpleState(s, kZOffset)) * 16777215.0f / z_scale;
      // A bias beyond what a depth buffer holds is as good as the largest one.
      k.depth_bias = std::isfinite(bias) ? static_cast<int32_t>(std::lroundf(std::clamp(bias, -16777216.0f, 16777216.0f)))
                                         : 0;
      const float slope = Bits(SimpleState(s, kSlopeScale)) * b.depth_scale;
      k.slope_bias = std::isfinite(slope) ? slope : 0.0f;
    }
  }
  k.cull = s.cull_mode != 0 && k.topology == 2;
  k.front_ccw = s.cull_mode == 0x900;
  k.fill = s.fill_mode;
  k.format = b.colour ? b.format : 0;
  k.samples = b.samples;
  const u32 func = SimpleState(s, kAlphaFunc);
  k.alpha_to_coverage = alpha_edges && b.samples >= 2 && !k.blend && SimpleState(s, kAlphaTest) != 0 &&
                        (func == 0x204 || func == 0x206);
  return k;
}

D3D12_RECT DrawScissor(const State& s, uint32_t host_w, uint32_t host_h, uint32_t guest_w, uint32_t guest_h) {
  const float sx = float(host_w) / float(std::max<uint32_t>(guest_w, 1));
  const float sy = float(host_h) / float(std::max<uint32_t>(guest_h, 1));
  const Viewport& v = s.viewport;
  const u32 x = u32(v.x), y = u32(v.y), w = u32(v.width), h = u32(v.height);
  int32_t r[4] = {TruncI32(float(x) * sx), TruncI32(float(y) * sy), TruncI32(float(u32(x + w)) * sx),
                  TruncI32(float(u32(y + h)) * sy)};
  if (s.scissor_enable) {
    const int32_t c[4] = {TruncI32(float(u32(s.scissor[0])) * sx), TruncI32(float(u32(s.scissor[1])) * sy),
                          TruncI32(float(u32(s.scissor[2])) * sx), TruncI32(float(u32(s.scissor[3])) * sy)};
    r[0] = std::max(r[0], c[0]);
    r[1] = std::max(r[1], c[1]);
    r[2] = std::min(r[2], c[2]);
    r[3] = std::min(r[3], c[3]);
  }
  const int32_t limit[4] = {int32_t(host_w), int32_t(host_h), int32_t(host_w), int32_t(host_h)};
  for (int i = 0; i < 4; ++i) r[i] = std::clamp(r[i], 0, limit[i]);
  return D3D12_RECT{r[0], r[1], r[2], r[3]};
}

void DrawBlendFactor(const State& s, float out[4]) {
  Color(SimpleState(s, kBlendColour), out);
  const u32 src = SimpleState(s, kSrcBlend), dst = SimpleState(s, kDstBlend);
  if ((ConstantAlpha(src) && !ConstantColour(dst)) || (ConstantAlpha(dst) && !ConstantColour(src)))
    out[0] = out[1] = out[2] = out[3];
}

bool ClampCoordinates(const Assembled& a) {
  if (!a.converted.empty() || a.vertex_count < 1 || a.vertex_count > 4096) return false;
  bool any = false;
  for (unsigned i = 0; i < 16; ++i) {
    if (!(a.attr_mask & (1u << i)) || (a.attrs[i] & 0xFF) != DXGI_FORMAT_R32G32_FLOAT) continue;
    any = true;
    const u32 slot = (a.attrs[i] >> 8) & 0xFF, offset = a.attrs[i] >> 16;
    if (slot >= a.stream_count) return false;
    const AssembledStream& st = a.streams[slot];
    if (!st.data || st.stride == 0 || uint64_t(st.size) < uint64_t(st.stride) * a.vertex_count ||
        uint64_t(offset) + 8 > st.stride)
      return false;
    for (u32 v = 0; v < a.vertex_count; ++v) {
      float uv[2];
      std::memcpy(uv, st.data + size_t(v) * st.stride + offset, 8);
      for (float c : uv)
        if (!(c >= -0.0001f && c <= 1.0001f)) return false;
    }
  }
  return any;
}

D3D12_TEXTURE_ADDRESS_MODE AddressMode(uint32_t console) {
  switch (console) {
    case 2: return D3D12_TEXTURE_ADDRESS_MODE_MIRROR;
    case 3:
    case 5: return D3D12_TEXTURE_ADDRESS_MODE_CLAMP;
    case 4: return D3D12_TEXTURE_ADDRESS_MODE_BORDER;
    default: return D3D12_TEXTURE_ADDRESS_MODE_WRAP;
  }
}

D3D12_COMPARISON_FUNC ShadowCompare(uint32_t func) {
  switch (func) {
    case 0x200: return D3D12_COMPARISON_FUNC_NEVER;
    case 0x201: return D3D12_COMPARISON_FUNC_GREATER;
    case 0x202: return D3D12_COMPARISON_FUNC_EQUAL;
    case 0x203: return D3D12_COMPARISON_FUNC_GREATER_EQUAL;
    case 0x204: return D3D12_COMPARISON_FUNC_LESS;
    case 0x205: return D3D12_COMPARISON_FUNC_NOT_EQUAL;
    case 0x206: return D3D12_COMPARISON_FUNC_LESS_EQUAL;
    default: return D3D12_COMPARISON_FUNC_ALWAYS;
  }
}

D3D12_SAMPLER_DESC StageSampler(const StageState& st, const SamplerInputs& in) {
  D3D12_SAMPLER_DESC d{};
  uint32_t filter = 0;
  if (st.min_filter >= 2) filter |= 0x10;
  if (st.mag_filter >= 2) filter |= 0x04;
  if (st.mip_filter == 2) filter |= 0x01;
  if (in.stage == 0 && in.alpha_edges && in.alpha_test) filter |= 0x04;
  uint32_t n = (st.min_filter == 3 || st.mag_filter == 3) ? std::max<uint32_t>(st.max_anisotropy, 1) : 1;
  if (st.mip_filter != 0 && st.min_filter >= 2 && in.anisotropy != 0 && in.view_levels >= 2 && in.depth == 0)
    n = in.anisotropy;
  if (n >= 2) {
    filter = D3D12_FILTER_ANISOTROPIC;
    d.MaxAnisotropy = std::min<uint32_t>(n, 16);
  }
  if (in.smooth) filter = D3D12_FILTER_MIN_MAG_LINEAR_MIP_POINT;
  d.Filter = static_cast<D3D12_FILTER>(filter);
  d.AddressU = st.address_u == 1 && in.clamp ? D3D12_TEXTURE_ADDRESS_MODE_CLAMP : AddressMode(st.address_u);
  d.AddressV = st.address_v == 1 && in.clamp ? D3D12_TEXTURE_ADDRESS_MODE_CLAMP : AddressMode(st.address_v);
  d.AddressW = AddressMode(st.address_w);
  float bias = Bits(st.mip_lod_bias) + in.lod_bias + (in.from_target ? 0.0f : in.bias);
  // Direct3D 12 takes biases of -16 to 15.99 only.
  d.MipLODBias = std::isfinite(bias) ? std::clamp(bias, -16.0f, 15.99f) : 0.0f;
  d.MinLOD = float(st.max_mip_level);
  d.MaxLOD = st.mip_filter != 0 ? FLT_MAX : d.MinLOD;
  Color(st.border_color, d.BorderColor);
  if (in.depth != 0) {
    d.Filter = (st.min_filter < 2 && st.mag_filter < 2) ? D3D12_FILTER_COMPARISON_MIN_MAG_MIP_POINT
                                                         : D3D12_FILTER_COMPARISON_MIN_MAG_LINEAR_MIP_POINT;
    d.MaxAnisotropy = 0;
    d.ComparisonFunc = ShadowCompare(in.shadow_func);
  }
  return d;
}

bool SmoothPointSampler(D3D12_SAMPLER_DESC& d, bool alpha_test, bool one_bit_alpha) {
  const uint32_t f = d.Filter;
  if (f & ~0x3Bu) return false;
  if (f & 0x10) {
    d.Filter = static_cast<D3D12_FILTER>(f | 0x04);
    return true;
  }
  if (alpha_test && one_bit_alpha) {
    d.Filter = static_cast<D3D12_FILTER>(f | 0x14);
    return true;
  }
  return false;
}

D3D_PRIMITIVE_TOPOLOGY TopologyOf(const Assembled& a) {
  switch (a.prim_class) {
    case 0: return D3D_PRIMITIVE_TOPOLOGY_POINTLIST;
    case 1: return a.strip ? D3D_PRIMITIVE_TOPOLOGY_LINESTRIP : D3D_PRIMITIVE_TOPOLOGY_LINELIST;
    default: return a.strip ? D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP : D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST;
  }
}

const char* StrangeStage(const StageState& st) {
  if (st.address_u > 5 || st.address_v > 5 || st.address_w > 5) return "an address mode";
  if (st.mag_filter > 5 || st.min_filter > 5 || st.mip_filter > 5) return "a filter";
  if (!std::isfinite(Bits(st.mip_lod_bias))) return "a mip bias";
  return nullptr;
}

}  // namespace gpu
