#include "gpu/d3d12/pass_hlsl.h"

namespace gpu {

#define FULL_SCREEN_VS                                          \
  "struct VsOut { float4 pos : SV_Position; float2 t : TEXCOORD0; };\n" \
  "VsOut vs(uint i : SV_VertexID) {\n"                          \
  "  VsOut o;\n"                                                \
  "  o.t = float2((i << 1) & 2, i & 2);\n"                      \
  "  o.pos = float4(o.t.x * 2.0 - 1.0, 1.0 - o.t.y * 2.0, 0.0, 1.0);\n" \
  "  return o;\n"                                               \
  "}\n"

const char kClearHlsl[] =
    "cbuffer B : register(b1) { float4 col; };\n" FULL_SCREEN_VS
    "float4 psmain(VsOut i) : SV_Target { return col; }\n";

const char kMsUpHlsl[] =
    "Texture2D<float4> src : register(t0);\n" FULL_SCREEN_VS
    "float4 psmain(VsOut i) : SV_Target { return src.Load(int3(int2(i.pos.xy), 0)); }\n";

const char kMsUpDepthHlsl[] =
    "Texture2D<float> src : register(t0);\n" FULL_SCREEN_VS
    "float psmain(VsOut i) : SV_Depth { return src.Load(int3(int2(i.pos.xy), 0)); }\n";

const char kMsDepthResolveHlsl[] =
    "Texture2DMS<float> src : register(t0);\n" FULL_SCREEN_VS
    "float psmain(VsOut i) : SV_Depth { return src.Load(int2(i.pos.xy), 0); }\n";

const char kDepthHlsl[] =
    "Texture2D<float> src : register(t0);\n"
    "SamplerState smooth : register(s1);\n" FULL_SCREEN_VS
    "float psmain(VsOut i) : SV_Depth { return src.SampleLevel(smooth, i.t, 0); }\n";

const char kMotionShowHlsl[] =
    "Texture2D<float4> mv : register(t0);\n"
    "SamplerState point_clamp : register(s1);\n" FULL_SCREEN_VS
    "float4 psmain(VsOut i) : SV_Target {\n"
    "  if (i.t.x < 0.5) discard;\n"
    "  float2 m = mv.SampleLevel(point_clamp, float2(i.t.x * 2.0 - 1.0, i.t.y), 0).xy;\n"
    "  return float4(saturate(0.5 + 40.0 * m.x), saturate(0.5 + 40.0 * m.y), saturate(100.0 * length(m)), 1.0);\n"
    "}\n";

const char kBlitHlsl[] =
    "cbuffer B : register(b1) {\n"
    "  float4 uvrect, opts, sharp, hdr, look, look2, shade, light;\n"
    "};\n"
    "Texture2D<float4> pic : register(t0);\n"
    "Texture2D<float4> lut : register(t1);\n"
    "SamplerState smooth : register(s0);\n"
    "SamplerState nearest : register(s1);\n"
    "struct VsOut { float4 pos : SV_Position; float2 uv : TEXCOORD0; };\n"
    "VsOut vs(uint i : SV_VertexID) {\n"
    "  VsOut o;\n"
    "  float2 t = float2((i << 1) & 2, i & 2);\n"
    "  o.pos = float4(t.x * 2.0 - 1.0, 1.0 - t.y * 2.0, 0.0, 1.0);\n"
    "  o.uv = uvrect.xy + t * uvrect.zw;\n"
    "  return o;\n"
    "}\n"
    "float3 at(float2 uv) { return pic.SampleLevel(smooth, uv, 0).rgb; }\n"
    "float4 psmain(VsOut i) : SV_Target {\n"
    "  float2 uv = i.uv;\n"
    "  int n = max(int(opts.z), 1);\n"
    "  float2 d = fwidth(uv);\n"
    "  float4 c = float4(0, 0, 0, 0);\n"
    "  [loop] for (int y = 0; y < n; ++y) {\n"
    "    [loop] for (int x = 0; x < n; ++x) {\n"
    "      c += pic.SampleLevel(smooth, uv + d * ((float2(x, y) + 0.5) / float(n) - 0.5), 0);\n"
    "    }\n"
    "  }\n"
    "  c /= float(n * n);\n"
    "  if (sharp.x > 0.0) {\n"
    "    float3 a = at(uv + float2(0, -sharp.z)), b = at(uv + float2(-sharp.y, 0));\n"
    "    float3 e = at(uv + float2(sharp.y, 0)), f = at(uv + float2(0, sharp.z));\n"
    "    float3 mn = min(min(min(a, b), min(e, f)), c.rgb);\n"
    "    float3 mx = max(max(max(a, b), max(e, f)), c.rgb);\n"
    "    float3 amp = sqrt(saturate(min(mn, 2.0 - mx) / max(mx, 0.0001)));\n"
    "    float3 w = amp * (-1.0 / lerp(8.0, 5.0, sharp.x));\n"
    "    c.rgb = saturate((c.rgb + (a + b + e + f) * w) / (1.0 + 4.0 * w));\n"
    "  }\n"
    "  c.rgb *= opts.w;\n"
    "  if (opts.x > 0.0) {\n"
    "    c.r = lut.SampleLevel(nearest, float2(c.r, 0.5), 0).r;\n"
    "    c.g = lut.SampleLevel(nearest, float2(c.g, 0.5), 0).g;\n"
    "    c.b = lut.SampleLevel(nearest, float2(c.b, 0.5), 0).b;\n"
    "  }\n"
    "  if (look2.y > 0.0) {\n"
    "    float3 c0 = saturate(c.rgb);\n"
    "    float3 x = max(look.y + (pow(c0, look2.x) - look.y) * look.x, 0.0);\n"
    "    float3 s = (x - 0.9) / 0.1;\n"
    "    float3 th = 1.0 - 2.0 / (exp(min(2.0 * s, 60.0)) + 1.0);\n"
    "    x = lerp(x, 0.9 + 0.1 * th, step(0.9, x));\n"
    "    float l = dot(x, float3(0.2126, 0.7152, 0.0722));\n"
    "    float hi = max(x.r, max(x.g, x.b)), lo = min(x.r, min(x.g, x.b));\n"
    "    float sat = look.z * (1.0 + look.w * (1.0 - (hi - lo) / (hi + 0.0001)));\n"
    "    float ws = (1.0 - l) * min(6.0 * l, 1.0);\n"
    "    float3 v = l + (x - l) * sat + ws * shade.rgb + l * light.rgb;\n"
    "    c.rgb = lerp(c0, saturate(v), look2.y);\n"
    "  }\n"
    "  if (hdr.x > 0.0) {\n"
    "    float3 lin = pow(saturate(c.rgb), 2.2);\n"
    "    float m = max(lin.r, max(lin.g, lin.b));\n"
    "    float s = saturate((m - 0.6) / 0.4);\n"
    "    lin *= 1.0 + (hdr.z - 1.0) * s * s * s;\n"
    "    c.rgb = lin * hdr.y;\n"
    "  }\n"
    "  return float4(c.rgb, opts.y > 0.0 ? c.a : 1.0);\n"
    "}\n";

#undef FULL_SCREEN_VS

}  // namespace gpu
