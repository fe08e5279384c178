// The Vulkan renderer on the tests' software driver, as the front end calls it: its start-up
// lines; clears, draws, copies and textures read back into guest memory by Sync and checked at
// known pixels against what the console draws; pixels the game's CPU writes; texture-pack
// replacements; the frame machinery's edges (the ring, layout barriers, rendering scopes); and
// targets at another render scale.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app/app.h"
#include "gpu/hash.h"
#include "gpu/tests/renderer_fixture.h"
#include "gpu/vulkan/vulkan.h"
#include "kernel/kernel.h"

namespace {

using rendertest::AllPixels;
using rendertest::CountSince;
using rendertest::GuestSurface;
using rendertest::LogMark;
using rendertest::LogSince;
using rendertest::MakeSurface;
using rendertest::MakeTexture;
using rendertest::Near;
using rendertest::Output;
using rendertest::Quad;
using rendertest::ScreenState;
using rendertest::ScreenVertex;
using rendertest::StateFor;
using rendertest::VertexBuffer;

size_t g_start_mark = 0;

// One renderer for the program, kept to its end as a port keeps its renderer, made at a 640x480
// output (render scale 1 for the console's 480 lines).
gpu::VkBackend* Shared() {
  static Output* output = new Output();
  static gpu::VkBackend* b = [] {
    if (!rendertest::ShellWindow()) return static_cast<gpu::VkBackend*>(nullptr);
    g_start_mark = LogMark();
    auto r = std::make_unique<gpu::VkBackend>();
    return r->Init(640, 480) ? r.release() : nullptr;
  }();
  (void)output;
  return b;
}

// A draw of pre-transformed vertices from guest memory.
void DrawList(gpu::VkBackend* b, const gpu::State& s, const std::vector<ScreenVertex>& v) {
  b->Draw(s, gpu::prim::TriangleList, 0, unsigned(v.size()), nullptr);
}
gpu::State ScreenDraw(const GuestSurface& g, const std::vector<ScreenVertex>& v, const GuestSurface* depth = nullptr) {
  return ScreenState(g, VertexBuffer(v.data(), v.size() * sizeof(ScreenVertex)), depth);
}
// A white 32x32 quad that shows the texture's own colours (stage 0 takes the texture).
gpu::State TexturedDraw(const GuestSurface& g, uint32_t texture) {
  gpu::State t = ScreenDraw(g, Quad(0, 0, 32, 32, 0, 0xFFFFFFFF));
  t.textures[0] = texture;
  t.stages[0].color_op = t.stages[0].alpha_op = 2;
  t.stages[0].color_arg1 = t.stages[0].alpha_arg1 = 2;
  return t;
}
// The pack name's hash of an 8x8 32-bit texture: its bytes, seeded by format, width, height and
// levels.
uint64_t PackHash8x8(const gpu::TextureDesc& desc) {
  return gpu::Hash(kernel::g_base + desc.data, 8 * 8 * 4, uint64_t(desc.format) | 8ull << 8 | 8ull << 24 | 1ull << 40);
}

// Counts of recorded commands, through the loader's pointers (the renderer calls Vulkan only
// through them).
struct CommandCounts {
  static inline int barriers = 0, begins = 0, buffer_copies = 0;
  static inline PFN_vkCmdPipelineBarrier real_barrier = nullptr;
  static inline PFN_vkCmdBeginRenderingKHR real_begin = nullptr;
  static inline PFN_vkCmdCopyBufferToImage real_copy = nullptr;
  CommandCounts() {
    barriers = begins = buffer_copies = 0;
    real_barrier = gpu::vk::vkCmdPipelineBarrier;
    real_begin = gpu::vk::vkCmdBeginRenderingKHR;
    real_copy = gpu::vk::vkCmdCopyBufferToImage;
    gpu::vk::vkCmdPipelineBarrier = [](VkCommandBuffer c, VkPipelineStageFlags a, VkPipelineStageFlags b,
                                       VkDependencyFlags d, uint32_t n0, const VkMemoryBarrier* m, uint32_t n1,
                                       const VkBufferMemoryBarrier* bm, uint32_t n2, const VkImageMemoryBarrier* im) {
      ++barriers;
      real_barrier(c, a, b, d, n0, m, n1, bm, n2, im);
    };
    gpu::vk::vkCmdBeginRenderingKHR = [](VkCommandBuffer c, const VkRenderingInfo* i) {
      ++begins;
      real_begin(c, i);
    };
    gpu::vk::vkCmdCopyBufferToImage = [](VkCommandBuffer c, VkBuffer s, VkImage d, VkImageLayout l, uint32_t n,
                                         const VkBufferImageCopy* r) {
      ++buffer_copies;
      real_copy(c, s, d, l, n, r);
    };
  }
  ~CommandCounts() {
    gpu::vk::vkCmdPipelineBarrier = real_barrier;
    gpu::vk::vkCmdBeginRenderingKHR = real_begin;
    gpu::vk::vkCmdCopyBufferToImage = real_copy;
  }
};

TEST(VulkanStart, LinesOfTheSetUp) {
  gpu::VkBackend* b = Shared();
  ASSERT_TRUE(b);
  const std::string log = LogSince(g_start_mark);
  EXPECT_NE(log.find("] vulkan: llvmpipe"), std::string::npos) << log;
  EXPECT_NE(log.find("] vulkan: dynamic rendering on, timeline semaphores on"), std::string::npos) << log;
  EXPECT_NE(log.find("] vulkan: swapchain "), std::string::npos) << log;
  EXPECT_NE(log.find("] vulkan: depth buffers D"), std::string::npos) << log;
  EXPECT_NE(log.find("] vulkan: renderer ready"), std::string::npos) << log;
  EXPECT_EQ(b->InitError(), nullptr);
  EXPECT_TRUE(b->ui_ready);
}

TEST(VulkanTargets, ClearsWholeMaskedAndInRectangles) {
  gpu::VkBackend* b = Shared();
  ASSERT_TRUE(b);
  GuestSurface g = MakeSurface(640, 480, gpu::fmt::LinA8R8G8B8, 0, 4096);
  g.Fill(0x12345678);
  std::memset(g.At(0, 480), 0xEE, 4096);
  gpu::State s = StateFor(g);
  const size_t mark = LogMark();
  b->Clear(s, 0, nullptr, 0xF0, 0xFF336699, 1.0f, 0);
  b->Sync(g.pixels, 0);
  EXPECT_TRUE(AllPixels(g, 640, 480, 0xFF336699));
  EXPECT_EQ(*g.At(0, 480), 0xEE) << "nothing is written past the surface";
  EXPECT_EQ(CountSince(mark, "vulkan: colour target " + [&] {
              char a[16];
              std::snprintf(a, sizeof a, "%08X", g.pixels);
              return std::string(a);
            }() + " 640x480, drawn at 640x480"), 1u) << LogSince(mark);
  // Red and green only: the drawn pass of mask 3; blue and alpha keep their values.
  b->Clear(s, 0, nullptr, 0x30, 0x00AABBCC, 1.0f, 0);
  b->Sync(g.pixels, 0);
  EXPECT_TRUE(AllPixels(g, 640, 480, 0xFFAABB99));
  EXPECT_EQ(CountSince(mark, "vulkan: a clear of colour channels 3 drawn"), 1u) << LogSince(mark);
  // Rectangles: two of them; the rest keeps its colour.
  const int32_t rects[8] = {0, 0, 10, 10, 600, 400, 640, 480};
  b->Clear(s, 2, reinterpret_cast<const unsigned char*>(rects), 0xF0, 0xFF00FF00, 1.0f, 0);
  b->Sync(g.pixels, 0);
  EXPECT_EQ(g.Word(5, 5), 0xFF00FF00u);
  EXPECT_EQ(g.Word(639, 479), 0xFF00FF00u);
  EXPECT_EQ(g.Word(10, 10), 0xFFAABB99u);
  EXPECT_EQ(g.Word(320, 240), 0xFFAABB99u);
  // A second Sync without drawing reads nothing back.
  g.Fill(0x01020304);
  b->Sync(g.pixels, 0);
  EXPECT_EQ(g.Word(5, 5), 0x01020304u);
}

TEST(VulkanTargets, SixteenBitSurfacesAreWrittenInTheirFormat) {
  gpu::VkBackend* b = Shared();
  ASSERT_TRUE(b);
  GuestSurface g = MakeSurface(64, 32, gpu::fmt::LinR5G6B5, 192);
  std::memset(g.At(0, 0), 0xEE, size_t(g.pitch) * 32);
  gpu::State s = StateFor(g);
  b->Clear(s, 0, nullptr, 0xF0, 0xFF336699, 1.0f, 0);
  b->Sync(g.pixels, 0);
  // R5G6B5 of 33 66 99: 6, 25, 19 (the console's narrowing keeps the high bits).
  const uint16_t want = uint16_t(6 << 11 | 25 << 5 | 19);
  for (uint32_t y = 0; y < 32; ++y) {
    EXPECT_EQ(g.Half(0, y), want);
    EXPECT_EQ(g.Half(63, y), want);
    EXPECT_EQ(*g.At(64, y), 0xEE) << "the row's padding stays";
  }
}

TEST(VulkanDraws, FlatAndTexturedQuads) {
  gpu::VkBackend* b = Shared();
  ASSERT_TRUE(b);
  GuestSurface g = MakeSurface(64, 64);
  gpu::State s = ScreenDraw(g, Quad(8, 8, 40, 40, 0, 0xFF20C040));
  b->Clear(s, 0, nullptr, 0xF0, 0xFF000080, 1.0f, 0);
  DrawList(b, s, Quad(8, 8, 40, 40, 0, 0xFF20C040));
  b->Sync(g.pixels, 0);
  EXPECT_EQ(g.Word(8, 8), 0xFF20C040u);
  EXPECT_EQ(g.Word(39, 39), 0xFF20C040u);
  EXPECT_EQ(g.Word(40, 40), 0xFF000080u);
  EXPECT_EQ(g.Word(7, 20), 0xFF000080u);

  // An 8x8 swizzled texture, point sampled: each texel covers 8x8 pixels of a 64x64 quad.
  auto texel = [](uint32_t x, uint32_t y) { return 0xFF000000u | (x * 32) << 16 | (y * 32) << 8 | 0x40; };
  const uint32_t tex = MakeTexture(8, 8, texel);
  gpu::State t = ScreenDraw(g, Quad(0, 0, 64, 64, 0, 0xFF808080));
  t.textures[0] = tex;
  t.stages[0].color_op = 2;  // select argument 1: the texture
  t.stages[0].color_arg1 = 2;
  t.stages[0].alpha_op = 2;
  t.stages[0].alpha_arg1 = 2;
  t.stages[0].mag_filter = t.stages[0].min_filter = 1;
  t.stages[0].address_u = t.stages[0].address_v = 3;
  DrawList(b, t, Quad(0, 0, 64, 64, 0, 0xFF808080));
  b->Sync(g.pixels, 0);
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 8; ++x) EXPECT_EQ(g.Word(x * 8 + 4, y * 8 + 4), texel(x, y)) << x << "," << y;

