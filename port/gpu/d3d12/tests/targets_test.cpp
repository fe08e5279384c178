// Render targets of guest surfaces as the game meets them: cleared, then read back into guest
// memory by Sync and checked there pixel by pixel at the surface's own pitch and format; the
// render scale and widening; anti-aliasing twins; pixels the CPU writes taken into the target;
// surfaces that must be refused; and targets freed and made again while replay workers record.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "app/app.h"
#include "backend_fixture.h"
#include "gpu/d3d12/d3d12.h"
#include "kernel/kernel.h"
#include "kernel/memory.h"

namespace {

using d3d12test::CountSince;
using d3d12test::GuestSurface;
using d3d12test::LogMark;
using d3d12test::LogSince;
using d3d12test::MakeSurface;
using d3d12test::Output;
using d3d12test::StateFor;
using d3d12test::AllPixels;

TEST(Targets, ClearAndSyncAtTheGuestPitch) {
  Output output;
  gpu::D3D12Backend* b = d3d12test::Shared();
  ASSERT_TRUE(b);
  EXPECT_EQ(b->render_scale, 1.0f);
  // Rows of 2,624 bytes: 64 bytes between the end of one row and the start of the next.
  GuestSurface g = MakeSurface(640, 480, gpu::fmt::LinA8R8G8B8, 2624);
  std::memset(g.At(0, 0), 0x5A, size_t(g.pitch) * 480);
  gpu::State st = StateFor(g);
  b->Clear(st, 0, nullptr, 0xF0, 0xFF336699, 1.0f, 0);
  gpu::Target* t = b->FindTarget(g.surface);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->host_width, 640u);
  EXPECT_EQ(t->size, 2624u * 479 + 2560);
  b->Sync(g.pixels, 0);
  EXPECT_TRUE(AllPixels(g, 640, 480, 0xFF336699));
  for (uint32_t y = 0; y + 1 < 480; ++y) {
    for (uint32_t x = 2560; x < 2624; ++x)
      ASSERT_EQ(g.At(0, y)[x], 0x5A) << "a byte between rows was written, row " << y;
  }
  // Unchanged since its write-back: a second Sync writes nothing.
  g.Fill(0x11111111);
  b->Sync(g.pixels, 0);
  EXPECT_TRUE(AllPixels(g, 640, 480, 0x11111111));
  // Rectangles: a clear of the left half only.
  const int32_t rect[4] = {0, 0, 320, 480};
  b->Clear(st, 1, reinterpret_cast<const unsigned char*>(rect), 0xF0, 0xFF000000, 1.0f, 0);
  b->Sync(g.pixels, 0);
  EXPECT_EQ(g.Word(0, 0), 0xFF000000u);
  EXPECT_EQ(g.Word(319, 479), 0xFF000000u);
  EXPECT_EQ(g.Word(320, 0), 0xFF336699u);
}

TEST(Targets, MaskedClearsKeepTheOtherChannels) {
  Output output;
  gpu::D3D12Backend* b = d3d12test::Shared();
  ASSERT_TRUE(b);
  GuestSurface g = MakeSurface(64, 32);
  gpu::State st = StateFor(g);
  struct Case {
    unsigned flags;
    uint32_t colour, want;
  } cases[] = {
      {0xF0, 0xFF336699, 0xFF336699},
      {0x70, 0x00AABBCC, 0xFFAABBCC},  // red, green, blue: alpha stays
      {0x80, 0x12000000, 0x12AABBCC},  // alpha only
      {0x10, 0x00FF0000, 0x12FFBBCC},  // red only
      {0x60, 0x00000102, 0x12FF0102},  // green and blue
  };
  for (auto& c : cases) {
    b->Clear(st, 0, nullptr, c.flags, c.colour, 1.0f, 0);
    b->Sync(g.pixels, 0);
    EXPECT_TRUE(AllPixels(g, 64, 32, c.want)) << "flags " << std::hex << c.flags;
  }
}

