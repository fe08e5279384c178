// The rules by which a draw's console state becomes Direct3D 12 state, as tables: the pipeline
// key's fields for what is bound, the scissor, the blend factor, the texture-coordinate clamp,
// the stage samplers (address modes, filters, anisotropy, bias, shadow comparison) and the
// smoothing of pictures enlarged unfiltered.

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <vector>

#include "gpu/d3d12/draw_rules.h"

namespace {

using gpu::State;

void Method(State& s, uint32_t method, uint32_t value) { s.methods[method >> 2] = value; }

// Two-float attribute 9 in stream 0 (after a three-float position) of `n` vertices, all at uv.
struct Vertices {
  std::vector<float> data;
  gpu::Assembled a;
  Vertices(uint32_t n, float u, float v) {
    for (uint32_t i = 0; i < n; ++i) data.insert(data.end(), {0, 0, 0, u, v});
    a.attr_mask = 1u << 0 | 1u << 9;
    a.attrs[0] = DXGI_FORMAT_R32G32B32_FLOAT;
    a.attrs[9] = DXGI_FORMAT_R32G32_FLOAT | 12u << 16;
    a.vertex_count = n;
    a.prim_class = 2;
    a.stream_count = 1;
    a.streams[0] = {reinterpret_cast<const uint8_t*>(data.data()), uint32_t(data.size() * 4), 20};
  }
};

TEST(DrawRules, PipelineKeyFollowsWhatIsBound) {
  Vertices v(3, 0, 0);
  gpu::DrawBinding colour_only;
  colour_only.colour = true;
  colour_only.format = DXGI_FORMAT_B8G8R8A8_UNORM;
  gpu::DrawBinding with_depth = colour_only;
  with_depth.depth = true;
  with_depth.depth_scale = 2.0f;

  // Blending off: the blend words of the state are not in the key.
  State s;
  Method(s, 0x344, 0x302);
  Method(s, 0x348, 0x303);
  gpu::PsoKey k = gpu::MakeDrawKey(s, v.a, 1, 2, colour_only, false);
  EXPECT_EQ(k.blend, 0u);
  EXPECT_EQ(k.src_blend, 0u);
  EXPECT_EQ(k.dst_blend, 0u);
  EXPECT_EQ(k.blend_op, 0u);
  Method(s, 0x304, 1);
  Method(s, 0x350, 0x8006);
  k = gpu::MakeDrawKey(s, v.a, 1, 2, colour_only, false);
  EXPECT_EQ(k.blend, 1u);
  EXPECT_EQ(k.src_blend, 0x302u);
  EXPECT_EQ(k.blend_op, 0x8006u);
  EXPECT_EQ(k.vs, 1u);
  EXPECT_EQ(k.ps, 2u);
  EXPECT_EQ(k.targets, 1u);
  EXPECT_EQ(k.format, uint32_t(DXGI_FORMAT_B8G8R8A8_UNORM));
  EXPECT_EQ(k.attrs[9], v.a.attrs[9]);
  EXPECT_EQ(k.attrs[1], 0u);

  // The colour mask: red bit 16, green 8, blue 0, alpha 24.
  for (auto [mask, want] : {std::pair{0x01010101u, 15u}, {0x00010000u, 1u}, {0x00000100u, 2u}, {0x00000001u, 4u},
                            {0x01000000u, 8u}, {0u, 0u}}) {
    Method(s, 0x358, mask);
    EXPECT_EQ(gpu::MakeDrawKey(s, v.a, 1, 2, colour_only, false).write_mask, want) << std::hex << mask;
  }

  // Depth and stencil only with a depth target; depth fields only with the depth test on.
  State d;
  d.stencil_enable = 1;
  d.stencil_fail = 0x1E01;
  Method(d, 0x35C, 1);
  Method(d, 0x354, 0x203);
  Method(d, 0x364, 0x202);
  Method(d, 0x36C, 0x1FF);
  Method(d, 0x360, 0x3F0);
  Method(d, 0x374, 0x1E02);
  Method(d, 0x378, 0x1E03);
  Method(d, 0x338, 1);
  Method(d, 0x388, gpu::FloatBits(2.0f));
  Method(d, 0x384, gpu::FloatBits(1.5f));
  d.z_scale = 65535.0f;
  k = gpu::MakeDrawKey(d, v.a, 1, 2, with_depth, false);
  EXPECT_EQ(k.depth, 1u);
  EXPECT_EQ(k.z_enable, 0u);
  EXPECT_EQ(k.z_write, 0u);
  EXPECT_EQ(k.z_func, 0u);
  EXPECT_EQ(k.stencil, 1u);
  EXPECT_EQ(k.stencil_func, 0x202u);
  EXPECT_EQ(k.stencil_read_mask, 0xFFu);
  EXPECT_EQ(k.stencil_write_mask, 0xF0u);
  EXPECT_EQ(k.stencil_fail, 0x1E01u);
  EXPECT_EQ(k.stencil_zfail, 0x1E02u);
  EXPECT_EQ(k.stencil_pass, 0x1E03u);
  EXPECT_EQ(k.depth_bias, 512);  // 2 in units of a 16-bit buffer
  EXPECT_FLOAT_EQ(k.slope_bias, 3.0f);
  d.z_enable = 1;
  k = gpu::MakeDrawKey(d, v.a, 1, 2, with_depth, false);
  EXPECT_EQ(k.z_enable, 1u);
  EXPECT_EQ(k.z_write, 1u);
  EXPECT_EQ(k.z_func, 0x203u);
  k = gpu::MakeDrawKey(d, v.a, 1, 2, colour_only, false);
  EXPECT_EQ(k.depth + k.z_enable + k.z_write + k.z_func + k.stencil + k.stencil_func, 0u) << "no depth target";
  EXPECT_EQ(k.depth_bias, 0);
  EXPECT_EQ(k.slope_bias, 0.0f);

  // Culling: only triangles; the console's 0x900 culls clockwise faces.
  State c;
  c.cull_mode = 0x901;
  k = gpu::MakeDrawKey(c, v.a, 1, 2, colour_only, false);
  EXPECT_EQ(k.cull, 1u);
  EXPECT_EQ(k.front_ccw, 0u);
  c.cull_mode = 0x900;
  EXPECT_EQ(gpu::MakeDrawKey(c, v.a, 1, 2, colour_only, false).front_ccw, 1u);
  gpu::Assembled lines = v.a;
  lines.prim_class = 1;
  c.cull_mode = 0x901;
  EXPECT_EQ(gpu::MakeDrawKey(c, lines, 1, 2, colour_only, false).cull, 0u);
  EXPECT_EQ(gpu::MakeDrawKey(c, lines, 1, 2, colour_only, false).topology, 1u);

  // Alpha to coverage: smooth alpha edges, 2 samples or more, no blending, the alpha test with
  // greater or greater-or-equal.
  gpu::DrawBinding four = colour_only;
  four.samples = 4;
  State a;
  Method(a, 0x300, 1);
  for (auto [func, want] : {std::pair{0x204u, 1u}, {0x206u, 1u}, {0x203u, 0u}, {0x207u, 0u}}) {
    Method(a, 0x33C, func);
    EXPECT_EQ(gpu::MakeDrawKey(a, v.a, 1, 2, four, true).alpha_to_coverage, want) << std::hex << func;
  }
  Method(a, 0x33C, 0x204);
  EXPECT_EQ(gpu::MakeDrawKey(a, v.a, 1, 2, four, false).alpha_to_coverage, 0u) << "smooth edges off";
  EXPECT_EQ(gpu::MakeDrawKey(a, v.a, 1, 2, colour_only, true).alpha_to_coverage, 0u) << "one sample";
  Method(a, 0x304, 1);
  EXPECT_EQ(gpu::MakeDrawKey(a, v.a, 1, 2, four, true).alpha_to_coverage, 0u) << "blending";
}

TEST(DrawRules, ScissorAndBlendFactor) {
  struct Case {
    gpu::Viewport vp;
    uint32_t scissor_on;
    int32_t scissor[4];
    uint32_t host_w, host_h, guest_w, guest_h;
    D3D12_RECT want;
  } cases[] = {
      {{0, 0, 640, 480}, 0, {}, 1280, 960, 640, 480, {0, 0, 1280, 960}},
      {{0, 0, 640, 480}, 0, {}, 640, 480, 640, 480, {0, 0, 640, 480}},
      {{100, 50, 200, 100}, 0, {}, 1280, 960, 640, 480, {200, 100, 600, 300}},
      {{500, 400, 300, 300}, 0, {}, 640, 480, 640, 480, {500, 400, 640, 480}},  // cut at the edge
      {{-16, -8, 656, 488}, 0, {}, 640, 480, 640, 480, {0, 0, 640, 480}},       // negative: 0
      {{0, 0, 640, 480}, 1, {10, 20, 630, 460}, 640, 480, 640, 480, {10, 20, 630, 460}},
      {{0, 0, 320, 240}, 1, {10, 20, 630, 460}, 1280, 960, 640, 480, {20, 40, 640, 480}},
      {{0, 0, 640, 480}, 1, {-5, 0, 700, 480}, 640, 480, 640, 480, {0, 0, 640, 480}},
  };
  for (const Case& c : cases) {
    State s;
    s.viewport = c.vp;
    s.scissor_enable = c.scissor_on;
    std::memcpy(s.scissor, c.scissor, sizeof s.scissor);
    D3D12_RECT r = gpu::DrawScissor(s, c.host_w, c.host_h, c.guest_w, c.guest_h);
    EXPECT_EQ(r.left, c.want.left) << c.vp.x << "," << c.vp.y << " " << c.vp.width << "x" << c.vp.height;
    EXPECT_EQ(r.top, c.want.top);
    EXPECT_EQ(r.right, c.want.right);
    EXPECT_EQ(r.bottom, c.want.bottom);
  }

  // One blend factor for colour and alpha: a constant-alpha factor without a constant-colour one
  // beside it takes the alpha for all four.
  struct Blend {
    uint32_t src, dst;
    bool alpha_everywhere;
  } blends[] = {{0x8003, 0x303, true}, {0x302, 0x8004, true}, {0x8003, 0x8002, false}, {0x8001, 0x8004, false},
                {0x8001, 0x8002, false}, {0x302, 0x303, false}};
  for (const Blend& b : blends) {
    State s;
    Method(s, 0x34C, 0x40112233);
    Method(s, 0x344, b.src);
    Method(s, 0x348, b.dst);
    float f[4];
    gpu::DrawBlendFactor(s, f);
    const float a = float(0x40) / 255.0f;
    EXPECT_FLOAT_EQ(f[3], a);
    EXPECT_FLOAT_EQ(f[0], b.alpha_everywhere ? a : float(0x11) / 255.0f) << std::hex << b.src << " " << b.dst;
    EXPECT_FLOAT_EQ(f[2], b.alpha_everywhere ? a : float(0x33) / 255.0f);
  }
}

TEST(DrawRules, CoordinatesInsideTheTextureClampInsteadOfWrapping) {
  EXPECT_TRUE(gpu::ClampCoordinates(Vertices(4, 1.0f, 0.0f).a));
  EXPECT_TRUE(gpu::ClampCoordinates(Vertices(4, 1.00005f, -0.00005f).a));
  EXPECT_FALSE(gpu::ClampCoordinates(Vertices(4, 1.01f, 0.5f).a)) << "one coordinate past 1";
  EXPECT_TRUE(gpu::ClampCoordinates(Vertices(4096, 0.5f, 0.5f).a));
  EXPECT_FALSE(gpu::ClampCoordinates(Vertices(4097, 0.5f, 0.5f).a)) << "more than 4,096 vertices";
  Vertices converted(4, 0.5f, 0.5f);
  converted.a.converted.assign(8, 0);
  EXPECT_FALSE(gpu::ClampCoordinates(converted.a)) << "vertices converted by the front end";
  Vertices none(4, 0.5f, 0.5f);
  none.a.attr_mask = 1;
  EXPECT_FALSE(gpu::ClampCoordinates(none.a)) << "no two-float attribute";
  Vertices short_stream(4, 0.5f, 0.5f);
  short_stream.a.streams[0].size = 60;
  EXPECT_FALSE(gpu::ClampCoordinates(short_stream.a)) << "a stream shorter than its vertices";

  // The sampler of a wrapping stage becomes clamp for such a draw; W keeps its mode.
  gpu::StageState st{};
  st.address_u = st.address_v = st.address_w = 1;
  gpu::SamplerInputs in;
  in.clamp = true;
  D3D12_SAMPLER_DESC d = gpu::StageSampler(st, in);
  EXPECT_EQ(d.AddressU, D3D12_TEXTURE_ADDRESS_MODE_CLAMP);
  EXPECT_EQ(d.AddressV, D3D12_TEXTURE_ADDRESS_MODE_CLAMP);
  EXPECT_EQ(d.AddressW, D3D12_TEXTURE_ADDRESS_MODE_WRAP);
  in.clamp = false;
  EXPECT_EQ(gpu::StageSampler(st, in).AddressU, D3D12_TEXTURE_ADDRESS_MODE_WRAP);
  st.address_u = 2;
  in.clamp = true;
  EXPECT_EQ(gpu::StageSampler(st, in).AddressU, D3D12_TEXTURE_ADDRESS_MODE_MIRROR) << "only wrap is clamped";
}

TEST(DrawRules, StageSamplers) {
  const D3D12_TEXTURE_ADDRESS_MODE modes[] = {
      D3D12_TEXTURE_ADDRESS_MODE_WRAP,   D3D12_TEXTURE_ADDRESS_MODE_WRAP,   D3D12_TEXTURE_ADDRESS_MODE_MIRROR,
      D3D12_TEXTURE_ADDRESS_MODE_CLAMP,  D3D12_TEXTURE_ADDRESS_MODE_BORDER, D3D12_TEXTURE_ADDRESS_MODE_CLAMP,
      D3D12_TEXTURE_ADDRESS_MODE_WRAP,   D3D12_TEXTURE_ADDRESS_MODE_WRAP};
  for (uint32_t m : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 99u})
    EXPECT_EQ(gpu::AddressMode(m), modes[m > 7 ? 7 : m]) << m;

