// A small full-screen pass that uses the constructs the system's compiler trips over (frac, fwidth,
// [loop]), shared by the renderer tests and the compiler comparison.
#pragma once

inline constexpr char kPass[] =
    "struct VsOut { float4 pos : SV_Position; float2 uv : TEXCOORD0; };\n"
    "VsOut vs(uint id : SV_VertexID) {\n"
    "  VsOut o;\n"
    "  o.uv = float2((id << 1) & 2, id & 2);\n"
    "  o.pos = float4(o.uv * float2(2, -2) + float2(-1, 1), 0, 1);\n"
    "  return o;\n"
    "}\n"
    "cbuffer C : register(b0) { float4 k0; float4 k1; };\n"
    "float4 psmain(VsOut i) : SV_Target {\n"
    "  float edge = fwidth(i.uv.x) * 0.0;\n"
    "  float f = frac(k0.x * 3.0);\n"
    "  [loop] for (int n = 0; n < 2; ++n) f += 0.0;\n"
    "  return float4(i.uv.x < 0.5 ? f : 1.0, k0.y + edge, k1.x, 1.0);\n"
    "}\n";
