// Pixel shaders from a PixelKey: the console's texture shader stage modes followed by its register
// combiners (general stages and the final combiner), or the Direct3D fixed-function texture
// stages; then fog, alpha test and the outputs.
#include "gpu/shader/hlsl_text.h"
#include "gpu/shader/shader.h"

#include <utility>

namespace gpu {
namespace {

using hlsl::Add;

// Declared resource type of a stage: the renderers bind a view (or an empty texture) by the
// stage's TexInfo, so the declaration follows it, not the stage mode.
enum class Res { Tex2D, Tex3D, Cube, Shadow };

Res ResourceOf(const TexInfo& t) {
  if (t.depth) return Res::Shadow;
  if (t.kind == 3) return Res::Cube;
  if (t.kind == 2) return Res::Tex3D;
  return Res::Tex2D;
}

unsigned Mode(const PixelKey& k, int stage) { return (k.texture_modes >> (5 * stage)) & 31; }

// Stage that a stage 1-3 mode takes its previous result from.
int PrevStage(const PixelKey& k, int stage) {
  if (stage == 2) return static_cast<int>((k.input_texture >> 16) & 1);
  if (stage == 3) {
    int s = static_cast<int>((k.input_texture >> 20) & 3);
    return s > 2 ? 2 : s;
  }
  return 0;
}

bool IsDotMode(unsigned m) {
  switch (m) {
    case kModeDotProduct: case kModeDotST: case kModeDotZW: case kModeDotReflectDiffuse:
    case kModeDotReflectSpecular: case kModeDotSTR3D: case kModeDotSTRCube:
    case kModeDotReflectSpecularConst:
      return true;
    default:
      return false;
  }
}

class PixelGen {
 public:
  explicit PixelGen(const PixelKey& key) : k_(key) {}

  std::string Make() {
    combiners_ = (k_.flags & kPkCombiners) != 0;
    Plan();
    std::string s;
    s += "// pixel shader\n";
    s += hlsl::kDrawConstants;
    s += hlsl::kMarkDecl;
    s += "\n";
    Declarations(s);
    s += hlsl::Interface(true, (k_.flags & kPkFlat) != 0);
    s += "struct POut {\n  float4 c0 : SV_Target0;\n";
    if (writes_depth_) s += "  float depth : SV_Depth;\n";
    s += "//@pout\n};\n";
    Helpers(s);
    if (g_shader_hooks && g_shader_hooks->pixel_prelude) s += g_shader_hooks->pixel_prelude(k_);
    s += "POut main(VOut i";
    if (k_.flags & kPkTwoSided) s += ", bool front : SV_IsFrontFace";
    s += ") {\n  POut o = (POut)0;\n";
    Body(s);
    s += "  //@post\n  return o;\n}\n";
    if (g_shader_hooks && g_shader_hooks->pixel_text) g_shader_hooks->pixel_text(s);
    return s;
  }

 private:
  const PixelKey& k_;
  bool combiners_ = false;
  bool used_[4] = {};  // stage sampled
  bool writes_depth_ = false;

  // Which stages sample their texture.
  void Plan() {
    for (int st = 0; st < 4; ++st) {
      if (combiners_) {
        unsigned m = Mode(k_, st);
        switch (m) {
          case kModeProject2D: case kModeProject3D: case kModeCube: case kModeBumpEnv:
          case kModeBumpEnvLum: case kModeDotST: case kModeDotReflectDiffuse:
          case kModeDotReflectSpecular: case kModeDotSTR3D: case kModeDotSTRCube:
          case kModeDependentAR: case kModeDependentGB: case kModeDotReflectSpecularConst:
            used_[st] = st > 0 || m <= kModeCube;
            break;
          case kModeDotZW:
            if (st > 0) writes_depth_ = true;
            break;
          default:
            break;
        }
      } else {
        used_[st] = k_.tex[st].kind != 0 && StageActive(st);
      }
    }
  }

  // Fixed function: a stage runs until the first disabled colour operation.
  bool StageActive(int st) const {
    for (int j = 0; j <= st; ++j)
      if (k_.color_op[j] == kTopDisable || k_.color_op[j] == 0) return false;
    return true;
  }

  void Declarations(std::string& s) {
    for (int st = 0; st < 4; ++st) {
      if (!used_[st]) continue;
      Res r = ResourceOf(k_.tex[st]);
      const char* texture = r == Res::Tex3D ? "Texture3D" : r == Res::Cube ? "TextureCube" : "Texture2D";
      const char* sampler = r == Res::Shadow ? "SamplerComparisonState" : "SamplerState";
      Add(s, "%s tex%d : register(t%d);\n%s smp%d : register(s%d);\n", texture, st, st, sampler, st, st);
    }
  }

