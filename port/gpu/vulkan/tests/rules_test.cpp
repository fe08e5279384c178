// The Vulkan renderer's decisions without a device, and the renderers' shared surface and
// texture-cache rules: tables of cases from the console's and Vulkan's documented values.

#include <gtest/gtest.h>

#include <cstring>

#include "gpu/state.h"
#include "gpu/surfaces.h"
#include "gpu/tests/guest_fixture.h"
#include "gpu/texture_cache.h"
#include "gpu/vulkan/rules.h"

namespace {

using namespace gpu::vk;

// Each test feeds hand-built input to decision functions and compares the answers with literal
// values, so no Vulkan device is created. Most tests build one State or input struct and change it
// step by step, so a later check depends on the assignments above it. The pipeline tests share the
// Triangles helper. The last test works on emulated guest memory: it allocates pages, fills them,
// and later takes them away to see the readers refuse them.
TEST(VulkanRules, DevicesTheRendererTakes) {
  // What the probe names as missing; null: usable.
  struct Case {
    uint32_t api;
    // A false first flag is reported as the missing swapchain and a false second one as missing
    // dynamic rendering. The third flag decides no row: it is true in a refused row and false in
    // an accepted one.
    DeviceExtensions ext;
    const char* missing;
  } cases[] = {
      {VK_API_VERSION_1_1, {true, true, false}, "Vulkan 1.2 needed"},
      {VK_API_VERSION_1_2, {false, true, false}, "no VK_KHR_swapchain"},
      {VK_API_VERSION_1_2, {true, false, true}, "no VK_KHR_dynamic_rendering"},
      {VK_API_VERSION_1_2, {true, true, false}, nullptr},  // the extension
      // 1.3's core, out of a 1.2 instance's reach: the extension is still needed.
      {VK_API_VERSION_1_3, {true, false, false}, "no VK_KHR_dynamic_rendering"},
      {VK_API_VERSION_1_3, {true, true, true}, nullptr},
  };
  for (const Case& c : cases) {
    const char* missing = Missing(c.api, c.ext);
    // A std::string cannot be built from a null pointer, so both sides turn null into the same
    // "(usable)" text before they are compared.
    EXPECT_EQ(std::string(missing ? missing : "(usable)"), std::string(c.missing ? c.missing : "(usable)"))
        << std::hex << c.api;
    EXPECT_EQ(Usable(c.api, c.ext), c.missing == nullptr) << std::hex << c.api;
  }
  // Only the order of the ranks is checked, so their values can change as long as discrete stays
  // above integrated, integrated above other, and virtual above CPU.
  EXPECT_GT(DeviceRank(VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU), DeviceRank(VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU));
  EXPECT_GT(DeviceRank(VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU), DeviceRank(VK_PHYSICAL_DEVICE_TYPE_OTHER));
  EXPECT_GT(DeviceRank(VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU), DeviceRank(VK_PHYSICAL_DEVICE_TYPE_CPU));
  EXPECT_EQ(std::string(ResultName(VK_ERROR_DEVICE_LOST)), "VK_ERROR_DEVICE_LOST");
  // A code without a name of its own still gives a string, not null, so log calls can print the
  // result directly.
  EXPECT_EQ(std::string(ResultName(VkResult(-12345))), "VkResult");
}

TEST(VulkanRules, SwapChains) {
  const std::vector<VkPresentModeKHR> all = {VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_MAILBOX_KHR,
                                             VK_PRESENT_MODE_IMMEDIATE_KHR};
  // With the first argument true, FIFO is chosen even though faster modes are offered. With it
  // false, immediate comes before mailbox, and FIFO is the fallback, the one mode Vulkan requires
  // of every surface.
  EXPECT_EQ(PickPresentMode(true, all), VK_PRESENT_MODE_FIFO_KHR);
  EXPECT_EQ(PickPresentMode(false, all), VK_PRESENT_MODE_IMMEDIATE_KHR);
  EXPECT_EQ(PickPresentMode(false, {VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_MAILBOX_KHR}), VK_PRESENT_MODE_MAILBOX_KHR);
  EXPECT_EQ(PickPresentMode(false, {}), VK_PRESENT_MODE_FIFO_KHR);

  VkSurfaceCapabilitiesKHR caps{};
  caps.minImageCount = 2;
  // One image more than the minimum is asked for: 2 + 1 = 3. The maximum is still 0 here, which in
  // Vulkan means no limit and must not be used as a cap.
  EXPECT_EQ(SwapImageCount(caps), 3u);
  caps.minImageCount = caps.maxImageCount = 3;
  // The wish for 3 + 1 = 4 images is cut to the surface's maximum of 3.
  EXPECT_EQ(SwapImageCount(caps), 3u);
  caps.minImageCount = 1;
  caps.maxImageCount = 2;
  EXPECT_EQ(SwapImageCount(caps), 2u);

  // The 8-bit format wins although it is listed second; both entries have the same colour space,
  // so list order alone does not decide.
  EXPECT_EQ(PickSurfaceFormat({{VK_FORMAT_A2B10G10R10_UNORM_PACK32, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR},
                               {VK_FORMAT_R8G8B8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR}}),
            VK_FORMAT_R8G8B8A8_UNORM);
  EXPECT_EQ(PickSurfaceFormat({{VK_FORMAT_R16G16B16A16_SFLOAT, VK_COLOR_SPACE_EXTENDED_SRGB_LINEAR_EXT},
                               {VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_HDR10_ST2084_EXT}}),
            VK_FORMAT_R16G16B16A16_SFLOAT)
      << "only other colour spaces: the first listed";
  EXPECT_EQ(PickSurfaceFormat({}), VK_FORMAT_UNDEFINED);

  EXPECT_EQ(PickCompositeAlpha(VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR | VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR),
            VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR);
  EXPECT_EQ(PickCompositeAlpha(0), VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR);

  // An extent of all ones means that the swap chain sets the size. The requested 1920 by 0 is then
  // clamped to the limits: 1920 falls to 1000 and 0 rises to 1.
  caps.currentExtent = {0xFFFFFFFFu, 0xFFFFFFFFu};
  caps.minImageExtent = {1, 1};
  caps.maxImageExtent = {1000, 800};
  const VkExtent2D e = SwapExtent(caps, 1920, 0);
  EXPECT_EQ(e.width, 1000u);
  EXPECT_EQ(e.height, 1u);
  caps.currentExtent = {1280, 720};
  // A surface that states its own size overrides the request, so 5 by 5 is ignored.
  EXPECT_EQ(SwapExtent(caps, 5, 5).width, 1280u);
}

TEST(VulkanRules, TheConsolesStatesAsVulkanValues) {
  // The second argument selects the alpha half of the blend. A colour code then becomes its alpha
  // counterpart, so 0x300 gives SRC_COLOR for colour and SRC_ALPHA for alpha.
  EXPECT_EQ(BlendFactor(0x300, false), VK_BLEND_FACTOR_SRC_COLOR);
  EXPECT_EQ(BlendFactor(0x300, true), VK_BLEND_FACTOR_SRC_ALPHA);
  EXPECT_EQ(BlendFactor(0x307, true), VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA);
  EXPECT_EQ(BlendFactor(0x8001, true), VK_BLEND_FACTOR_CONSTANT_ALPHA);
  EXPECT_EQ(BlendFactor(1, false), VK_BLEND_FACTOR_ONE);
  EXPECT_EQ(BlendFactor(0, false), VK_BLEND_FACTOR_ZERO);
  EXPECT_EQ(BlendOp(0x8009), VK_BLEND_OP_ADD);
  EXPECT_EQ(BlendOp(0x800B), VK_BLEND_OP_REVERSE_SUBTRACT);
  EXPECT_EQ(StencilOp(0x1E00), VK_STENCIL_OP_KEEP);
  EXPECT_EQ(StencilOp(0x8507), VK_STENCIL_OP_INCREMENT_AND_WRAP);
  EXPECT_EQ(StencilOp(0), VK_STENCIL_OP_ZERO);
  EXPECT_EQ(CompareOp(0x203), VK_COMPARE_OP_LESS_OR_EQUAL);
  EXPECT_EQ(CompareOp(0x208), VK_COMPARE_OP_ALWAYS);
  // The operands trade places, so "less" turns into "greater" while the equality part stays: 0x206
  // becomes LESS_OR_EQUAL. Mapping these codes with CompareOp would turn the shadow test round.
  EXPECT_EQ(ShadowCompare(0x201), VK_COMPARE_OP_GREATER);
  EXPECT_EQ(ShadowCompare(0x206), VK_COMPARE_OP_LESS_OR_EQUAL);
  EXPECT_EQ(ShadowCompare(0), VK_COMPARE_OP_ALWAYS);
  EXPECT_EQ(AddressMode(2), VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT);
  EXPECT_EQ(AddressMode(4), VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER);
  EXPECT_EQ(AddressMode(5), VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE);
  EXPECT_EQ(AddressMode(1), VK_SAMPLER_ADDRESS_MODE_REPEAT);
  EXPECT_EQ(VertexFormat(87), VK_FORMAT_B8G8R8A8_UNORM);
  // Undefined is the answer for a format without a mapping. PipelineKeys below shows the same code
  // 10 stopping a draw.
  EXPECT_EQ(VertexFormat(10), VK_FORMAT_UNDEFINED);
  EXPECT_EQ(HostFormat(1), VK_FORMAT_BC1_RGBA_UNORM_BLOCK);
  EXPECT_EQ(HostFormat(4), VK_FORMAT_R32_SFLOAT);
  EXPECT_EQ(PackImageFormat(98), VK_FORMAT_BC7_UNORM_BLOCK);
  // CreatePackTexture tests for this undefined value and refuses the picture before it makes an
  // image.
  EXPECT_EQ(PackImageFormat(2), VK_FORMAT_UNDEFINED);
}

// Builds the smallest draw a key can be made from: one stream and attribute 0. Each bit of attrs
// enables one attribute, so a caller passing 3 must fill in attrs[1] itself.
gpu::Assembled Triangles(uint32_t attrs = 1) {
  gpu::Assembled a;
  a.prim_class = 2;
  a.attr_mask = uint16_t(attrs);
  a.stream_count = 1;
  a.streams[0].stride = 16;
  a.attrs[0] = 6;  // R32G32B32_FLOAT at offset 0 of stream 0
  return a;
}

TEST(VulkanRules, PipelineKeys) {
  gpu::State s;
  s.z_enable = 1;
  s.stencil_enable = 1;
  s.cull_mode = 0x900;
  // The methods are kept as 32-bit words, so a method's byte offset is divided by four to get its
  // index: 0x304 becomes 0xC1.
  s.methods[0x304 >> 2] = 1;
  s.methods[0x344 >> 2] = 0x302;
  s.methods[0x348 >> 2] = 0x303;
  s.methods[0x358 >> 2] = 0x01000001;  // alpha and blue
  s.methods[0x35C >> 2] = 1;
  s.methods[0x354 >> 2] = 0x201;
  PipeKey k;
  uint32_t bad = 0;
  // Only a depth target: no colour attachment, the depth and stencil fields filled.
  ASSERT_TRUE(MakePipeKey(s, Triangles(), KeyInputs{false, true, 640, 640}, k, bad));
  EXPECT_EQ(k.colour, 0u);
  EXPECT_EQ(k.depth, 1u);
  EXPECT_EQ(k.depth_test, 1u);
  EXPECT_EQ(k.depth_func, 0x201u);
  EXPECT_EQ(k.stencil, 1u);
  // The mask word has one byte per channel, while Vulkan has one bit each: blue is 4 and alpha is
  // 8, which makes 12.
  EXPECT_EQ(k.write_mask, 4u | 8u);
  EXPECT_EQ(k.blend_src, 0x302u);
  EXPECT_EQ(k.cull, 1u);
  EXPECT_EQ(k.cull_cw, 1u);
  // Without a depth target the depth and stencil fields stay zero.
  PipeKey c;
  ASSERT_TRUE(MakePipeKey(s, Triangles(), KeyInputs{true, false}, c, bad));
  // The state still has depth and stencil enabled, so these zeros come from the missing target
  // alone. Leaving the unused values in the key would split draws that need the same pipeline.
  EXPECT_EQ(c.depth_test + c.depth_write + c.depth_func + c.stencil, 0u);
  EXPECT_NE(PipeHash(k), PipeHash(c));
  // Lines are never culled; strips keep their topology.
  gpu::Assembled lines = Triangles();
  lines.prim_class = 1;
  lines.strip = 1;
  ASSERT_TRUE(MakePipeKey(s, lines, KeyInputs{true, false}, c, bad));
  EXPECT_EQ(c.cull, 0u);
  EXPECT_EQ(c.primitive, 1u);
  EXPECT_EQ(c.strip, 1u);
  // An attribute of R16G16B16A16_FLOAT (10) stops the draw.
  gpu::Assembled half = Triangles(3);
  half.attrs[1] = 10 | 16u << 16;
  EXPECT_FALSE(MakePipeKey(s, half, KeyInputs{true, false}, c, bad));
  // The refused format code is handed back through the last argument, so the caller can name it.
  EXPECT_EQ(bad, 10u);
  // Equal draws give equal keys.
  PipeKey again;
  ASSERT_TRUE(MakePipeKey(s, Triangles(), KeyInputs{false, true, 640, 640}, again, bad));
  EXPECT_EQ(PipeHash(again), PipeHash(k));
}

TEST(VulkanRules, StageSamplers) {
  gpu::State s;
  gpu::StageState& st = s.stages[1];
  st.mag_filter = 3;
  st.min_filter = 2;
  st.mip_filter = 2;
  st.max_anisotropy = 8;
  st.address_u = 4;
  SamplerInputs in;
  in.device_anisotropy = true;
  // The stage's own maximum of 8 is used while in.anisotropic keeps its default. Setting that to
  // 16 below gives 16, with the stage still at 8.
  VkSamplerCreateInfo i = StageSamplerInfo(s, 1, gpu::TexInfo{1, 0, 0, 0}, in);
  EXPECT_TRUE(i.anisotropyEnable);
  EXPECT_EQ(i.maxAnisotropy, 8.0f);
  EXPECT_EQ(i.magFilter, VK_FILTER_LINEAR);
  EXPECT_EQ(i.mipmapMode, VK_SAMPLER_MIPMAP_MODE_LINEAR);
  // 1000 is Vulkan's value for no upper lod clamp, so the whole mip chain can be used.
  EXPECT_EQ(i.maxLod, 1000.0f);
  EXPECT_EQ(i.addressModeU, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER);
  in.anisotropic = 16;
  EXPECT_EQ(StageSamplerInfo(s, 1, gpu::TexInfo{1, 0, 0, 0}, in).maxAnisotropy, 16.0f);
  // Vulkan forbids enabling anisotropy on a device without the feature, so this flag overrides
  // both the stage and the setting.
  in.device_anisotropy = false;
  EXPECT_FALSE(StageSamplerInfo(s, 1, gpu::TexInfo{1, 0, 0, 0}, in).anisotropyEnable);
  // Depth comparison: the shadow function with its operands swapped, no mips.
  s.shadow_func = 0x201;
  i = StageSamplerInfo(s, 1, gpu::TexInfo{1, 0, 1, 0}, in);
  EXPECT_TRUE(i.compareEnable);
  EXPECT_EQ(i.compareOp, VK_COMPARE_OP_GREATER);
  EXPECT_EQ(i.maxLod, 0.0f);
  // Smooth 2D: linear both ways, nearest mips.
  st.mag_filter = st.min_filter = 1;
  i = StageSamplerInfo(s, 1, gpu::TexInfo{1, 0, 0, 0x10}, in);
  EXPECT_EQ(i.magFilter, VK_FILTER_LINEAR);
  EXPECT_EQ(i.minFilter, VK_FILTER_LINEAR);
  EXPECT_EQ(i.mipmapMode, VK_SAMPLER_MIPMAP_MODE_NEAREST);
  // Border colours.
  struct Border {
    // Vulkan's core border colours are few, so the guest's colour is matched to one of three.
    // Alpha decides first: 0x7F with white channels still gives transparent black, while 0x80 is
    // opaque and the channels then choose white or black.
    uint32_t argb;
    VkBorderColor want;
  } borders[] = {{0x80FFFFFF, VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE},
                 {0x807F7F7F, VK_BORDER_COLOR_FLOAT_OPAQUE_BLACK},
                 {0x7FFFFFFF, VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK}};
  for (const Border& b : borders) {
    st.border_color = b.argb;
    EXPECT_EQ(StageSamplerInfo(s, 1, gpu::TexInfo{}, in).borderColor, b.want) << std::hex << b.argb;
  }
  // The lod bias setting, but not for render targets.
  in.lod_bias = -0.5f;
  EXPECT_EQ(StageSamplerInfo(s, 1, gpu::TexInfo{}, in).mipLodBias, -0.5f);
  in.is_target = true;
  EXPECT_EQ(StageSamplerInfo(s, 1, gpu::TexInfo{}, in).mipLodBias, 0.0f);
  // The description is hashed whole: equal stages give equal keys.
  EXPECT_EQ(SamplerHash(StageSamplerInfo(s, 1, gpu::TexInfo{}, in)), SamplerHash(StageSamplerInfo(s, 1, gpu::TexInfo{}, in)));
}

TEST(VulkanRules, Rectangles) {
  // The host image is 1.5 times the guest's size, so 320 by 240 becomes 480 by 360.
  VkRect2D r = ScaledRect(640, 480, 960, 720, 0, 0, 320, 240);
  EXPECT_EQ(r.offset.x, 0);
  EXPECT_EQ(r.extent.width, 480u);
  EXPECT_EQ(r.extent.height, 360u);
  r = ScaledRect(640, 480, 640, 480, 700, 10, 800, 20);
  EXPECT_EQ(r.extent.width, 0u) << "outside: empty";
  // The last four arguments are edges, not a size: after the cut at 0 the right edge 10 leaves a
  // width of 10.
  r = ScaledRect(640, 480, 640, 480, -5, -5, 10, 10);
  EXPECT_EQ(r.offset.x, 0);
  EXPECT_EQ(r.extent.width, 10u);

  gpu::State s;
  s.viewport = {10, 20, 100, 50, 0, 1};
  s.scissor_enable = 1;
  s.scissor[0] = 0;
  s.scissor[1] = 30;
  s.scissor[2] = 60;
  s.scissor[3] = 500;
  int d[4];
  // The viewport covers 10 to 110 across and 20 to 70 down. The scissor moves the top to 30 and
  // the right edge to 60; its bottom lies beyond the viewport, so 70 stays.
  DrawRect(s, d);
  EXPECT_EQ(d[0], 10);
  EXPECT_EQ(d[1], 30);
  EXPECT_EQ(d[2], 60);
  EXPECT_EQ(d[3], 70);

  // Copies: whole; rectangles to points; to their own place; cut and left out.
  std::vector<CopyRegion> c = CopyRegions(0, nullptr, nullptr, 64, 32, 48, 48);
  ASSERT_EQ(c.size(), 1u);
  // A count of zero copies the area both surfaces have: the smaller of 64 and 48 across, and of 32
  // and 48 down.
  EXPECT_EQ(c[0].width, 48);
  EXPECT_EQ(c[0].height, 32);
  // Four rectangles are paired with four points. The first is 16 wide but lands at 40 in a 48-wide
  // destination, so 8 remain; the third starts at -4 and is cut to begin at 0.
  const int32_t rects[16] = {0, 0, 16, 16, 8, 8, 24, 24, -4, -4, 10, 10, 0, 0, 100, 100};
  const int32_t points[8] = {40, 40, 8, 8, 0, 0, 60, 0};
  c = CopyRegions(4, rects, points, 64, 64, 48, 48);
  ASSERT_EQ(c.size(), 3u) << "the last point lies outside the destination";
  EXPECT_EQ(c[0].dx, 40);
  EXPECT_EQ(c[0].width, 8) << "cut to the destination";
  EXPECT_EQ(c[2].sx, 0);
  EXPECT_EQ(c[2].width, 10);
  // Without points a rectangle keeps its own position, so the second one, starting at 8, 8, is
  // copied to 8, 8.
  c = CopyRegions(1, rects + 4, nullptr, 64, 64, 48, 48);
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].dx, 8);
  EXPECT_EQ(c[0].dy, 8);
}

