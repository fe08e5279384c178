// Vertex shaders: the console's vertex-program microcode translated instruction by instruction,
// the Direct3D 8 fixed-function transform, lighting, fog and texture-coordinate generation, and
// the screen-quad and motion variants of any vertex text.
#include "gpu/shader/hlsl_text.h"
#include "gpu/shader/shader.h"

namespace gpu {
namespace {

using hlsl::Add;

// Attribute inputs and the shared helpers of every vertex text.
std::string Header(const VertexInputs& in, bool orbit) {
  std::string s = "// vertex shader\n";
  s += hlsl::kVertexConstants;
  s += hlsl::kDrawConstants;
  s += hlsl::kMarkDecl;
  s += "\n";
  s += hlsl::Interface(false, false);
  s += "struct VSIn {\n";
  bool any = false;
  for (unsigned a = 0; a < 16; ++a) {
    if (!(in.mask & (1u << a))) continue;
    unsigned t = (in.types >> (2 * a)) & 3;
    Add(s, "  %s a%u : ATTR%u;\n", t == 1 ? "int4" : t == 2 ? "uint4" : "float4", a, a);
    any = true;
  }
  if (!any) s += "  uint vid : SV_VertexID;\n";
  s += "};\n";
  // Constants of this frame; the motion variant reads the previous frame's through prev.
  s += "float4 Kc(int i, bool prev) {\n  if (i < 0 || i >= 192) return float4(0.0, 0.0, 0.0, 0.0);\n"
       "  //@kprev\n  return c[i];\n}\n";
  s += "float4x4 WVP(bool prev) {\n  //@wprev\n  return wvp;\n}\n";
  // The orbit camera of the test aid: rotation about a pivot in front of the camera, undone
  // and redone through the game's projection terms. Texts made while it is off leave it out.
  if (orbit)
    s += "float4 Orbit(float4 p) {\n"
       "  if (orbit[0].x == 0.0 || orbit[1].x == 0.0 || orbit[1].y == 0.0) return p;\n"
       "  float3 v = float3(p.x / orbit[1].x, p.y / orbit[1].y, p.w - orbit[0].w);\n"
       "  float cy = cos(orbit[0].y), sy = sin(orbit[0].y), cp = cos(orbit[0].z), sp = sin(orbit[0].z);\n"
       "  v = float3(cy * v.x + sy * v.z, v.y, cy * v.z - sy * v.x);\n"
       "  v = float3(v.x, cp * v.y - sp * v.z, sp * v.y + cp * v.z);\n"
       "  v.z += orbit[0].w;\n"
       "  return float4(v.x * orbit[1].x, v.y * orbit[1].y, orbit[1].z * v.z + orbit[1].w, v.z);\n"
       "}\n";
  // Screen space (pixels, depth in the depth format's units, w of clip space) to clip space.
  s += "float4 ScreenToClip(float4 p) {\n"
       "  float w = 1.0;\n  if (p.w != 0.0 && abs(p.w) < 1e30) w = p.w;\n"
       "  return float4((p.x / surf.x * 2.0 - 1.0) * w, (1.0 - p.y / surf.y * 2.0) * w,"
       " p.z * surf.z * w, w);\n"
       "}\n";
  return s;
}

std::string AttrExpr(const VertexInputs& in, unsigned a, const char* missing) {
  if (!(in.mask & (1u << a))) return missing;
  return "float4(i.a" + std::to_string(a) + ")";
}

std::string Main() {
  return "VOut main(VSIn i) {\n  VOut o = Run(i, false);\n  //@post\n  return o;\n}\n";
}

// ---- vertex programs --------------------------------------------------------------------------
struct Instr {
  unsigned ilu, mac, cst, v;
  struct Src {
    unsigned neg, swz[4], reg, mux;
  } a, b, c;
  unsigned mac_mask, out_r, ilu_mask, o_mask, orb, o_addr, o_mux, a0x, final_;
};

unsigned Bits(uint32_t w, unsigned lo, unsigned n) { return (w >> lo) & ((1u << n) - 1); }

// An operand's negate bit at `neg` and its x, y, z, w swizzle fields in the 8 bits below it.
void NegSwizzle(uint32_t w, unsigned neg, Instr::Src& src) {
  src.neg = Bits(w, neg, 1);
  for (unsigned k = 0; k < 4; ++k) src.swz[k] = Bits(w, neg - 2 - 2 * k, 2);
}

Instr Decode(const uint32_t* q) {
  Instr d{};
  uint32_t w1 = q[1], w2 = q[2], w3 = q[3];
  d.ilu = Bits(w1, 25, 3);
  d.mac = Bits(w1, 21, 4);
  d.cst = Bits(w1, 13, 8);
  d.v = Bits(w1, 9, 4);
  NegSwizzle(w1, 8, d.a);
  d.a.reg = Bits(w2, 28, 4);
  d.a.mux = Bits(w2, 26, 2);
  NegSwizzle(w2, 25, d.b);
  d.b.reg = Bits(w2, 13, 4);
  d.b.mux = Bits(w2, 11, 2);
  NegSwizzle(w2, 10, d.c);
  d.c.reg = (Bits(w2, 0, 2) << 2) | Bits(w3, 30, 2);
  d.c.mux = Bits(w3, 28, 2);
  d.mac_mask = Bits(w3, 24, 4);
  d.out_r = Bits(w3, 20, 4);
  d.ilu_mask = Bits(w3, 16, 4);
  d.o_mask = Bits(w3, 12, 4);
  d.orb = Bits(w3, 11, 1);
  d.o_addr = Bits(w3, 3, 8);
  d.o_mux = Bits(w3, 2, 1);
  d.a0x = Bits(w3, 1, 1);
  d.final_ = Bits(w3, 0, 1);
  return d;
}

enum { kMacNop, kMacMov, kMacMul, kMacAdd, kMacMad, kMacDp3, kMacDph, kMacDp4, kMacDst, kMacMin,
       kMacMax, kMacSlt, kMacSge, kMacArl };
enum { kIluNop, kIluMov, kIluRcp, kIluRcc, kIluRsq, kIluExp, kIluLog, kIluLit };

std::string Mask(unsigned m) {  // x is bit 3
  std::string s;
  if (m & 8) s += 'x';
  if (m & 4) s += 'y';
  if (m & 2) s += 'z';
  if (m & 1) s += 'w';
  return s;
}

std::string SrcExpr(const Instr& d, const Instr::Src& src) {
  std::string r;
  switch (src.mux) {
    case 1: r = "v[" + std::to_string(d.v) + "]"; break;
    case 2: r = d.a0x ? "Kc(" + std::to_string(d.cst) + " + a0, prev)" : "Kc(" + std::to_string(d.cst) + ", prev)"; break;
    default: r = src.reg <= 12 ? "R[" + std::to_string(src.reg) + "]" : "float4(0.0, 0.0, 0.0, 0.0)"; break;
  }
  static const char xyzw[] = "xyzw";
  std::string sw = ".";
  for (int k = 0; k < 4; ++k) sw += xyzw[src.swz[k]];
  if (sw != ".xyzw") r = "(" + r + ")" + sw;
  if (src.neg) r = "(-" + r + ")";
  return r;
}

// Output register addresses of the program.
int OutputSlot(unsigned addr) {
  switch (addr) {
    case 0: return 0;  // position (temp 12)
    case 3: return 1;  // diffuse
    case 4: return 2;  // specular
    case 5: return 3;  // fog
    case 6: return 4;  // point size
    case 7: return 5;  // back diffuse
    case 8: return 6;  // back specular
    case 9: case 10: case 11: case 12: return 7 + static_cast<int>(addr - 9);  // texture 0-3
    default: return -1;
  }
}

}  // namespace

unsigned InputType(unsigned f) {
  switch (f) {
    case 3: case 7: case 12: case 17: case 25: case 30: case 36: case 42: case 50: case 57: case 62:
      return 2;  // *_UINT
    case 4: case 8: case 14: case 18: case 32: case 38: case 43: case 52: case 59: case 64:
      return 1;  // *_SINT
    default:
      return 0;
  }
}

std::string ProgramHlsl(const uint32_t* words, size_t instructions, const VertexInputs& in, bool orbit) {
  std::string s = Header(in, orbit);
  s += "float4 vexp(float x) { float f = floor(x); return float4(exp2(f), x - f, exp2(x), 1.0); }\n"
       "float4 vlog(float x) {\n  float a = abs(x);\n"
       "  if (a == 0.0) return float4(-1.0 / a, 1.0, -1.0 / a, 1.0);\n"
       "  float e = floor(log2(a));\n  return float4(e, a / exp2(e), log2(a), 1.0);\n}\n"
       "float vrcc(float x) {\n  float r = 1.0 / x;\n  float m = clamp(abs(r), 5.42101e-20, 1.884467e19);\n"
       "  if (r < 0.0) m = -m;\n  return m;\n}\n"
       "float4 vlit(float4 a) {\n  float x = max(a.x, 0.0), y = max(a.y, 0.0);\n"
       "  float w = clamp(a.w, -127.9961, 127.9961);\n  float z = 0.0;\n"
       "  if (x > 0.0) {\n    if (y > 0.0) z = exp2(w * log2(y));\n    else if (w == 0.0) z = 1.0;\n  }\n"
       "  return float4(1.0, x, z, 1.0);\n}\n";
  s += "VOut Run(VSIn i, bool prev) {\n  VOut o = (VOut)0;\n  float4 v[16];\n";
  for (unsigned a = 0; a < 16; ++a)
    Add(s, "  v[%u] = %s;\n", a, AttrExpr(in, a, "float4(0.0, 0.0, 0.0, 1.0)").c_str());
  // The registers set one by one: a compiler the tests use fails on loops that fill arrays.
  s += "  float4 R[13];\n";
  for (unsigned r = 0; r < 13; ++r) Add(s, "  R[%u] = float4(0.0, 0.0, 0.0, %s);\n", r, r == 12 ? "1.0" : "0.0");
  s += "  float4 O[11];\n";
  for (unsigned r = 0; r < 11; ++r) Add(s, "  O[%u] = float4(0.0, 0.0, 0.0, 1.0);\n", r);
  s += "  int a0 = 0;\n";
  for (size_t n = 0; n < instructions; ++n) {
    Instr d = Decode(words + 4 * n);
    Add(s, "  {  // %u: %08X %08X %08X %08X\n", static_cast<unsigned>(n), static_cast<unsigned>(words[4 * n]),
        static_cast<unsigned>(words[4 * n + 1]), static_cast<unsigned>(words[4 * n + 2]),
        static_cast<unsigned>(words[4 * n + 3]));
    bool mac = d.mac != kMacNop && d.mac <= kMacArl, ilu = d.ilu != kIluNop;
    // Operands (read before any write of this instruction).
    bool use_a = mac;
    bool use_b = mac && (d.mac == kMacMul || d.mac == kMacMad || (d.mac >= kMacDp3 && d.mac <= kMacSge));
    bool use_c = (mac && (d.mac == kMacAdd || d.mac == kMacMad)) || ilu;
    if (use_a) Add(s, "    float4 A = %s;\n", SrcExpr(d, d.a).c_str());
    if (use_b) Add(s, "    float4 B = %s;\n", SrcExpr(d, d.b).c_str());
    if (use_c) Add(s, "    float4 C = %s;\n", SrcExpr(d, d.c).c_str());
    std::string me;
    switch (mac ? d.mac : unsigned{kMacNop}) {
      case kMacMov: me = "A"; break;
      case kMacMul: me = "A * B"; break;
      case kMacAdd: me = "A + C"; break;
      case kMacMad: me = "A * B + C"; break;
      case kMacDp3: me = "dot(A.xyz, B.xyz).xxxx"; break;
      case kMacDph: me = "(dot(A.xyz, B.xyz) + B.w).xxxx"; break;
      case kMacDp4: me = "dot(A, B).xxxx"; break;
      case kMacDst: me = "float4(1.0, A.y * B.y, A.z, B.w)"; break;
      case kMacMin: me = "min(A, B)"; break;
      case kMacMax: me = "max(A, B)"; break;
      case kMacSlt: me = "(1.0 - step(B, A))"; break;
      case kMacSge: me = "step(B, A)"; break;
      default: break;
    }
    std::string ie;
    switch (d.ilu) {
      case kIluMov: ie = "C"; break;
      case kIluRcp: ie = "(1.0 / C.x).xxxx"; break;
      case kIluRcc: ie = "vrcc(C.x).xxxx"; break;
      case kIluRsq: ie = "(1.0 / sqrt(abs(C.x))).xxxx"; break;
      case kIluExp: ie = "vexp(C.x)"; break;
      case kIluLog: ie = "vlog(C.x)"; break;
      case kIluLit: ie = "vlit(C)"; break;
      default: break;
    }
    if (!me.empty()) Add(s, "    float4 M = %s;\n", me.c_str());
    if (!ie.empty()) Add(s, "    float4 I = %s;\n", ie.c_str());
    // Temporary writes: with both units busy the function unit writes r1.
    if (!me.empty() && d.mac_mask && d.out_r <= 12)
      Add(s, "    R[%u].%s = M.%s;\n", d.out_r, Mask(d.mac_mask).c_str(), Mask(d.mac_mask).c_str());
    if (!ie.empty() && d.ilu_mask) {
      unsigned r = mac ? 1 : d.out_r;
      if (r <= 12)
        Add(s, "    R[%u].%s = I.%s;\n", r, Mask(d.ilu_mask).c_str(), Mask(d.ilu_mask).c_str());
    }
    // Output write (constant writes are not possible for a draw and are left out).
    if (d.o_mask && !d.orb) {
      const std::string& val = d.o_mux ? ie : me;
      int slot = OutputSlot(d.o_addr);
      if (!val.empty() && slot >= 0) {
        std::string dst = slot == 0 ? "R[12]" : "O[" + std::to_string(slot) + "]";
        Add(s, "    %s.%s = %s.%s;\n", dst.c_str(), Mask(d.o_mask).c_str(), d.o_mux ? "I" : "M",
            Mask(d.o_mask).c_str());
      }
    }
    if (mac && d.mac == kMacArl) s += "    a0 = (int)floor(A.x);\n";
    s += "  }\n";
    if (d.final_) break;
  }
  s += "  o.pos = ScreenToClip(R[12]);\n"
       "  if (widen.x > 0.0) o.pos.x *= widen.x;\n";
  if (orbit) s += "  o.pos = Orbit(o.pos);\n";
  s += "  o.d0 = saturate(O[1]);\n  o.d1 = saturate(O[2]);\n"
       "  o.b0 = saturate(O[5]);\n  o.b1 = saturate(O[6]);\n"
       "  o.t0 = O[7];\n  o.t1 = O[8];\n  o.t2 = O[9];\n  o.t3 = O[10];\n"
       "  o.fq = float4(O[3].x, 0.0, 0.0, 0.0);\n"
       "  return o;\n}\n";
  s += Main();
  if (g_shader_hooks && g_shader_hooks->vertex_text) g_shader_hooks->vertex_text(s);
  return s;
}

// ---- fixed function ---------------------------------------------------------------------------
std::string FixedHlsl(const FixedKey& k, const VertexInputs& in, bool orbit) {
  std::string s = Header(in, orbit);
  bool pre = (k.lighting & kFxPretransformed) != 0;
  s += "VOut Run(VSIn i, bool prev) {\n  VOut o = (VOut)0;\n";
  Add(s, "  float4 p = %s;\n", AttrExpr(in, kAttrPosition, "float4(0.0, 0.0, 0.0, 1.0)").c_str());
  Add(s, "  float4 dif = %s;\n", AttrExpr(in, kAttrDiffuse, "float4(1.0, 1.0, 1.0, 1.0)").c_str());
  Add(s, "  float4 spc = %s;\n", AttrExpr(in, kAttrSpecular, "float4(0.0, 0.0, 0.0, 0.0)").c_str());
  unsigned fog_vertex = k.fog & 3, fog_pixel = (k.fog >> 4) & 7;
  if (pre) {
    s += "  float w = p.w != 0.0 ? 1.0 / p.w : 1.0;\n"
         "  o.pos = ScreenToClip(float4(p.xyz, w));\n"
         "  float3 vp = float3(0.0, 0.0, w);\n";
  } else {
    s += "  o.pos = mul(float4(p.xyz, 1.0), WVP(prev));\n"
         "  float3 vp = mul(float4(p.xyz, 1.0), wv).xyz;\n";
  }
  bool need_normal = !pre && ((k.lighting & kFxLighting) || [&] {
    for (int t = 0; t < 4; ++t) {
      unsigned g = (k.texgen[t] >> 4) & 7;
      if (g == kGenNormal || g == kGenReflection || g == kGenSphere) return true;
    }
    return false;
  }());
  if (need_normal) {
    Add(s, "  float3 n = mul(%s.xyz, (float3x3)wvn);\n",
        AttrExpr(in, kAttrNormal, "float4(0.0, 0.0, 0.0, 0.0)").c_str());
    if (k.lighting & kFxNormalize) s += "  if (dot(n, n) > 0.0) n = normalize(n);\n";
  }
  if (!pre && (k.lighting & kFxLighting)) {
    // Material colours and their sources.
    auto src = [&](unsigned shift, unsigned mat) {
      unsigned v = (k.sources >> shift) & 3;
      if (!(k.lighting & kFxColorVertex)) v = 0;
      if (v == 1 && (in.mask & (1u << kAttrDiffuse))) return std::string("dif");
      if (v == 2 && (in.mask & (1u << kAttrSpecular))) return std::string("spc");
      return "mat[" + std::to_string(mat) + "]";
    };
    Add(s, "  float4 md = %s, ms = %s, ma = %s, me = %s;\n", src(0, 0).c_str(), src(2, 2).c_str(),
        src(4, 1).c_str(), src(6, 3).c_str());
    s += "  float3 la = amb.rgb, ld = 0, ls = 0;\n";
    if (k.lighting & kFxSpecular) {
      if (k.lighting & kFxLocalViewer)
        s += "  float3 toeye = dot(vp, vp) > 0.0 ? normalize(-vp) : float3(0.0, 0.0, -1.0);\n";
      else
        s += "  float3 toeye = float3(0.0, 0.0, -1.0);\n";
    }
    for (int l = 0; l < 8; ++l) {
      unsigned type = k.light[l];
      if (type == 0 || type > 3) continue;
      int b = l * 7;
      Add(s, "  {  // light %d\n", l);
      if (type == 3) {
        Add(s, "    float3 L = -lt[%d].xyz;\n    float att = 1.0;\n", b + 4);
      } else {
        Add(s,
            "    float3 dv = lt[%d].xyz - vp;\n    float dist = length(dv);\n"
            "    float3 L = dist > 0.0 ? dv / dist : float3(0.0, 0.0, 0.0);\n"
            "    float den = lt[%d].x + lt[%d].y * dist + lt[%d].z * dist * dist;\n"
            "    float att = dist > lt[%d].w ? 0.0 : (den > 0.0 ? 1.0 / den : 1.0);\n",
            b + 3, b + 5, b + 5, b + 5, b + 3);
        if (type == 2)
          Add(s,
              "    float rho = dot(-L, lt[%d].xyz);\n"
              "    float spot = rho > lt[%d].x ? 1.0 : (rho <= lt[%d].y ? 0.0 :"
              " exp2(lt[%d].w * log2(max((rho - lt[%d].y) * lt[%d].z, 1e-30))));\n"
              "    att *= spot;\n",
              b + 4, b + 6, b + 6, b + 5, b + 6, b + 6);
      }
      Add(s, "    la += att * lt[%d].rgb;\n", b + 2);
      s += "    float ndl = dot(n, L);\n    if (ndl > 0.0) {\n";
      Add(s, "      ld += att * ndl * lt[%d].rgb;\n", b + 0);
      if (k.lighting & kFxSpecular)
        Add(s,
            "      float3 h = normalize(L + toeye);\n      float ndh = dot(n, h);\n"
            "      if (ndh > 0.0) ls += att * exp2(mat[4].x * log2(ndh)) * lt[%d].rgb;\n",
            b + 1);
      s += "    }\n  }\n";
    }
    s += "  o.d0 = saturate(float4(me.rgb + ma.rgb * la + md.rgb * ld, md.a));\n";
    if (k.lighting & kFxSpecular)
      s += "  o.d1 = saturate(float4(ms.rgb * ls, ms.a));\n";
    else
      s += "  o.d1 = float4(0.0, 0.0, 0.0, ms.a);\n";
  } else {
    s += "  o.d0 = saturate(dif);\n  o.d1 = saturate(spc);\n";
  }
  Add(s, "  o.b0 = %s;\n", (in.mask & (1u << kAttrBackDiffuse)) && !(k.lighting & kFxLighting)
                              ? "saturate(float4(i.a7))" : "o.d0");
  Add(s, "  o.b1 = %s;\n", (in.mask & (1u << kAttrBackSpecular)) && !(k.lighting & kFxLighting)
                              ? "saturate(float4(i.a8))" : "o.d1");
  // Texture coordinates.
  for (int t = 0; t < 4; ++t) {
    unsigned g = (k.texgen[t] >> 4) & 7, src_set = k.texgen[t] & 3, comps = ((k.texgen[t] >> 2) & 3) + 1;
    std::string tc;
    if (pre || g == kGenPassThru || g > kGenSphere) {
      unsigned a = kAttrTex0 + src_set;
      if (!(in.mask & (1u << a))) {
        tc = "float4(0.0, 0.0, 0.0, 1.0)";
      } else {
        // Coordinates the vertex does not give: the next one is 1, the rest 0.
        static const char* fill[4] = {"float4(q.x, 1.0, 0.0, 0.0)", "float4(q.xy, 1.0, 0.0)",
                                      "float4(q.xyz, 1.0)", "q"};
        Add(s, "  float4 tq%d;\n  { float4 q = float4(i.a%u); tq%d = %s; }\n", t, a, t, fill[comps - 1]);
        tc = "tq" + std::to_string(t);
      }
    } else if (g == kGenNormal) {
      tc = "float4(n, 1.0)";
    } else if (g == kGenPosition) {
      tc = "float4(vp, 1.0)";
    } else {
      Add(s, "  float3 rf%d;\n  { float3 e = %s; rf%d = e - 2.0 * n * dot(n, e); }\n", t,
          (k.lighting & kFxLocalViewer) ? "(dot(vp, vp) > 0.0 ? normalize(vp) : float3(0.0, 0.0, 1.0))"
                                        : "float3(0.0, 0.0, 1.0)",
          t);
      if (g == kGenReflection) {
        tc = "float4(rf" + std::to_string(t) + ", 1.0)";
      } else {
        Add(s,
            "  float4 sp%d;\n  { float3 r = rf%d; float m = 2.0 * sqrt(r.x * r.x + r.y * r.y + (r.z + 1.0) * (r.z + 1.0));\n"
            "    sp%d = m > 0.0 ? float4(r.x / m + 0.5, r.y / m + 0.5, 0.0, 1.0) : float4(0.5, 0.5, 0.0, 1.0); }\n",
            t, t, t);
        tc = "sp" + std::to_string(t);
      }
    }
    if (!pre && (k.textrans[t] & 7)) tc = "mul(" + tc + ", tm[" + std::to_string(t) + "])";
    Add(s, "  o.t%d = %s;\n", t, tc.c_str());
  }
  // Fog: the pixel side takes a factor or a distance.
  if (fog_pixel == kFogFactor) {
    if (pre) {
      s += "  o.fq.x = spc.a;\n";
    } else {
      Add(s, "  float fd = %s;\n", (k.fog & 4) ? "length(vp)" : "abs(vp.z)");
      switch (fog_vertex) {
        case 1: s += "  o.fq.x = exp2(-fogp.z * fd * 1.44269504);\n"; break;
        case 2: s += "  o.fq.x = exp2(-(fogp.z * fd) * (fogp.z * fd) * 1.44269504);\n"; break;
        case 3: s += "  o.fq.x = fogp.x + fogp.y * fd;\n"; break;
        default:  // no vertex fog function: the factor is the vertex's specular alpha
          s += (in.mask & (1u << kAttrSpecular)) ? "  o.fq.x = spc.a;\n" : "  o.fq.x = 1.0;\n";
          break;
      }
    }
  } else if (fog_pixel != kFogOff) {
    s += pre ? "  o.fq.x = w;\n" : "  o.fq.x = abs(vp.z);\n";
  }
  if (orbit) s += "  o.pos = Orbit(o.pos);\n";
  s += "  return o;\n}\n";
  s += Main();
  if (g_shader_hooks && g_shader_hooks->vertex_text) g_shader_hooks->vertex_text(s);
  return s;
}

// ---- variants ---------------------------------------------------------------------------------
std::string QuadHlsl(const std::string& text) {
  std::string s = text;
  hlsl::Insert(s, hlsl::kMarkPost,
               "{  // screen quad: an edge half a pixel short of the target's border moves onto it\n"
               "    float2 sp = (o.pos.xy / o.pos.w * float2(0.5, -0.5) + 0.5) * surf.xy;\n"
               "    float2 d = float2(0.0, 0.0);\n"
               "    if (o.pos.w > 0.0) {\n"
               "      if (abs(sp.x - (surf.x - 0.5)) < 0.001) d.x = 0.5;\n"
               "      if (abs(sp.y - (surf.y - 0.5)) < 0.001) d.y = 0.5;\n"
               "      sp += d;\n"
               "      o.pos.xy = ((sp / surf.xy - 0.5) * float2(2.0, -2.0)) * o.pos.w;\n"
               "    }\n"
               "    o.fq.zw = d;\n"
               "  }\n  ");
  return s;
}

std::string MotionHlsl(const std::string& text, MotionKind kind) {
  std::string s = text;
  hlsl::Insert(s, hlsl::kMarkDecl, std::string(hlsl::kMotionConstants));
  hlsl::Insert(s, hlsl::kMarkOut, "  float4 mc : TEXCOORD5;\n  float4 mp : TEXCOORD6;\n");
  hlsl::Insert(s, hlsl::kMarkPrevConst, "if (prev) return cprev[i];\n  ");
  hlsl::Insert(s, hlsl::kMarkPrevWvp, "if (prev) return wvp_prev;\n  ");
  std::string post = "o.mc = o.pos;\n  ";
  if (kind == kMotionScreen || kind == kMotionNone)
    post += "o.mp = o.pos;\n  ";
  else
    post += "o.mp = Run(i, true).pos;\n  ";
  post += "o.pos.xy += jit.xy * o.pos.w;\n  ";
  hlsl::Insert(s, hlsl::kMarkPost, post);
  return s;
}

std::string MotionPixelHlsl(const std::string& text) {
  std::string s = text;
  hlsl::Insert(s, hlsl::kMarkDecl, std::string(hlsl::kMotionConstants));
  hlsl::Insert(s, hlsl::kMarkOut, "  float4 mc : TEXCOORD5;\n  float4 mp : TEXCOORD6;\n");
  hlsl::Insert(s, hlsl::kMarkPixelOut, "  float4 c1 : SV_Target1;\n  float4 c2 : SV_Target2;\n");
  hlsl::Insert(s, hlsl::kMarkPost,
               "{  // motion vector (previous minus current, texture units, y down) and reactive value\n"
               "    float2 mv = float2(0.0, 0.0);\n"
               "    if (i.mc.w > 0.0 && i.mp.w > 0.0)\n"
               "      mv = (i.mp.xy / i.mp.w - i.mc.xy / i.mc.w) * float2(0.5, -0.5);\n"
               "    o.c1 = float4(mv, 0.0, o.c0.a >= 0.5 ? 1.0 : 0.0);\n"
               "    o.c2 = float4(jit.z > 0.5 ? min(o.c0.a, 0.9) : 0.0, 0.0, 0.0, 0.0);\n"
               "  }\n  ");
  return s;
}

}  // namespace gpu