  void Helpers(std::string& s) {
    // Input mappings of the register combiners.
    static const char* maps[8] = {
        "max(x, 0.0)", "1.0 - saturate(x)", "2.0 * max(x, 0.0) - 1.0", "1.0 - 2.0 * max(x, 0.0)",
        "max(x, 0.0) - 0.5", "0.5 - max(x, 0.0)", "x", "-x"};
    for (int m = 0; m < 8; ++m) {
      // One name per width: some compilers cannot choose between overloads that both fit.
      Add(s, "float amap%d(float x) { return %s; }\n", m, maps[m]);
      Add(s, "float3 map%d(float3 x) { return %s; }\n", m, maps[m]);
    }
    // A byte channel read as a two's-complement signed value.
    s += "float sgn8(float u) { float b = floor(saturate(u) * 255.0 + 0.5);"
         " return max((b >= 128.0 ? b - 256.0 : b) / 127.0, -1.0); }\n";
    for (int st = 0; st < 4; ++st) {
      if (!used_[st]) continue;
      SampleHelper(s, st);
    }
  }

  // float4 sample<st>(float3 uvw): one lookup of the stage with the renderer's filters.
  void SampleHelper(std::string& s, int st) {
    const TexInfo& t = k_.tex[st];
    Res r = ResourceOf(t);
    Add(s, "float4 sample%d(float3 uvw) {\n", st);
    if (g_shader_hooks && g_shader_hooks->stage_sample && (t.flags & kTexExtension)) {
      std::string e = g_shader_hooks->stage_sample(k_, st, "uvw");
      if (!e.empty()) {
        Add(s, "  return %s;\n}\n", e.c_str());
        return;
      }
    }
    if (r == Res::Shadow) {
      // uvw.z is the depth to compare with, in the depth format's units.
      const char* scale = t.depth == 2 ? "(1.0 / 65535.0)" : "(1.0 / 16777215.0)";
      if (t.linear) Add(s, "  uvw.xy /= max(texsize[%d].xy, 1.0);\n", st);
      Add(s, "  uvw.xy += texsize[%d].zw;\n", st);
      Add(s, "  float r = tex%d.SampleCmp(smp%d, uvw.xy, uvw.z * %s);\n  return float4(r, r, r, r);\n}\n",
          st, st, scale);
      return;
    }
    if (r == Res::Tex3D || r == Res::Cube) {
      Add(s, "  return tex%d.Sample(smp%d, uvw);\n}\n", st, st);
      return;
    }
    if (t.linear) Add(s, "  uvw.xy /= max(texsize[%d].xy, 1.0);\n", st);
    Add(s, "  float2 uv = uvw.xy + texsize[%d].zw;\n", st);
    if (t.flags & kTexDownscale) {
      // Box filter over a footprint of spread.xy * n, n x n bilinear taps.
      Add(s,
          "  int n = clamp((int)spread[%d].z, 1, 8);\n"
          "  float4 acc = 0;\n"
          "  for (int y = 0; y < n; ++y)\n"
          "    for (int x = 0; x < n; ++x)\n"
          "      acc += tex%d.Sample(smp%d, uv + (float2(x, y) + 0.5 - 0.5 * n) * spread[%d].xy);\n"
          "  return acc / (float)(n * n);\n}\n",
          st, st, st, st);
      return;
    }
    if (t.flags & kTexSmooth) {
      // Texel interiors stay flat, edges blend over one screen pixel.
      Add(s,
          "  float2 size = 1.0 / max(spread[%d].xy, 1e-8);\n"
          "  float2 tx = uv * size;\n"
          "  float2 base = floor(tx - 0.5) + 0.5;\n"
          "  float2 f = tx - base;\n"
          "  float2 w = max(fwidth(tx), 1e-5);\n"
          "  f = saturate((f - 0.5) / w + 0.5);\n"
          "  float4 sm = tex%d.Sample(smp%d, (base + f) / size);\n",
          st, st, st);
      if (t.flags & kTexAlphaOnly)
        Add(s, "  float4 pt = tex%d.Sample(smp%d, uv);\n  return float4(pt.rgb, sm.a);\n}\n", st,
            st);
      else
        s += "  return sm;\n}\n";
      return;
    }
    if (t.flags & kTexSharpen) {
      Add(s,
          "  float4 c = tex%d.Sample(smp%d, uv);\n"
          "  float2 d = spread[%d].xy;\n"
          "  float4 nb = tex%d.Sample(smp%d, uv + float2(d.x, 0)) + tex%d.Sample(smp%d, uv - float2(d.x, 0))\n"
          "            + tex%d.Sample(smp%d, uv + float2(0, d.y)) + tex%d.Sample(smp%d, uv - float2(0, d.y));\n"
          "  return saturate(c + spread[%d].z * (4.0 * c - nb));\n}\n",
          st, st, st, st, st, st, st, st, st, st, st, st);
      return;
    }
    Add(s, "  return tex%d.Sample(smp%d, uv);\n}\n", st, st);
  }

