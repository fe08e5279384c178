// Keys, texts and constants from the draw state: which shaders a draw needs, and the DC words.
#include <atomic>
#include <cmath>
#include <cstring>

#include "app/log.h"
#include "gpu/assemble.h"
#include "gpu/backend.h"
#include "gpu/hash.h"
#include "gpu/shader/shader.h"

namespace gpu {
namespace {

// GPU method addresses of the register combiners.
constexpr u32 kMAlphaIcw = 0x260, kMFinal0 = 0x288, kMFinal1 = 0x28C, kMFactor0 = 0xA60,
              kMFactor1 = 0xA80, kMAlphaOcw = 0xAA0, kMColorIcw = 0xAC0, kMClipMode = 0x17F8,
              kMFinalFactor0 = 0x1E20, kMFinalFactor1 = 0x1E24, kMColorOcw = 0x1E40,
              kMControl = 0x1E60, kMStageProgram = 0x1E70, kMDotMapping = 0x1E74,
              kMInputTexture = 0x1E78, kMAlphaTest = 0x300;
constexpr u32 kShadeFlat = 0x1D00;

// The combiner program as one of three places holds it: the GPU registers the push buffer set,
// the render states the console's Direct3D keeps, or the bound pixel shader's definition.
PixelShaderDef CombinerWords(const State& s) {
  // Starts all zero, so a draw with no combiner source at all yields zero words rather than stale
  // ones.
  PixelShaderDef d{};
  // The low byte of the control word is the combiner count. A nonzero count means the push buffer
  // set the registers, and they win over both other sources.
  if (SimpleState(s, kMControl) & 0xFF) {
    for (u32 i = 0; i < 8; ++i) {
      d.alpha_inputs[i] = SimpleState(s, kMAlphaIcw + 4 * i);
      d.constant0[i] = SimpleState(s, kMFactor0 + 4 * i);
      d.constant1[i] = SimpleState(s, kMFactor1 + 4 * i);
      d.alpha_outputs[i] = SimpleState(s, kMAlphaOcw + 4 * i);
      d.rgb_inputs[i] = SimpleState(s, kMColorIcw + 4 * i);
      d.rgb_outputs[i] = SimpleState(s, kMColorOcw + 4 * i);
    }
    d.final_inputs_abcd = SimpleState(s, kMFinal0);
    d.final_inputs_efg = SimpleState(s, kMFinal1);
    d.compare_mode = SimpleState(s, kMClipMode);
    d.final_constant0 = SimpleState(s, kMFinalFactor0);
    d.final_constant1 = SimpleState(s, kMFinalFactor1);
    d.combiner_count = SimpleState(s, kMControl);
    d.texture_modes = SimpleState(s, kMStageProgram);
    d.dot_mapping = SimpleState(s, kMDotMapping);
    d.input_texture = SimpleState(s, kMInputTexture);
    return d;
  }
  if (RenderState(s, rs::PsCombinerCount) & 0xFF) {
    for (u32 i = 0; i < 8; ++i) {
      d.alpha_inputs[i] = RenderState(s, rs::PsAlphaInputs0 + i);
      d.constant0[i] = RenderState(s, rs::PsConstant0_0 + i);
      d.constant1[i] = RenderState(s, rs::PsConstant1_0 + i);
      d.alpha_outputs[i] = RenderState(s, rs::PsAlphaOutputs0 + i);
      d.rgb_inputs[i] = RenderState(s, rs::PsRgbInputs0 + i);
      d.rgb_outputs[i] = RenderState(s, rs::PsRgbOutputs0 + i);
    }
    d.final_inputs_abcd = RenderState(s, rs::PsFinalCombinerInputsABCD);
    d.final_inputs_efg = RenderState(s, rs::PsFinalCombinerInputsEFG);
    d.compare_mode = RenderState(s, rs::PsCompareMode);
    d.final_constant0 = RenderState(s, rs::PsFinalCombinerConstant0);
    d.final_constant1 = RenderState(s, rs::PsFinalCombinerConstant1);
    d.combiner_count = RenderState(s, rs::PsCombinerCount);
    d.dot_mapping = RenderState(s, rs::PsDotMapping);
    d.input_texture = RenderState(s, rs::PsInputTexture);
    d.texture_modes = s.ps_texture_modes;
    // The texture modes are kept apart from the other render states; when that copy is zero, the
    // bound shader's own definition supplies them.
    if (!d.texture_modes && s.pixel_shader) d.texture_modes = s.pixel_shader->def.texture_modes;
    return d;
  }
  // Reached when neither count is set. With no bound shader the result stays zero, which
  // FillCombinerConstants relies on because it calls this for fixed-function draws too.
  if (s.pixel_shader) d = s.pixel_shader->def;
  return d;
}

// VertexKey and VertexHlsl dereference the vertex shader without a check once a choice says
// program, so the null and empty tests here must stay.
bool UsesProgram(const State& s) {
  return (s.vertex_handle & 1) && s.vertex_shader && !s.vertex_shader->program.empty();
}

// What the pixel side does for fog: off, a factor from the vertex side, or a function of the
// distance the vertex side gives.
u32 FogMode(const State& s) {
  if (!s.fog_enable) return kFogOff;
  switch (s.fog_table_mode) {
    case 1: return kFogExp;
    case 2: return kFogExp2;
    case 3: return kFogLinear;
    default: return kFogFactor;
  }
}

// Component count of a DXGI format number, for the texgen byte of FixedKey: 16 (two 32-bit floats)
// gives 2. Formats not listed count as 4, so the result stays within 1 to 4 and count - 1 fits in
// two bits.
unsigned Components(u32 dxgi) {
  switch (dxgi) {
    case 41: case 42: case 43: case 54: case 56: case 57: case 58: case 59: case 61: case 62:
    case 63: case 64:
      return 1;
    case 16: case 17: case 18: case 34: case 35: case 36: case 37: case 38: case 49: case 50:
    case 51: case 52:
      return 2;
    case 6: case 7: case 8:
      return 3;
    default:
      return 4;
  }
}

// Packs a 2-bit type class for each of the 16 attributes, taken from the low byte of its format
// word. An unsigned attribute 3 adds 2 << 6 = 0x80; absent attributes stay 0 so that they can't
// split keys.
VertexInputs InputsOf(const Assembled& a) {
  VertexInputs in;
  in.mask = a.attr_mask;
  for (unsigned i = 0; i < 16; ++i)
    if (a.attr_mask & (1u << i)) in.types |= InputType(a.attrs[i] & 0xFF) << (2 * i);
  return in;
}

// Reduces the state to what the fixed-function text depends on. Settings that have no effect are
// left zero, so that draws differing only in those share one shader; pre-transformed vertices drop
// lighting, texture generation, transforms and range fog.
FixedKey MakeFixedKey(const State& s, const Assembled& a) {
  FixedKey k;
  bool pre = a.pre_transformed != 0;
  if (pre) k.lighting |= kFxPretransformed;
  if (!pre && s.lighting) {
    k.lighting |= kFxLighting;
    if (s.specular_enable) k.lighting |= kFxSpecular;
    if (s.color_vertex) k.lighting |= kFxColorVertex;
    // A disabled light or one with a type outside 1 to 3 stays 0, and FillLightConstants then
    // skips its constants as well.
    for (int l = 0; l < 8; ++l)
      if (s.lights[l].enabled && s.lights[l].type >= 1 && s.lights[l].type <= 3)
        k.light[l] = static_cast<u8>(s.lights[l].type);
    // A source value above 2 falls back to the material, which keeps each field within its two
    // bits.
    auto src = [](u32 v) { return static_cast<u8>(v <= 2 ? v : 0); };
    k.sources = static_cast<u8>(src(s.diffuse_source) | src(s.specular_source) << 2 |
                                src(s.ambient_source) << 4 | src(s.emissive_source) << 6);
    // Without per-vertex colours the sources all mean the material, so they are cleared.
    if (!(k.lighting & kFxColorVertex)) k.sources = 0;
  }
  if (!pre) {
    if (s.local_viewer) k.lighting |= kFxLocalViewer;
    if (s.normalize_normals) k.lighting |= kFxNormalize;
  }
  u32 fog = FogMode(s);
  k.fog = static_cast<u8>(fog << 4);
  // Range fog is bit 2, below the mode: linear fog (4) with range gives 0x40 | 4 = 0x44.
  if (fog != kFogOff && !pre && s.range_fog_enable) k.fog |= 4;
  for (int t = 0; t < 4; ++t) {
    u32 tci = s.stages[t].texcoord_index;
    // The low bits choose the coordinate set and bits 16-18 the generation: 0x20001 is set 1 with
    // generation 2 (position).
    u32 set = tci & 3, gen = (tci >> 16) & 7;
    if (gen > kGenSphere || pre) gen = kGenPassThru;
    // Two components are assumed when the vertices lack the chosen set.
    unsigned comps = 2;
    if (a.attr_mask & (1u << (kAttrTex0 + set))) comps = Components(a.attrs[kAttrTex0 + set] & 0xFF);
    // Set 1 with two components and no generation packs to 1 | 1 << 2 = 5.
    k.texgen[t] = static_cast<u8>(set | (comps - 1) << 2 | gen << 4);
    if (!pre) {
      u32 ttf = s.stages[t].texture_transform_flags;
      u32 count = ttf & 7;
      if (count > 4) count = 4;
      // The projected bit is kept only with a nonzero count: flags 0x103 give 3 | 8 = 11, while
      // 0x100 alone gives 0.
      k.textrans[t] = static_cast<u8>(count | ((ttf & 0x100) && count ? 8 : 0));
    }
  }
  if (a.attr_mask & (1u << kAttrNormal)) k.inputs |= kInNormal;
  if (a.attr_mask & (1u << kAttrDiffuse)) k.inputs |= kInDiffuse;
  if (a.attr_mask & (1u << kAttrSpecular)) k.inputs |= kInSpecular;
  return k;
}

using M4 = float[4][4];

// Product for row vectors: a is applied first, then b. The result is built in a temporary because
// FillTransformConstants passes the same matrix as input and output.
void Mul(const M4& a, const M4& b, M4& out) {
  M4 r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j] + a[i][3] * b[3][j];
  std::memcpy(out, r, sizeof r);
}

void Identity(M4& m) {
  std::memset(m, 0, sizeof(M4));
  for (int i = 0; i < 4; ++i) m[i][i] = 1.0f;
}

bool AllZero(const Matrix& m) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      if (m.m[i][j] != 0.0f) return false;
  return true;
}

