// The pipeline key and what it becomes: the console-to-Direct3D 12 tables, the description of
// keys with 0, 1 and 2 targets, sample counts, the input layout and the key's hash; and the two
// per-frame rings at their edges, with the texture uploads built on them.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "backend_fixture.h"
#include "gpu/d3d12/d3d12.h"
#include "gpu/d3d12/pipeline.h"
#include "gpu/pack.h"

namespace {

using d3d12test::CountSince;
using d3d12test::LogMark;

// Checks how console state values and a pipeline key turn into Direct3D 12 descriptions, then
// drives the backend's per-frame upload and descriptor rings to their limits and reads uploaded
// textures back. The key tests run without a device, since they compare returned enums, filled
// structures and hashes. The ring tests take one backend from d3d12test::Shared and either set the
// slot's counters themselves or measure from a saved value, so they do not rely on where an
// earlier test left the ring.
TEST(PipelineKey, ConsoleTables) {
  struct BlendCase {
    uint32_t factor;
    D3D12_BLEND colour, alpha;
  } blends[] = {
      {0, D3D12_BLEND_ZERO, D3D12_BLEND_ZERO},
      {1, D3D12_BLEND_ONE, D3D12_BLEND_ONE},
      {0x300, D3D12_BLEND_SRC_COLOR, D3D12_BLEND_SRC_ALPHA},
      {0x301, D3D12_BLEND_INV_SRC_COLOR, D3D12_BLEND_INV_SRC_ALPHA},
      {0x302, D3D12_BLEND_SRC_ALPHA, D3D12_BLEND_SRC_ALPHA},
      {0x303, D3D12_BLEND_INV_SRC_ALPHA, D3D12_BLEND_INV_SRC_ALPHA},
      {0x304, D3D12_BLEND_DEST_ALPHA, D3D12_BLEND_DEST_ALPHA},
      {0x305, D3D12_BLEND_INV_DEST_ALPHA, D3D12_BLEND_INV_DEST_ALPHA},
      {0x306, D3D12_BLEND_DEST_COLOR, D3D12_BLEND_DEST_ALPHA},
      {0x307, D3D12_BLEND_INV_DEST_COLOR, D3D12_BLEND_INV_DEST_ALPHA},
      {0x308, D3D12_BLEND_SRC_ALPHA_SAT, D3D12_BLEND_SRC_ALPHA_SAT},
      {0x8001, D3D12_BLEND_BLEND_FACTOR, D3D12_BLEND_BLEND_FACTOR},
      {0x8003, D3D12_BLEND_BLEND_FACTOR, D3D12_BLEND_BLEND_FACTOR},
      {0x8002, D3D12_BLEND_INV_BLEND_FACTOR, D3D12_BLEND_INV_BLEND_FACTOR},
      {0x8004, D3D12_BLEND_INV_BLEND_FACTOR, D3D12_BLEND_INV_BLEND_FACTOR},
      {0x309, D3D12_BLEND_ONE, D3D12_BLEND_ONE},
  };
  // The second argument picks the alpha column. Direct3D 12 does not accept colour factors in the
  // alpha equation, so 0x300 gives SRC_COLOR for colour but SRC_ALPHA for alpha. 0x309, one past
  // the 0x300 to 0x308 run, falls to ONE in both.
  for (auto& c : blends) {
    EXPECT_EQ(gpu::Blend(c.factor, false), c.colour) << std::hex << c.factor;
    EXPECT_EQ(gpu::Blend(c.factor, true), c.alpha) << std::hex << c.factor;
  }
  struct OpCase {
    uint32_t v;
    D3D12_BLEND_OP op;
  } ops[] = {{0x8006, D3D12_BLEND_OP_ADD}, {0x8007, D3D12_BLEND_OP_MIN}, {0x8008, D3D12_BLEND_OP_MAX},
             {0x8009, D3D12_BLEND_OP_ADD}, {0x800A, D3D12_BLEND_OP_SUBTRACT},
             {0x800B, D3D12_BLEND_OP_REV_SUBTRACT}, {0, D3D12_BLEND_OP_ADD}};
  // Three inputs share ADD: 0x8006, 0x8009 and 0. A key whose operation was left at 0 therefore
  // still gets a valid operation.
  for (auto& c : ops) EXPECT_EQ(gpu::BlendOp(c.v), c.op) << std::hex << c.v;
  const D3D12_COMPARISON_FUNC funcs[8] = {D3D12_COMPARISON_FUNC_NEVER,     D3D12_COMPARISON_FUNC_LESS,
                                          D3D12_COMPARISON_FUNC_EQUAL,     D3D12_COMPARISON_FUNC_LESS_EQUAL,
                                          D3D12_COMPARISON_FUNC_GREATER,   D3D12_COMPARISON_FUNC_NOT_EQUAL,
                                          D3D12_COMPARISON_FUNC_GREATER_EQUAL, D3D12_COMPARISON_FUNC_ALWAYS};
  // The low three bits index the table: 0x203 is funcs[3], LESS_EQUAL.
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(gpu::Compare(0x200 + i), funcs[i]);
  // The neighbours on both sides of the range, and 0, become ALWAYS, so an unknown comparison lets
  // pixels through instead of rejecting them.
  EXPECT_EQ(gpu::Compare(0x1FF), D3D12_COMPARISON_FUNC_ALWAYS);
  EXPECT_EQ(gpu::Compare(0x208), D3D12_COMPARISON_FUNC_ALWAYS);
  EXPECT_EQ(gpu::Compare(0), D3D12_COMPARISON_FUNC_ALWAYS);
  struct StencilCase {
    uint32_t v;
    D3D12_STENCIL_OP op;
  } stencils[] = {{0, D3D12_STENCIL_OP_ZERO},        {0x1E00, D3D12_STENCIL_OP_KEEP},
                  {0x1E01, D3D12_STENCIL_OP_REPLACE}, {0x1E02, D3D12_STENCIL_OP_INCR_SAT},
                  {0x1E03, D3D12_STENCIL_OP_DECR_SAT}, {0x150A, D3D12_STENCIL_OP_INVERT},
                  {0x8507, D3D12_STENCIL_OP_INCR},     {0x8508, D3D12_STENCIL_OP_DECR},
                  {7, D3D12_STENCIL_OP_KEEP}};
  // 0 is a real value here and means ZERO, while an unknown value such as 7 becomes KEEP. The
  // saturating and wrapping forms must stay apart: 0x1E02 stops at 255, 0x8507 goes from 255 to 0.
  for (auto& c : stencils) EXPECT_EQ(gpu::StencilOp(c.v), c.op) << std::hex << c.v;
}

// Fills a description from the key alone, with null for the three pointer arguments, so only the
// state derived from the key can be checked. The structure is zeroed first, so a field that
// FillPipelineDesc leaves alone reads as 0.
D3D12_GRAPHICS_PIPELINE_STATE_DESC Describe(const gpu::PsoKey& key) {
  D3D12_GRAPHICS_PIPELINE_STATE_DESC d{};
  gpu::FillPipelineDesc(key, nullptr, nullptr, nullptr, d);
  return d;
}

TEST(PipelineKey, Descriptions) {
  // Each block below changes its own copy of this key, so no setting leaks from one case to the
  // next.
  gpu::PsoKey base;
  base.targets = 1;
  base.format = DXGI_FORMAT_B8G8R8A8_UNORM;
  base.write_mask = 0x10F;  // only the low byte counts
  base.topology = 2;

  {  // no target, no depth
    gpu::PsoKey k = base;
    // The key still names a colour format here, but Direct3D 12 wants UNKNOWN in every format
    // entry at or past NumRenderTargets, so the target count has to win over the format.
    k.targets = 0;
    auto d = Describe(k);
    EXPECT_EQ(d.NumRenderTargets, 0u);
    EXPECT_EQ(d.RTVFormats[0], DXGI_FORMAT_UNKNOWN);
    EXPECT_EQ(d.DSVFormat, DXGI_FORMAT_UNKNOWN);
  }
  {  // one target with depth; blending, compare, stencil, rasterizer
    gpu::PsoKey k = base;
    k.depth = 1;
    k.blend = 1;
    // One factor field feeds both equations: 0x306 must come out as DEST_COLOR for colour and
    // DEST_ALPHA for alpha.
    k.src_blend = 0x306;
    k.dst_blend = 0x303;
    k.blend_op = 0x800B;
    k.z_enable = 1;
    // Testing without writing: the comparison stays active while the depth write mask becomes
    // ZERO.
    k.z_write = 0;
    k.z_func = 0x203;
    k.stencil = 1;
    k.stencil_func = 0x205;
    // Both masks carry bits above the low byte, which the 8-bit fields of the description cannot
    // hold: 0x1F0 becomes 0xF0 and 0x2AB becomes 0xAB.
    k.stencil_read_mask = 0x1F0;
    k.stencil_write_mask = 0x2AB;
    k.stencil_fail = 0x1E01;
    k.stencil_zfail = 0x8508;
    k.stencil_pass = 0x1E00;
    k.cull = 1;
    k.front_ccw = 1;
    k.fill = 0x1B01;
    k.depth_bias = -3;
    k.slope_bias = 1.5f;
    k.alpha_to_coverage = 1;
    auto d = Describe(k);
    EXPECT_EQ(d.NumRenderTargets, 1u);
    EXPECT_EQ(d.RTVFormats[0], DXGI_FORMAT_B8G8R8A8_UNORM);
    EXPECT_EQ(d.DSVFormat, DXGI_FORMAT_D24_UNORM_S8_UINT);
    const auto& rt = d.BlendState.RenderTarget[0];
    EXPECT_TRUE(rt.BlendEnable);
    EXPECT_EQ(rt.SrcBlend, D3D12_BLEND_DEST_COLOR);
    EXPECT_EQ(rt.SrcBlendAlpha, D3D12_BLEND_DEST_ALPHA);
    EXPECT_EQ(rt.DestBlend, D3D12_BLEND_INV_SRC_ALPHA);
    EXPECT_EQ(rt.BlendOp, D3D12_BLEND_OP_REV_SUBTRACT);
    EXPECT_EQ(rt.BlendOpAlpha, D3D12_BLEND_OP_REV_SUBTRACT);
    EXPECT_EQ(rt.RenderTargetWriteMask, 0x0F);
    EXPECT_TRUE(d.BlendState.AlphaToCoverageEnable);
    // With this off, Direct3D 12 applies the blend state of target 0 to all targets. The
    // two-target keys below need it on, because their targets blend differently.
    EXPECT_FALSE(d.BlendState.IndependentBlendEnable);
    EXPECT_EQ(d.SampleMask, 0xFFFFFFFFu);
    EXPECT_EQ(d.DepthStencilState.DepthFunc, D3D12_COMPARISON_FUNC_LESS_EQUAL);
    EXPECT_EQ(d.DepthStencilState.DepthWriteMask, D3D12_DEPTH_WRITE_MASK_ZERO);
    EXPECT_TRUE(d.DepthStencilState.StencilEnable);
    EXPECT_EQ(d.DepthStencilState.StencilReadMask, 0xF0);
    EXPECT_EQ(d.DepthStencilState.StencilWriteMask, 0xAB);
    // The key has a single set of stencil operations but Direct3D 12 keeps one per face. Both must
    // be filled alike, or the result would depend on which way a triangle faces.
    for (const auto* f : {&d.DepthStencilState.FrontFace, &d.DepthStencilState.BackFace}) {
      EXPECT_EQ(f->StencilFailOp, D3D12_STENCIL_OP_REPLACE);
      EXPECT_EQ(f->StencilDepthFailOp, D3D12_STENCIL_OP_DECR);
      EXPECT_EQ(f->StencilPassOp, D3D12_STENCIL_OP_KEEP);
      EXPECT_EQ(f->StencilFunc, D3D12_COMPARISON_FUNC_NOT_EQUAL);
    }
    EXPECT_EQ(d.RasterizerState.FillMode, D3D12_FILL_MODE_WIREFRAME);
    EXPECT_EQ(d.RasterizerState.CullMode, D3D12_CULL_MODE_BACK);
    EXPECT_TRUE(d.RasterizerState.FrontCounterClockwise);
    EXPECT_EQ(d.RasterizerState.DepthBias, -3);
    EXPECT_EQ(d.RasterizerState.SlopeScaledDepthBias, 1.5f);
    EXPECT_TRUE(d.RasterizerState.DepthClipEnable);
    EXPECT_EQ(d.PrimitiveTopologyType, D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE);
  }
  {  // the console's point fill draws solid; topologies; depth off in the key
    gpu::PsoKey k = base;
    k.fill = 0x1B00;
    k.topology = 0;
    auto d = Describe(k);
    EXPECT_EQ(d.RasterizerState.FillMode, D3D12_FILL_MODE_SOLID);
    EXPECT_EQ(d.RasterizerState.CullMode, D3D12_CULL_MODE_NONE);
    EXPECT_EQ(d.PrimitiveTopologyType, D3D12_PRIMITIVE_TOPOLOGY_TYPE_POINT);
    EXPECT_FALSE(d.DepthStencilState.DepthEnable);
    // The same key is described again with only the topology changed: 0 is points, 1 lines, and 7,
    // like 2 above, triangles.
    k.topology = 1;
    EXPECT_EQ(Describe(k).PrimitiveTopologyType, D3D12_PRIMITIVE_TOPOLOGY_TYPE_LINE);
    k.topology = 7;
    EXPECT_EQ(Describe(k).PrimitiveTopologyType, D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE);
  }
  // Sample counts: 0 is 1, the others as they are.
  for (uint32_t n : {0u, 1u, 2u, 4u, 8u}) {
    gpu::PsoKey k = base;
    // Direct3D 12 needs a sample count of at least 1, so a key that leaves the count at 0 must
    // still describe a valid pipeline.
    k.samples = n;
    auto d = Describe(k);
    EXPECT_EQ(d.SampleDesc.Count, n ? n : 1u);
    EXPECT_EQ(d.SampleDesc.Quality, 0u);
  }
  // Two targets: the picture, motion vectors and the reactive mask.
  struct MotionCase {
    uint32_t blend, src, dst;
    BOOL motion_blend;
    UINT8 motion_mask;
  } motions[] = {
      {1, 0x302, 0x303, TRUE, 3},  // an ordinary translucent draw: motion blends behind
      {1, 1, 1, FALSE, 0},         // additive: the motion target is left alone
      {0, 0x302, 0x303, FALSE, 3}, // opaque: motion written
  };
  // The picture's own blend state decides what happens to motion. Mask 3 writes red and green, the
  // two motion components, and mask 0 writes nothing. In the last case blending is off, so its
  // 0x302 and 0x303 factors must have no effect.
  for (auto& c : motions) {
    gpu::PsoKey k = base;
    k.targets = 2;
    k.blend = c.blend;
    k.src_blend = c.src;
    k.dst_blend = c.dst;
    auto d = Describe(k);
    // The key's target value is not the number of render targets: 2 describes three, with the
    // motion vectors at index 1 and the reactive mask at index 2.
    EXPECT_EQ(d.NumRenderTargets, 3u);
    EXPECT_TRUE(d.BlendState.IndependentBlendEnable);
    EXPECT_EQ(d.RTVFormats[0], DXGI_FORMAT_B8G8R8A8_UNORM);
    EXPECT_EQ(d.RTVFormats[1], DXGI_FORMAT_R16G16B16A16_FLOAT);
    EXPECT_EQ(d.RTVFormats[2], DXGI_FORMAT_R8_UNORM);
    const auto& mv = d.BlendState.RenderTarget[1];
    EXPECT_EQ(mv.BlendEnable, c.motion_blend) << c.src;
    EXPECT_EQ(mv.RenderTargetWriteMask, c.motion_mask) << c.src;
    // Factors matter only while blending is on, so they are checked just for the translucent case.
    if (c.motion_blend) {
      EXPECT_EQ(mv.SrcBlend, D3D12_BLEND_SRC_ALPHA);
      EXPECT_EQ(mv.DestBlendAlpha, D3D12_BLEND_INV_SRC_ALPHA);
    }
    const auto& rx = d.BlendState.RenderTarget[2];
    // The mask blends in all three cases, even when the picture is opaque. MAX keeps the larger of
    // the drawn and the stored value, so a later draw cannot lower a pixel already marked. Write
    // mask 1 is red, the only channel of R8_UNORM.
    EXPECT_TRUE(rx.BlendEnable);
    EXPECT_EQ(rx.SrcBlend, D3D12_BLEND_ONE);
    EXPECT_EQ(rx.DestBlend, D3D12_BLEND_ONE);
    EXPECT_EQ(rx.BlendOp, D3D12_BLEND_OP_MAX);
    EXPECT_EQ(rx.BlendOpAlpha, D3D12_BLEND_OP_MAX);
    EXPECT_EQ(rx.RenderTargetWriteMask, 1);
  }
}

TEST(PipelineKey, InputLayoutAndHash) {
  gpu::PsoKey k;
  k.attr_mask = 0x10005;  // attributes 0 and 2; bit 16 is not read
  // Each attribute word packs the format in the low byte, the slot from bit 8 and the byte offset
  // from bit 16. The word for attribute 2 is 28 + 0x100 + 0xC0000 = 0xC011C.
  k.attrs[0] = 6 | 0 << 8 | 0 << 16;    // R32G32B32_FLOAT, slot 0, offset 0
  k.attrs[2] = 28 | 1 << 8 | 12 << 16;  // R8G8B8A8_UNORM, slot 1, offset 12
  D3D12_INPUT_ELEMENT_DESC e[16];
  // Elements are written without gaps: attribute 2 lands in e[1] but keeps semantic index 2, which
  // is what ties it to the shader's input. The array is not initialised, so the count must be
  // right before any element is read.
  ASSERT_EQ(gpu::InputLayout(k, e), 2u);
  EXPECT_STREQ(e[0].SemanticName, "ATTR");
  EXPECT_EQ(e[0].SemanticIndex, 0u);
  EXPECT_EQ(e[0].Format, DXGI_FORMAT_R32G32B32_FLOAT);
  EXPECT_EQ(e[1].SemanticIndex, 2u);
  EXPECT_EQ(e[1].Format, DXGI_FORMAT_R8G8B8A8_UNORM);
  EXPECT_EQ(e[1].InputSlot, 1u);
  EXPECT_EQ(e[1].AlignedByteOffset, 12u);
  EXPECT_EQ(e[1].InputSlotClass, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA);
  EXPECT_EQ(e[1].InstanceDataStepRate, 0u);

  // The hash covers all 192 bytes with the renderer's seed: a reserved word or an absent
  // attribute's word makes another key.
  EXPECT_EQ(gpu::PsoHash(k), gpu::Hash(&k, 192, 0x14650FB0739D0383ull));
  gpu::PsoKey r = k, a = k;
  r.reserved = 1;
  // Bit 5 is not set in attr_mask, yet the word counts in the hash. Whoever builds a key must keep
  // the words of absent attributes at a fixed value, or equal pipelines get different hashes.
  a.attrs[5] = 1;
  EXPECT_NE(gpu::PsoHash(r), gpu::PsoHash(k));
  EXPECT_NE(gpu::PsoHash(a), gpu::PsoHash(k));
}

// The upload ring at its end, overflow buffers and their size, and the descriptor ring's wrap.
TEST(Rings, Edges) {
  gpu::D3D12Backend* b = d3d12test::Shared();
  ASSERT_TRUE(b);
  gpu::FrameSlot& s = b->Slot();
  const uint64_t end = gpu::D3D12Backend::kUploadSize;

  s.upload_offset = 100;
  gpu::UploadSpan z = b->Upload(0, 256);
  EXPECT_EQ(z.offset, 256u);
  EXPECT_EQ(s.upload_offset, 256u) << "a request of 0 bytes still aligns the ring";

  // The start is already a multiple of 512, so no padding is added and offset plus size equals the
  // ring's size. The bounds check has to accept that equality.
  s.upload_offset = end - 4096;
  gpu::UploadSpan exact = b->Upload(4096, 512);
  EXPECT_EQ(exact.resource, s.upload.Get()) << "a request ending at the ring's last byte comes from the ring";
  EXPECT_EQ(exact.offset, end - 4096);
  EXPECT_EQ(s.upload_offset, end);
  EXPECT_EQ(exact.gpu_address, s.upload->GetGPUVirtualAddress() + end - 4096);

  s.upload_offset = end - 4096;
  // The release list and the overflow counter may hold entries from earlier work, so both are
  // compared with their values before the call.
  const size_t releases = s.releases.size();
  const uint64_t overflows = gpu::g_perf.upload_overflows;
  gpu::UploadSpan over = b->Upload(4097, 4);
  ASSERT_TRUE(over);
  EXPECT_NE(over.resource, s.upload.Get()) << "one byte more needs a buffer of its own";
  EXPECT_EQ(over.offset, 0u);
  EXPECT_EQ(gpu::g_perf.upload_overflows, overflows + 1);
  ASSERT_EQ(s.releases.size(), releases + 1) << "the overflow buffer lives as long as the slot's frame";
  D3D12_RESOURCE_DESC d;
  over.resource->GetDesc(&d);
  // Overflow buffers are sized in 64 KiB steps: 4,097 bytes round up to 65,536.
  EXPECT_EQ(d.Width, 65536u);
  EXPECT_EQ(s.upload_offset, end - 4096) << "the ring's own offset stays";
  std::memset(over.cpu_address, 0xAB, 4097);  // all of it writable

  s.upload_offset = 1000;
  // 70 MiB is 1,120 steps of 64 KiB, so rounding must add nothing. The ring offset stays at 1000,
  // which the next request aligns to 1024.
  gpu::UploadSpan big = b->Upload(70ull << 20, 512);
  ASSERT_TRUE(big);
  big.resource->GetDesc(&d);
  EXPECT_EQ(d.Width, 70ull << 20);  // already a multiple of 64 KiB
  gpu::UploadSpan small = b->Upload(1024, 256);
  EXPECT_EQ(small.resource, s.upload.Get());
  EXPECT_EQ(small.offset, 1024u) << "the next small request comes from the ring at its aligned offset";

  // The descriptor ring: the slot's range, and its wrap (logged for the first four wraps of the
  // process only).
  const uint32_t k = uint32_t(b->frame_counter % 3) * gpu::D3D12Backend::kSlotDescriptors;
  size_t mark = LogMark();
  s.descriptor_count = 32760;
  // 32760 + 8 is 32768, which just fits the slot's range. The next 4 do not, so they start at k
  // again and the count becomes 4.
  EXPECT_EQ(b->AllocSrvSlots(8), k + 32760);
  EXPECT_EQ(b->AllocSrvSlots(4), k) << "the range starts again";
  EXPECT_EQ(s.descriptor_count, 4u);
  for (int i = 0; i < 4; ++i) {
    s.descriptor_count = 32768;
    b->AllocSrvSlots(1);
  }
  // Five wraps happen after the mark, one above and four in the loop, but only four are logged.
  // The limit is per process, so an earlier test that wraps the ring would lower this count.
  EXPECT_EQ(CountSince(mark, "d3d12: descriptor ring wrapped within a frame"), 4u);

  // A pass first makes room: a full range is submitted and started again instead of wrapping.
  s.descriptor_count = 32766;
  const uint64_t fence = b->fence_value;
  // 32766 + 1 is still below 32768, yet the call submits, so it keeps a reserve beyond what was
  // asked. Submitting first matters because a wrap would overwrite descriptors that recorded
  // commands have still to read.
  b->RoomForDescriptors(1);
  EXPECT_EQ(b->fence_value, fence + 1);
  EXPECT_EQ(s.descriptor_count, 0u);
  b->RoomForDescriptors(1);
  EXPECT_EQ(b->fence_value, fence + 1) << "room enough: nothing submitted";
}

// One texture level from CPU bytes: short sources padded with zero rows, no bytes all zero.
TEST(Rings, TextureLevelUploads) {
  gpu::D3D12Backend* b = d3d12test::Shared();
  ASSERT_TRUE(b);
  D3D12_HEAP_PROPERTIES heap{D3D12_HEAP_TYPE_DEFAULT, D3D12_CPU_PAGE_PROPERTY_UNKNOWN, D3D12_MEMORY_POOL_UNKNOWN, 0, 0};
  D3D12_RESOURCE_DESC d{};
  d.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D;
  d.Width = d.Height = 16;
  d.DepthOrArraySize = 1;
  d.MipLevels = 1;
  d.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
  d.SampleDesc = {1, 0};
  // A 16-pixel row of this format takes 64 bytes. The cases are a source with 6 rows too few, one
  // with no bytes at all, and one whose rows are 16 bytes too long.
  struct Case {
    uint32_t rows, row_bytes;
  } cases[] = {{10, 64}, {16, 0}, {16, 80}};
  for (auto& c : cases) {
    gpu::ComPtr<ID3D12Resource> tex;
    ASSERT_HRESULT_SUCCEEDED(b->device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &d,
                                                                D3D12_RESOURCE_STATE_COPY_DEST, nullptr,
                                                                IID_PPV_ARGS(&tex)));
    std::vector<uint8_t> data(size_t(c.rows) * c.row_bytes, 0xC8);
    b->UploadTextureLevel(tex.Get(), 1, 0, 0, data, c.row_bytes);
    // ReadTexture is given COPY_DEST as the current state, so the upload must leave the texture in
    // the state it was created in.
    D3D12_RESOURCE_STATES st = D3D12_RESOURCE_STATE_COPY_DEST;
    std::vector<uint8_t> px = d3d12test::ReadTexture(*b, tex.Get(), st, 16, 16);
    ASSERT_EQ(px.size(), 16u * 16 * 4);
    for (uint32_t y = 0; y < 16; ++y) {
      uint8_t want = c.row_bytes && y < c.rows ? 0xC8 : 0;
      // Rows come back tightly packed at 64 bytes, and the first and last byte of each are looked
      // at. With 10 source rows, row 9 must hold 0xC8 and row 10 must be 0.
      EXPECT_EQ(px[y * 64], want) << c.rows << " rows of " << c.row_bytes << ", row " << y;
      EXPECT_EQ(px[y * 64 + 63], want) << "a longer source row is cut, not shifted";
    }
  }
}