  // Signs, alpha kill and colour key applied to a sampled texel.
  void AfterSample(std::string& s, int st) {
    uint32_t f = k_.stage[st];
    static const char* ch[4] = {"a", "r", "g", "b"};
    for (int c = 0; c < 4; ++c)
      if (f & (kStSignA << c)) Add(s, "  T%d.%s = sgn8(T%d.%s);\n", st, ch[c], st, ch[c]);
    if (f & kStAlphaKill) Add(s, "  if (T%d.a <= 0.0) discard;\n", st);
    unsigned key = (f & kStKeyMask) >> kStKeyShift;
    if (key) {
      uint32_t kc = k_.color_key[st];
      Add(s, "  if (all(abs(floor(saturate(T%d) * 255.0 + 0.5) - float4(%u, %u, %u, %u)) < 0.5)) ", st,
          (kc >> 16) & 0xFF, (kc >> 8) & 0xFF, kc & 0xFF, kc >> 24);
      if (key == 1) Add(s, "T%d.a = 0;\n", st);
      else if (key == 2) Add(s, "T%d = 0;\n", st);
      else s += "discard;\n";
    }
  }

  // The previous texel mapped to a vector by the stage's dot mapping.
  std::string DotSource(int st) {
    int p = PrevStage(k_, st);
    unsigned dm = (k_.dot_mapping >> (4 * (st - 1))) & 7;
    std::string v = "T" + std::to_string(p);
    switch (dm) {
      case 0: return v + ".rgb";
      case 1: return "(" + v + ".rgb * 2.0 - 1.0)";
      case 2: return "((floor(saturate(" + v + ".rgb) * 255.0 + 0.5) - 256.0 * step(127.5, floor(saturate(" + v +
                     ".rgb) * 255.0 + 0.5))) * 2.0 + 1.0) / 255.0";
      case 3: return "float3(sgn8(" + v + ".r), sgn8(" + v + ".g), sgn8(" + v + ".b))";
      default: break;
    }
    // HILO: two 16-bit values from the texel's bytes (high a r, low g b).
    std::string hi = "((floor(saturate(" + v + ".a) * 255.0 + 0.5) * 256.0 + floor(saturate(" + v +
                     ".r) * 255.0 + 0.5)) / 65535.0)";
    std::string lo = "((floor(saturate(" + v + ".g) * 255.0 + 0.5) * 256.0 + floor(saturate(" + v +
                     ".b) * 255.0 + 0.5)) / 65535.0)";
    if (dm == 4) return "float3(" + hi + ", " + lo + ", 1.0)";
    std::string h, l;
    if (dm == 5) {
      h = "(" + hi + " * 2.0 - 1.0)";
      l = "(" + lo + " * 2.0 - 1.0)";
    } else {
      // Two's complement halves.
      h = "((" + hi + " * 65535.0 >= 32768.0 ? " + hi + " * 65535.0 - 65536.0 : " + hi + " * 65535.0) / 32767.0)";
      l = "((" + lo + " * 65535.0 >= 32768.0 ? " + lo + " * 65535.0 - 65536.0 : " + lo + " * 65535.0) / 32767.0)";
    }
    return "hemi(" + h + ", " + l + ")";
  }