void Store(const M4& m, float* out) { std::memcpy(out, m, sizeof(M4)); }

void SetColor(float* out, const ColorValue& c) {
  out[0] = c.r;
  out[1] = c.g;
  out[2] = c.b;
  out[3] = c.a;
}

// Shared by all draws, so that the zero-matrix warning is written once per run and not for each
// draw.
std::atomic<bool> g_zero_matrix_logged{false};

uint64_t ProgramHash(const VertexShader& vs) {
  return Hash(vs.program.data(), vs.program.size() * sizeof(u32), kHashSeed);
}

}  // namespace

// Caches the hash on the shader object so that VertexKey need not hash the microcode for each
// draw. Nothing here clears the ready flag, so code that changes the program words must do so or
// the key would go stale.
void EnsureProgramHash(const State& state) {
  VertexShader* vs = state.vertex_shader.get();
  if (!vs || vs->program_hash_ready) return;
  vs->program_hash = ProgramHash(*vs);
  vs->program_hash_ready = true;
}

// Decides the vertex side once per draw. VertexKey and VertexHlsl must get this choice with the
// same state and vertices it was made from.
ShaderChoice ClassifyShaders(const State& state, const Assembled& assembled, unsigned count) {
  ShaderChoice c;
  c.program = UsesProgram(state);
  // Six vertices are enough for a quad drawn as two separate triangles.
  c.quad = count <= 6 && state.z_enable == 0;
  c.fixed_transform = !c.program && !assembled.pre_transformed;
  c.orbit = g_orbit_on.load(std::memory_order_relaxed);
  if (!c.program) c.fixed = MakeFixedKey(state, assembled);
  return c;
}

