// Copies, late read-backs and visibility tests on the shared renderer, checked as the game sees
// them: CopyRects between drawn targets (equal scale by region, 2x into 1x by drawing) and from
// guest memory into a target, read back by Sync; late copies answered from finished copies only
// (a fence held back by the device faults), fresh for fewer than five presents and written once;
// and visibility tests counted in guest pixels at render scales 1 and 2, never read before their
// fence. A frame capture tells of a depth copy and keeps the pictures an extension takes.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "backend_fixture.h"
#include "gpu/d3d12/d3d12.h"
#include "gpu/d3d12/faults.h"
#include "kernel/kernel.h"
#include "kernel/memory.h"

namespace {

using d3d12test::AllPixels;
using d3d12test::GuestSurface;
using d3d12test::MakeSurface;
using d3d12test::Output;
using rendertest::ScreenState;
using rendertest::ScreenVertex;
using d3d12test::StateFor;
using rendertest::VertexBuffer;

void ClearRect(gpu::D3D12Backend& b, const gpu::State& st, int32_t l, int32_t t, int32_t r, int32_t bottom,
               uint32_t colour) {
  const int32_t rect[4] = {l, t, r, bottom};
  b.Clear(st, 1, reinterpret_cast<const unsigned char*>(rect), 0xF0, colour, 1.0f, 0);
}

// Rectangles and points of a CopyRects call in guest memory.
struct CopyArgs {
  uint32_t rects = 0, points = 0;
  CopyArgs(std::initializer_list<int32_t> r, std::initializer_list<int32_t> p)
      : CopyArgs(std::vector<int32_t>(r), std::vector<int32_t>(p)) {}
  CopyArgs(const std::vector<int32_t>& r, const std::vector<int32_t>& p) {
    rects = d3d12test::GuestAlloc(uint32_t(r.size()) * 4 + 4);
    std::memcpy(kernel::g_base + rects, r.data(), r.size() * 4);
    if (p.size()) {
      points = d3d12test::GuestAlloc(uint32_t(p.size()) * 4 + 4);
      std::memcpy(kernel::g_base + points, p.data(), p.size() * 4);
    }
  }
};

// Render scales 1 and 2 (the output's height over the console's 480 lines).
class Copies : public ::testing::TestWithParam<int> {};
INSTANTIATE_TEST_SUITE_P(Scales, Copies, ::testing::Values(1, 2));

TEST_P(Copies, BetweenTargetsAtEqualScale) {
  Output output(640 * GetParam(), 480 * GetParam());
  gpu::D3D12Backend* b = d3d12test::Shared();
  ASSERT_TRUE(b);
  ASSERT_EQ(b->render_scale, float(GetParam()));
  GuestSurface src = MakeSurface(64, 64), dst = MakeSurface(64, 64), small = MakeSurface(32, 16);
  gpu::State ss = StateFor(src), ds = StateFor(dst), ms = StateFor(small);
  b->Clear(ss, 0, nullptr, 0xF0, 0xFF102030, 1.0f, 0);
  ClearRect(*b, ss, 8, 8, 24, 24, 0xFFFF0000);
  b->Clear(ds, 0, nullptr, 0xF0, 0xFF0000FF, 1.0f, 0);
  // Rectangle (8, 8)-(24, 24) to (40, 40); one whose point lies beyond the target (skipped); one
  // reaching past the right edge (cut there).
  CopyArgs a({8, 8, 24, 24, 0, 0, 8, 8, 8, 8, 24, 24}, {40, 40, 70, 0, 60, 0});
  b->Copy(src.surface, dst.surface, 3, a.rects, a.points);
  b->Sync(dst.pixels, 0);
  EXPECT_EQ(dst.Word(40, 40), 0xFFFF0000u);
  EXPECT_EQ(dst.Word(55, 55), 0xFFFF0000u);
  EXPECT_EQ(dst.Word(56, 56), 0xFF0000FFu);
  EXPECT_EQ(dst.Word(39, 40), 0xFF0000FFu);
  EXPECT_EQ(dst.Word(60, 0), 0xFFFF0000u);
  EXPECT_EQ(dst.Word(63, 15), 0xFFFF0000u);
  EXPECT_EQ(dst.Word(59, 0), 0xFF0000FFu);
  EXPECT_EQ(dst.Word(63, 16), 0xFF0000FFu);
  // Onto itself: nothing.
  b->Copy(src.surface, src.surface, 1, a.rects, a.points);
  b->Sync(src.pixels, 0);
  EXPECT_EQ(src.Word(40, 40), 0xFF102030u);
  // Without rectangles: the smaller surface's size from (0, 0).
  b->Clear(ms, 0, nullptr, 0xF0, 0xFF00FF00, 1.0f, 0);
  b->Copy(small.surface, dst.surface, 0, 0, 0);
  b->Sync(dst.pixels, 0);
  EXPECT_EQ(dst.Word(0, 0), 0xFF00FF00u);
  EXPECT_EQ(dst.Word(31, 15), 0xFF00FF00u);
  EXPECT_EQ(dst.Word(32, 15), 0xFF0000FFu);
  EXPECT_EQ(dst.Word(31, 16), 0xFF0000FFu);
}

TEST(CopiesByDrawing, FromTwiceTheScale) {
  GuestSurface src = MakeSurface(64, 64), dst = MakeSurface(64, 64);
  gpu::D3D12Backend* b = d3d12test::Shared();
  ASSERT_TRUE(b);
  gpu::State ss = StateFor(src), ds = StateFor(dst);
  {
    Output twice(1280, 960);
    ASSERT_EQ(b->render_scale, 2.0f);
    b->Clear(ss, 0, nullptr, 0xF0, 0xFFFF0000, 1.0f, 0);
    ClearRect(*b, ss, 32, 0, 64, 64, 0xFF0000FF);
  }
  Output output;
  b->Clear(ds, 0, nullptr, 0xF0, 0xFF000000, 1.0f, 0);
  ASSERT_EQ(b->FindTarget(src.surface)->host_width, 128u);
  ASSERT_EQ(b->FindTarget(dst.surface)->host_width, 64u);
  CopyArgs a({16, 0, 48, 64}, {8, 0});
  b->Copy(src.surface, dst.surface, 1, a.rects, a.points);
  b->Sync(dst.pixels, 0);
  // Each guest pixel is the average of its 2 x 2 host pixels: the edge stays where it was.
  EXPECT_EQ(dst.Word(7, 10), 0xFF000000u);
  EXPECT_EQ(dst.Word(8, 10), 0xFFFF0000u);
  EXPECT_EQ(dst.Word(23, 10), 0xFFFF0000u);
  EXPECT_EQ(dst.Word(24, 10), 0xFF0000FFu);
  EXPECT_EQ(dst.Word(39, 63), 0xFF0000FFu);
  EXPECT_EQ(dst.Word(40, 10), 0xFF000000u);
}

// A drawn copy of 100 rectangles late in a frame slot's descriptors: every rectangle's views lie
// in the slot, none over those of a copy made before it in the same frame.
TEST(CopiesByDrawing, ManyRectanglesKeepTheFramesEarlierViews) {
  GuestSurface first = MakeSurface(64, 64), second = MakeSurface(64, 64);
  GuestSurface early = MakeSurface(64, 64), late = MakeSurface(64, 64);
  gpu::D3D12Backend* b = d3d12test::Shared();
  ASSERT_TRUE(b);
  {
    Output twice(1280, 960);
    b->Clear(StateFor(first), 0, nullptr, 0xF0, 0xFFFF0000, 1.0f, 0);
    b->Clear(StateFor(second), 0, nullptr, 0xF0, 0xFF0000FF, 1.0f, 0);
  }
  Output output;
  b->Clear(StateFor(early), 0, nullptr, 0xF0, 0xFF000000, 1.0f, 0);
  b->Clear(StateFor(late), 0, nullptr, 0xF0, 0xFF000000, 1.0f, 0);
  b->Flush();
  // The frame's first views: the early copy's.
  CopyArgs whole({0, 0, 64, 64}, {});
  b->Copy(first.surface, early.surface, 1, whole.rects, 0);
  // As if the frame had drawn on until 150 descriptors were left: room for 75 rectangles.
  b->Slot().descriptor_count = gpu::D3D12Backend::kSlotDescriptors - 150;
  std::vector<int32_t> rects;
  for (int32_t i = 0; i < 100; ++i) {
    const int32_t x = (i % 10) * 6, y = (i / 10) * 6;
    rects.insert(rects.end(), {x, y, x + 4, y + 4});
  }
  CopyArgs many(rects, {});
  b->Copy(second.surface, late.surface, 100, many.rects, 0);
  b->Sync(early.pixels, 0);
  b->Sync(late.pixels, 0);
  EXPECT_EQ(early.Word(1, 1), 0xFFFF0000u) << "the early copy drew from the late copy's views";
  EXPECT_EQ(early.Word(62, 62), 0xFFFF0000u);
  for (int32_t i = 0; i < 100; ++i) {
    const int32_t x = (i % 10) * 6, y = (i / 10) * 6;
    EXPECT_EQ(late.Word(x + 1, y + 1), 0xFF0000FFu) << "rectangle " << i;
    EXPECT_EQ(late.Word(x + 4, y + 4), 0xFF000000u) << "beside rectangle " << i;
  }
}

// A screenshot whose read-back cannot be recorded (before any submission): the picture its blit
// draws into stays until the GPU has run that blit, and the frame still runs.
TEST(Screenshots, AFailedReadBackKeepsThePictureItsBlitDrawsInto) {
  Output output;
  gpu::D3D12Backend* b = d3d12test::Shared();
  ASSERT_TRUE(b);
  GuestSurface g = MakeSurface(64, 64);
  b->Clear(StateFor(g), 0, nullptr, 0xF0, 0xFF336699, 1.0f, 0);
  gpu::Target* t = b->FindTarget(g.surface);
  ASSERT_TRUE(t);
  b->Flush();
  gpu::DeviceFaults faults;
  faults.read_back_refused = true;
  gpu::g_device_faults = &faults;
  const size_t kept = b->Slot().releases.size();
  b->Screenshot(*t, "");
  gpu::g_device_faults = nullptr;
  EXPECT_EQ(b->Slot().releases.size(), kept + 1) << "the screenshot's picture was freed with its blit still recorded";
  b->Flush();
  EXPECT_EQ(b->RemovedReason(), S_OK);
  b->Sync(g.pixels, 0);
  EXPECT_EQ(g.Word(10, 10), 0xFF336699u);
}

TEST_P(Copies, FromMemoryIntoATarget) {
  Output output(640 * GetParam(), 480 * GetParam());
  gpu::D3D12Backend* b = d3d12test::Shared();
  ASSERT_TRUE(b);
  GuestSurface src = MakeSurface(64, 64), dst = MakeSurface(64, 64);
  gpu::State ds = StateFor(dst);
  b->Clear(ds, 0, nullptr, 0xF0, 0xFF0000FF, 1.0f, 0);
  // Never drawn on the GPU: copied in guest memory over the picture the target holds, which the
  // target then takes in.
  src.Fill(0xFF00FF00);
  CopyArgs a({0, 0, 16, 16}, {4, 4});
  b->Copy(src.surface, dst.surface, 1, a.rects, a.points);
  EXPECT_EQ(dst.Word(4, 4), 0xFF00FF00u);
  EXPECT_EQ(dst.Word(3, 4), 0xFF0000FFu);
  EXPECT_EQ(dst.Word(40, 40), 0xFF0000FFu) << "the target's picture was not in memory before the copy";
  // A clear elsewhere: the read-back of the target holds the copy (away from its edges, which a
  // scaled target draws smoothed).
  ClearRect(*b, ds, 32, 32, 64, 64, 0xFFFFFFFF);
  dst.Fill(0);
  b->Sync(dst.pixels, 0);
  EXPECT_EQ(dst.Word(8, 8), 0xFF00FF00u);
  EXPECT_EQ(dst.Word(16, 16), 0xFF00FF00u);
  EXPECT_EQ(dst.Word(24, 8), 0xFF0000FFu);
  EXPECT_EQ(dst.Word(40, 40), 0xFFFFFFFFu);
  if (GetParam() == 1) {
    EXPECT_EQ(dst.Word(19, 19), 0xFF00FF00u);
    EXPECT_EQ(dst.Word(20, 19), 0xFF0000FFu);
  }
}

// The device faults hold the fence's completed value at `value` while they live.
struct HeldFence {
  gpu::DeviceFaults faults;
  explicit HeldFence(uint64_t value) {
    faults.fence_stuck = true;
    faults.stuck_at = value;
    gpu::g_device_faults = &faults;
  }
  ~HeldFence() { gpu::g_device_faults = nullptr; }
};

TEST(LateCopies, FinishedFreshCopiesOnlyAndEachOnce) {
  Output output;
  gpu::D3D12Backend* b = d3d12test::Shared();
  ASSERT_TRUE(b);
  GuestSurface g = MakeSurface(64, 32);
  gpu::State st = StateFor(g);
  b->Clear(st, 0, nullptr, 0xF0, 0xFFFF0000, 1.0f, 0);
  // The first read: no ring, so a read-back at once; the ring is made and its first copy taken.
  b->SyncLate(g.pixels);
  EXPECT_TRUE(AllPixels(g, 64, 32, 0xFFFF0000));
  b->Clear(st, 0, nullptr, 0xF0, 0xFF00FF00, 1.0f, 0);
  const uint64_t recorded = b->fence_value;  // the copy is done with the next submission
  b->Flush();
  g.Fill(0);
  {
    HeldFence held(recorded);  // that submission has not finished
    EXPECT_FALSE(b->DeliverLate(g.pixels));
  }
  EXPECT_TRUE(AllPixels(g, 64, 32, 0));
  EXPECT_TRUE(b->DeliverLate(g.pixels));
  EXPECT_TRUE(AllPixels(g, 64, 32, 0xFFFF0000));  // the copy from before the green clear
  // Delivered once: asked again, true without writing.
  g.Fill(0);
  EXPECT_TRUE(b->DeliverLate(g.pixels));
  EXPECT_TRUE(AllPixels(g, 64, 32, 0));
  // A copy of the green picture, four presents old: delivered.
  b->RecordLate(g.pixels);
  for (int i = 0; i < 4; ++i) b->Present(gpu::Surface{});
  EXPECT_TRUE(b->DeliverLate(g.pixels));
  EXPECT_TRUE(AllPixels(g, 64, 32, 0xFF00FF00));
  // Five presents old: no longer, even as the only finished copy.
  b->Clear(st, 0, nullptr, 0xF0, 0xFF0000FF, 1.0f, 0);
  b->Sync(g.pixels, 0);
  b->RecordLate(g.pixels);
  for (int i = 0; i < 5; ++i) b->Present(gpu::Surface{});
  g.Fill(0);
  EXPECT_FALSE(b->DeliverLate(g.pixels));
  EXPECT_TRUE(AllPixels(g, 64, 32, 0));
}

TEST(Queries, GuestPixelsAtRenderScalesOneAndTwo) {
  gpu::D3D12Backend* b = d3d12test::Shared();
  ASSERT_TRUE(b);
  ASSERT_TRUE(b->Queries());
  const ScreenVertex v[6] = {{10, 10, 0.5f, 1, 0xFFFFFFFF}, {110, 10, 0.5f, 1, 0xFFFFFFFF},
                             {110, 110, 0.5f, 1, 0xFFFFFFFF}, {10, 10, 0.5f, 1, 0xFFFFFFFF},
                             {110, 110, 0.5f, 1, 0xFFFFFFFF}, {10, 110, 0.5f, 1, 0xFFFFFFFF}};
  const uint32_t vb = VertexBuffer(v, sizeof v);
  struct Case {
    int width, height;
    unsigned id;
  } cases[] = {{640, 480, 3}, {1280, 960, 4}};
  for (const Case& c : cases) {
    Output output(c.width, c.height);
    GuestSurface g = MakeSurface(128, 128);
    gpu::State s = ScreenState(g, vb);
    b->Clear(s, 0, nullptr, 0xF0, 0xFF000000, 1.0f, 0);
    b->BeginQuery();
    b->Draw(s, gpu::prim::TriangleList, 0, 6, nullptr);
    b->EndQuery(c.id);
    unsigned pixels = 12345;
    EXPECT_FALSE(b->QueryResult(c.id, pixels));  // its frame has not been submitted
    EXPECT_EQ(pixels, 12345u);
    const uint64_t ends = b->fence_value + 1;
    b->Flush();
    {
      HeldFence held(ends - 1);
      EXPECT_FALSE(b->QueryResult(c.id, pixels));
      EXPECT_EQ(pixels, 12345u);
    }
    EXPECT_TRUE(b->QueryResult(c.id, pixels));
    EXPECT_EQ(pixels, 10000u) << "at " << c.width << "x" << c.height;
    // Ids are taken modulo 256; the same result again until a newer test finishes.
    pixels = 0;
    EXPECT_TRUE(b->QueryResult(c.id + 256, pixels));
    EXPECT_EQ(pixels, 10000u);
  }
}

TEST(Queries, ATestCutBySubmissionCountsAllItsDraws) {
  Output output;
  gpu::D3D12Backend* b = d3d12test::Shared();
  ASSERT_TRUE(b);
  const ScreenVertex v[6] = {{0, 0, 0.5f, 1, 0xFFFFFFFF},  {50, 0, 0.5f, 1, 0xFFFFFFFF},
                             {50, 100, 0.5f, 1, 0xFFFFFFFF}, {0, 0, 0.5f, 1, 0xFFFFFFFF},
                             {50, 100, 0.5f, 1, 0xFFFFFFFF}, {0, 100, 0.5f, 1, 0xFFFFFFFF}};
  const uint32_t vb = VertexBuffer(v, sizeof v);
  GuestSurface g = MakeSurface(128, 128);
  gpu::State s = ScreenState(g, vb);
  b->Clear(s, 0, nullptr, 0xF0, 0xFF000000, 1.0f, 0);
  // Two draws of 5,000 pixels with a submission between them (a read-back of another surface).
  b->BeginQuery();
  b->Draw(s, gpu::prim::TriangleList, 0, 6, nullptr);
  b->Flush();
  b->Draw(s, gpu::prim::TriangleList, 0, 6, nullptr);
  b->EndQuery(9);
  b->Flush();
  unsigned pixels = 0;
  EXPECT_TRUE(b->QueryResult(9, pixels));
  EXPECT_EQ(pixels, 10000u);
  // A test begun while another runs ends the first; only the second is filed.
  b->BeginQuery();
  b->Draw(s, gpu::prim::TriangleList, 0, 6, nullptr);
  b->BeginQuery();
  b->EndQuery(10);
  b->Flush();
  EXPECT_TRUE(b->QueryResult(10, pixels));
  EXPECT_EQ(pixels, 0u);
}

// A's depth sampled as a colour texture while the colour surface lies at B's depth: the draw
// copies A's depth into B, and a capture of its frame has the copy's line.
TEST(DepthCopies, ACapturedFrameTellsOfTheCopy) {
  Output output;
  gpu::D3D12Backend* b = d3d12test::Shared();
  ASSERT_TRUE(b);
  const std::vector<ScreenVertex> quad = rendertest::Quad(0, 0, 640, 480, 0.25f, 0xFFFFFFFF);
  const uint32_t vb = VertexBuffer(quad.data(), quad.size() * sizeof quad[0]);
  GuestSurface colour = MakeSurface(640, 480), a = MakeSurface(640, 480, gpu::fmt::LinD24S8),
               z = MakeSurface(640, 480, gpu::fmt::LinD24S8);
  b->Draw(ScreenState(colour, vb, &a), gpu::prim::TriangleList, 0, 6, nullptr);
  b->Draw(ScreenState(colour, vb, &z), gpu::prim::TriangleList, 0, 6, nullptr);
  const std::filesystem::path folder = d3d12test::TempDir("depth_capture");
  _wputenv_s(L"XBE_CAPTURE_DIR", folder.wstring().c_str());
  gpu::g_capture = true;
  b->Present(gpu::Surface{});
  EXPECT_TRUE(b->capture_file);
  // A texture header over A's pixels, in a colour format.
  const uint32_t texture = d3d12test::GuestAlloc(64);
  gpu::PixelContainerHeader h{};
  h.common = gpu::kTypeTexture | 1;
  h.data = a.pixels;
  h.format = 2u << gpu::kFormatDimensionShift | gpu::fmt::LinA8R8G8B8 << gpu::kFormatCodeShift |
             1u << gpu::kFormatLevelsShift;
  h.size = a.surface.size;
  std::memcpy(kernel::g_base + texture, &h, sizeof h);
  gpu::State s = ScreenState(z, vb);
  s.textures[0] = texture;
  b->Draw(s, gpu::prim::TriangleList, 0, 6, nullptr);
  b->Present(gpu::Surface{});  // the end of the captured frame
  _wputenv_s(L"XBE_CAPTURE_DIR", L"");
  EXPECT_FALSE(b->capture_file);
  std::string lines;
  std::error_code ec;
  for (auto& e : std::filesystem::directory_iterator(folder, ec)) lines += d3d12test::ReadAll(e.path() / "frame.txt");
  char line[64];
  // The targets' addresses: their pixels' virtual addresses.
  std::snprintf(line, sizeof line, " depth copy %08X to %08X", mem::VirtualFromPhysical(a.pixels),
                mem::VirtualFromPhysical(z.pixels));
  const size_t at = lines.find(line);
  ASSERT_NE(at, std::string::npos) << lines;
  EXPECT_TRUE(lines.compare(at + std::strlen(line), 2, "\r\n") == 0 || lines[at + std::strlen(line)] == '\n') << lines;
  // Its number is the capture's next line number: the line before it is 0000.
  EXPECT_EQ(lines.substr(0, at), "0000") << lines;
}

// A picture an extension takes of a target while a frame capture runs: saved in the capture's
// folder under the capture's running number, its name and the target's address, its colours
// times the value given. While no capture runs nothing is saved.
TEST(FrameCaptures, ExtensionPicturesInAFrameCapture) {
  Output output;
  gpu::D3D12Backend* b = d3d12test::Shared();
  ASSERT_TRUE(b);
  GuestSurface g = MakeSurface(64, 32);
  b->Clear(StateFor(g), 0, nullptr, 0xF0, 0xFF204080, 1.0f, 0);
  gpu::Context& context = *b;
  gpu::Target* t = b->FindTarget(g.surface);
  ASSERT_TRUE(t);
  const std::filesystem::path folder = d3d12test::TempDir("extension_capture");
  context.Capture(*t, "early", 1.0f);  // no capture running
  _wputenv_s(L"XBE_CAPTURE_DIR", folder.wstring().c_str());
  gpu::g_capture = true;
  b->Present(gpu::Surface{});
  ASSERT_TRUE(b->capture_file);
  t = b->FindTarget(g.surface);
  ASSERT_TRUE(t);
  const uint32_t address = t->address;
  context.Capture(*t, "glow", 1.0f);
  context.Capture(*t, "half", 0.5f);
  b->Present(gpu::Surface{});  // the end of the captured frame
  _wputenv_s(L"XBE_CAPTURE_DIR", L"");
  EXPECT_FALSE(b->capture_file);
  std::filesystem::path taken;
  std::error_code ec;
  for (auto& e : std::filesystem::directory_iterator(folder, ec))
    if (e.is_directory()) taken = e.path();
  ASSERT_FALSE(taken.empty());
  // The pixel in the middle of a saved picture (blue, green, red, alpha), or none.
  auto middle = [&](const char* name) -> std::vector<uint8_t> {
    char file[64];
    std::snprintf(file, sizeof file, "0000_%s_%08X.bmp", name, address);
    const std::string bmp = d3d12test::ReadAll(taken / file);
    if (bmp.size() != 54 + 64 * 32 * 4) return {};
    const size_t at = 54 + (16 * 64 + 32) * 4;
    return {uint8_t(bmp[at]), uint8_t(bmp[at + 1]), uint8_t(bmp[at + 2]), uint8_t(bmp[at + 3])};
  };
  EXPECT_EQ(middle("glow"), (std::vector<uint8_t>{0x80, 0x40, 0x20, 0xFF}));
  const std::vector<uint8_t> half = middle("half");
  ASSERT_EQ(half.size(), 4u);
  EXPECT_NEAR(half[0], 0x40, 2);
  EXPECT_NEAR(half[1], 0x20, 2);
  EXPECT_NEAR(half[2], 0x10, 2);
  EXPECT_TRUE(middle("early").empty());
}

}  // namespace