  void TextureStagesCombiners(std::string& s) {
    bool hemi = false;
    for (int st = 1; st < 4; ++st)
      if (IsDotMode(Mode(k_, st)) && ((k_.dot_mapping >> (4 * (st - 1))) & 7) >= 5) hemi = true;
    if (hemi)
      s.insert(s.rfind("POut main"),
               "float3 hemi(float h, float l) { return float3(h, l, sqrt(saturate(1.0 - h * h - l * l))); }\n");
    s += "  float4 T0 = 0, T1 = 0, T2 = 0, T3 = 0;\n  float D1 = 0, D2 = 0, D3 = 0;\n";
    for (int st = 0; st < 4; ++st) {
      unsigned m = Mode(k_, st);
      if (st == 0 && m > kModeClipPlane) m = kModeNone;
      std::string tc = "tc" + std::to_string(st);
      if (IsDotMode(m)) Add(s, "  D%d = dot(%s.xyz, %s);\n", st, tc.c_str(), DotSource(st).c_str());
      int p = st > 0 ? PrevStage(k_, st) : 0;
      switch (m) {
        case kModeProject2D:
        case kModeProject3D:
          if (ResourceOf(k_.tex[st]) == Res::Tex3D)
            Add(s, "  T%d = sample%d(%s.xyz / %s.w);\n", st, st, tc.c_str(), tc.c_str());
          else if (ResourceOf(k_.tex[st]) == Res::Cube)
            Add(s, "  T%d = sample%d(%s.xyz);\n", st, st, tc.c_str());
          else
            Add(s, "  T%d = sample%d(float3(%s.xy / %s.w, %s.z / %s.w));\n", st, st, tc.c_str(),
                tc.c_str(), tc.c_str(), tc.c_str());
          break;
        case kModeCube:
          Add(s, "  T%d = sample%d(%s.xyz);\n", st, st, tc.c_str());
          break;
        case kModePassThru:
          Add(s, "  T%d = saturate(%s);\n", st, tc.c_str());
          break;
        case kModeClipPlane: {
          static const char* comp[4] = {"x", "y", "z", "w"};
          for (int c = 0; c < 4; ++c) {
            bool ge = (k_.compare_mode >> (4 * st + c)) & 1;
            Add(s, "  if (%s.%s %s 0.0) discard;\n", tc.c_str(), comp[c], ge ? ">=" : "<");
          }
          break;
        }
        case kModeBumpEnv:
        case kModeBumpEnvLum:
          Add(s,
              "  T%d = sample%d(float3(%s.xy + float2(bumpmat[%d].x * T%d.r + bumpmat[%d].z * T%d.g,"
              " bumpmat[%d].y * T%d.r + bumpmat[%d].w * T%d.g), %s.z));\n",
              st, st, tc.c_str(), st, p, st, p, st, p, st, p, tc.c_str());
          if (m == kModeBumpEnvLum)
            Add(s, "  T%d.rgb *= saturate(bumplum[%d].x * T%d.b + bumplum[%d].y);\n", st, st, p, st);
          break;
        case kModeDotST:
          Add(s, "  T%d = sample%d(float3(D%d, D%d, 0.0));\n", st, st, st - 1, st);
          break;
        case kModeDotZW:
          if (st > 0)
            Add(s, "  o.depth = saturate(D%d / D%d * surf.z);\n", st - 1, st);
          break;
        case kModeDotReflectDiffuse:
          if (st == 2) {
            // The third dot product belongs to stage 3, which follows.
            if (IsDotMode(Mode(k_, 3)))
              Add(s, "  D3 = dot(tc3.xyz, %s);\n", DotSource(3).c_str());
            s += "  T2 = sample2(float3(D1, D2, D3));\n";
          }
          break;
        case kModeDotReflectSpecular:
        case kModeDotReflectSpecularConst:
          if (st == 3) {
            if (m == kModeDotReflectSpecular)
              s += "  float3 eye = float3(tc1.w, tc2.w, tc3.w);\n";
            else
              s += "  float3 eye = float3(0.0, 0.0, 1.0);\n";
            s += "  float3 nrm = float3(D1, D2, D3);\n"
                 "  float3 rfl = 2.0 * nrm * dot(nrm, eye) / max(dot(nrm, nrm), 1e-20) - eye;\n"
                 "  T3 = sample3(rfl);\n";
          }
          break;
        case kModeDotSTR3D:
        case kModeDotSTRCube:
          if (st == 3) s += "  T3 = sample3(float3(D1, D2, D3));\n";
          break;
        case kModeDependentAR:
          Add(s, "  T%d = sample%d(float3(T%d.a, T%d.r, 0.0));\n", st, st, p, p);
          break;
        case kModeDependentGB:
          Add(s, "  T%d = sample%d(float3(T%d.g, T%d.b, 0.0));\n", st, st, p, p);
          break;
        default:  // none, dot product, BRDF: no colour of their own
          break;
      }
      if (used_[st]) AfterSample(s, st);
    }
  }