// Hashes everything that tells one vertex shader from another. Anything new that changes the
// vertex text must enter this struct, or two different texts would share a key.
uint64_t VertexKey(const State& state, const Assembled& assembled, const ShaderChoice& choice) {
  struct {
    u64 program_hash;
    u32 instructions;
    u32 types;
    u64 layout;
    u16 mask;
    u8 program, pre, quad, orbit, pad[2];
    u8 fixed[sizeof(FixedKey)];
  } k;
  // The hash reads raw bytes, so the pad bytes and the fields of the unused form must have a fixed
  // value.
  std::memset(&k, 0, sizeof k);
  if (choice.program) {
    const VertexShader& vs = *state.vertex_shader;
    // When the cached hash is not ready it is computed for this call alone and not stored.
    k.program_hash = vs.program_hash_ready ? vs.program_hash : ProgramHash(vs);
    k.instructions = static_cast<u32>(vs.program.size() / 4);
    k.program = 1;
  } else {
    std::memcpy(k.fixed, &choice.fixed, sizeof k.fixed);
  }
  VertexInputs in = InputsOf(assembled);
  k.types = in.types;
  k.mask = in.mask;
  k.layout = assembled.layout;
  k.pre = assembled.pre_transformed;
  k.quad = choice.quad ? 1 : 0;
  k.orbit = choice.orbit ? 1 : 0;
  return Hash(&k, sizeof k, kHashSeed);
}

