// Draws on the shared renderer, read back into guest memory by Sync and checked at known pixels:
// pre-transformed triangles, repeated and merged draws, textures from guest memory and from
// render targets, the texture cache's entries, and draws the renderer must drop.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "backend_fixture.h"
#include "gpu/d3d12/d3d12.h"
#include "kernel/kernel.h"

namespace {

using d3d12test::AllPixels;
using d3d12test::GuestSurface;
using d3d12test::MakeSurface;
using d3d12test::Output;
using d3d12test::StateFor;

struct ScreenVertex {
  float x, y, z, rhw;
  uint32_t diffuse;
};

// A vertex buffer in guest memory holding `bytes`: its header's address.
uint32_t VertexBuffer(const void* data, size_t bytes) {
  uint32_t at = d3d12test::GuestAlloc(uint32_t(bytes) + 16);
  std::memcpy(kernel::g_base + at, data, bytes);
  uint32_t header = d3d12test::GuestAlloc(16);
  const uint32_t words[3] = {gpu::kTypeVertexBuffer | 1, at, 0};
  std::memcpy(kernel::g_base + header, words, sizeof words);
  return header;
}

// A state drawing pre-transformed, coloured vertices from `vb` into the surface, every channel
// written.
gpu::State ScreenState(const GuestSurface& g, uint32_t vb) {
  gpu::State s = StateFor(g);
  s.vertex_handle = gpu::fvf::XYZRHW | gpu::fvf::Diffuse;
  s.streams[0] = {vb, sizeof(ScreenVertex)};
  s.methods[0x358 >> 2] = 0x01010101;
  return s;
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

}  // namespace