  // ---- register combiners -------------------------------------------------------------------
  static std::string RegRgb(unsigned reg, bool alpha, bool final_stage) {
    std::string r = RegName(reg, final_stage);
    if (r == "0") return "float3(0.0, 0.0, 0.0)";
    return r + (alpha ? ".aaa" : ".rgb");
  }
  static std::string RegAlpha(unsigned reg, bool alpha, bool final_stage) {
    std::string r = RegName(reg, final_stage);
    if (r == "0") return "0.0";
    return r + (alpha ? ".a" : ".b");
  }
  static std::string RegName(unsigned reg, bool final_stage) {
    switch (reg) {
      case kRegC0: return "k0";
      case kRegC1: return "k1";
      case kRegFog: return "fogr";
      case kRegV0: return "v0";
      case kRegV1: return "v1";
      case kRegT0: return "T0";
      case kRegT1: return "T1";
      case kRegT2: return "T2";
      case kRegT3: return "T3";
      case kRegR0: return "r0";
      case kRegR1: return "r1";
      case kRegV1R0Sum: return final_stage ? "sumv" : "0";
      case kRegEFProd: return final_stage ? "efp" : "0";
      default: return "0";
    }
  }
  static std::string In(uint32_t byte, bool rgb, bool final_stage) {
    unsigned reg = byte & 15, alpha = (byte >> 4) & 1, map = (byte >> 5) & 7;
    std::string v = rgb ? RegRgb(reg, alpha, final_stage) : RegAlpha(reg, alpha, final_stage);
    return (rgb ? "map" : "amap") + std::to_string(map) + "(" + v + ")";
  }
  static bool Writable(unsigned reg) {
    return reg == kRegV0 || reg == kRegV1 || (reg >= kRegT0 && reg <= kRegR1);
  }

  void GeneralStage(std::string& s, int st) {
    uint32_t ri = k_.rgb_in[st], ai = k_.alpha_in[st], ro = k_.rgb_out[st], ao = k_.alpha_out[st];
    bool msb = (k_.control >> 8) & 1;
    Add(s, "  {  // combiner stage %d\n", st);
    Add(s, "    float4 k0 = pc[%d], k1 = pc[%d];\n", (k_.control & 0x1000) ? st : 0,
        8 + ((k_.control & 0x10000) ? st : 0));
    if (msb)
      s += "    bool sel = r0.a >= 0.5;\n";
    else
      s += "    bool sel = fmod(floor(saturate(r0.a) * 255.0 + 0.5), 2.0) >= 1.0;\n";
    auto scale_bias = [](uint32_t out) {
      unsigned op = (out >> 15) & 7;
      static const char* sc[4] = {"1.0", "2.0", "4.0", "0.5"};
      std::string bias = (op & 1) ? " - 0.5" : "";
      return std::make_pair(bias, std::string(sc[(op >> 1) & 3]));
    };
    // RGB portion.
    {
      auto [bias, scale] = scale_bias(ro);
      Add(s, "    float3 A = %s, B = %s, C = %s, D = %s;\n", In(ri >> 24, true, false).c_str(),
          In((ri >> 16) & 0xFF, true, false).c_str(), In((ri >> 8) & 0xFF, true, false).c_str(),
          In(ri & 0xFF, true, false).c_str());
      Add(s, "    float3 ab = %s;\n", (ro & 0x2000) ? "dot(A, B).xxx" : "A * B");
      Add(s, "    float3 cd = %s;\n", (ro & 0x1000) ? "dot(C, D).xxx" : "C * D");
      Add(s, "    float3 sm = %s;\n", (ro & 0x4000) ? "sel ? cd : ab" : "ab + cd");
      Add(s, "    ab = clamp((ab%s) * %s, -1.0, 1.0); cd = clamp((cd%s) * %s, -1.0, 1.0);"
             " sm = clamp((sm%s) * %s, -1.0, 1.0);\n",
          bias.c_str(), scale.c_str(), bias.c_str(), scale.c_str(), bias.c_str(), scale.c_str());
    }
    // Alpha portion.
    {
      auto [bias, scale] = scale_bias(ao);
      Add(s, "    float a = %s, b = %s, c = %s, d = %s;\n", In(ai >> 24, false, false).c_str(),
          In((ai >> 16) & 0xFF, false, false).c_str(), In((ai >> 8) & 0xFF, false, false).c_str(),
          In(ai & 0xFF, false, false).c_str());
      s += "    float aab = a * b, acd = c * d;\n";
      Add(s, "    float asm_ = %s;\n", (ao & 0x4000) ? "sel ? acd : aab" : "aab + acd");
      Add(s, "    aab = clamp((aab%s) * %s, -1.0, 1.0); acd = clamp((acd%s) * %s, -1.0, 1.0);"
             " asm_ = clamp((asm_%s) * %s, -1.0, 1.0);\n",
          bias.c_str(), scale.c_str(), bias.c_str(), scale.c_str(), bias.c_str(), scale.c_str());
    }
    // Writes: all inputs were read above. RGB first (AB, CD, sum), then alpha, then the
    // blue-to-alpha copies.
    auto w = [&](unsigned reg, const char* swz, const char* val) {
      if (Writable(reg)) Add(s, "    %s.%s = %s;\n", RegName(reg, false).c_str(), swz, val);
    };
    w((ro >> 4) & 15, "rgb", "ab");
    w(ro & 15, "rgb", "cd");
    w((ro >> 8) & 15, "rgb", "sm");
    w((ao >> 4) & 15, "a", "aab");
    w(ao & 15, "a", "acd");
    w((ao >> 8) & 15, "a", "asm_");
    if (ro & 0x80000) w((ro >> 4) & 15, "a", "ab.b");
    if (ro & 0x40000) w(ro & 15, "a", "cd.b");
    s += "  }\n";
  }