  struct Filter {
    uint32_t mag, min, mip, anisotropy, setting, levels;
    uint8_t depth;
    uint32_t filter, max_anisotropy;
  } filters[] = {
      {1, 1, 0, 0, 0, 1, 0, 0x00, 0},
      {2, 2, 2, 0, 0, 1, 0, 0x15, 0},
      {2, 1, 1, 0, 0, 1, 0, 0x04, 0},
      {3, 3, 0, 8, 0, 1, 0, D3D12_FILTER_ANISOTROPIC, 8},
      {3, 3, 0, 0, 0, 1, 0, 0x14, 0},                               // anisotropy 0 counts as 1
      {2, 2, 2, 0, 16, 5, 0, D3D12_FILTER_ANISOTROPIC, 16},         // the setting, with mip levels
      {2, 2, 2, 0, 16, 1, 0, 0x15, 0},                              // no mip levels: its own filter
      {2, 2, 0, 0, 16, 5, 0, 0x14, 0},                              // no mip filter
      {2, 1, 2, 0, 16, 5, 0, 0x05, 0},                              // point minification
      {3, 3, 2, 32, 0, 5, 0, D3D12_FILTER_ANISOTROPIC, 16},         // at most 16
      {1, 1, 0, 0, 0, 1, 1, D3D12_FILTER_COMPARISON_MIN_MAG_MIP_POINT, 0},
      {2, 2, 2, 0, 16, 5, 1, D3D12_FILTER_COMPARISON_MIN_MAG_LINEAR_MIP_POINT, 0},
  };
  for (const Filter& f : filters) {
    gpu::StageState st{};
    st.mag_filter = f.mag, st.min_filter = f.min, st.mip_filter = f.mip, st.max_anisotropy = f.anisotropy;
    gpu::SamplerInputs in;
    in.anisotropy = f.setting;
    in.view_levels = f.levels;
    in.depth = f.depth;
    in.shadow_func = 0x201;
    D3D12_SAMPLER_DESC d = gpu::StageSampler(st, in);
    EXPECT_EQ(uint32_t(d.Filter), f.filter) << f.mag << " " << f.min << " " << f.mip << " aniso " << f.anisotropy
                                            << " setting " << f.setting << " levels " << f.levels;
    EXPECT_EQ(d.MaxAnisotropy, f.max_anisotropy);
    EXPECT_EQ(d.ComparisonFunc, f.depth ? D3D12_COMPARISON_FUNC_GREATER : D3D12_COMPARISON_FUNC(0));
  }