// Texture-pack pictures: block pictures must be whole blocks at level 0; a PNG named in capitals
// is read as PNG and any other name goes to the DDS reader.
TEST(Rings, PackTextures) {
  gpu::D3D12Backend* b = d3d12test::Shared();
  ASSERT_TRUE(b);
  // Builds a picture whose levels hold exactly the bytes their format needs.
  auto image = [](uint32_t w, uint32_t h, gpu::pack::Format f, uint32_t levels) {
    gpu::pack::Image im;
    im.width = w;
    im.height = h;
    im.format = f;
    for (uint32_t i = 0; i < levels; ++i) {
      // Each level halves the size but never goes below 1 pixel: 8 by 8 with 4 levels gives 8, 4,
      // 2 and 1.
      uint32_t lw = std::max(w >> i, 1u), lh = std::max(h >> i, 1u);
      im.levels.emplace_back(size_t(gpu::pack::RowBytes(f, lw)) * gpu::pack::Rows(f, lh), 0x40);
    }
    return im;
  };
  gpu::PackTex out;
  // BC1 stores blocks of 4 by 4 pixels, and 130 is 32 blocks plus 2 pixels, so it is refused. The
  // same size in RGBA is accepted next, which shows that the block rule is the cause.
  EXPECT_FALSE(b->CreatePackTexture(image(130, 130, gpu::pack::kBc1, 1), "bc1.dds", out));
  EXPECT_TRUE(b->CreatePackTexture(image(130, 130, gpu::pack::kRgba8, 1), "rgba.png", out));
  EXPECT_EQ(out.format, uint32_t(gpu::pack::kRgba8));
  EXPECT_EQ(out.levels, 1u);
  // Only level 0 has to be whole blocks. The 2 by 2 and 1 by 1 levels are smaller than a block and
  // must still be accepted.
  EXPECT_TRUE(b->CreatePackTexture(image(8, 8, gpu::pack::kBc1, 4), "levels.dds", out)) << "levels under 4 pixels";
  EXPECT_EQ(out.levels, 4u);

  std::filesystem::path dir = d3d12test::TempDir("pack");
  std::vector<uint8_t> rgba(4 * 4 * 4, 0x80);
  gpu::pack::WritePngLater(dir / "pic.png", 4, 4, std::move(rgba));
  // The file may not be on disk until the pending writes are done, so this has to come before the
  // copies.
  gpu::pack::WaitForWrites();
  // All the names hold the same bytes, so only the extension can make the two loads differ.
  // copy_file fails when the destination exists, so the folder must not keep these names from an
  // earlier run.
  std::filesystem::copy_file(dir / "pic.png", dir / "PIC2.PNG");
  std::filesystem::copy_file(dir / "pic.png", dir / "pic3.tga");
  gpu::PackTex png;
  EXPECT_TRUE(b->LoadPackTexture(dir / "PIC2.PNG", png));
  EXPECT_EQ(png.format, uint32_t(gpu::pack::kRgba8));
  EXPECT_FALSE(b->LoadPackTexture(dir / "pic3.tga", png)) << "a .tga goes to the DDS reader, which refuses a PNG";
  b->Flush();
}

