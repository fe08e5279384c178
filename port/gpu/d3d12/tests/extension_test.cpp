// The renderer with the third game's extension installed, as that port runs it: at a render
// scale above 1 the game's 128 x 128 colour targets keep the console's size, every other target
// is scaled as without the extension.

#include <gtest/gtest.h>

#include "backend_fixture.h"
#include "gpu/backend.h"
#include "gpu/d3d12/d3d12.h"
#include "saldris/saldris.h"

namespace {

using d3d12test::GuestSurface;
using d3d12test::MakeSurface;
using d3d12test::Output;

TEST(Extension, SmallColourTargetsKeepTheConsoleSizeAndTheRestAreScaled) {
  saldris::InitRenderer();  // before the renderer takes its settings, as the port's init does
  ASSERT_TRUE(gpu::g_extension);
  Output output(1280, 720);
  gpu::D3D12Backend* b = d3d12test::Shared();
  ASSERT_TRUE(b);
  ASSERT_FLOAT_EQ(b->render_scale, 1.5f);
  struct Case {
    uint32_t width, height;
    bool depth;
    uint32_t host_width, host_height;
  };
  const Case cases[] = {
      {128, 128, false, 128, 128},
      {256, 128, false, 384, 192},
      {128, 256, false, 192, 384},
      {128, 128, true, 192, 192},
      {640, 480, false, 960, 720},
  };
  for (const Case& c : cases) {
    GuestSurface g = MakeSurface(c.width, c.height, c.depth ? gpu::fmt::LinD24S8 : gpu::fmt::LinA8R8G8B8);
    gpu::Target* t = b->EnsureTarget(g.surface, c.depth);
    ASSERT_TRUE(t) << c.width << "x" << c.height;
    EXPECT_EQ(t->host_width, c.host_width) << c.width << "x" << c.height << (c.depth ? " depth" : " colour");
    EXPECT_EQ(t->host_height, c.host_height) << c.width << "x" << c.height << (c.depth ? " depth" : " colour");
  }
  // The kept target is drawn and read back like any other.
  GuestSurface g = MakeSurface(128, 128);
  b->Clear(d3d12test::StateFor(g), 0, nullptr, 0xF0, 0xFF336699, 1.0f, 0);
  b->Sync(g.pixels, 0);
  EXPECT_TRUE(d3d12test::AllPixels(g, 128, 128, 0xFF336699));
}

}  // namespace