  // Modulated by the diffuse colour (0x80 of 0xFF: half, rounded by the GPU).
  t.stages[0].color_op = 4;
  t.stages[0].color_arg2 = 0;
  DrawList(b, t, Quad(0, 0, 64, 64, 0, 0xFF808080));
  b->Sync(g.pixels, 0);
  EXPECT_TRUE(Near(g.Word(7 * 8 + 4, 3 * 8 + 4), 0xFF000000u | (224 * 128 / 255) << 16 | (96 * 128 / 255) << 8 |
                                                     (0x40 * 128 / 255)));
}

// Draws recorded into one command buffer, indexed and not, from places along one vertex buffer,
// the two textures in turn and the alpha reference changed on the way: each quad lands where its
// vertices say and shows its own texture.
TEST(VulkanDraws, ManyDrawsInOneCommandBuffer) {
  gpu::VkBackend* b = Shared();
  ASSERT_TRUE(b);
  GuestSurface g = MakeSurface(64, 64);
  const uint32_t textures[2] = {MakeTexture(8, 8, [](uint32_t, uint32_t) { return 0xFF112233u; }),
                                MakeTexture(8, 8, [](uint32_t, uint32_t) { return 0xFF445566u; })};
  struct Case {
    float x, y;
    int texture;
    bool indexed;
    uint32_t alpha_ref;
  };
  const Case cases[] = {{0, 0, 0, false, 0},    {16, 0, 1, false, 0},  {32, 0, 0, true, 0},  {48, 0, 1, true, 0},
                        {0, 16, 0, true, 8},    {16, 16, 0, false, 8}, {32, 16, 1, false, 9}, {48, 16, 1, true, 9},
                        {0, 32, 1, false, 9},   {16, 32, 0, true, 10}, {32, 32, 0, true, 10}, {48, 32, 1, false, 11}};
  std::vector<ScreenVertex> all;
  for (const Case& c : cases) {
    const std::vector<ScreenVertex> q = Quad(c.x, c.y, c.x + 16, c.y + 16, 0, 0xFFFFFFFF);
    all.insert(all.end(), q.begin(), q.end());
  }
  gpu::State s = ScreenDraw(g, all);
  s.stages[0].color_op = s.stages[0].alpha_op = 2;
  s.stages[0].color_arg1 = s.stages[0].alpha_arg1 = 2;
  gpu::SetRenderState(s, gpu::rs::AlphaTestEnable, 1);
  gpu::SetRenderState(s, gpu::rs::AlphaFunc, 0x207);  // always: the reference changes the constants alone
  b->Clear(s, 0, nullptr, 0xF0, 0xFF000080, 1.0f, 0);
  for (unsigned i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    s.textures[0] = textures[c.texture];
    gpu::SetRenderState(s, gpu::rs::AlphaRef, c.alpha_ref);
    if (c.indexed) {
      uint16_t indices[6];
      for (unsigned k = 0; k < 6; ++k) indices[k] = uint16_t(6 * i + k);
      b->Draw(s, gpu::prim::TriangleList, 0, 6, reinterpret_cast<const unsigned char*>(indices));
    } else {
      b->Draw(s, gpu::prim::TriangleList, 6 * i, 6, nullptr);
    }
  }
  b->Sync(g.pixels, 0);
  const uint32_t colours[2] = {0xFF112233u, 0xFF445566u};
  for (const Case& c : cases) {
    EXPECT_EQ(g.Word(uint32_t(c.x) + 2, uint32_t(c.y) + 2), colours[c.texture]) << c.x << "," << c.y;
    EXPECT_EQ(g.Word(uint32_t(c.x) + 13, uint32_t(c.y) + 13), colours[c.texture]) << c.x << "," << c.y;
  }
  EXPECT_EQ(g.Word(8, 56), 0xFF000080u) << "below the quads the clear stays";
}