// Depth and stencil of a depth target, read by a pass that draws them into a float target.
std::vector<std::pair<float, uint32_t>> DepthStencil(gpu::D3D12Backend& b, gpu::Target& d) {
  static const char kRead[] =
      "Texture2D<float> dep : register(t0);\n"
      "Texture2D<uint2> sten : register(t1);\n"
      "struct V { float4 pos : SV_Position; };\n"
      "V vs(uint i : SV_VertexID) { V o; float2 t = float2((i << 1) & 2, i & 2);\n"
      "  o.pos = float4(t.x * 2 - 1, 1 - t.y * 2, 0, 1); return o; }\n"
      "float4 psmain(V i) : SV_Target {\n"
      "  int3 p = int3(int2(i.pos.xy), 0);\n"
      "  return float4(dep.Load(p), float(sten.Load(p).g), 0, 1); }\n";
  const unsigned w = d.host_width, h = d.host_height;
  D3D12_HEAP_PROPERTIES heap{D3D12_HEAP_TYPE_DEFAULT, D3D12_CPU_PAGE_PROPERTY_UNKNOWN, D3D12_MEMORY_POOL_UNKNOWN, 0, 0};
  D3D12_RESOURCE_DESC rd{};
  rd.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D;
  rd.Width = w;
  rd.Height = h;
  rd.DepthOrArraySize = 1;
  rd.MipLevels = 1;
  rd.Format = DXGI_FORMAT_R32G32B32A32_FLOAT;
  rd.SampleDesc = {1, 0};
  rd.Flags = D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET;
  gpu::ComPtr<ID3D12Resource> out;
  EXPECT_HRESULT_SUCCEEDED(b.device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &rd,
                                                             D3D12_RESOURCE_STATE_RENDER_TARGET, nullptr,
                                                             IID_PPV_ARGS(&out)));
  const uint32_t rtv = 1020;  // a slot the tests' targets never reach
  b.device->CreateRenderTargetView(out.Get(), nullptr, b.Rtv(rtv));
  b.RoomForDescriptors(2);
  ID3D12PipelineState* pso = b.EnsurePassPipeline(kRead, "psmain", rd.Format, -1);
  EXPECT_TRUE(pso);
  if (!pso) return {};
  const uint32_t slot = b.AllocSrvSlots(2);
  D3D12_SHADER_RESOURCE_VIEW_DESC v{};
  v.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
  v.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
  v.Texture2D.MipLevels = 1;
  v.Format = DXGI_FORMAT_R24_UNORM_X8_TYPELESS;
  b.device->CreateShaderResourceView(d.resource.Get(), &v, b.SrvCpu(slot));
  v.Format = DXGI_FORMAT_X24_TYPELESS_G8_UINT;
  v.Texture2D.PlaneSlice = 1;
  b.device->CreateShaderResourceView(d.resource.Get(), &v, b.SrvCpu(slot + 1));
  b.Transition(d.resource.Get(), d.state, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  gpu::UploadSpan c = b.Upload(256, 256);
  b.SetBlitTarget(b.Rtv(rtv), w, h);
  b.DrawFullScreen(pso, c.gpu_address, slot);
  D3D12_RESOURCE_STATES os = D3D12_RESOURCE_STATE_RENDER_TARGET;
  // Four floats a pixel: read as twice as many 32-bit pixels.
  std::vector<uint8_t> px = d3d12test::ReadTexture(b, out.Get(), os, w * 4, h);
  std::vector<std::pair<float, uint32_t>> result;
  for (unsigned i = 0; i < w * h; ++i) {
    float f[4];
    std::memcpy(f, px.data() + i * 16, 16);
    result.push_back({f[0], uint32_t(f[1])});
  }
  return result;
}