  void FinalCombiner(std::string& s) {
    if (k_.flags & kPkDefaultFinal) {
      s += "  float3 col = r0.rgb + v1.rgb * misc.w;\n";
      if (k_.fog != kFogOff) s += "  col = lerp(fogcolor.rgb, col, fogf);\n";
      s += "  float4 outc = saturate(float4(col, r0.a));\n";
      return;
    }
    uint32_t abcd = k_.final_abcd, efg = k_.final_efg;
    unsigned flags = efg & 0xFF;
    s += "  float4 k0 = pc[16], k1 = pc[17];\n";
    Add(s, "  float4 sumv = float4(%s + %s, 0.0);\n",
        (flags & 0x40) ? "(1.0 - saturate(v1.rgb))" : "max(v1.rgb, 0.0)",
        (flags & 0x20) ? "(1.0 - saturate(r0.rgb))" : "max(r0.rgb, 0.0)");
    if (flags & 0x80) s += "  sumv.rgb = saturate(sumv.rgb);\n";
    Add(s, "  float4 efp = float4(%s * %s, 0.0);\n", In(efg >> 24, true, false).c_str(),
        In((efg >> 16) & 0xFF, true, false).c_str());
    Add(s, "  float3 FA = %s, FB = %s, FC = %s, FD = %s;\n", In(abcd >> 24, true, true).c_str(),
        In((abcd >> 16) & 0xFF, true, true).c_str(), In((abcd >> 8) & 0xFF, true, true).c_str(),
        In(abcd & 0xFF, true, true).c_str());
    Add(s, "  float4 outc = saturate(float4(FA * FB + (1.0 - FA) * FC + FD, %s));\n",
        In((efg >> 8) & 0xFF, false, true).c_str());
  }

  // ---- fixed-function texture stages --------------------------------------------------------
  std::string Arg(int st, uint32_t a, bool alpha) {
    std::string v;
    switch (a & kTaSelectMask) {
      case kTaDiffuse: v = "v0"; break;
      case kTaCurrent: v = "cur"; break;
      case kTaTexture: v = "T" + std::to_string(st); break;
      case kTaTFactor: v = "tfactor"; break;
      case kTaSpecular: v = "v1"; break;
      case kTaTemp: v = "tmp"; break;
      default: v = "float4(0.0, 0.0, 0.0, 0.0)"; break;
    }
    if (alpha || (a & kTaAlphaReplicate)) v += alpha ? ".a" : ".aaa";
    else v += ".rgb";
    if (a & kTaComplement) v = "(1.0 - " + v + ")";
    return v;
  }

  // The expression of one operation on arguments a0, a1, a2 (rgb or alpha), or "" to keep.
  static std::string Op(uint32_t op, bool alpha, const char* tex_a) {
    std::string f = alpha ? "tfactor.a" : "tfactor.aaa";
    std::string c = alpha ? "cur.a" : "cur.aaa";
    std::string t = tex_a;
    if (!alpha) t = std::string("(") + tex_a + ").xxx";
    switch (op) {
      case kTopSelectArg1: return "a1";
      case kTopSelectArg2: return "a2";
      case kTopModulate: case kTopPremodulate: return "a1 * a2";
      case kTopModulate2x: return "a1 * a2 * 2.0";
      case kTopModulate4x: return "a1 * a2 * 4.0";
      case kTopAdd: return "a1 + a2";
      case kTopAddSigned: return "a1 + a2 - 0.5";
      case kTopAddSigned2x: return "(a1 + a2 - 0.5) * 2.0";
      case kTopSubtract: return "a1 - a2";
      case kTopAddSmooth: return "a1 + a2 - a1 * a2";
      case kTopBlendDiffuseAlpha: return "lerp(a2, a1, " + std::string(alpha ? "v0.a" : "v0.aaa") + ")";
      case kTopBlendCurrentAlpha: return "lerp(a2, a1, " + c + ")";
      case kTopBlendTextureAlpha: return "lerp(a2, a1, " + t + ")";
      case kTopBlendFactorAlpha: return "lerp(a2, a1, " + f + ")";
      case kTopBlendTextureAlphaPM: return "a1 + a2 * (1.0 - " + t + ")";
      case kTopMultiplyAdd: return "a0 + a1 * a2";
      case kTopLerp: return "lerp(a2, a1, a0)";
      default: break;
    }
    if (!alpha) {
      switch (op) {
        case kTopModulateAlphaAddColor: return "a1 + A1a * a2";
        case kTopModulateColorAddAlpha: return "a1 * a2 + A1a";
        case kTopModulateInvAlphaAddColor: return "(1.0 - A1a) * a2 + a1";
        case kTopModulateInvColorAddAlpha: return "(1.0 - a1) * a2 + A1a";
        default: break;
      }
    } else {
      switch (op) {
        case kTopModulateAlphaAddColor: case kTopModulateColorAddAlpha:
        case kTopModulateInvAlphaAddColor: case kTopModulateInvColorAddAlpha:
          return "a1";
        default: break;
      }
    }
    return "";
  }