TEST(VulkanDraws, BlendingAndDepth) {
  gpu::VkBackend* b = Shared();
  ASSERT_TRUE(b);
  GuestSurface g = MakeSurface(64, 64);
  GuestSurface d = MakeSurface(64, 64, gpu::fmt::LinD24S8);
  // Source alpha over the destination: 0x80 red over blue.
  gpu::State s = ScreenDraw(g, Quad(0, 0, 32, 64, 0, 0x80FF0000));
  b->Clear(s, 0, nullptr, 0xF0, 0xFF0000FF, 1.0f, 0);
  s.methods[0x304 >> 2] = 1;
  s.methods[0x344 >> 2] = 0x302;
  s.methods[0x348 >> 2] = 0x303;
  s.methods[0x350 >> 2] = 0x8006;
  DrawList(b, s, Quad(0, 0, 32, 64, 0, 0x80FF0000));
  b->Sync(g.pixels, 0);
  // 0x80 / 255 of red, the rest of blue; alpha 0x80 x 0x80 + 0xFF x 0x7F.
  EXPECT_TRUE(Near(g.Word(10, 10), uint32_t(0xC0) << 24 | 0x80u << 16 | 0x7Fu, 1));
  EXPECT_EQ(g.Word(40, 10), 0xFF0000FFu);

  // Depth: the nearer quad (z 0.25 of the depth range) wins over a farther one drawn after it,
  // and a farther one drawn where nothing is nearer shows.
  constexpr float kRange = 16777215.0f;  // pre-transformed z is in the depth buffer's units
  gpu::State z = ScreenDraw(g, Quad(0, 0, 40, 40, 0.25f * kRange, 0xFF00FF00), &d);
  b->Clear(z, 0, nullptr, 0xF3, 0xFF000000, 1.0f, 0);
  DrawList(b, z, Quad(0, 0, 40, 40, 0.25f * kRange, 0xFF00FF00));
  gpu::State behind = ScreenDraw(g, Quad(20, 20, 64, 64, 0.75f * kRange, 0xFFFF0000), &d);
  DrawList(b, behind, Quad(20, 20, 64, 64, 0.75f * kRange, 0xFFFF0000));
  b->Sync(g.pixels, 0);
  EXPECT_EQ(g.Word(10, 10), 0xFF00FF00u);
  EXPECT_EQ(g.Word(30, 30), 0xFF00FF00u) << "the farther quad is hidden where the nearer one is";
  EXPECT_EQ(g.Word(50, 50), 0xFFFF0000u);
  // A depth of 1.5 is cleared as 1.0: a quad at 0.999 passes everywhere.
  b->Clear(z, 0, nullptr, 0x01, 0, 1.5f, 0);
  gpu::State near_far = ScreenDraw(g, Quad(0, 0, 64, 64, 0.999f * kRange, 0xFF0000FF), &d);
  DrawList(b, near_far, Quad(0, 0, 64, 64, 0.999f * kRange, 0xFF0000FF));
  b->Sync(g.pixels, 0);
  EXPECT_TRUE(AllPixels(g, 64, 64, 0xFF0000FF));
}