TEST(Targets, DepthAndStencilClears) {
  Output output;
  gpu::D3D12Backend* b = d3d12test::Shared();
  ASSERT_TRUE(b);
  GuestSurface colour = MakeSurface(64, 32);
  GuestSurface depth = MakeSurface(64, 32, gpu::fmt::LinD24S8);
  gpu::State st = StateFor(colour, &depth);
  struct Case {
    unsigned flags;
    float z;
    unsigned stencil;
    float want_z;
    uint32_t want_stencil;
  } cases[] = {
      {0x3, 0.25f, 7, 0.25f, 7},
      {0x3, -0.5f, 0x1FF, 0.0f, 0xFF},  // held to 0..1 and to 8 bits
      {0x1, 2.0f, 3, 1.0f, 0xFF},       // depth only: the stencil stays
      {0x2, 0.5f, 0x42, 1.0f, 0x42},    // stencil only: the depth stays
      {0x1, std::numeric_limits<float>::quiet_NaN(), 0, 1.0f, 0x42},
  };
  for (auto& c : cases) {
    b->Clear(st, 0, nullptr, c.flags, 0, c.z, c.stencil);
    gpu::Target* d = b->EnsureTarget(depth.surface, true);
    ASSERT_TRUE(d);
    auto ds = DepthStencil(*b, *d);
    ASSERT_EQ(ds.size(), size_t(64) * 32);
    EXPECT_NEAR(ds[0].first, c.want_z, 1e-6) << "flags " << c.flags << " z " << c.z;
    EXPECT_NEAR(ds.back().first, c.want_z, 1e-6);
    EXPECT_EQ(ds[0].second, c.want_stencil) << "flags " << c.flags << " stencil " << c.stencil;
    EXPECT_EQ(ds.back().second, c.want_stencil);
  }
}

TEST(Targets, RenderScaleAndWidening) {
  {
    Output output(1280, 720);
    gpu::D3D12Backend* b = d3d12test::Shared();
    ASSERT_TRUE(b);
    EXPECT_FLOAT_EQ(b->render_scale, 1.5f);
    EXPECT_EQ(b->wide_mul, 1.0f);
    GuestSurface g = MakeSurface(640, 480);
    gpu::Target* t = b->EnsureTarget(g.surface, false);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->host_width, 960u);
    EXPECT_EQ(t->host_height, 720u);
    // A scaled target is read back shrunk to its guest size.
    b->Clear(StateFor(g), 0, nullptr, 0xF0, 0xFF336699, 1.0f, 0);
    b->Sync(g.pixels, 0);
    EXPECT_TRUE(AllPixels(g, 640, 480, 0xFF336699));
    // Depth surfaces of the screen's size share one key per address, others get one per size;
    // a colour surface of a new size replaces the target at its address.
    GuestSurface d = MakeSurface(640, 480, gpu::fmt::LinD24S8);
    gpu::Surface small = d.surface;
    small.size = (320 - 1) | (240 - 1) << 12 | (small.size & 0xFF000000u);
    size_t n = b->targets.size();
    ASSERT_TRUE(b->EnsureTarget(d.surface, true));
    ASSERT_TRUE(b->EnsureTarget(small, true));
    EXPECT_EQ(b->targets.size(), n + 2);
    gpu::Surface other = g.surface;
    other.size = small.size;
    gpu::Target* r = b->EnsureTarget(other, false);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->host_width, 480u);
    EXPECT_EQ(b->targets.size(), n + 2) << "the 320x240 colour target replaced the 640x480 one";
    EXPECT_FALSE(b->FindTarget(g.surface)) << "no target of the old size";
  }
  {
    Output output(1280, 720, 0, true);
    gpu::D3D12Backend* b = d3d12test::Shared();
    ASSERT_TRUE(b);
    EXPECT_FLOAT_EQ(b->wide_mul, 4.0f / 3.0f);
    GuestSurface g = MakeSurface(640, 480);
    gpu::Target* t = b->EnsureTarget(g.surface, false);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->host_width, 1280u) << "widened by 16:9 over 4:3";
    EXPECT_EQ(t->host_height, 720u);
    gpu::State st = StateFor(g);
    b->Clear(st, 0, nullptr, 0xF0, 0xFF336699, 1.0f, 0);
    b->Sync(g.pixels, 0);
    EXPECT_TRUE(AllPixels(g, 640, 480, 0xFF336699));
  }
  {
    // A size that scales to nothing is one pixel.
    Output output(64, 48);
    gpu::D3D12Backend* b = d3d12test::Shared();
    ASSERT_TRUE(b);
    EXPECT_FLOAT_EQ(b->render_scale, 0.1f);
    GuestSurface g = MakeSurface(4, 4);
    gpu::Target* t = b->EnsureTarget(g.surface, false);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->host_width, 1u);
    EXPECT_EQ(t->host_height, 1u);
  }
}