// Must depend only on what VertexKey hashes. The choice's quad flag is not used here; QuadHlsl
// works on a finished text instead.
std::string VertexHlsl(const State& state, const Assembled& assembled, const ShaderChoice& choice) {
  VertexInputs in = InputsOf(assembled);
  if (choice.program) {
    const std::vector<u32>& w = state.vertex_shader->program;
    return ProgramHlsl(w.data(), w.size() / 4, in, choice.orbit);
  }
  FixedKey k = choice.fixed;
  if (assembled.pre_transformed) k.lighting |= kFxPretransformed;
  return FixedHlsl(k, in, choice.orbit);
}

// Keeps only bits that affect the pixel text. Values that can change from draw to draw, such as
// combiner constants and the alpha reference, travel in DrawConstants and need no new shader.
PixelKey MakePixelKey(const State& state, const TexInfo info[4]) {
  PixelKey k;
  if (state.pixel_shader) {
    PixelShaderDef d = CombinerWords(state);
    k.flags |= kPkCombiners;
    u32 count = d.combiner_count & 0xFF;
    // The count is held to 1 to 8, as the key has eight words per combiner field.
    if (count == 0) count = 1;
    if (count > 8) count = 8;
    // The mask keeps bits 8, 12 and 16: a control word of 0x10105 stays five stages, mux on MSB
    // and unique C1.
    k.control = count | (d.combiner_count & 0x11100);
    // Words of stages past the count do nothing: zero them so that keys compare equal.
    for (u32 i = 0; i < count; ++i) {
      k.rgb_in[i] = d.rgb_inputs[i];
      k.alpha_in[i] = d.alpha_inputs[i];
      k.rgb_out[i] = d.rgb_outputs[i];
      k.alpha_out[i] = d.alpha_outputs[i];
    }
    k.final_abcd = d.final_inputs_abcd;
    k.final_efg = d.final_inputs_efg;
    if (!k.final_abcd && !k.final_efg) k.flags |= kPkDefaultFinal;
    // These masks keep just the bits the key defines (for the modes, 4 stages x 5 bits = 20), so
    // stray bits can't make equal draws differ.
    k.texture_modes = d.texture_modes & 0xFFFFF;
    k.dot_mapping = d.dot_mapping & 0x777;
    k.input_texture = d.input_texture & 0x310000;
    k.compare_mode = d.compare_mode & 0xFFFF;
  } else {
    bool on = true;
    for (int t = 0; t < 4 && on; ++t) {
      const StageState& st = state.stages[t];
      // The first disabled stage ends the chain, and an operation of 0 counts as disabled. Later
      // stages keep zero operations and arguments whatever the state holds for them.
      if (st.color_op == kTopDisable || st.color_op == 0) {
        k.color_op[t] = kTopDisable;
        on = false;
        break;
      }
      k.color_op[t] = st.color_op;
      // Arguments 1, 2 and 0 pack to 0x000201.
      k.color_args[t] = (st.color_arg0 & 0xFF) | (st.color_arg1 & 0xFF) << 8 | (st.color_arg2 & 0xFF) << 16;
      k.alpha_op[t] = st.alpha_op;
      k.alpha_args[t] = (st.alpha_arg0 & 0xFF) | (st.alpha_arg1 & 0xFF) << 8 | (st.alpha_arg2 & 0xFF) << 16;
      k.result_arg[t] = st.result_arg == kTaTemp ? kTaTemp : kTaCurrent;
      u32 ttf = st.texture_transform_flags;
      if (ttf & 0x100) {
        u32 count = ttf & 7;
        // The count is stored only for projected stages: flags 0x103 give 0x80 | 3 << 8 = 0x380. A
        // count of 0 stays 0, meaning all coordinates.
        k.stage[t] |= kStProjected | (count > 4 ? 4 : count) << kStCountShift;
      }
    }
  }
  for (int t = 0; t < 4; ++t) {
    const StageState& st = state.stages[t];
    k.tex[t] = info[t];
    // With kind 0 the sign, alpha-kill and colour-key states are left out of the key.
    if (!info[t].kind) continue;
    u32 sign = st.color_sign;
    if (sign & 0x10000000) k.stage[t] |= kStSignA;
    if (sign & 0x20000000) k.stage[t] |= kStSignR;
    if (sign & 0x40000000) k.stage[t] |= kStSignG;
    if (sign & 0x80000000) k.stage[t] |= kStSignB;
    if (st.alpha_kill) k.stage[t] |= kStAlphaKill;
    if (st.color_key_op >= 1 && st.color_key_op <= 3) {
      k.stage[t] |= (st.color_key_op & 3) << kStKeyShift;
      // Stored only while keying is on, so that a leftover colour does not split keys.
      k.color_key[t] = st.color_key_color;
    }
  }
  k.fog = FogMode(state);
  if (RenderState(state, rs::ShadeMode) == kShadeFlat) k.flags |= kPkFlat;
  if (state.two_sided_lighting) k.flags |= kPkTwoSided;
  if (SimpleState(state, kMAlphaTest)) k.flags |= kPkAlphaTest;
  k.quad = 0;
  return k;
}