TEST(VulkanDraws, TargetsAsTexturesAndTheDrawsOwnTarget) {
  gpu::VkBackend* b = Shared();
  ASSERT_TRUE(b);
  GuestSurface a = MakeSurface(64, 64), g = MakeSurface(64, 64);
  gpu::State sa = StateFor(a);
  b->Clear(sa, 0, nullptr, 0xF0, 0xFF112233, 1.0f, 0);
  // The surface the GPU drew is sampled from its target: guest memory never held its picture.
  a.Fill(0xFFFFFFFF);
  gpu::State t = ScreenDraw(g, Quad(0, 0, 64, 64, 0, 0xFFFFFFFF));
  t.textures[0] = a.surface.header;
  t.stages[0].color_op = t.stages[0].alpha_op = 2;
  t.stages[0].color_arg1 = t.stages[0].alpha_arg1 = 2;
  b->Clear(t, 0, nullptr, 0xF0, 0xFF000000, 1.0f, 0);
  DrawList(b, t, Quad(0, 0, 64, 64, 0, 0xFFFFFFFF));
  b->Sync(g.pixels, 0);
  EXPECT_TRUE(AllPixels(g, 64, 64, 0xFF112233));
  // A draw that samples the target it draws into reads a copy made before it: the left half is
  // drawn over, the right half reads the copy of the left's old colour... all read 0xFF112233.
  t.textures[0] = g.surface.header;
  DrawList(b, t, Quad(0, 0, 64, 64, 0, 0xFFFFFFFF));
  b->Sync(g.pixels, 0);
  EXPECT_TRUE(AllPixels(g, 64, 64, 0xFF112233));
}

TEST(VulkanCopies, ByBlitAndInMemory) {
  gpu::VkBackend* b = Shared();
  ASSERT_TRUE(b);
  GuestSurface src = MakeSurface(64, 64), dst = MakeSurface(64, 64);
  b->Clear(StateFor(src), 0, nullptr, 0xF0, 0xFF445566, 1.0f, 0);
  b->Clear(StateFor(dst), 0, nullptr, 0xF0, 0xFF000000, 1.0f, 0);
  // One rectangle to a point, one to its own place.
  const uint32_t rects = rendertest::GuestAlloc(64), points = rendertest::GuestAlloc(64);
  const int32_t r[8] = {0, 0, 16, 16, 40, 40, 48, 48}, p[4] = {20, 20, 40, 40};
  std::memcpy(kernel::g_base + rects, r, sizeof r);
  std::memcpy(kernel::g_base + points, p, sizeof p);
  b->Copy(src.surface, dst.surface, 1, rects, points);
  b->Copy(src.surface, dst.surface, 1, rects + 16, 0);
  b->Sync(dst.pixels, 0);
  EXPECT_EQ(dst.Word(20, 20), 0xFF445566u);
  EXPECT_EQ(dst.Word(35, 35), 0xFF445566u);
  EXPECT_EQ(dst.Word(36, 36), 0xFF000000u);
  EXPECT_EQ(dst.Word(44, 44), 0xFF445566u);
  EXPECT_EQ(dst.Word(10, 10), 0xFF000000u);
  // A source the GPU never drew: copied in guest memory, and the destination's target takes it
  // (a later read-back of the target keeps it).
  GuestSurface mem = MakeSurface(64, 64);
  mem.Fill(0xFF0A0B0C);
  b->Copy(mem.surface, dst.surface, 0, 0, 0);
  EXPECT_EQ(dst.Word(10, 10), 0xFF0A0B0Cu);
  b->Sync(dst.pixels, 0);
  EXPECT_TRUE(AllPixels(dst, 64, 64, 0xFF0A0B0C));
  // Rectangles the game names in memory that is not in use: nothing is copied.
  const size_t mark = LogMark();
  b->Copy(src.surface, dst.surface, 2, 0x70000000, 0);
  b->Sync(dst.pixels, 0);
  EXPECT_TRUE(AllPixels(dst, 64, 64, 0xFF0A0B0C));
  EXPECT_EQ(CountSince(mark, "vulkan: CopyRects names rectangles that are not in memory; skipped"), 1u) << LogSince(mark);
}