TEST(Targets, AntiAliasingTwins) {
  Output output(640, 480, 4);
  gpu::D3D12Backend* b = d3d12test::Shared();
  ASSERT_TRUE(b);
  ASSERT_EQ(b->samples, 4u) << "the software driver draws with 4 samples";
  GuestSurface g = MakeSurface(640, 480);
  GuestSurface d = MakeSurface(640, 480, gpu::fmt::LinD24S8);
  GuestSurface other = MakeSurface(320, 240);
  gpu::State st = StateFor(g, &d);
  b->Clear(st, 0, nullptr, 0xF3, 0xFF336699, 1.0f, 0);
  gpu::Target* t = b->FindTarget(g.surface);
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->ms_resource) << "a screen-size target has a twin";
  gpu::Target* o = b->EnsureTarget(other.surface, false);
  ASSERT_TRUE(o);
  EXPECT_FALSE(o->ms_resource) << "other sizes have none";
  // A masked clear clears the twin too (with a multisampled pass); a draw goes to the twins, and
  // reading the target back resolves them.
  b->Clear(st, 0, nullptr, 0x70, 0x00AABBCC, 1.0f, 0);
  ASSERT_TRUE(b->BindTargets(st));
  EXPECT_TRUE(b->bound_ms);
  EXPECT_EQ(t->ms_newer, 1);
  b->Sync(g.pixels, 0);
  EXPECT_EQ(t->ms_newer, 0);
  EXPECT_TRUE(AllPixels(g, 640, 480, 0xFFAABBCC));
  // A draw without twins (the depth test off, a target without twin) writes the texture: the
  // twin is carried over before the next draw into it.
  gpu::State single = StateFor(other);
  ASSERT_TRUE(b->BindTargets(single));
  EXPECT_FALSE(b->bound_ms);
  gpu::Target* again = b->FindTarget(g.surface);
  b->Clear(st, 0, nullptr, 0xF0, 0xFF102030, 1.0f, 0);
  again->single_newer = 1;  // as after an upload into the texture alone
  ASSERT_TRUE(b->BindTargets(st));
  EXPECT_EQ(again->single_newer, 0) << "carried over";
  b->Sync(g.pixels, 0);
  EXPECT_TRUE(AllPixels(g, 640, 480, 0xFF102030));
}

TEST(Targets, CpuWritesReachTheTarget) {
  Output output;
  gpu::D3D12Backend* b = d3d12test::Shared();
  ASSERT_TRUE(b);
  GuestSurface g = MakeSurface(640, 480);
  gpu::State st = StateFor(g);
  ASSERT_TRUE(b->BindTargets(st));  // made, cleared to 0 on the GPU; memory not taken in
  b->Flush();
  // The game draws a whole picture with the CPU: all of it is uploaded.
  for (uint32_t y = 0; y < 480; ++y)
    for (uint32_t x = 0; x < 640; ++x) {
      uint32_t v = 0xFF000000u | x << 12 | y;
      std::memcpy(g.At(x, y), &v, 4);
    }
  std::vector<uint8_t> picture(g.At(0, 0), g.At(0, 0) + 2560 * 480);
  gpu::MarkDirty(g.pixels, 2560 * 480);
  size_t mark = LogMark();
  const uint64_t uploads = gpu::g_perf.target_uploads;
  ASSERT_TRUE(b->BindTargets(st));
  EXPECT_EQ(gpu::g_perf.target_uploads, uploads + 1);
  std::memset(g.At(0, 0), 0, 2560 * 480);  // not marked: only the target has the picture now
  b->Sync(g.pixels, 0);
  EXPECT_EQ(std::memcmp(g.At(0, 0), picture.data(), picture.size()), 0) << "the full upload is in the target";
  EXPECT_EQ(CountSince(mark, "d3d12: CPU pixels drawn over target"), 0u);
  // A mark without a change uploads nothing.
  gpu::MarkDirty(g.pixels, 4096);
  ASSERT_TRUE(b->BindTargets(st));
  EXPECT_EQ(gpu::g_perf.target_uploads, uploads + 1);
  // After the write-back, three pixels changed by the CPU are drawn over the target alone.
  b->Sync(g.pixels, 0);
  const uint32_t spots[3][2] = {{0, 0}, {333, 222}, {639, 479}};
  for (auto& p : spots) {
    uint32_t v = 0xFF00FF00u;
    std::memcpy(g.At(p[0], p[1]), &v, 4);
    std::memcpy(picture.data() + p[1] * 2560 + p[0] * 4, &v, 4);
  }
  gpu::MarkDirty(g.pixels, 2560 * 480);
  ASSERT_TRUE(b->BindTargets(st));
  EXPECT_EQ(gpu::g_perf.target_uploads, uploads + 2);
  std::memset(g.At(0, 0), 0, 2560 * 480);
  b->Sync(g.pixels, 0);
  EXPECT_EQ(std::memcmp(g.At(0, 0), picture.data(), picture.size()), 0) << "the partial upload";
  EXPECT_EQ(CountSince(mark, "d3d12: CPU pixels drawn over target"), 1u) << LogSince(mark);
}