TEST(SurfaceRules, PicturesFitTheWindow) {
  // A 4:3 picture 1080 high is 1440 wide, and the remaining 480 columns are split into 240 on each
  // side.
  gpu::Fit f = gpu::FitPicture(4.0f / 3.0f, 1920, 1080);
  EXPECT_EQ(f.x, 240);
  EXPECT_EQ(f.y, 0);
  EXPECT_EQ(f.width, 1440u);
  EXPECT_EQ(f.height, 1080u);
  f = gpu::FitPicture(16.0f / 9.0f, 1920, 1200);
  EXPECT_EQ(f.x, 0);
  EXPECT_EQ(f.y, 60);
  EXPECT_EQ(f.width, 1920u);
  EXPECT_EQ(f.height, 1080u);
  f = gpu::FitPicture(4.0f / 3.0f, 0, 0);
  EXPECT_EQ(f.width, 0u);
  // The low bit tells depth from colour at the same address, and the shift is done in 64 bits to
  // keep the top address bit. BindTexture builds its lookup key in the same way, so the two must
  // change together.
  EXPECT_EQ(gpu::TargetKey(gpu::Surface{1, 0x00010000, 0, 0}, true), (uint64_t(0x80010000) << 1) | 1);
}

TEST(TextureCacheRules, ShapesPalettesAndPacks) {
  gpu::TextureDesc d;
  d.format = gpu::fmt::DXT1;
  d.width = d.height = 10;
  d.levels = 4;
  // DXT1 is stored in 4 by 4 blocks, so 10 is rounded up to 12 and only one level is kept. Three
  // blocks of 8 bytes make the 24-byte row checked below.
  const gpu::HostShape s = gpu::HostShapeOf(d, gpu::Format(d.format));
  EXPECT_EQ(s.width, 12u);
  EXPECT_EQ(s.levels, 1u);
  const gpu::HostLevel l = gpu::HostLevelOf(s, gpu::Format(d.format), 0);
  EXPECT_EQ(l.row_bytes, 24u);
  EXPECT_EQ(l.rows, 3u);

  // A palette header whose top bits are 2: 64 entries, zeros for the rest.
  gputest::Init();
  const uint32_t entries = gputest::Alloc(4096), header = gputest::Alloc(4096);
  // All 1024 bytes are filled, so a zero at byte 256 shows that reading stopped after 64 entries
  // of 4 bytes.
  std::memset(gputest::Ptr(entries), 0xAB, 1024);
  const uint32_t words[3] = {2u << 30 | gpu::kTypePalette | 1, entries, 0};
  std::memcpy(gputest::Ptr(header), words, sizeof words);
  gpu::TextureDesc p8;
  p8.format = gpu::fmt::P8;
  p8.data = gputest::Alloc(4096);
  gpu::StagePalette pal;
  ASSERT_TRUE(gpu::ReadStagePalette(header, p8, pal));
  EXPECT_EQ(pal.bytes[255], 0xAB);
  EXPECT_EQ(pal.bytes[256], 0);
  EXPECT_EQ(gpu::TextureCacheKey(p8, pal) >> 32, entries);
  gpu::StagePalette none;
  // No palette header counts as success and yields an empty palette; failure is kept for entries
  // that cannot be read.
  EXPECT_TRUE(gpu::ReadStagePalette(0, p8, none));
  EXPECT_NE(gpu::TextureCacheKey(p8, pal), gpu::TextureCacheKey(p8, none));
  // Entries, and texture bytes, no longer in memory are not read.
  gputest::Decommit(entries, 4096);
  EXPECT_FALSE(gpu::ReadStagePalette(header, p8, pal));
  uint64_t hash = 0;
  EXPECT_TRUE(gpu::TextureChangeHash(p8, hash));
  gputest::Decommit(p8.data, 4096);
  EXPECT_FALSE(gpu::TextureChangeHash(p8, hash));
  EXPECT_FALSE(gpu::PackHash(p8, none, hash));

  gpu::PackSources nothing;
  gpu::TextureDesc a = p8;
  a.format = gpu::fmt::A8R8G8B8;
  EXPECT_FALSE(gpu::PacksApply(a, gpu::Format(a.format), nothing));
  // Dumping alone is reason enough, but cube maps stay excluded. The flag remains set below, so
  // the linear case fails for want of the contents hook only.
  nothing.dump = true;
  EXPECT_TRUE(gpu::PacksApply(a, gpu::Format(a.format), nothing));
  a.cube = 1;
  EXPECT_FALSE(gpu::PacksApply(a, gpu::Format(a.format), nothing));
  a.cube = 0;
  a.linear = 1;
  EXPECT_FALSE(gpu::PacksApply(a, gpu::Format(a.format), nothing)) << "linear textures need the contents hook";
  nothing.contents = true;
  EXPECT_TRUE(gpu::PacksApply(a, gpu::Format(a.format), nothing));
}

}  // namespace