// A copy between two surfaces at one address with other sizes (the destination's target would
// replace the source's): made through guest memory, and drawing goes on.
TEST(VulkanCopies, BetweenSurfacesAtOneAddressOfOtherSizes) {
  gpu::VkBackend* b = Shared();
  ASSERT_TRUE(b);
  GuestSurface big = MakeSurface(64, 64);
  GuestSurface small = MakeSurface(32, 32);
  // The small surface's header names the big one's pixels.
  gpu::PixelContainerHeader h{};
  std::memcpy(&h, kernel::g_base + small.surface.header, sizeof h);
  h.data = big.pixels;
  std::memcpy(kernel::g_base + small.surface.header, &h, sizeof h);
  small.surface.data = small.pixels = big.pixels;
  big.Fill(0);
  b->Clear(StateFor(big), 0, nullptr, 0xF0, 0xFF3060A0, 1.0f, 0);  // on the GPU only
  const size_t mark = LogMark();
  b->Copy(big.surface, small.surface, 0, 0, 0);
  EXPECT_EQ(CountSince(mark, "of other sizes made in memory"), 1u) << LogSince(mark);
  EXPECT_TRUE(AllPixels(small, 32, 32, 0xFF3060A0));
  b->Sync(small.pixels, 0);
  EXPECT_TRUE(AllPixels(small, 32, 32, 0xFF3060A0));
  b->Clear(StateFor(small), 0, nullptr, 0xF0, 0xFF00FF00, 1.0f, 0);
  b->Sync(small.pixels, 0);
  EXPECT_TRUE(AllPixels(small, 32, 32, 0xFF00FF00));
}

TEST(VulkanTargets, CpuWritesReachTheTarget) {
  gpu::VkBackend* b = Shared();
  ASSERT_TRUE(b);
  // A small surface (its memory hashed whole), a large one written where none of the signature's
  // 64 blocks lies (the copy of the last write-back sees it), and a 16-bit one (decoded in its
  // format).
  struct Case {
    uint32_t width, height, code, x, y;
  } cases[] = {{64, 64, gpu::fmt::LinA8R8G8B8, 50, 50},
               {640, 480, gpu::fmt::LinA8R8G8B8, 100, 100},
               {64, 64, gpu::fmt::LinR5G6B5, 50, 50}};
  const size_t mark = LogMark();
  for (const Case& c : cases) {
    GuestSurface g = MakeSurface(c.width, c.height, c.code);
    gpu::State s = StateFor(g);
    b->Clear(s, 0, nullptr, 0xF0, 0xFF101010, 1.0f, 0);
    b->Sync(g.pixels, 0);
    // The game writes a pixel with the CPU; the next clear of another part finds it.
    const uint32_t word = g.bytes == 4 ? 0xFFABCDEFu : 0xF800u;  // 16 bits: red
    std::memcpy(g.At(c.x, c.y), &word, g.bytes);
    gpu::MarkDirty(g.pixels, 4);
    const int32_t rect[4] = {0, 0, 8, 8};
    b->Clear(s, 1, reinterpret_cast<const unsigned char*>(rect), 0xF0, 0xFF202020, 1.0f, 0);
    b->Sync(g.pixels, 0);
    if (g.bytes == 4) {
      EXPECT_EQ(g.Word(c.x, c.y), word) << c.width;
      EXPECT_EQ(g.Word(4, 4), 0xFF202020u);
      EXPECT_EQ(g.Word(20, 20), 0xFF101010u);
    } else {
      EXPECT_EQ(g.Half(c.x, c.y), word);
      EXPECT_EQ(g.Half(4, 4), uint16_t(4 << 11 | 8 << 5 | 4));
      EXPECT_EQ(g.Half(20, 20), uint16_t(2 << 11 | 4 << 5 | 2));
    }
  }
  EXPECT_GE(CountSince(mark, "takes what the CPU wrote"), 1u) << LogSince(mark);
  // Its own write-back is not taken for a CPU write.
  GuestSurface g = MakeSurface(64, 64);
  gpu::State s = StateFor(g);
  b->Clear(s, 0, nullptr, 0xF0, 0xFF101010, 1.0f, 0);
  b->Sync(g.pixels, 0);
  gpu::MarkDirty(g.pixels, 4);
  gpu::VkBackend::Target* t = b->FindTarget(g.surface);
  ASSERT_TRUE(t);
  EXPECT_FALSE(b->CpuWrote(*t));
}

TEST(VulkanTextures, CachedAndDecodedAgainWhenTheyChange) {
  gpu::VkBackend* b = Shared();
  ASSERT_TRUE(b);
  GuestSurface g = MakeSurface(32, 32);
  const uint32_t tex = MakeTexture(4, 4, [](uint32_t, uint32_t) { return 0xFF00A000u; });
  const gpu::State t = TexturedDraw(g, tex);
  CommandCounts counts;
  DrawList(b, t, Quad(0, 0, 32, 32, 0, 0xFFFFFFFF));
  DrawList(b, t, Quad(0, 0, 32, 32, 0, 0xFFFFFFFF));
  EXPECT_EQ(counts.buffer_copies, 1) << "one upload for two draws";
  // New bytes: still the old picture within the frame, the new one in the next.
  uint32_t data = 0;
  std::memcpy(&data, kernel::g_base + tex + 4, 4);
  for (uint32_t i = 0; i < 16; ++i) {
    const uint32_t v = 0xFFC00000u;
    std::memcpy(kernel::g_base + data + 4 * i, &v, 4);
  }
  DrawList(b, t, Quad(0, 0, 32, 32, 0, 0xFFFFFFFF));
  b->Sync(g.pixels, 0);
  EXPECT_EQ(g.Word(5, 5), 0xFF00A000u);
  ++b->present_count;  // as a present does
  DrawList(b, t, Quad(0, 0, 32, 32, 0, 0xFFFFFFFF));
  b->Sync(g.pixels, 0);
  EXPECT_EQ(g.Word(5, 5), 0xFFC00000u);
  EXPECT_EQ(counts.buffer_copies, 2);
}