// The memory signature reads a surface of up to 64 KiB whole and samples a larger one: a byte
// between the sampled blocks changes only the first. Memory not in use has a signature too.
TEST(Targets, MemorySignatures) {
  const uint32_t a = d3d12test::GuestAlloc(2 * 65537);
  uint8_t* p = kernel::g_base + a;
  for (uint32_t size : {65536u, 65537u}) {
    const uint64_t before = gpu::MemSig(a, size);
    p[1000] ^= 0x5A;  // inside the first KiB: not in a sampled block of a large range after the first
    const uint64_t after = gpu::MemSig(a, size);
    p[1000] ^= 0x5A;
    if (size == 65536) EXPECT_NE(before, after) << "hashed whole";
    else EXPECT_EQ(before, after) << "sampled";
    p[size - 1] ^= 1;  // the last byte is in the last block either way
    EXPECT_NE(gpu::MemSig(a, size), before);
    p[size - 1] ^= 1;
  }
  const uint32_t freed = d3d12test::GuestAlloc(8192);
  mem::DecommitPages(freed, 8192);
  EXPECT_EQ(gpu::MemSig(freed, 8192), gpu::MemSig(freed + 1, 8192)) << "the signature of the size alone";
}

TEST(Targets, SixteenBitSurfacesAreWrittenInTheirFormat) {
  Output output;
  gpu::D3D12Backend* b = d3d12test::Shared();
  ASSERT_TRUE(b);
  // 100 pixels of 2 bytes: rows of 256 bytes, then 4 KiB of guard.
  GuestSurface g = MakeSurface(100, 20, gpu::fmt::LinR5G6B5, 256, 4096);
  std::memset(g.At(0, 0), 0xEE, 256 * 20 + 4096);
  b->Clear(StateFor(g), 0, nullptr, 0xF0, 0xFF336699, 1.0f, 0);
  b->Sync(g.pixels, 0);
  for (uint32_t y = 0; y < 20; ++y) {
    for (uint32_t x = 0; x < 100; ++x) {
      uint16_t v;
      std::memcpy(&v, g.At(x, y), 2);
      ASSERT_EQ(v, 0x3333) << x << "," << y;  // R5G6B5 of 33 66 99
    }
    for (uint32_t x = 200; x < 256; ++x) ASSERT_EQ(g.At(0, y)[x], 0xEE) << "row padding, row " << y;
  }
  for (uint32_t i = 0; i < 4096; ++i) ASSERT_EQ(g.At(0, 20)[i], 0xEE) << "past the surface";
}

