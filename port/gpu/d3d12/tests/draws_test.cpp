// Draws on the shared renderer, read back into guest memory by Sync and checked at known pixels:
// pre-transformed triangles, repeated and merged draws, textures from guest memory and from
// render targets, the texture cache's entries, and draws the renderer must drop.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "backend_fixture.h"
#include "app/app.h"
#include "gpu/d3d12/d3d12.h"
#include "gpu/d3d12/draw_rules.h"
#include "gpu/d3d12/resources.h"
#include "gpu/hash.h"
#include "gpu/shader/shader.h"
#include "gpu/texture.h"
#include "kernel/kernel.h"

namespace {

using d3d12test::AllPixels;
using d3d12test::GuestSurface;
using d3d12test::MakeSurface;
using d3d12test::Output;
using d3d12test::StateFor;
using d3d12test::CountSince;
using d3d12test::LogMark;
using rendertest::ScreenState;
using rendertest::ScreenVertex;
using rendertest::VertexBuffer;
using Microsoft::WRL::ComPtr;

// The Data word of a resource header.
uint32_t DataOf(uint32_t header) {
  uint32_t v;
  std::memcpy(&v, kernel::g_base + header + 4, 4);
  return v;
}

TEST(Draws, FlatTriangle) {
  Output output;
  gpu::D3D12Backend* b = d3d12test::Shared();
  ASSERT_TRUE(b);
  GuestSurface g = MakeSurface(128, 128);
  const ScreenVertex v[3] = {{10, 10, 0.5f, 1, 0xFF20C040}, {100, 10, 0.5f, 1, 0xFF20C040}, {10, 100, 0.5f, 1, 0xFF20C040}};
  gpu::State s = ScreenState(g, VertexBuffer(v, sizeof v));
  b->Clear(s, 0, nullptr, 0xF0, 0xFF000080, 1.0f, 0);
  b->Draw(s, gpu::prim::TriangleList, 0, 3, nullptr);
  b->Sync(g.pixels, 0);
  EXPECT_EQ(g.Word(20, 20), 0xFF20C040u);
  EXPECT_EQ(g.Word(90, 90), 0xFF000080u);
  EXPECT_EQ(g.Word(5, 5), 0xFF000080u);
}

struct TexturedVertex {
  float x, y, z, rhw;
  uint32_t diffuse;
  float u, v;
};

// A texture header in guest memory over `bytes` (copied), with the format and Size words.
uint32_t TextureHeader(const void* bytes, size_t size, uint32_t format, uint32_t size_word = 0) {
  uint32_t data = d3d12test::GuestAlloc(uint32_t(size));
  std::memcpy(kernel::g_base + data, bytes, size);
  uint32_t header = d3d12test::GuestAlloc(32);
  const uint32_t words[5] = {gpu::kTypeTexture | 1, data, 0, format, size_word};
  std::memcpy(kernel::g_base + header, words, sizeof words);
  return header;
}
// The format word of a swizzled 2D texture of 2^lw x 2^lh texels.
uint32_t Format2D(uint32_t code, uint32_t lw, uint32_t lh, uint32_t levels = 1) {
  return 1u | 2u << 4 | code << 8 | levels << 16 | lw << 20 | lh << 24;
}

// A state drawing a textured quad's vertices from `vb`, stage 0 showing its texture as it is
// (point sampled).
gpu::State TexturedState(const GuestSurface& g, uint32_t vb, uint32_t texture) {
  gpu::State s = StateFor(g);
  s.vertex_handle = gpu::fvf::XYZRHW | gpu::fvf::Diffuse | 0x100;
  s.streams[0] = {vb, sizeof(TexturedVertex)};
  s.methods[0x358 >> 2] = 0x01010101;
  s.textures[0] = texture;
  gpu::StageState& st = s.stages[0];
  st.color_op = gpu::kTopSelectArg1;
  st.color_arg1 = gpu::kTaTexture;
  st.alpha_op = gpu::kTopSelectArg1;
  st.alpha_arg1 = gpu::kTaTexture;
  st.mag_filter = st.min_filter = 1;
  st.address_u = st.address_v = 3;
  return s;
}

// Two triangles over (x0, y0)-(x1, y1), the whole texture on them.
uint32_t QuadBuffer(float x0, float y0, float x1, float y1) {
  const TexturedVertex v[6] = {{x0, y0, 0, 1, ~0u, 0, 0}, {x1, y0, 0, 1, ~0u, 1, 0}, {x1, y1, 0, 1, ~0u, 1, 1},
                               {x0, y0, 0, 1, ~0u, 0, 0}, {x1, y1, 0, 1, ~0u, 1, 1}, {x0, y1, 0, 1, ~0u, 0, 1}};
  return VertexBuffer(v, sizeof v);
}

// A black and white 2x2 texture: point sampling shows pure black a quarter of the way in,
// linear filtering a grey.
uint32_t Checker() {
  const uint32_t texels[4] = {0xFF000000, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF000000};
  return TextureHeader(texels, sizeof texels, Format2D(gpu::fmt::A8R8G8B8, 1, 1));
}

// The sampler heap starts again from its first slot only after the recorded work that reads
// the sets there has been submitted and finished: a set made after the restart never changes
// what an earlier draw samples.
TEST(Draws, SamplerSetsAreNotRewrittenUnderRecordedDraws) {
  Output output;
  gpu::D3D12Backend* b = d3d12test::Shared();
  ASSERT_TRUE(b);
  GuestSurface g = MakeSurface(128, 64);
  gpu::State a = TexturedState(g, QuadBuffer(0, 0, 64, 64), Checker());
  a.stages[0].mip_lod_bias = gpu::FloatBits(0.125f);  // a set of its own
  b->Clear(a, 0, nullptr, 0xF0, 0xFF0000FF, 1.0f, 0);
  b->next_sampler = gpu::D3D12Backend::kSamplers;  // full: the next new set starts it again
  const uint64_t submitted = b->fence_value;
  b->Draw(a, gpu::prim::TriangleList, 0, 6, nullptr);
  EXPECT_GT(b->fence_value, submitted) << "started again after a submission";
  EXPECT_LE(b->next_sampler, 8u);
  // New sets (linear, each with a bias of its own) until the heap must start again.
  gpu::State other = TexturedState(g, QuadBuffer(100, 0, 101, 1), Checker());
  other.stages[0].mag_filter = other.stages[0].min_filter = 2;
  unsigned restarts = 0;
  for (int i = 1; i < 600 && !restarts; ++i) {
    const uint32_t before = b->next_sampler;
    other.stages[0].mip_lod_bias = gpu::FloatBits(0.001f * float(i));
    b->Draw(other, gpu::prim::TriangleList, 0, 6, nullptr);
    if (b->next_sampler < before) ++restarts;
  }
  EXPECT_EQ(restarts, 1u);
  // The restarted heap's first set is linear; the point-sampled quad still shows pure black a
  // quarter of the way in.
  b->Sync(g.pixels, 0);
  EXPECT_EQ(g.Word(20, 20), 0xFF000000u);
  EXPECT_EQ(g.Word(44, 20), 0xFFFFFFFFu);
}

// A draw whose texture table does not fit in the frame's descriptor range submits the work so
// far and starts the range again, instead of writing its table over those of recorded draws.
TEST(Draws, TextureTablesAreNotWrittenOverRecordedOnes) {
  Output output;
  gpu::D3D12Backend* b = d3d12test::Shared();
  ASSERT_TRUE(b);
  GuestSurface g = MakeSurface(128, 64);
  const uint32_t red[1] = {0xFFFF0000}, green[1] = {0xFF00FF00};
  gpu::State a = TexturedState(g, QuadBuffer(0, 0, 64, 64), TextureHeader(red, 4, Format2D(gpu::fmt::A8R8G8B8, 0, 0)));
  gpu::State c = TexturedState(g, QuadBuffer(64, 0, 128, 64), TextureHeader(green, 4, Format2D(gpu::fmt::A8R8G8B8, 0, 0)));
  b->Clear(a, 0, nullptr, 0xF0, 0xFF0000FF, 1.0f, 0);
  b->Submit(true);
  const size_t mark = LogMark();
  b->Draw(a, gpu::prim::TriangleList, 0, 6, nullptr);
  EXPECT_LE(b->views_base % gpu::D3D12Backend::kSlotDescriptors, gpu::D3D12Backend::kDrawConstantViews)
      << "the first draw's table at the start of the range";
  b->Slot().descriptor_count = gpu::D3D12Backend::kSlotDescriptors - 2;
  b->Draw(c, gpu::prim::TriangleList, 0, 6, nullptr);
  b->Sync(g.pixels, 0);
  EXPECT_EQ(g.Word(30, 30), 0xFFFF0000u);
  EXPECT_EQ(g.Word(100, 30), 0xFF00FF00u);
  EXPECT_EQ(CountSince(mark, "descriptor ring wrapped"), 0u);
}

// After a submission in the middle of a frame the ring starts again: constants equal to the last
// ones are uploaded anew, not read from where the ring's new contents lie.
TEST(Draws, ConstantsAfterASubmissionAreUploadedAgain) {
  Output output;
  gpu::D3D12Backend* b = d3d12test::Shared();
  ASSERT_TRUE(b);
  GuestSurface g = MakeSurface(128, 64);
  // Untransformed vertices under identity transforms: the draw constants carry the transform.
  struct Vertex {
    float x, y, z;
    uint32_t diffuse;
  };
  auto quad = [](float x0, float x1) {
    const Vertex v[6] = {{x0, 1, 0.5f, 0xFFFF8000}, {x1, 1, 0.5f, 0xFFFF8000}, {x1, -1, 0.5f, 0xFFFF8000},
                         {x0, 1, 0.5f, 0xFFFF8000}, {x1, -1, 0.5f, 0xFFFF8000}, {x0, -1, 0.5f, 0xFFFF8000}};
    return VertexBuffer(v, sizeof v);
  };
  gpu::State s = StateFor(g);
  s.vertex_handle = gpu::fvf::XYZ | gpu::fvf::Diffuse;
  s.methods[0x358 >> 2] = 0x01010101;
  for (gpu::Matrix* m : {&s.world[0], &s.view, &s.projection}) {
    std::memset(m, 0, sizeof *m);
    for (int i = 0; i < 4; ++i) m->m[i][i] = 1.0f;
  }
  b->Clear(s, 0, nullptr, 0xF0, 0xFF000000, 1.0f, 0);
  s.streams[0] = {quad(-1, 0), sizeof(Vertex)};
  b->Draw(s, gpu::prim::TriangleList, 0, 6, nullptr);
  b->Submit(true);
  gpu::UploadSpan junk = b->Upload(1 << 20, 256);  // the ring's first megabyte written over
  ASSERT_TRUE(junk);
  std::memset(junk.cpu_address, 0xFF, 1 << 20);
  s.streams[0] = {quad(0, 1), sizeof(Vertex)};
  b->Draw(s, gpu::prim::TriangleList, 0, 6, nullptr);
  b->Sync(g.pixels, 0);
  EXPECT_EQ(g.Word(30, 30), 0xFFFF8000u);
  EXPECT_EQ(g.Word(100, 30), 0xFFFF8000u);
}

// What is released while a draw is recorded lives until the draw is: a submission inside the
// draw (here for the full descriptor range) does not free it under the views the draw makes.
TEST(Draws, ReleasesOfADrawOutliveASubmissionInsideIt) {
  Output output;
  gpu::D3D12Backend* b = d3d12test::Shared();
  ASSERT_TRUE(b);
  GuestSurface g = MakeSurface(64, 64);
  gpu::State s = TexturedState(g, QuadBuffer(0, 0, 64, 64), Checker());
  b->Clear(s, 0, nullptr, 0xF0, 0xFF0000FF, 1.0f, 0);
  ComPtr<ID3D12Resource> mine;
  ASSERT_TRUE(gpu::MakeResource(b->device.Get(), D3D12_HEAP_TYPE_UPLOAD, gpu::BufferDesc(65536),
                                D3D12_RESOURCE_STATE_GENERIC_READ, nullptr, mine));
  // Parks the resource as the draw begins and counts its references as the draw ends.
  struct Parker : gpu::Extension {
    gpu::D3D12Backend* backend = nullptr;
    ID3D12Resource* resource = nullptr;
    ULONG at_end = 0;
    void BeginDraw(const gpu::State&) override { backend->Release(ComPtr<ID3D12Resource>(resource)); }
    void EndDraw() override {
      resource->AddRef();
      at_end = resource->Release();
    }
  } parker;
  parker.backend = b;
  parker.resource = mine.Get();
  b->extension = &parker;
  b->Slot().descriptor_count = gpu::D3D12Backend::kSlotDescriptors - 2;  // the draw's table does not fit
  const uint64_t submitted = b->fence_value;
  b->Draw(s, gpu::prim::TriangleList, 0, 6, nullptr);
  b->extension = nullptr;
  EXPECT_GT(b->fence_value, submitted) << "the draw submitted the work before it";
  EXPECT_EQ(parker.at_end, 2u) << "held by the renderer until the draw is recorded";
  b->Sync(g.pixels, 0);
  EXPECT_EQ(g.Word(20, 20), 0xFF000000u) << "the draw itself is made";
  b->Submit(true);
  mine->AddRef();
  EXPECT_EQ(mine->Release(), 1u) << "released once its frame's work is done";
}

TEST(Draws, GuestTexturesInTheCache) {
  Output output;
  gpu::D3D12Backend* b = d3d12test::Shared();
  ASSERT_TRUE(b);
  GuestSurface g = MakeSurface(128, 64);
  // A P8 texture drawn with two palettes: two cache entries, each with its colours. The second
  // palette has 64 entries.
  const uint8_t index[4] = {1, 2, 3, 63};
  uint32_t p8 = TextureHeader(index, 4, Format2D(gpu::fmt::P8, 1, 1));
  uint32_t colours[2] = {d3d12test::GuestAlloc(1024), d3d12test::GuestAlloc(1024)}, palettes[2];
  for (uint32_t i = 0; i < 256; ++i) {
    const uint32_t c0 = 0xFF000000u | i << 16, c1 = 0xFF000000u | i;
    std::memcpy(kernel::g_base + colours[0] + 4 * i, &c0, 4);
    std::memcpy(kernel::g_base + colours[1] + 4 * i, &c1, 4);
  }
  for (int i = 0; i < 2; ++i) {
    palettes[i] = d3d12test::GuestAlloc(16);
    const uint32_t words[3] = {gpu::kTypePalette | 1u | (i ? 2u << 30 : 0u), colours[i], 0};
    std::memcpy(kernel::g_base + palettes[i], words, sizeof words);
  }
  gpu::State s = TexturedState(g, QuadBuffer(0, 0, 64, 64), p8);
  b->Clear(s, 0, nullptr, 0xF0, 0xFF000000, 1.0f, 0);
  const size_t entries = b->textures.size();
  s.palettes[0] = palettes[0];
  b->Draw(s, gpu::prim::TriangleList, 0, 6, nullptr);
  s.palettes[0] = palettes[1];
  s.streams[0].header = QuadBuffer(64, 0, 128, 64);
  b->Draw(s, gpu::prim::TriangleList, 0, 6, nullptr);
  EXPECT_EQ(b->textures.size(), entries + 2);
  // The second entry's palette hash covers 256 entries, those past its 64 zero.
  auto second = b->textures.find(uint64_t(colours[1]) << 32 | DataOf(p8));
  ASSERT_NE(second, b->textures.end());
  uint32_t buffer[256] = {};
  std::memcpy(buffer, kernel::g_base + colours[1], 64 * 4);
  EXPECT_EQ(second->second.palette_hash, gpu::Hash(buffer, sizeof buffer, gpu::kHashSeed));
  b->Sync(g.pixels, 0);
  // Texel (1, 1) is index 63 (its swizzled place is 3).
  EXPECT_EQ(g.Word(10, 10), 0xFF010000u);
  EXPECT_EQ(g.Word(50, 50), 0xFF3F0000u);
  EXPECT_EQ(g.Word(74, 10), 0xFF000001u);
  EXPECT_EQ(g.Word(114, 50), 0xFF00003Fu);

  // DXT1 of 30x30 with 5 levels: made as 32x32 with one level.
  std::vector<uint8_t> blocks(8 * 8 * 8 * 2, 0);
  gpu::TextureDesc d;
  d.data = d3d12test::GuestAlloc(uint32_t(blocks.size()));
  d.format = gpu::fmt::DXT1;
  d.width = d.height = 30;
  d.levels = 5;
  d.pitch = 64;
  gpu::DrawTextures t{};
  t.Reset(0);
  ID3D12Resource* r = b->BindGuestTexture(s, 0, d, gpu::Format(d.format), t);
  ASSERT_TRUE(r);
  D3D12_RESOURCE_DESC rd = r->GetDesc();
  EXPECT_EQ(rd.Width, 32u);
  EXPECT_EQ(rd.Height, 32u);
  EXPECT_EQ(rd.MipLevels, 1u);
  EXPECT_EQ(rd.Format, DXGI_FORMAT_BC1_UNORM);
  EXPECT_EQ(t.views[0].Texture2D.MipLevels, 1u);
  b->Submit(true);
}

// A texture's bytes are tested once a frame (its first draw in the frame); a write the front end
// recorded uploads it again even when the sampled bytes look the same; alpha-only textures up
// to 1 MiB are hashed whole, without counting as a check.
TEST(Draws, TexturesAreTestedOnceAFrame) {
  Output output;
  gpu::D3D12Backend* b = d3d12test::Shared();
  ASSERT_TRUE(b);
  GuestSurface g = MakeSurface(64, 64);
  std::vector<uint32_t> texels(64 * 64, 0xFF102030);
  uint32_t tex = TextureHeader(texels.data(), texels.size() * 4, Format2D(gpu::fmt::A8R8G8B8, 6, 6));
  gpu::State s = TexturedState(g, QuadBuffer(0, 0, 64, 64), tex);
  auto draw = [&] { b->Draw(s, gpu::prim::TriangleList, 0, 6, nullptr); };
  const uint64_t uploads = gpu::g_perf.texture_uploads;
  draw();
  const uint64_t checks = gpu::g_perf.memory_checks;
  draw();
  EXPECT_EQ(gpu::g_perf.memory_checks - checks, 0u) << "tested once in the frame";
  EXPECT_EQ(gpu::g_perf.texture_uploads - uploads, 1u);
  b->Present(gpu::Surface{});
  draw();
  EXPECT_EQ(gpu::g_perf.memory_checks - checks, 1u) << "tested again in the next frame";
  EXPECT_EQ(gpu::g_perf.texture_uploads - uploads, 1u) << "unchanged";
  gpu::MarkDirty(DataOf(tex), 16);
  b->Present(gpu::Surface{});
  draw();
  EXPECT_EQ(gpu::g_perf.texture_uploads - uploads, 2u) << "written by the CPU";

  std::vector<uint8_t> alpha(1024 * 1024, 0x80);
  s.textures[0] = TextureHeader(alpha.data(), alpha.size(), Format2D(gpu::fmt::A8, 10, 10));
  const uint64_t checks_a8 = gpu::g_perf.memory_checks;
  draw();
  EXPECT_EQ(gpu::g_perf.memory_checks, checks_a8) << "1 MiB of A8 is hashed whole";
  b->Sync(g.pixels, 0);
  EXPECT_EQ(g.Word(5, 5) >> 24, 0x80u);
}

// The console look: on 960 lines (a 480-line game at twice its size) textures take the mip levels
// they had at 480 lines, a bias of +1, except in screen-space draws.
TEST(Draws, ConsoleTexturesBiasTheMipLevels) {
  Output output(1280, 960);
  gpu::D3D12Backend* b = d3d12test::Shared();
  ASSERT_TRUE(b);
  ASSERT_FLOAT_EQ(b->render_scale, 2.0f);
  gpu::State s;
  app::Get().graphics.console_textures = false;
  EXPECT_FLOAT_EQ(b->TextureBias(s), 0.0f);
  app::Get().graphics.console_textures = true;
  EXPECT_FLOAT_EQ(b->TextureBias(s), 1.0f);
  auto* saved = gpu::g_screen_space_test;
  gpu::g_screen_space_test = [](const gpu::State&) { return true; };
  EXPECT_FLOAT_EQ(b->TextureBias(s), 0.0f) << "screen-space draws keep their levels";
  gpu::g_screen_space_test = saved;
  gpu::SamplerInputs in;
  in.bias = b->TextureBias(s);
  gpu::StageState st{};
  EXPECT_FLOAT_EQ(gpu::StageSampler(st, in).MipLODBias, 1.0f);
  in.from_target = true;
  EXPECT_FLOAT_EQ(gpu::StageSampler(st, in).MipLODBias, 0.0f) << "render targets keep their levels";
}

// Every 60 presents, a cache of more than 2,048 entries loses those last tested more than 600
// presents before.
TEST(Draws, TheTextureCacheIsTrimmed) {
  gpu::D3D12Backend* b = d3d12test::Shared();
  ASSERT_TRUE(b);
  const uint64_t presents = b->present_count;
  auto fill = [&](size_t n, uint64_t tested) {
    b->textures.clear();
    for (size_t i = 0; i < n; ++i) b->textures[0xF000000000ull + i].check_frame = i == 0 ? 700 : tested;
  };
  b->present_count = 1200;
  fill(2049, 599);
  b->TrimTextures();
  EXPECT_EQ(b->textures.size(), 1u) << "all but the one tested lately";
  fill(2048, 599);
  b->TrimTextures();
  EXPECT_EQ(b->textures.size(), 2048u) << "2,048 entries are kept";
  fill(2049, 600);
  b->TrimTextures();
  EXPECT_EQ(b->textures.size(), 2049u) << "tested exactly 600 presents before";
  b->present_count = 1201;
  fill(2049, 0);
  b->TrimTextures();
  EXPECT_EQ(b->textures.size(), 2049u) << "not a multiple of 60";
  b->textures.clear();
  b->present_count = presents;
}

// A pixel text that does not compile drops its draws; the same variant is not made or compiled
// again.
TEST(Draws, AVariantThatDoesNotCompileIsNotTriedAgain) {
  Output output;
  gpu::D3D12Backend* b = d3d12test::Shared();
  ASSERT_TRUE(b);
  GuestSurface g = MakeSurface(64, 64);
  const ScreenVertex v[3] = {{0, 0, 0, 1, 0xFFFFFFFF}, {64, 0, 0, 1, 0xFFFFFFFF}, {0, 64, 0, 1, 0xFFFFFFFF}};
  gpu::State s = ScreenState(g, VertexBuffer(v, sizeof v));
  // A stage operation no other test draws with, so the variant is new.
  s.stages[0].color_op = gpu::kTopAddSmooth;
  s.stages[0].color_arg1 = gpu::kTaDiffuse;
  s.stages[0].color_arg2 = gpu::kTaTFactor | gpu::kTaComplement;
  static gpu::ShaderHooks broken;
  broken.pixel_text = [](std::string& text) { text += "\nthis is not HLSL\n"; };
  const gpu::ShaderHooks* saved = gpu::g_shader_hooks;
  gpu::g_shader_hooks = &broken;
  b->Clear(s, 0, nullptr, 0xF0, 0xFF000000, 1.0f, 0);
  const size_t mark = LogMark();
  const uint64_t compiled = gpu::g_perf.shaders;
  b->Draw(s, gpu::prim::TriangleList, 0, 3, nullptr);
  const uint64_t after_first = gpu::g_perf.shaders;
  b->Draw(s, gpu::prim::TriangleList, 0, 3, nullptr);
  gpu::g_shader_hooks = saved;
  EXPECT_GE(after_first - compiled, 1u);
  EXPECT_EQ(gpu::g_perf.shaders, after_first) << "compiled again";
  EXPECT_EQ(CountSince(mark, "ps_5_0 compile failed"), 1u);
  b->Sync(g.pixels, 0);
  EXPECT_EQ(g.Word(5, 5), 0xFF000000u) << "the draw was dropped";
}

}  // namespace