// ---- constants --------------------------------------------------------------------------------
namespace {
// An index of the console's compare functions 0x200 to 0x207, else 7 (always).
float FuncIndex(uint32_t func) { return func >= 0x200 && func <= 0x207 ? float(func - 0x200) : 7.0f; }
}  // namespace

// Call this before FillTransformConstants and FillLightConstants: it clears the whole block and
// would wipe what they wrote.
void FillDrawConstants(const State& state, GuestExtent extent, bool program, DrawConstants& dc) {
  std::memset(&dc, 0, sizeof dc);
  dc.surf[0] = float(extent.width);
  dc.surf[1] = float(extent.height);
  dc.surf[2] = state.z_scale > 0 ? 1.0f / state.z_scale : 0.0f;
  Color(state.fog_color, dc.fogcolor);
  dc.misc[0] = float(SimpleState(state, 0x340) & 0xFF);
  // With the alpha test off the index is 7, so every pixel passes.
  dc.misc[1] = SimpleState(state, 0x300) ? FuncIndex(SimpleState(state, 0x33C)) : 7.0f;
  dc.misc[2] = FuncIndex(state.shadow_func);
  dc.misc[3] = state.specular_enable ? 1.0f : 0.0f;
  FillFogConstants(state, dc);
  FillCombinerConstants(state, dc);
  dc.widen[0] = program ? g_program_widen.load() : 0.0f;
  // The leading 1 marks the camera as on; when it is off, both rows stay zero from the clear
  // above.
  if (g_orbit_on.load()) {
    const float orbit[8] = {1, g_orbit_yaw.load(), g_orbit_pitch.load(), g_orbit_pivot.load(),
                            g_orbit_p11.load(), g_orbit_p22.load(), g_orbit_a.load(), g_orbit_b.load()};
    std::memcpy(dc.orbit, orbit, sizeof orbit);
  }
  for (int i = 0; i < 4; ++i) {
    const StageState& st = state.stages[i];
    dc.bumpmat[i][0] = Bits(st.bump_m00);
    dc.bumpmat[i][1] = Bits(st.bump_m01);
    dc.bumpmat[i][2] = Bits(st.bump_m10);
    dc.bumpmat[i][3] = Bits(st.bump_m11);
    dc.bumplum[i][0] = Bits(st.bump_lscale);
    dc.bumplum[i][1] = Bits(st.bump_loffset);
  }
}