TEST(Targets, ImpossibleSurfacesAreRefused) {
  Output output;
  gpu::D3D12Backend* b = d3d12test::Shared();
  ASSERT_TRUE(b);
  size_t mark = LogMark();
  GuestSurface good = MakeSurface(64, 32);
  // 32768 x 32768 from the format word's sizes (no Size word).
  gpu::Surface huge = good.surface;
  huge.size = 0;
  huge.format = gpu::fmt::A8R8G8B8 << gpu::kFormatCodeShift | 15u << gpu::kFormatUSizeShift |
                15u << gpu::kFormatVSizeShift;
  gpu::Surface dxt = good.surface;
  dxt.format = gpu::fmt::DXT1 << gpu::kFormatCodeShift;
  gpu::Surface past_end = good.surface;
  past_end.data = 0xFFFFF000;
  GuestSurface freed = MakeSurface(64, 32);
  mem::DecommitPages(freed.pixels, 4096);
  struct Case {
    const gpu::Surface* s;
    const char* why;
  } cases[] = {{&huge, "is larger than the console draws"},
               {&dxt, "has a format that cannot be drawn into"},
               {&past_end, "reaches past the end of memory"},
               {&freed.surface, "lies in memory that is not in use"}};
  for (auto& c : cases) {
    EXPECT_FALSE(b->EnsureTarget(*c.s, false)) << c.why;
    EXPECT_EQ(CountSince(mark, c.why), 1u) << LogSince(mark);
  }
  // Refused again by every way in, with the lines capped.
  for (auto& c : cases) {
    gpu::State st = StateFor(good);
    st.colour_surface = *c.s;
    EXPECT_FALSE(b->BindTargets(st));
    b->Clear(st, 0, nullptr, 0xF0, 0xFFFFFFFF, 1.0f, 0);
    EXPECT_FALSE(b->EnsureTarget(*c.s, false));
  }
  EXPECT_EQ(CountSince(mark, "; not drawn"), 8u) << "the refusals are logged 8 times in all";
  // A drawn surface whose memory the game freed before reading it: nothing is written.
  GuestSurface gone = MakeSurface(64, 32);
  b->Clear(StateFor(gone), 0, nullptr, 0xF0, 0xFF336699, 1.0f, 0);
  mem::DecommitPages(gone.pixels, 64 * 4 * 32);
  b->Sync(gone.pixels, 0);
  EXPECT_EQ(CountSince(mark, "lies in memory that is no longer in use; not written back"), 1u);
}