  // Shadow comparisons with the operands swapped.
  const D3D12_COMPARISON_FUNC shadow[] = {
      D3D12_COMPARISON_FUNC_NEVER, D3D12_COMPARISON_FUNC_GREATER,   D3D12_COMPARISON_FUNC_EQUAL,
      D3D12_COMPARISON_FUNC_GREATER_EQUAL, D3D12_COMPARISON_FUNC_LESS, D3D12_COMPARISON_FUNC_NOT_EQUAL,
      D3D12_COMPARISON_FUNC_LESS_EQUAL, D3D12_COMPARISON_FUNC_ALWAYS};
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(gpu::ShadowCompare(0x200 + i), shadow[i]);
  EXPECT_EQ(gpu::ShadowCompare(0x300), D3D12_COMPARISON_FUNC_ALWAYS);

  // Smooth alpha edges magnify stage 0 linearly under the alpha test; the smooth flag is linear
  // without mip filtering.
  gpu::StageState st{};
  st.mag_filter = st.min_filter = 1;
  gpu::SamplerInputs in;
  in.alpha_edges = in.alpha_test = true;
  EXPECT_EQ(uint32_t(gpu::StageSampler(st, in).Filter), 0x04u);
  in.stage = 1;
  EXPECT_EQ(uint32_t(gpu::StageSampler(st, in).Filter), 0x00u);
  in.smooth = true;
  st.mip_filter = 2;
  EXPECT_EQ(uint32_t(gpu::StageSampler(st, in).Filter), 0x14u);