// A plain picture: rows 256-byte aligned in the ring, and too few bytes refused.
TEST(Rings, PixelTextures) {
  gpu::D3D12Backend* b = d3d12test::Shared();
  ASSERT_TRUE(b);
  std::vector<uint8_t> px(100 * 4 * 3, 0);
  // Pixels are stored blue, green, red, alpha, so byte 2 is red. Alpha stays 0 and has to come
  // back as 0 too.
  for (size_t i = 0; i < px.size(); i += 4) px[i + 2] = 0xFF;  // red
  const uint64_t before = b->Slot().upload_offset;
  gpu::ComPtr<ID3D12Resource> t = b->CreatePixelTexture(px, 400, 100, 3);
  ASSERT_TRUE(t);
  // Rounding the old offset up to 512 takes the alignment padding out of the difference. Each
  // 400-byte row then takes 512 bytes, the next multiple of 256, and 3 rows take 1,536. This holds
  // while the request fits in the ring, since an overflow buffer leaves the offset alone.
  EXPECT_EQ(b->Slot().upload_offset - ((before + 511) & ~511ull), 512u * 3) << "rows of 512 bytes";
  D3D12_RESOURCE_STATES st = D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE;
  std::vector<uint8_t> back = d3d12test::ReadTexture(*b, t.Get(), st, 100, 3);
  // The whole picture is compared, so the 112 bytes of padding after each row must not show up in
  // the texture.
  EXPECT_EQ(back, px);
  // The picture needs 400 * 3 = 1,200 bytes. With 1,199, copying the last row would read past the
  // end of the data.
  px.resize(100 * 4 * 3 - 1);
  EXPECT_FALSE(b->CreatePixelTexture(px, 400, 100, 3)) << "a picture one byte short is refused";
}

}  // namespace