  void FixedStages(std::string& s) {
    s += "  float4 T0 = 0, T1 = 0, T2 = 0, T3 = 0;\n";
    // Samples first: a bump-mapping stage offsets the next stage's lookup.
    for (int st = 0; st < 4; ++st) {
      if (!used_[st]) continue;
      std::string tc = "tc" + std::to_string(st);
      unsigned count = (k_.stage[st] & kStCountMask) >> kStCountShift;
      bool proj = (k_.stage[st] & kStProjected) != 0;
      static const char* comp[5] = {"w", "x", "y", "z", "w"};
      std::string div = proj ? std::string(" / ") + tc + "." + comp[count > 4 ? 4 : count] : "";
      Res r = ResourceOf(k_.tex[st]);
      std::string uvw;
      if (r == Res::Tex2D || r == Res::Shadow)
        uvw = "float3(" + tc + ".xy" + div + ", " + tc + ".z" + div + ")";
      else
        uvw = tc + ".xyz" + div;
      bool bump = st > 0 && (k_.color_op[st - 1] == kTopBumpEnvMap ||
                             k_.color_op[st - 1] == kTopBumpEnvMapLuminance);
      if (bump && r == Res::Tex2D) {
        int p = st - 1;
        Add(s,
            "  T%d = sample%d(%s + float3(bumpmat[%d].x * T%d.r + bumpmat[%d].z * T%d.g,"
            " bumpmat[%d].y * T%d.r + bumpmat[%d].w * T%d.g, 0.0));\n",
            st, st, uvw.c_str(), p, p, p, p, p, p, p, p);
        if (k_.color_op[st - 1] == kTopBumpEnvMapLuminance)
          Add(s, "  T%d.rgb *= saturate(bumplum[%d].x * T%d.b + bumplum[%d].y);\n", st, p, p, p);
      } else {
        Add(s, "  T%d = sample%d(%s);\n", st, st, uvw.c_str());
      }
      AfterSample(s, st);
    }
    s += "  float4 cur = v0, tmp = 0;\n";
    for (int st = 0; st < 4; ++st) {
      uint32_t cop = k_.color_op[st];
      if (cop == kTopDisable || cop == 0) break;
      if (cop == kTopBumpEnvMap || cop == kTopBumpEnvMapLuminance) continue;
      uint32_t ca = k_.color_args[st], aa = k_.alpha_args[st], aop = k_.alpha_op[st];
      Add(s, "  {  // texture stage %d\n", st);
      std::string ta = "T" + std::to_string(st) + ".a";
      if (cop == kTopDotProduct3) {
        Add(s, "    float3 a1 = %s, a2 = %s;\n", Arg(st, (ca >> 8) & 0xFF, false).c_str(),
            Arg(st, (ca >> 16) & 0xFF, false).c_str());
        s += "    float4 res = clamp(4.0 * dot(a1 - 0.5, a2 - 0.5), -1.0, 1.0).xxxx;\n";
      } else {
        Add(s, "    float3 a0 = %s, a1 = %s, a2 = %s;\n", Arg(st, ca & 0xFF, false).c_str(),
            Arg(st, (ca >> 8) & 0xFF, false).c_str(), Arg(st, (ca >> 16) & 0xFF, false).c_str());
        Add(s, "    float A1a = %s;\n", Arg(st, (ca >> 8) & 0xFF, true).c_str());
        std::string e = Op(cop, false, ta.c_str());
        Add(s, "    float4 res;\n    res.rgb = clamp(%s, -1.0, 1.0);\n", e.empty() ? "cur.rgb" : e.c_str());
        std::string ea = (aop == kTopDisable || aop == 0) ? "" : Op(aop, true, ta.c_str());
        if (!ea.empty())
          Add(s, "    { float a0 = %s, a1 = %s, a2 = %s;\n      res.a = clamp(%s, -1.0, 1.0); }\n",
              Arg(st, aa & 0xFF, true).c_str(), Arg(st, (aa >> 8) & 0xFF, true).c_str(),
              Arg(st, (aa >> 16) & 0xFF, true).c_str(), ea.c_str());
        else if (aop == kTopDotProduct3)
          Add(s, "    { float3 a1 = %s, a2 = %s; res.a = clamp(4.0 * dot(a1 - 0.5, a2 - 0.5), -1.0, 1.0); }\n",
              Arg(st, (aa >> 8) & 0xFF, false).c_str(), Arg(st, (aa >> 16) & 0xFF, false).c_str());
        else
          s += "    res.a = cur.a;\n";
      }
      Add(s, "    %s = res;\n  }\n", k_.result_arg[st] == kTaTemp ? "tmp" : "cur");
    }
    s += "  float3 col = cur.rgb + v1.rgb * misc.w;\n";
    if (k_.fog != kFogOff) s += "  col = lerp(fogcolor.rgb, col, fogf);\n";
    s += "  float4 outc = saturate(float4(col, cur.a));\n";
  }