void FillFogConstants(const State& state, DrawConstants& dc) {
  if (!state.fog_enable) return;
  float scale = g_fog_scale.load(std::memory_order_relaxed);
  // Written as a negated test so that NaN is replaced too, as well as zero and negative scales,
  // before the division below.
  if (!(scale > 0.0f)) scale = 1.0f;
  float start = Bits(state.fog_start) * scale, end = Bits(state.fog_end) * scale;
  // Density is divided by the scale while distances are multiplied by it, so density times
  // distance stays the same.
  float density = Bits(state.fog_density) / scale;
  if (end != start) {
    // Factor = (end - distance) / (end - start), split into a constant and a slope. Start 100 and
    // end 300 give 1.5 and -0.005, so distance 200 gives 0.5.
    dc.fogp[0] = end / (end - start);
    dc.fogp[1] = -1.0f / (end - start);
  } else {
    // Equal start and end would divide by zero; the factor is a constant 1 instead.
    dc.fogp[0] = 1.0f;
    dc.fogp[1] = 0.0f;
  }
  dc.fogp[2] = density;
  dc.fogp[3] = 0.0f;
}

// Reads the same source as MakePixelKey, so words and constants match. All eight stages are
// copied, whatever the combiner count.
void FillCombinerConstants(const State& state, DrawConstants& dc) {
  PixelShaderDef d = CombinerWords(state);
  for (int i = 0; i < 8; ++i) {
    Color(d.constant0[i], dc.pc[i]);
    Color(d.constant1[i], dc.pc[8 + i]);
  }
  Color(d.final_constant0, dc.pc[16]);
  Color(d.final_constant1, dc.pc[17]);
  Color(state.texture_factor, dc.tfactor);
}

// Builds world x view x projection x viewport x placement. The viewport step is folded into the
// matrix, so the result is in clip space of the whole guest target.
void FillTransformConstants(const State& state, GuestExtent extent, DrawConstants& dc,
                            float place_scale, float place_offset) {
  M4 world, view, proj;
  bool zero = false;
  // An all-zero matrix would collapse every vertex to one point, so the identity stands in for it.
  if (AllZero(state.world[0])) {
    Identity(world);
    zero = true;
  } else {
    std::memcpy(world, state.world[0].m, sizeof world);
  }
  if (AllZero(state.view)) {
    Identity(view);
    zero = true;
  } else {
    std::memcpy(view, state.view.m, sizeof view);
  }
  if (zero && !g_zero_matrix_logged.exchange(true))
    logx::Write(logx::Level::Warning, "gpu: an all-zero world or view matrix is taken as the identity");
  std::memcpy(proj, state.projection.m, sizeof proj);
  M4 wv;
  Mul(world, view, wv);
  // The game's viewport within the guest target, and the horizontal placement, in clip space.
  float W = extent.width ? static_cast<float>(extent.width) : 640.0f;
  // A zero extent falls back to 640 x 480, which also keeps the divisions below defined.
  float H = extent.height ? static_cast<float>(extent.height) : 480.0f;
  const Viewport& vp = state.viewport;
  float vw = static_cast<float>(vp.width), vh = static_cast<float>(vp.height);
  M4 port;
  Identity(port);
  port[0][0] = vw / W;
  port[1][1] = vh / H;
  port[2][2] = vp.max_z - vp.min_z;
  // Row 3 is multiplied by w, so these offsets survive the perspective divide as plain shifts. A
  // 320-wide viewport at x = 320 in a 640 target gives scale 0.5 and offset 0.5, mapping -1..1 to
  // 0..1, the right half.
  port[3][0] = (2.0f * static_cast<float>(vp.x) + vw) / W - 1.0f;
  // The sign is reversed because viewport y runs down from the top while clip-space y runs up.
  port[3][1] = 1.0f - (2.0f * static_cast<float>(vp.y) + vh) / H;
  port[3][2] = vp.min_z;
  M4 place;
  Identity(place);
  place[0][0] = place_scale;
  place[3][0] = place_offset;
  M4 t, wvp;
  Mul(wv, proj, t);
  Mul(t, port, t);
  Mul(t, place, wvp);
  Store(wvp, dc.wvp);
  Store(wv, dc.wv);
  // Normals: the inverse transpose of the upper 3 x 3 of world x view.
  float a = wv[0][0], b = wv[0][1], c = wv[0][2], d = wv[1][0], e = wv[1][1], f = wv[1][2],
        g = wv[2][0], h = wv[2][1], i = wv[2][2];
  float co[3][3] = {{e * i - f * h, f * g - d * i, d * h - e * g},
                    {c * h - b * i, a * i - c * g, b * g - a * h},
                    {b * f - c * e, c * d - a * f, a * e - b * d}};
  float det = a * co[0][0] + b * co[0][1] + c * co[0][2];
  M4 n;
  Identity(n);
  // A singular matrix has no inverse, so normals then keep the identity. For a uniform scale of 2
  // the cofactors are 4 and det is 8, giving 0.5.
  if (det != 0.0f && std::isfinite(det)) {
    // inverse = cofactors^T / det; its transpose = cofactors / det.
    for (int r = 0; r < 3; ++r)
      for (int q = 0; q < 3; ++q) n[r][q] = co[r][q] / det;
  }
  Store(n, dc.wvn);
  for (int s = 0; s < 4; ++s) std::memcpy(dc.tm[s], state.texture[s].m, sizeof(M4));
}