TEST(VulkanTextures, PackPicturesReplaceTextures) {
  gpu::VkBackend* b = Shared();
  ASSERT_TRUE(b);
  GuestSurface g = MakeSurface(32, 32);
  const uint32_t tex = MakeTexture(8, 8, [](uint32_t x, uint32_t y) { return 0xFF000000u | x << 4 | y << 12; });
  gpu::TextureDesc desc;
  ASSERT_TRUE(gpu::Describe(tex, desc));
  const uint64_t hash = PackHash8x8(desc);
  const std::filesystem::path dir = rendertest::TempDir("pack");
  std::vector<uint8_t> rgba(16 * 16 * 4);
  for (size_t i = 0; i < rgba.size(); i += 4) {
    rgba[i] = 0x10;
    rgba[i + 1] = 0x80;
    rgba[i + 2] = 0xF0;
    rgba[i + 3] = 0xFF;
  }
  const std::filesystem::path file = dir / "my pack" / gpu::pack::PngName(8, 8, hash);
  gpu::pack::WritePngLater(file, 16, 16, std::move(rgba));
  gpu::pack::WaitForWrites();
  // An upper-case extension is read as PNG all the same.
  std::filesystem::path upper = file;
  upper.replace_extension(".PNG");
  std::filesystem::rename(file, upper);
  b->packs.Scan(dir, "dump");
  ASSERT_EQ(b->packs.size(), 1u);
  const gpu::State t = TexturedDraw(g, tex);
  const size_t mark = LogMark();
  DrawList(b, t, Quad(0, 0, 32, 32, 0, 0xFFFFFFFF));
  b->Sync(g.pixels, 0);
  EXPECT_EQ(g.Word(9, 9), 0xFF1080F0u) << LogSince(mark);
  EXPECT_EQ(CountSince(mark, ", 16x16, 1 levels"), 1u) << LogSince(mark);
  b->packs = gpu::pack::Library{};
}

// A pack file that is a link to a picture outside the pack's folder is not read: the texture's
// own picture is drawn, with the line.
TEST(VulkanTextures, APackLinkOutOfTheFolderIsNotRead) {
  gpu::VkBackend* b = Shared();
  ASSERT_TRUE(b);
  GuestSurface g = MakeSurface(32, 32);
  const uint32_t tex = MakeTexture(8, 8, [](uint32_t, uint32_t) { return 0xFF336699u; });
  gpu::TextureDesc desc;
  ASSERT_TRUE(gpu::Describe(tex, desc));
  const uint64_t hash = PackHash8x8(desc);
  const std::filesystem::path dir = rendertest::TempDir("packlink"), outside = rendertest::TempDir("packout");
  gpu::pack::WritePngLater(outside / "outside.png", 8, 8, std::vector<uint8_t>(8 * 8 * 4, 0xFF));
  gpu::pack::WaitForWrites();
  std::filesystem::create_directories(dir / "pack");
  ASSERT_TRUE(rendertest::MakeLink(dir / "pack" / gpu::pack::PngName(8, 8, hash), outside / "outside.png"));
  b->packs.Scan(dir, "dump");
  ASSERT_EQ(b->packs.size(), 1u);
  const gpu::State t = TexturedDraw(g, tex);
  const size_t mark = LogMark();
  DrawList(b, t, Quad(0, 0, 32, 32, 0, 0xFFFFFFFF));
  b->Sync(g.pixels, 0);
  EXPECT_EQ(g.Word(9, 9), 0xFF336699u) << "the texture's own picture, not the white one outside: " << LogSince(mark);
  EXPECT_EQ(CountSince(mark, " lies outside the texture folder; not read"), 1u) << LogSince(mark);
  b->packs = gpu::pack::Library{};
}

TEST(VulkanTextures, RedrawnAt4xAndDumped) {
  gpu::VkBackend* b = Shared();
  ASSERT_TRUE(b);
  GuestSurface g = MakeSurface(32, 32);
  const uint32_t tex = MakeTexture(8, 8, [](uint32_t x, uint32_t) { return x < 4 ? 0xFF204060u : 0xFF80A0C0u; });
  const gpu::State t = TexturedDraw(g, tex);
  // No pack files, only the game's redraw hook, and dumps on.
  const std::filesystem::path dumps = app::TextureDir() / "dump";
  std::error_code ec;
  std::filesystem::remove_all(dumps, ec);
  app::Get().textures.dump = true;
  gpu::pack::g_upscale = [](uint64_t) { return true; };
  const size_t mark = LogMark();
  DrawList(b, t, Quad(0, 0, 32, 32, 0, 0xFFFFFFFF));
  b->Sync(g.pixels, 0);
  gpu::pack::g_upscale = nullptr;
  app::Get().textures.dump = false;
  gpu::pack::WaitForWrites();
  EXPECT_EQ(CountSince(mark, "texture: 8x8 picture "), 1u) << LogSince(mark);
  EXPECT_EQ(CountSince(mark, " redrawn at 4x"), 1u) << LogSince(mark);
  EXPECT_EQ(CountSince(mark, ", 32x32, 6 levels"), 1u) << "the redrawn picture with its levels: " << LogSince(mark);
  EXPECT_EQ(g.Word(4, 10), 0xFF204060u);
  EXPECT_EQ(g.Word(28, 10), 0xFF80A0C0u);
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dumps, ec))
    files += e.path().extension() == ".png" && e.path().filename().string().rfind("8x8_", 0) == 0;
  EXPECT_EQ(files, 1u) << "one dump of the texture";
  std::filesystem::remove_all(dumps, ec);
}

