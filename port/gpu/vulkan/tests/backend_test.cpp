// The Vulkan renderer on the tests' software driver, as the front end calls it: its start-up
// lines, clears, draws, copies and textures read back into guest memory by Sync and checked at
// known pixels against what the console draws; the frame machinery's edges (the ring, layout
// barriers, rendering scopes); and targets at other scales.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app/app.h"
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
using rendertest::Near;
using rendertest::Output;
using rendertest::Quad;
using rendertest::ScreenState;
using rendertest::ScreenVertex;
using rendertest::StateFor;
using rendertest::VertexBuffer;

size_t g_start_mark = 0;

// One renderer for the program, kept to its end as a port keeps its renderer.
gpu::VkBackend* Shared() {
  static gpu::VkBackend* b = [] {
    if (!rendertest::ShellWindow()) return static_cast<gpu::VkBackend*>(nullptr);
    g_start_mark = LogMark();
    auto r = std::make_unique<gpu::VkBackend>();
    return r->Init(640, 480) ? r.release() : nullptr;
  }();
  return b;
}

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

TEST(VulkanTargets, ClearAndSync) {
  gpu::VkBackend* b = Shared();
  ASSERT_TRUE(b);
  GuestSurface g = MakeSurface(640, 480);
  g.Fill(0x12345678);
  gpu::State s = StateFor(g);
  b->Clear(s, 0, nullptr, 0xF0, 0xFF336699, 1.0f, 0);
  b->Sync(g.pixels, 0);
  EXPECT_TRUE(AllPixels(g, 640, 480, 0xFF336699));
  // Only the red and green channels: the masked pass.
  const size_t mark = LogMark();
  b->Clear(s, 0, nullptr, 0x30, 0x00AABBCC, 1.0f, 0);
  b->Sync(g.pixels, 0);
  EXPECT_TRUE(AllPixels(g, 640, 480, 0xFFAABB99));
  EXPECT_EQ(CountSince(mark, "vulkan: a clear of colour channels 3 drawn"), 1u) << LogSince(mark);
}

}  // namespace