  void Body(std::string& s) {
    for (int st = 0; st < 4; ++st) Add(s, "  float4 tc%d = i.t%d;\n", st, st);
    if (k_.quad) {
      // The vertex side moved an edge by fq.zw pixels: take the coordinates back to where the
      // unmoved quad would have them.
      s += "  float2 qd = i.fq.zw;\n"
           "  float2 qs = float2(1.0 - ddx(qd.x), 1.0 - ddy(qd.y));\n"
           "  qs = float2(abs(qs.x) > 1e-4 ? qd.x / qs.x : 0.0, abs(qs.y) > 1e-4 ? qd.y / qs.y : 0.0);\n";
      for (int st = 0; st < 4; ++st)
        Add(s, "  tc%d += ddx(tc%d) * qs.x + ddy(tc%d) * qs.y;\n", st, st, st);
    }
    if (k_.flags & kPkTwoSided)
      s += "  float4 v0 = saturate(front ? i.d0 : i.b0), v1 = saturate(front ? i.d1 : i.b1);\n";
    else
      s += "  float4 v0 = saturate(i.d0), v1 = saturate(i.d1);\n";
    switch (k_.fog) {
      case kFogFactor: s += "  float fogf = saturate(i.fq.x);\n"; break;
      case kFogExp: s += "  float fogf = saturate(exp2(-fogp.z * i.fq.x * 1.44269504));\n"; break;
      case kFogExp2:
        s += "  float fogf = saturate(exp2(-(fogp.z * i.fq.x) * (fogp.z * i.fq.x) * 1.44269504));\n";
        break;
      case kFogLinear: s += "  float fogf = saturate(fogp.x + fogp.y * i.fq.x);\n"; break;
      default: s += "  float fogf = 1.0;\n"; break;
    }
    if (combiners_) {
      TextureStagesCombiners(s);
      s += "  float4 fogr = float4(fogcolor.rgb, fogf);\n";
      s += "  float4 r0 = float4(0.0, 0.0, 0.0, T0.a), r1 = 0;\n";
      unsigned count = k_.control & 0xFF;
      if (count > 8) count = 8;
      for (unsigned st = 0; st < count; ++st) GeneralStage(s, static_cast<int>(st));
      FinalCombiner(s);
    } else {
      FixedStages(s);
    }
    if (k_.flags & kPkAlphaTest) {
      s += "  {\n"
           "    int fn = (int)misc.y;\n"
           "    if (surf.w > 0.5 && fn != 7 && fn != 0) {\n"
           "      // Alpha to coverage in place of the test: a sharp ramp at the reference.\n"
           "      outc.a = saturate((outc.a - misc.x / 255.0) / max(fwidth(outc.a), 1e-4) + 0.5);\n"
           "    } else {\n"
           "      float a8 = floor(saturate(outc.a) * 255.0 + 0.5), rf = misc.x;\n"
           "      bool keep = fn == 1 ? a8 < rf : fn == 2 ? a8 == rf : fn == 3 ? a8 <= rf :\n"
           "                  fn == 4 ? a8 > rf : fn == 5 ? a8 != rf : fn == 6 ? a8 >= rf : fn == 7;\n"
           "      if (!keep) discard;\n"
           "    }\n"
           "  }\n";
    }
    s += "  o.c0 = outc;\n";
  }
};

}  // namespace

std::string PixelHlsl(const PixelKey& key) { return PixelGen(key).Make(); }

}  // namespace gpu