// Moves lights into view space, where dc.wv puts the vertices. Slots of unused lights are not
// written and keep the zeros of the earlier clear.
void FillLightConstants(const State& state, const FixedKey& key, DrawConstants& dc) {
  const Material& m = state.material;
  SetColor(dc.mat[0], m.diffuse);
  SetColor(dc.mat[1], m.ambient);
  SetColor(dc.mat[2], m.specular);
  SetColor(dc.mat[3], m.emissive);
  dc.mat[4][0] = m.power;
  dc.mat[4][1] = dc.mat[4][2] = dc.mat[4][3] = 0.0f;
  Color(state.ambient, dc.amb);
  const Matrix& v = state.view;
  // Must follow the same zero-view rule as FillTransformConstants, or lights and vertices would
  // end up in different spaces.
  bool ident = AllZero(v);
  auto point = [&](const float p[3], float out[3]) {
    if (ident) {
      out[0] = p[0], out[1] = p[1], out[2] = p[2];
      return;
    }
    for (int j = 0; j < 3; ++j) out[j] = p[0] * v.m[0][j] + p[1] * v.m[1][j] + p[2] * v.m[2][j] + v.m[3][j];
  };
  auto dir = [&](const float p[3], float out[3]) {
    if (ident) {
      out[0] = p[0], out[1] = p[1], out[2] = p[2];
    } else {
      // Directions leave out the translation row that points add.
      for (int j = 0; j < 3; ++j) out[j] = p[0] * v.m[0][j] + p[1] * v.m[1][j] + p[2] * v.m[2][j];
    }
    float len = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
    // A zero direction stays zero instead of becoming NaN.
    if (len > 0.0f)
      for (int j = 0; j < 3; ++j) out[j] /= len;
  };
  for (int l = 0; l < 8; ++l) {
    if (!key.light[l]) continue;
    const Light& L = state.lights[l];
    // Each light owns seven rows, addressed from here as 28 consecutive floats; light 2 starts at
    // row 14.
    float* o = dc.lt[l * 7];
    SetColor(o, L.diffuse);
    SetColor(o + 4, L.specular);
    SetColor(o + 8, L.ambient);
    point(L.position, o + 12);
    o[15] = L.range;
    dir(L.direction, o + 16);
    o[19] = 0.0f;
    o[20] = L.attenuation0;
    o[21] = L.attenuation1;
    o[22] = L.attenuation2;
    o[23] = L.falloff;
    float ct = std::cos(L.theta * 0.5f), cp = std::cos(L.phi * 0.5f);
    o[24] = ct;
    o[25] = cp;
    // Reciprocal width of the spot's falloff band: cones of 60 and 90 degrees give 1 / (0.866 -
    // 0.707), about 6.3. Equal or inverted cones take 1e6, a nearly hard edge without dividing by
    // zero.
    o[26] = ct - cp > 1e-6f ? 1.0f / (ct - cp) : 1e6f;
    o[27] = 0.0f;
  }
}

}  // namespace gpu
