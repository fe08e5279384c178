// Keys and constants from the draw state.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "gpu/assemble.h"
#include "gpu/hash.h"
#include "gpu/shader/shader.h"

namespace gpu {
namespace {

Assembled Lit() {
  Assembled a;
  a.attr_mask = 1u << kAttrPosition | 1u << kAttrNormal | 1u << kAttrDiffuse | 1u << kAttrTex0;
  a.attrs[0] = 6;
  a.attrs[2] = 6;
  a.attrs[3] = 87;
  a.attrs[9] = 16;
  return a;
}

TEST(ShaderState, QuadFlagSeparatesVertexAndPixelVariants) {
  State st;
  Assembled a = Lit();
  TexInfo info[4] = {};
  ShaderChoice six = ClassifyShaders(st, a, 6), seven = ClassifyShaders(st, a, 7);
  EXPECT_TRUE(six.quad);
  EXPECT_FALSE(seven.quad);
  EXPECT_NE(VertexKey(st, a, six), VertexKey(st, a, seven));
  PixelKey k6 = MakePixelKey(st, info), k7 = MakePixelKey(st, info);
  EXPECT_EQ(k6.quad, 0u);
  k6.quad = six.quad;
  k7.quad = seven.quad;
  EXPECT_NE(Hash(&k6, sizeof k6, kHashSeed), Hash(&k7, sizeof k7, kHashSeed));
  st.z_enable = 1;
  EXPECT_FALSE(ClassifyShaders(st, a, 6).quad);
}

TEST(ShaderState, ProgramDrawsUseTheProgramAndItsHash) {
  State st;
  Assembled a = Lit();
  auto vs = std::make_shared<VertexShader>();
  vs->program = {0, 0x0020001B, 0x0436006C, 0x0000F001};
  st.vertex_shader = vs;
  st.vertex_handle = 0x1001;
  ShaderChoice c = ClassifyShaders(st, a, 30);
  EXPECT_TRUE(c.program);
  EXPECT_FALSE(c.fixed_transform);
  FixedKey zero;
  EXPECT_EQ(std::memcmp(&c.fixed, &zero, sizeof zero), 0);
  EnsureProgramHash(st);
  EXPECT_TRUE(vs->program_hash_ready);
  uint64_t k1 = VertexKey(st, a, c);
  vs->program[3] ^= 0x1000;  // another output mask
  vs->program_hash_ready = false;
  EnsureProgramHash(st);
  EXPECT_NE(VertexKey(st, a, c), k1);
  EXPECT_NE(VertexHlsl(st, a, c).find("R[12]"), std::string::npos);
  // A handle with a declaration but no program words is drawn by the fixed-function path.
  vs->program.clear();
  EXPECT_FALSE(ClassifyShaders(st, a, 30).program);
}

TEST(ShaderState, FixedKeyFollowsLightsFogAndTextureStates) {
  State st;
  Assembled a = Lit();
  st.lighting = 1;
  st.lights[2] = Light{};
  st.lights[2].type = 2;
  st.lights[2].enabled = 1;
  st.lights[5].type = 3;  // not enabled
  st.fog_enable = 1;
  st.fog_table_mode = 1;
  st.stages[1].texcoord_index = 0x30000 | 1;
  st.stages[1].texture_transform_flags = 0x103;
  ShaderChoice c = ClassifyShaders(st, a, 30);
  EXPECT_TRUE(c.fixed_transform);
  EXPECT_EQ(c.fixed.light[2], 2);
  EXPECT_EQ(c.fixed.light[5], 0);
  EXPECT_EQ((c.fixed.fog >> 4) & 7, kFogExp);
  EXPECT_EQ(c.fixed.texgen[1] & 3, 1);
  EXPECT_EQ((c.fixed.texgen[1] >> 4) & 7, kGenReflection);
  EXPECT_EQ(c.fixed.textrans[1], 3 | 8);
  TexInfo info[4] = {};
  EXPECT_EQ(MakePixelKey(st, info).fog, kFogExp);
  a.pre_transformed = 1;
  ShaderChoice p = ClassifyShaders(st, a, 30);
  EXPECT_FALSE(p.fixed_transform);
  EXPECT_TRUE(p.fixed.lighting & kFxPretransformed);
}

TEST(ShaderState, PixelKeyTakesTheCombinerProgramWhereTheStateHoldsIt) {
  State st;
  TexInfo info[4] = {{1, 0, 0, 0}, {}, {}, {}};
  // Fixed function: stages up to the first disabled one.
  st.stages[0].color_op = kTopModulate;
  st.stages[0].color_arg1 = kTaTexture;
  st.stages[1].color_op = kTopDisable;
  st.stages[2].color_op = kTopAdd;
  PixelKey f = MakePixelKey(st, info);
  EXPECT_FALSE(f.flags & kPkCombiners);
  EXPECT_EQ(f.color_op[0], kTopModulate);
  EXPECT_EQ(f.color_op[2], 0u);
  // A pixel shader: the definition, then the render states, then the GPU registers win.
  auto ps = std::make_shared<PixelShader>();
  ps->def.combiner_count = 2;
  ps->def.rgb_inputs[0] = 0x11;
  st.pixel_shader = ps;
  PixelKey d = MakePixelKey(st, info);
  EXPECT_TRUE(d.flags & kPkCombiners);
  EXPECT_TRUE(d.flags & kPkDefaultFinal);
  EXPECT_EQ(d.control, 2u);
  EXPECT_EQ(d.rgb_in[0], 0x11u);
  SetRenderState(st, rs::PsCombinerCount, 1);
  SetRenderState(st, rs::PsRgbInputs0, 0x22);
  EXPECT_EQ(MakePixelKey(st, info).rgb_in[0], 0x22u);
  st.methods[0x1E60 / 4] = 3;
  st.methods[0xAC0 / 4] = 0x33;
  st.methods[0x288 / 4] = 0x0C;
  PixelKey g = MakePixelKey(st, info);
  EXPECT_EQ(g.rgb_in[0], 0x33u);
  EXPECT_EQ(g.control, 3u);
  EXPECT_FALSE(g.flags & kPkDefaultFinal);
  // Equal states give equal keys, byte for byte.
  PixelKey g2 = MakePixelKey(st, info);
  EXPECT_EQ(std::memcmp(&g, &g2, sizeof g), 0);
}

TEST(ShaderState, ConstantsFromTheState) {
  State st;
  DrawConstants dc{};
  // Fog: linear from start and end; nothing without fog.
  FillFogConstants(st, dc);
  EXPECT_EQ(dc.fogp[0], 0.0f);
  st.fog_enable = 1;
  st.fog_start = FloatBits(10);
  st.fog_end = FloatBits(30);
  st.fog_density = FloatBits(0.5f);
  FillFogConstants(st, dc);
  EXPECT_FLOAT_EQ(dc.fogp[0] + dc.fogp[1] * 10, 1.0f);
  EXPECT_FLOAT_EQ(dc.fogp[0] + dc.fogp[1] * 30, 0.0f);
  EXPECT_FLOAT_EQ(dc.fogp[2], 0.5f);
  // Combiner colours as 0..1.
  auto ps = std::make_shared<PixelShader>();
  ps->def.constant0[3] = 0xFF804020;
  ps->def.final_constant1 = 0x80FFFFFF;
  st.pixel_shader = ps;
  st.texture_factor = 0x40000000;
  FillCombinerConstants(st, dc);
  EXPECT_FLOAT_EQ(dc.pc[3][0], 128 / 255.0f);
  EXPECT_FLOAT_EQ(dc.pc[3][3], 1.0f);
  EXPECT_FLOAT_EQ(dc.pc[17][3], 128 / 255.0f);
  EXPECT_FLOAT_EQ(dc.tfactor[3], 64 / 255.0f);
  // Transform: all-zero world and view are the identity; the game's viewport maps into the
  // guest target.
  for (int i = 0; i < 4; ++i) st.projection.m[i][i] = 1;
  st.viewport = {0, 0, 320, 240, 0, 1};
  FillTransformConstants(st, {640, 480}, dc, 1, 0);
  // (1, 1, 0.5, 1) lands at the centre of the top-left quarter's top right corner: ndc (0, 1).
  float p[4] = {1, 1, 0.5f, 1}, o[4] = {};
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) o[j] += p[i] * dc.wvp[i * 4 + j];
  EXPECT_NEAR(o[0] / o[3], 0.0f, 1e-6);
  EXPECT_NEAR(o[1] / o[3], 1.0f, 1e-6);
  EXPECT_NEAR(o[2] / o[3], 0.5f, 1e-6);
  // Lights: view-space position and the spot terms.
  FixedKey key;
  key.light[0] = 2;
  st.lights[0].type = 2;
  st.lights[0].position[0] = 3;
  st.lights[0].theta = 0.5f;
  st.lights[0].phi = 1.0f;
  st.view.m[3][0] = 1;  // translate x by 1
  for (int i = 0; i < 3; ++i) st.view.m[i][i] = 1;
  st.view.m[3][3] = 1;
  st.material.power = 12;
  FillLightConstants(st, key, dc);
  EXPECT_FLOAT_EQ(dc.lt[3][0], 4.0f);
  EXPECT_FLOAT_EQ(dc.lt[6][0], std::cos(0.25f));
  EXPECT_FLOAT_EQ(dc.lt[6][1], std::cos(0.5f));
  EXPECT_FLOAT_EQ(dc.mat[4][0], 12.0f);
}

}  // namespace
}  // namespace gpu