  // Bias: the stage's own, the setting's and the draw's, which a render target does not take;
  // the level range from the stage's largest level.
  st = {};
  st.mip_lod_bias = gpu::FloatBits(0.25f);
  st.max_mip_level = 2;
  st.mip_filter = 1;
  st.border_color = 0x80FF0000;
  in = {};
  in.lod_bias = -0.5f;
  in.bias = 1.0f;
  D3D12_SAMPLER_DESC d = gpu::StageSampler(st, in);
  EXPECT_FLOAT_EQ(d.MipLODBias, 0.75f);
  EXPECT_FLOAT_EQ(d.MinLOD, 2.0f);
  EXPECT_EQ(d.MaxLOD, FLT_MAX);
  EXPECT_FLOAT_EQ(d.BorderColor[0], 1.0f);
  EXPECT_FLOAT_EQ(d.BorderColor[3], float(0x80) / 255.0f);
  in.from_target = true;
  EXPECT_FLOAT_EQ(gpu::StageSampler(st, in).MipLODBias, -0.25f);
  st.mip_filter = 0;
  EXPECT_FLOAT_EQ(gpu::StageSampler(st, in).MaxLOD, 2.0f) << "without mip filtering, one level";
  // A bias the console has not (not a number, or huge) stays in what Direct3D 12 takes.
  st.mip_lod_bias = 0x7FC00000;
  EXPECT_EQ(gpu::StageSampler(st, in).MipLODBias, 0.0f);
  st.mip_lod_bias = gpu::FloatBits(1e9f);
  EXPECT_FLOAT_EQ(gpu::StageSampler(st, in).MipLODBias, 15.99f);
  EXPECT_STREQ(gpu::StrangeStage(st), nullptr);
  st.mip_lod_bias = 0x7FC00000;
  EXPECT_STREQ(gpu::StrangeStage(st), "a mip bias");
  st = {};
  st.address_v = 6;
  EXPECT_STREQ(gpu::StrangeStage(st), "an address mode");
  st = {};
  st.min_filter = 7;
  EXPECT_STREQ(gpu::StrangeStage(st), "a filter");
}