TEST(VulkanFrames, RingBarriersAndScopes) {
  gpu::VkBackend* b = Shared();
  ASSERT_TRUE(b);
  b->Submit(true);
  uint64_t offset = 1;
  uint8_t* p = nullptr;
  EXPECT_TRUE(b->Upload(gpu::VkBackend::kRingSize, 16, false, offset, p)) << "the whole ring on an empty one";
  EXPECT_EQ(offset, 0u);
  EXPECT_FALSE(b->Upload(gpu::VkBackend::kRingSize + 1, 16, true, offset, p)) << "more than the ring";
  // An overflow with flushing allowed submits, waits and starts again on the same slot.
  const uint32_t slot = b->frame;
  EXPECT_TRUE(b->Upload(1024, 16, true, offset, p));
  EXPECT_EQ(offset, 0u);
  EXPECT_EQ(b->frame, slot);
  EXPECT_FALSE(b->Upload(gpu::VkBackend::kRingSize, 16, false, offset, p)) << "no flush: no room";

  GuestSurface g = MakeSurface(64, 48);
  GuestSurface big_depth = MakeSurface(128, 96, gpu::fmt::LinD24S8);
  gpu::State s = StateFor(g);
  gpu::VkBackend::Target* colour = b->EnsureTarget(g.surface, false);
  gpu::VkBackend::Target* depth = b->EnsureTarget(big_depth.surface, true);
  ASSERT_TRUE(colour && depth);
  CommandCounts counts;
  b->ToLayout(colour->image, false, colour->layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
  b->ToLayout(colour->image, false, colour->layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
  EXPECT_EQ(counts.barriers, 1);
  EXPECT_TRUE(b->BeginRendering(colour, depth));
  EXPECT_EQ(b->rendering_depth, nullptr) << "a depth target of another size is left out";
  EXPECT_TRUE(b->BeginRendering(colour, depth));
  EXPECT_EQ(counts.begins, 1);
  b->Submit(true);
}

TEST(VulkanTargets, RenderScaleAndWidening) {
  gpu::VkBackend* b = Shared();
  ASSERT_TRUE(b);
  {
    Output at(960, 720);  // 720 lines for the console's 480: scale 1.5
    b->PickScale();
    EXPECT_FLOAT_EQ(b->render_scale, 1.5f);
    GuestSurface g = MakeSurface(640, 480);
    gpu::VkBackend::Target* t = b->EnsureTarget(g.surface, false);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->width, 960u);
    EXPECT_EQ(t->height, 720u);
    gpu::State s = StateFor(g);
    b->Clear(s, 0, nullptr, 0xF0, 0xFF000000, 1.0f, 0);
    const int32_t rect[4] = {0, 0, 320, 240};
    b->Clear(s, 1, reinterpret_cast<const unsigned char*>(rect), 0xF0, 0xFFFFFFFF, 1.0f, 0);
    b->Sync(g.pixels, 0);  // drawn at another size: blitted down first
    EXPECT_EQ(g.Word(100, 100), 0xFFFFFFFFu);
    EXPECT_EQ(g.Word(400, 300), 0xFF000000u);
  }
  {
    Output at(1280, 720, true);  // wide targets, a 16:9 frame, 720 lines: 1.5 and 4/3 across
    b->PickScale();
    EXPECT_NEAR(b->wide_stretch, 4.0f / 3.0f, 1e-4);
  }
  b->PickScale();
  EXPECT_FLOAT_EQ(b->render_scale, 1.0f);
  EXPECT_FLOAT_EQ(b->wide_stretch, 1.0f);
}

TEST(VulkanDraws, DrawsTheRendererLeavesOut) {
  gpu::VkBackend* b = Shared();
  ASSERT_TRUE(b);
  GuestSurface g = MakeSurface(32, 32);
  const std::vector<ScreenVertex> v = Quad(0, 0, 32, 32, 0, 0xFFFFFFFF);
  gpu::State s = ScreenDraw(g, v);
  const size_t mark = LogMark();
  const uint64_t before = b->draws;
  b->Draw(s, gpu::prim::PointList, 0, 6, nullptr);
  EXPECT_EQ(b->draws, before);
  gpu::State none = s;
  none.colour_surface = gpu::Surface{};
  b->Draw(none, gpu::prim::TriangleList, 0, 6, nullptr);
  EXPECT_EQ(b->draws, before) << "no target at all";
  EXPECT_LE(CountSince(mark, "vulkan: point draws are not done yet"), 1u);
  // A surface no console draws into is refused with its reason.
  GuestSurface huge = MakeSurface(8, 8);
  huge.surface.size = 0;  // swizzled: the sides come from the format word, here 8192 x 8
  huge.surface.format |= 13u << gpu::kFormatUSizeShift | 3u << gpu::kFormatVSizeShift;
  EXPECT_EQ(b->EnsureTarget(huge.surface, false), nullptr);
  EXPECT_EQ(CountSince(mark, "is larger than the console draws; not drawn"), 1u) << LogSince(mark);
}

// Guest textures no draw has used for more than 600 frames are let go once the cache holds
// more than 2,048; the ones in use stay.
TEST(VulkanTextures, TheCacheIsTrimmed) {
  gpu::VkBackend* b = Shared();
  ASSERT_TRUE(b);
  GuestSurface g = MakeSurface(32, 32);
  const size_t before = b->guest_textures.size();
  const uint32_t kept = MakeTexture(4, 4, [](uint32_t, uint32_t) { return 0xFF2040C0u; });
  for (int i = 0; i < 2100; ++i) {
    const uint32_t tex = MakeTexture(4, 4, [](uint32_t, uint32_t) { return 0xFF000000u; });
    DrawList(b, TexturedDraw(g, tex), Quad(0, 0, 32, 32, 0, 0xFFFFFFFF));
  }
  ASSERT_GE(b->guest_textures.size(), before + 2100);
  b->present_count += 601;
  DrawList(b, TexturedDraw(g, kept), Quad(0, 0, 32, 32, 0, 0xFFFFFFFF));
  // The next present's count a multiple of 60.
  b->present_count += 59 - b->present_count % 60;
  const size_t mark = LogMark();
  b->Present(g.surface);
  EXPECT_LE(b->guest_textures.size(), 1u + before) << LogSince(mark);
  EXPECT_EQ(CountSince(mark, "textures not drawn for 600 frames let go"), 1u) << LogSince(mark);
  DrawList(b, TexturedDraw(g, kept), Quad(0, 0, 32, 32, 0, 0xFFFFFFFF));
  b->Sync(g.pixels, 0);
  EXPECT_EQ(g.Word(5, 5), 0xFF2040C0u) << "the texture in use was kept";
  b->Present(g.surface);
  b->Present(g.surface);  // the let-go images are destroyed as their frame comes round again
}

// A remade swap chain whose views or semaphores cannot all be made leaves none behind: the next
// present makes it again, and presents go on.
TEST(VulkanPresent, AFailedSwapChainRemakeLeavesNoneHalfMade) {
  gpu::VkBackend* b = Shared();
  ASSERT_TRUE(b);
  GuestSurface g = MakeSurface(640, 480);
  b->Clear(StateFor(g), 0, nullptr, 0xF0, 0xFF00FF00, 1.0f, 0);
  b->Present(g.surface);
  ASSERT_GE(b->swapchain_images.size(), 2u);
  static int made = 0;
  static PFN_vkCreateSemaphore real = nullptr;
  real = gpu::vk::vkCreateSemaphore;
  made = 0;
  gpu::vk::vkCreateSemaphore = [](VkDevice d, const VkSemaphoreCreateInfo* i, const VkAllocationCallbacks* a,
                                  VkSemaphore* s) {
    if (++made > 1) return VK_ERROR_OUT_OF_HOST_MEMORY;  // the second image's semaphore
    return real(d, i, a, s);
  };
  const size_t mark = LogMark();
  app::Get().display.vsync = !app::Get().display.vsync;  // the next present makes the swap chain again
  const uint64_t presents = b->present_count;
  b->Present(g.surface);
  gpu::vk::vkCreateSemaphore = real;
  EXPECT_EQ(CountSince(mark, "vulkan: the swapchain could not be made again"), 1u) << LogSince(mark);
  EXPECT_EQ(b->swapchain_views.size(), b->swapchain_images.size());
  EXPECT_EQ(b->image_semaphores.size(), b->swapchain_images.size());
  for (int i = 0; i < 4; ++i) b->Present(g.surface);
  EXPECT_TRUE(b->swapchain);
  EXPECT_EQ(b->image_semaphores.size(), b->swapchain_images.size());
  EXPECT_GE(b->present_count, presents + 4);
  app::Get().display.vsync = !app::Get().display.vsync;
  b->Present(g.surface);
  b->error.clear();
}

TEST(VulkanPresent, WithoutAFrontBufferTarget) {
  gpu::VkBackend* b = Shared();
  ASSERT_TRUE(b);
  GuestSurface g = MakeSurface(640, 480);
  const size_t mark = LogMark();
  const uint64_t presents = b->present_count;
  b->Present(g.surface);
  b->Clear(StateFor(g), 0, nullptr, 0xF0, 0xFF00FF00, 1.0f, 0);
  b->Present(g.surface);
  EXPECT_EQ(b->present_count, presents + 2);
  EXPECT_EQ(CountSince(mark, "Present found no target for the front buffer"), 1u) << LogSince(mark);
  // V-sync switched off in the menu: the next present makes the swap chain again, not in FIFO
  // mode; and back.
  app::Get().display.vsync = false;
  b->Present(g.surface);
  EXPECT_FALSE(b->swapchain_vsync);
  EXPECT_EQ(CountSince(mark, "vulkan: swapchain ") - CountSince(mark, ", v-sync\n"), 1u) << LogSince(mark);
  app::Get().display.vsync = true;
  b->Present(g.surface);
  EXPECT_TRUE(b->swapchain_vsync);
  EXPECT_EQ(CountSince(mark, ", v-sync\n"), 1u) << LogSince(mark);
  EXPECT_EQ(b->present_count, presents + 4);
}

}  // namespace