// With replay workers the recorded commands are replayed after the frame is recorded. A target
// freed and made again in between must not change where the earlier commands draw: its old view
// slot is not reused before the replay.
TEST(Targets, FreedAndMadeAgainWhileWorkersRecord) {
  Output output;
  _putenv_s("XBE_D3D12_WORKERS", "4");
  size_t mark = LogMark();
  auto b = d3d12test::MakeBackend();
  _putenv_s("XBE_D3D12_WORKERS", "");
  ASSERT_TRUE(b);
  ASSERT_EQ(b->recorder.Workers(), 4u);
  const bool staged = CountSince(mark, "does not copy render-target descriptors") == 0;
  std::printf("render-target descriptors %s\n", staged ? "staged" : "not staged (the renderer's own slots)");

  GuestSurface a = MakeSurface(64, 32), c = MakeSurface(64, 32);
  b->Clear(StateFor(a), 0, nullptr, 0xF0, 0xFFFF0000, 1.0f, 0);
  gpu::Target* first = b->FindTarget(a.surface);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->view, 0u) << "the first target takes render-target slot 0";
  gpu::ComPtr<ID3D12Resource> old = first->resource;  // kept to look at it after the replay
  D3D12_RESOURCE_STATES old_state = first->state;
  const uint32_t old_view = first->view;
  // The surface changes size: its target is freed and made again, and another surface gets one.
  gpu::Surface resized = a.surface;
  resized.size = (32 - 1) | (32 - 1) << 12 | (a.surface.size & 0xFF000000u);
  gpu::State rs = StateFor(a);
  rs.colour_surface = resized;
  b->Clear(rs, 0, nullptr, 0xF0, 0xFF0000FF, 1.0f, 0);
  b->Clear(StateFor(c), 0, nullptr, 0xF0, 0xFF00FF00, 1.0f, 0);
  gpu::Target* second = b->FindTarget(resized);
  gpu::Target* third = b->FindTarget(c.surface);
  ASSERT_TRUE(second && third);
  EXPECT_NE(second->view, old_view);
  EXPECT_NE(third->view, old_view);
  b->Flush();
  std::vector<uint8_t> px = d3d12test::ReadTexture(*b, old.Get(), old_state, 64, 32);
  uint32_t v;
  std::memcpy(&v, px.data() + 4 * (64 * 31 + 63), 4);
  EXPECT_EQ(v, 0xFFFF0000u) << "the first clear went to the first target";
  b->Sync(c.pixels, 0);
  EXPECT_TRUE(AllPixels(c, 64, 32, 0xFF00FF00));
  b->Sync(a.pixels, 0);
  EXPECT_TRUE(AllPixels(a, 32, 32, 0xFF0000FF));
  // Once replayed, the freed slot is free again.
  EXPECT_NE(std::find(b->free_rtvs.begin(), b->free_rtvs.end(), old_view), b->free_rtvs.end());

  // Two shrunk copies recorded in one submission each draw into their own texture.
  std::vector<uint8_t> red(16 * 16 * 4), green(16 * 16 * 4);
  for (size_t i = 0; i < red.size(); i += 4) {
    red[i + 2] = red[i + 3] = 255;
    green[i + 1] = green[i + 3] = 255;
  }
  gpu::ComPtr<ID3D12Resource> r = b->CreatePixelTexture(red, 64, 16, 16), g = b->CreatePixelTexture(green, 64, 16, 16);
  ASSERT_TRUE(r && g);
  D3D12_RESOURCE_STATES rs_state = D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE, gs_state = rs_state;
  gpu::ComPtr<ID3D12Resource> small_r = b->Shrink(r.Get(), rs_state, DXGI_FORMAT_B8G8R8A8_UNORM, 8, 8, {});
  gpu::ComPtr<ID3D12Resource> small_g = b->Shrink(g.Get(), gs_state, DXGI_FORMAT_B8G8R8A8_UNORM, 8, 8, {});
  ASSERT_TRUE(small_r && small_g);
  b->Flush();
  D3D12_RESOURCE_STATES copy = D3D12_RESOURCE_STATE_COPY_SOURCE;
  std::vector<uint8_t> out_r = d3d12test::ReadTexture(*b, small_r.Get(), copy, 8, 8);
  copy = D3D12_RESOURCE_STATE_COPY_SOURCE;
  std::vector<uint8_t> out_g = d3d12test::ReadTexture(*b, small_g.Get(), copy, 8, 8);
  std::memcpy(&v, out_r.data(), 4);
  EXPECT_EQ(v, 0xFFFF0000u) << "the first shrink";
  std::memcpy(&v, out_g.data(), 4);
  EXPECT_EQ(v, 0xFF00FF00u) << "the second shrink";
}

// A swizzled surface (a texture drawn into) is written back in the console's swizzled order.
TEST(Targets, SwizzledSurfacesAreWrittenInTheirOrder) {
  Output output;
  gpu::D3D12Backend* b = d3d12test::Shared();
  ASSERT_TRUE(b);
  GuestSurface g = MakeSurface(32, 32);
  g.surface.size = 0;
  g.surface.format = gpu::fmt::A8R8G8B8 << gpu::kFormatCodeShift | 2 << gpu::kFormatDimensionShift |
                     5u << gpu::kFormatUSizeShift | 5u << gpu::kFormatVSizeShift;
  std::memcpy(kernel::g_base + g.surface.header + 12, &g.surface.format, 4);
  std::memcpy(kernel::g_base + g.surface.header + 16, &g.surface.size, 4);
  gpu::State st = StateFor(g);
  b->Clear(st, 0, nullptr, 0xF0, 0xFF0000AA, 1.0f, 0);
  const int32_t left[4] = {0, 0, 16, 32};
  b->Clear(st, 1, reinterpret_cast<const unsigned char*>(left), 0xF0, 0xFF00BB00, 1.0f, 0);
  b->Sync(g.pixels, 0);
  for (uint32_t y = 0; y < 32; ++y) {
    for (uint32_t x = 0; x < 32; ++x) {
      uint32_t v;
      std::memcpy(&v, kernel::g_base + g.pixels + gpu::SwizzleOffset(x, y, 0, 32, 32, 1) * 4, 4);
      ASSERT_EQ(v, x < 16 ? 0xFF00BB00u : 0xFF0000AAu) << x << "," << y;
    }
  }
}

}  // namespace