TEST(DrawRules, PicturesEnlargedUnfilteredAreSmoothed) {
  struct Case {
    uint32_t filter;
    bool alpha_test, one_bit;
    bool changed;
    uint32_t after;
  } cases[] = {
      {0x10, false, false, true, 0x14},  // point magnified, linear minified: magnified linearly too
      {0x11, false, false, true, 0x15},
      {0x00, true, true, true, 0x14},    // alpha-tested, one-bit alpha (A1R5G5B5, DXT1)
      {0x00, true, false, false, 0x00},  // alpha-tested A8R8G8B8 stays point
      {0x00, false, true, false, 0x00},
      {0x14, false, false, false, 0x14},  // magnified linearly already
      {D3D12_FILTER_ANISOTROPIC, false, false, false, D3D12_FILTER_ANISOTROPIC},
      {D3D12_FILTER_COMPARISON_MIN_MAG_MIP_POINT, true, true, false, D3D12_FILTER_COMPARISON_MIN_MAG_MIP_POINT},
  };
  for (const Case& c : cases) {
    D3D12_SAMPLER_DESC d{};
    d.Filter = D3D12_FILTER(c.filter);
    EXPECT_EQ(gpu::SmoothPointSampler(d, c.alpha_test, c.one_bit), c.changed) << std::hex << c.filter;
    EXPECT_EQ(uint32_t(d.Filter), c.after) << std::hex << c.filter;
  }
}

}  // namespace
