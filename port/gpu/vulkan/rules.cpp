/*
 * Translates console state and surface properties into Vulkan values and create-info structures,
 * without calling Vulkan itself. MakePipeKey gathers the state a pipeline depends on into a zeroed
 * key for PipeHash, and StageSamplerInfo does the same for samplers and SamplerHash; both hashes
 * run over raw bytes, so unused fields and padding must stay zero. PipelineParts owns the
 * structures that its Info method links by pointer. DrawRect yields edges in the form ScaledRect
 * takes. The enum translators give a fixed fallback for values they don't list.
 */
#include "gpu/vulkan/rules.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "gpu/hash.h"

namespace gpu::vk {

// Higher is better. Virtual and unknown types share rank 1, above a software device at 0.
int DeviceRank(VkPhysicalDeviceType type) {
  switch (type) {
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU: return 3;
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: return 2;
    case VK_PHYSICAL_DEVICE_TYPE_CPU: return 0;
    default: return 1;
  }
}

// FIFO is the one mode Vulkan guarantees, so it serves v-sync and is also the last resort without
// it. With v-sync off, immediate is preferred to mailbox; where neither is listed, the display
// stays synchronised.
VkPresentModeKHR PickPresentMode(bool vsync, const std::vector<VkPresentModeKHR>& modes) {
  if (vsync) return VK_PRESENT_MODE_FIFO_KHR;
  auto listed = [&](VkPresentModeKHR m) { return std::find(modes.begin(), modes.end(), m) != modes.end(); };
  if (listed(VK_PRESENT_MODE_IMMEDIATE_KHR)) return VK_PRESENT_MODE_IMMEDIATE_KHR;
  if (listed(VK_PRESENT_MODE_MAILBOX_KHR)) return VK_PRESENT_MODE_MAILBOX_KHR;
  return VK_PRESENT_MODE_FIFO_KHR;
}

const char* PresentModeName(VkPresentModeKHR mode) {
  switch (mode) {
    case VK_PRESENT_MODE_MAILBOX_KHR: return "mailbox";
    case VK_PRESENT_MODE_IMMEDIATE_KHR: return "immediate";
    default: return "v-sync";
  }
}

// Asks for one image more than the minimum and at least three. A maximum of 0 means no limit. A
// minimum of 2 with no limit gives 3; a minimum and maximum of 3 first give 4, then 3.
uint32_t SwapImageCount(const VkSurfaceCapabilitiesKHR& caps) {
  uint32_t n = std::max(caps.minImageCount + 1, 3u);
  if (caps.maxImageCount && caps.maxImageCount < n) n = caps.maxImageCount;
  return n;
}

// Takes the first 8-bit UNORM format in the sRGB colour space, so values are written without a
// second sRGB encoding. Failing that, the surface's first format is used, and an empty list gives
// VK_FORMAT_UNDEFINED.
VkFormat PickSurfaceFormat(const std::vector<VkSurfaceFormatKHR>& formats) {
  for (const VkSurfaceFormatKHR& f : formats) {
    if ((f.format == VK_FORMAT_B8G8R8A8_UNORM || f.format == VK_FORMAT_R8G8B8A8_UNORM) &&
        f.colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR)
      return f.format;
  }
  return formats.empty() ? VK_FORMAT_UNDEFINED : formats.front().format;
}

// The order is the preference, opaque first, so that the window's alpha doesn't affect the picture
// where the surface allows it.
VkCompositeAlphaFlagBitsKHR PickCompositeAlpha(VkCompositeAlphaFlagsKHR supported) {
  for (VkCompositeAlphaFlagBitsKHR a : {VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR, VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR,
                                        VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR,
                                        VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR}) {
    if (supported & a) return a;
  }
  return VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
}

VkExtent2D SwapExtent(const VkSurfaceCapabilitiesKHR& caps, uint32_t client_width, uint32_t client_height) {
  // All ones means the swap chain decides the size. Any other extent must be used as it is,
  // including the 0x0 of a minimised window.
  if (caps.currentExtent.width != 0xFFFFFFFFu) return caps.currentExtent;
  VkExtent2D e{std::max(client_width, 1u), std::max(client_height, 1u)};
  // std::clamp is undefined when its upper bound is below its lower one, so the upper bound is
  // raised to the minimum if needed.
  e.width = std::clamp(e.width, caps.minImageExtent.width, std::max(caps.minImageExtent.width, caps.maxImageExtent.width));
  e.height =
      std::clamp(e.height, caps.minImageExtent.height, std::max(caps.minImageExtent.height, caps.maxImageExtent.height));
  return e;
}

const char* ResultName(VkResult r) {
  switch (r) {
    case VK_SUCCESS: return "VK_SUCCESS";
    case VK_NOT_READY: return "VK_NOT_READY";
    case VK_TIMEOUT: return "VK_TIMEOUT";
    case VK_SUBOPTIMAL_KHR: return "VK_SUBOPTIMAL_KHR";
    case VK_ERROR_OUT_OF_DATE_KHR: return "VK_ERROR_OUT_OF_DATE_KHR";
    case VK_ERROR_NATIVE_WINDOW_IN_USE_KHR: return "VK_ERROR_NATIVE_WINDOW_IN_USE_KHR";
    case VK_ERROR_SURFACE_LOST_KHR: return "VK_ERROR_SURFACE_LOST_KHR";
    case VK_ERROR_INCOMPATIBLE_DRIVER: return "VK_ERROR_INCOMPATIBLE_DRIVER";
    case VK_ERROR_FEATURE_NOT_PRESENT: return "VK_ERROR_FEATURE_NOT_PRESENT";
    case VK_ERROR_EXTENSION_NOT_PRESENT: return "VK_ERROR_EXTENSION_NOT_PRESENT";
    case VK_ERROR_DEVICE_LOST: return "VK_ERROR_DEVICE_LOST";
    case VK_ERROR_INITIALIZATION_FAILED: return "VK_ERROR_INITIALIZATION_FAILED";
    case VK_ERROR_OUT_OF_DEVICE_MEMORY: return "VK_ERROR_OUT_OF_DEVICE_MEMORY";
    case VK_ERROR_OUT_OF_HOST_MEMORY: return "VK_ERROR_OUT_OF_HOST_MEMORY";
    default: return "VkResult";
  }
}

// Input numbers follow DXGI_FORMAT, such as 2 for four 32-bit floats. VK_FORMAT_UNDEFINED marks a
// format with no translation, and MakePipeKey then refuses the key.
VkFormat VertexFormat(uint32_t dxgi) {
  switch (dxgi) {
    case 2: return VK_FORMAT_R32G32B32A32_SFLOAT;
    case 6: return VK_FORMAT_R32G32B32_SFLOAT;
    case 13: return VK_FORMAT_R16G16B16A16_SNORM;
    case 14: return VK_FORMAT_R16G16B16A16_SINT;
    case 16: return VK_FORMAT_R32G32_SFLOAT;
    case 28: return VK_FORMAT_R8G8B8A8_UNORM;
    case 37: return VK_FORMAT_R16G16_SNORM;
    case 38: return VK_FORMAT_R16G16_SINT;
    case 41: return VK_FORMAT_R32_SFLOAT;
    case 42: return VK_FORMAT_R32_UINT;
    case 49: return VK_FORMAT_R8G8_UNORM;
    case 58: return VK_FORMAT_R16_SNORM;
    case 59: return VK_FORMAT_R16_SINT;
    case 61: return VK_FORMAT_R8_UNORM;
    case 87: return VK_FORMAT_B8G8R8A8_UNORM;
    default: return VK_FORMAT_UNDEFINED;
  }
}

// With `alpha` set, colour factors become their alpha counterparts: 0x300 gives SRC_COLOR for
// colour and SRC_ALPHA for alpha. The value 1 has no case of its own and reaches ONE through the
// default, as unknown values do.
VkBlendFactor BlendFactor(uint32_t f, bool alpha) {
  switch (f) {
    case 0: return VK_BLEND_FACTOR_ZERO;
    case 0x300: return alpha ? VK_BLEND_FACTOR_SRC_ALPHA : VK_BLEND_FACTOR_SRC_COLOR;
    case 0x301: return alpha ? VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA : VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR;
    case 0x302: return VK_BLEND_FACTOR_SRC_ALPHA;
    case 0x303: return VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    case 0x304: return VK_BLEND_FACTOR_DST_ALPHA;
    case 0x305: return VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA;
    case 0x306: return alpha ? VK_BLEND_FACTOR_DST_ALPHA : VK_BLEND_FACTOR_DST_COLOR;
    case 0x307: return alpha ? VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA : VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR;
    case 0x308: return VK_BLEND_FACTOR_SRC_ALPHA_SATURATE;
    case 0x8001: return alpha ? VK_BLEND_FACTOR_CONSTANT_ALPHA : VK_BLEND_FACTOR_CONSTANT_COLOR;
    case 0x8002: return alpha ? VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_ALPHA : VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_COLOR;
    case 0x8003: return VK_BLEND_FACTOR_CONSTANT_ALPHA;
    case 0x8004: return VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_ALPHA;
    default: return VK_BLEND_FACTOR_ONE;
  }
}

VkBlendOp BlendOp(uint32_t e) {
  switch (e) {
    case 0x8007: return VK_BLEND_OP_MIN;
    case 0x8008: return VK_BLEND_OP_MAX;
    case 0x800A: return VK_BLEND_OP_SUBTRACT;
    case 0x800B: return VK_BLEND_OP_REVERSE_SUBTRACT;
    default: return VK_BLEND_OP_ADD;
  }
}

// Unlisted values keep the stencil contents unchanged.
VkStencilOp StencilOp(uint32_t op) {
  switch (op) {
    case 0: return VK_STENCIL_OP_ZERO;
    case 0x150A: return VK_STENCIL_OP_INVERT;
    case 0x1E01: return VK_STENCIL_OP_REPLACE;
    case 0x1E02: return VK_STENCIL_OP_INCREMENT_AND_CLAMP;
    case 0x1E03: return VK_STENCIL_OP_DECREMENT_AND_CLAMP;
    case 0x8507: return VK_STENCIL_OP_INCREMENT_AND_WRAP;
    case 0x8508: return VK_STENCIL_OP_DECREMENT_AND_WRAP;
    default: return VK_STENCIL_OP_KEEP;
  }
}

// The eight console values stand in the same order as VkCompareOp, so a subtraction is enough:
// 0x203 gives 3, LESS_OR_EQUAL. Outside the range the test always passes.
VkCompareOp CompareOp(uint32_t func) {
  return func >= 0x200 && func <= 0x207 ? VkCompareOp(func - 0x200) : VK_COMPARE_OP_ALWAYS;
}

VkSamplerAddressMode AddressMode(uint32_t console) {
  switch (console) {
    case 2: return VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT;
    case 3:
    case 5: return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    case 4: return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER;
    default: return VK_SAMPLER_ADDRESS_MODE_REPEAT;
  }
}

// Vulkan compares the reference with the texel, so the operands are swapped here: 0x201 becomes
// GREATER where CompareOp gives LESS. NEVER, EQUAL, NOT_EQUAL and ALWAYS read the same both ways.
// Values out of range use entry 7, ALWAYS.
VkCompareOp ShadowCompare(uint32_t func) {
  static constexpr VkCompareOp kSwapped[8] = {
      VK_COMPARE_OP_NEVER, VK_COMPARE_OP_GREATER,   VK_COMPARE_OP_EQUAL,         VK_COMPARE_OP_GREATER_OR_EQUAL,
      VK_COMPARE_OP_LESS,  VK_COMPARE_OP_NOT_EQUAL, VK_COMPARE_OP_LESS_OR_EQUAL, VK_COMPARE_OP_ALWAYS};
  return kSwapped[func >= 0x200 && func <= 0x207 ? func - 0x200 : 7];
}

// Fields that can't affect the result are left at zero, so that states differing only in them
// share one pipeline. Returns false at the first enabled attribute whose format has no
// translation, with that format in `bad_format`; the key is then only partly filled, and on
// success `bad_format` is untouched.
bool MakePipeKey(const State& state, const Assembled& a, const KeyInputs& in, PipeKey& k, uint32_t& bad_format) {
  // PipeHash reads the whole structure, padding included, so leftover bytes would give equal
  // states different hashes.
  std::memset(&k, 0, sizeof k);
  k.attributes = a.attr_mask;
  k.streams = std::min<uint32_t>(a.stream_count, 16);
  for (uint32_t i = 0; i < k.streams; ++i) k.strides[i] = a.streams[i].stride;
  for (uint32_t i = 0; i < 16; ++i) {
    if (!(a.attr_mask & (1u << i))) continue;
    // The whole attribute word goes into the key, though only its low byte is the format.
    k.formats[i] = a.attrs[i];
    if (VertexFormat(a.attrs[i] & 0xFF) == VK_FORMAT_UNDEFINED) {
      bad_format = a.attrs[i] & 0xFF;
      return false;
    }
  }
  k.primitive = a.prim_class;
  k.strip = a.strip;
  k.colour = in.colour;
  k.depth = in.depth;
  auto ss = [&](uint32_t m) { return SimpleState(state, m); };
  k.blend = ss(0x304) != 0;
  // Factors and operation are read only while blending is on, so leftover values don't split the
  // key.
  if (k.blend) {
    k.blend_src = ss(0x344);
    k.blend_dst = ss(0x348);
    k.blend_op = ss(0x350);
  }
  const uint32_t mask = ss(0x358);
  // Gathers one bit from each byte into the order of VkColorComponentFlagBits: red 1, green 2,
  // blue 4, alpha 8. A mask of 0x01010101 gives 15, and 0x00010001 gives 5, red and blue.
  k.write_mask = (mask & 0x00010000 ? 1u : 0u) | (mask & 0x00000100 ? 2u : 0u) | (mask & 0x00000001 ? 4u : 0u) |
                 (mask & 0x01000000 ? 8u : 0u);
  if (in.depth) {
    k.depth_test = state.z_enable != 0;
    // Vulkan writes no depth while the depth test is off, so the write flag and function matter
    // only inside this branch.
    if (k.depth_test) {
      k.depth_write = ss(0x35C) != 0;
      k.depth_func = ss(0x354);
    }
    k.stencil = state.stencil_enable != 0;
    if (k.stencil) {
      k.stencil_func = ss(0x364);
      k.stencil_read_mask = ss(0x36C) & 0xFF;
      k.stencil_write_mask = ss(0x360) & 0xFF;
      k.stencil_fail = state.stencil_fail;
      k.stencil_zfail = ss(0x374);
      k.stencil_pass = ss(0x378);
    }
    if (a.prim_class == 2 && ss(0x338)) {
      // The bias is rescaled from the console's depth range to 24 bits. With a z_scale of 16777215
      // it passes unchanged; with 65535 a bias of 1 becomes 256. A scale that isn't positive
      // counts as 24-bit, which also avoids dividing by zero.
      const float scale = state.z_scale > 0 ? state.z_scale : 16777215.0f;
      k.depth_bias = int32_t(std::lroundf(Bits(ss(0x388)) * 16777215.0f / scale));
      // The slope term grows with the enlargement of the depth target: 1280 pixels for a guest
      // width of 640 doubles it. A guest width of 0 gives no slope.
      k.slope = in.depth_guest_width ? float(in.depth_width) * Bits(ss(0x384)) / float(in.depth_guest_width) : 0.0f;
    }
  }
  k.cull = state.cull_mode != 0 && a.prim_class == 2;
  k.cull_cw = state.cull_mode == 0x900;
  k.fill = state.fill_mode;
  return true;
}

// Valid only for keys zeroed as MakePipeKey does it.
uint64_t PipeHash(const PipeKey& key) { return Hash(&key, sizeof key, kHashSeed); }

// Sets up what the pipelines share; callers can change the members before calling Info. The entry
// names are kept as pointers, so the strings must live until the pipeline is created.
PipelineParts::PipelineParts(VkShaderModule vs, const char* vs_entry, VkShaderModule ps, const char* ps_entry) {
  stages[0] = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO, nullptr, 0, VK_SHADER_STAGE_VERTEX_BIT, vs, vs_entry,
               nullptr};
  stages[1] = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO, nullptr, 0, VK_SHADER_STAGE_FRAGMENT_BIT, ps,
               ps_entry, nullptr};
  assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
  // Only the counts are set here, one of each; the rectangles themselves have to come from
  // elsewhere, such as dynamic state.
  viewport.viewportCount = viewport.scissorCount = 1;
  raster.polygonMode = VK_POLYGON_MODE_FILL;
  raster.cullMode = VK_CULL_MODE_NONE;
  raster.lineWidth = 1.0f;
  multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
  blend.colorWriteMask = 0xF;
}

// The result points into this object, so the object must stay alive and in place until the
// pipeline is created. Another call rewrites the same members and thereby changes what an earlier
// result points to.
VkGraphicsPipelineCreateInfo PipelineParts::Info(VkPipelineLayout layout, bool colour, VkFormat depth_format,
                                                 std::vector<VkDynamicState> dynamic) {
  // Moved into the member before its address is taken: a pointer into the parameter would dangle
  // after the return.
  dynamic_states = std::move(dynamic);
  // Without colour there are no attachments, and the pointers set beside the zero counts are
  // ignored.
  blending.attachmentCount = colour ? 1 : 0;
  blending.pAttachments = &blend;
  dynamics.dynamicStateCount = uint32_t(dynamic_states.size());
  dynamics.pDynamicStates = dynamic_states.data();
  rendering.colorAttachmentCount = colour ? 1 : 0;
  rendering.pColorAttachmentFormats = &colour_format;
  rendering.depthAttachmentFormat = rendering.stencilAttachmentFormat = depth_format;
  VkGraphicsPipelineCreateInfo gp{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
  // The attachment formats are chained here in place of a render pass, as dynamic rendering
  // requires.
  gp.pNext = &rendering;
  gp.stageCount = 2;
  gp.pStages = stages;
  gp.pVertexInputState = &vertex;
  gp.pInputAssemblyState = &assembly;
  gp.pViewportState = &viewport;
  gp.pRasterizationState = &raster;
  gp.pMultisampleState = &multisample;
  gp.pDepthStencilState = &depth;
  gp.pColorBlendState = &blending;
  gp.pDynamicState = &dynamics;
  gp.layout = layout;
  return gp;
}

// Describes a plain image with one layer and one sample. Its contents start undefined, so it needs
// a layout transition before its first use.
VkImageCreateInfo Image2D(VkFormat format, uint32_t width, uint32_t height, uint32_t levels, VkImageUsageFlags usage) {
  VkImageCreateInfo ci{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
  ci.imageType = VK_IMAGE_TYPE_2D;
  ci.format = format;
  ci.extent = {width, height, 1};
  ci.mipLevels = levels;
  ci.arrayLayers = 1;
  ci.samples = VK_SAMPLE_COUNT_1_BIT;
  ci.tiling = VK_IMAGE_TILING_OPTIMAL;
  ci.usage = usage;
  ci.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  ci.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  return ci;
}

// Later blocks override earlier ones, so their order matters: the game's filters first, then
// anisotropy, then the 0x10 flag, and depth textures last.
VkSamplerCreateInfo StageSamplerInfo(const State& state, int stage, const TexInfo& info, const SamplerInputs& in) {
  VkSamplerCreateInfo s;
  std::memset(&s, 0, sizeof s);  // hashed whole: no stray padding
  s.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
  // The mask keeps the index within four stages: stage 5 would read stage 1.
  const StageState& st = state.stages[stage & 3];
  s.magFilter = st.mag_filter >= 2 ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
  s.minFilter = st.min_filter >= 2 ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
  s.mipmapMode = st.mip_filter == 2 ? VK_SAMPLER_MIPMAP_MODE_LINEAR : VK_SAMPLER_MIPMAP_MODE_NEAREST;
  s.addressModeU = AddressMode(st.address_u);
  s.addressModeV = AddressMode(st.address_v);
  s.addressModeW = AddressMode(st.address_w);
  // The extra bias from the inputs is left out for render targets; the game's own bias applies to
  // both.
  s.mipLodBias = Bits(st.mip_lod_bias) + (in.is_target ? 0.0f : in.lod_bias);
  s.minLod = float(st.max_mip_level);
  // Without a mip filter the range closes to a single level. Otherwise 1000 is more than the
  // length of a real mip chain and so sets no limit.
  s.maxLod = st.mip_filter != 0 ? 1000.0f : s.minLod;
  const uint32_t alpha = st.border_color >> 24, rgb = st.border_color & 0xFFFFFF;
  // Core Vulkan has only fixed border colours, so the console's colour is reduced to one of three:
  // 0x7FFFFFFF gives transparent black, 0xFF808080 opaque white and 0xFF000000 opaque black.
  s.borderColor = alpha < 0x80 ? VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK
                  : rgb >= 0x808080 ? VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE
                                    : VK_BORDER_COLOR_FLOAT_OPAQUE_BLACK;
  uint32_t level = 1;
  // Filter value 3 asks for the game's own anisotropy; a maximum of 0 is read as 1, which means
  // none.
  if (st.mag_filter == 3 || st.min_filter == 3) level = std::max(st.max_anisotropy, 1u);
  // The forced level can raise the game's level but not lower it: 4 from the game and 16 forced
  // give 16, and 8 with 2 forced stays 8. It applies only to mipmapped textures with linear
  // minification that are neither render targets nor depth textures.
  if (in.anisotropic > 0 && st.mip_filter != 0 && st.min_filter >= 2 && !in.is_target && !info.depth)
    level = std::max(level, in.anisotropic);
  if (level >= 2 && in.device_anisotropy) {
    s.anisotropyEnable = VK_TRUE;
    s.maxAnisotropy = float(std::min(level, 16u));
  }
  if (info.flags & 0x10) {
    // Filtering is forced to linear whatever the game asked for, and anisotropy set above is taken
    // back.
    s.magFilter = s.minFilter = VK_FILTER_LINEAR;
    s.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    s.anisotropyEnable = VK_FALSE;
    s.maxAnisotropy = 0;
  }
  if (info.depth) {
    // Sampling a depth texture returns the outcome of a comparison, so the function goes through
    // ShadowCompare for its swapped operands.
    s.compareEnable = VK_TRUE;
    s.compareOp = ShadowCompare(state.shadow_func);
    s.anisotropyEnable = VK_FALSE;
    s.maxAnisotropy = 0;
    s.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    s.maxLod = 0;
  }
  return s;
}

uint64_t SamplerHash(const VkSamplerCreateInfo& info) { return Hash(&info, sizeof info, kHashSeed); }

// Scales edges rather than sizes, so rectangles that touch in guest pixels still touch afterwards.
// From 640x480 to 1280x960, the edges 10, 20, 100, 200 become offset (20, 40) and extent 180x360.
// Edges are clamped to the image, and an empty or inverted rectangle gives a zero one.
VkRect2D ScaledRect(uint32_t gw, uint32_t gh, uint32_t w, uint32_t h, int x1, int y1, int x2, int y2) {
  const float sx = float(w) / float(std::max(gw, 1u)), sy = float(h) / float(std::max(gh, 1u));
  auto at = [](int v, float s, uint32_t limit) {
    return int32_t(std::clamp<long>(std::lroundf(float(v) * s), 0L, long(limit)));
  };
  const int32_t l = at(x1, sx, w), t = at(y1, sy, h), r = at(x2, sx, w), b = at(y2, sy, h);
  if (r <= l || b <= t) return VkRect2D{};
  return VkRect2D{{l, t}, {uint32_t(r - l), uint32_t(b - t)}};
}

// Writes left, top, right and bottom. When viewport and scissor don't overlap, right can end up
// left of left, or bottom above top; ScaledRect turns that into an empty rectangle.
void DrawRect(const State& state, int out[4]) {
  const Viewport& v = state.viewport;
  out[0] = v.x;
  out[1] = v.y;
  out[2] = v.x + v.width;
  out[3] = v.y + v.height;
  if (state.scissor_enable) {
    out[0] = std::max(out[0], int(state.scissor[0]));
    out[1] = std::max(out[1], int(state.scissor[1]));
    out[2] = std::min(out[2], int(state.scissor[2]));
    out[3] = std::min(out[3], int(state.scissor[3]));
  }
}

// Turns a list of copy rectangles into regions that fit both surfaces. Rectangles hold four edges
// each and points two coordinates each; the caller must supply `count` of them.
std::vector<CopyRegion> CopyRegions(uint32_t count, const int32_t* rects, const int32_t* points, uint32_t sw,
                                    uint32_t sh, uint32_t dw, uint32_t dh) {
  std::vector<CopyRegion> out;
  // With no rectangles the copy covers the size common to both surfaces, or nothing when either
  // has no area.
  if (!count || !rects) {
    CopyRegion r;
    r.width = int(std::min(sw, dw));
    r.height = int(std::min(sh, dh));
    if (r.width > 0 && r.height > 0) out.push_back(r);
    return out;
  }
  for (uint32_t i = 0; i < count; ++i) {
    int l = rects[4 * i], t = rects[4 * i + 1], r = rects[4 * i + 2], b = rects[4 * i + 3];
    // Without points a rectangle goes to the same position in the destination as in the source.
    const int px = points ? points[2 * i] : l, py = points ? points[2 * i + 1] : t;
    l = std::max(l, 0);
    t = std::max(t, 0);
    r = std::min(r, int(sw));
    b = std::min(b, int(sh));
    // Regions that start outside the destination or have nothing left of the source are dropped,
    // so the result can hold fewer than `count` entries.
    if (px < 0 || py < 0 || px >= int(dw) || py >= int(dh) || r <= l || b <= t) continue;
    CopyRegion c;
    c.sx = l;
    c.sy = t;
    c.dx = px;
    c.dy = py;
    // Trims to the room left in the destination: a width of 32 at x 90 in a surface 100 wide
    // copies 10.
    c.width = std::min(r - l, int(dw) - px);
    c.height = std::min(b - t, int(dh) - py);
    out.push_back(c);
  }
  return out;
}

// Classes 1 to 3 stay block-compressed on the GPU and 4 is a single float; everything else is
// treated as 32-bit BGRA.
VkFormat HostFormat(uint8_t host_class) {
  switch (host_class) {
    case 1: return VK_FORMAT_BC1_RGBA_UNORM_BLOCK;
    case 2: return VK_FORMAT_BC2_UNORM_BLOCK;
    case 3: return VK_FORMAT_BC3_UNORM_BLOCK;
    case 4: return VK_FORMAT_R32_SFLOAT;
    default: return VK_FORMAT_B8G8R8A8_UNORM;
  }
}

// Uses DXGI_FORMAT numbers as VertexFormat does, but for images. VK_FORMAT_UNDEFINED tells the
// caller that the format isn't supported.
VkFormat PackImageFormat(uint32_t format) {
  switch (format) {
    case 28: return VK_FORMAT_R8G8B8A8_UNORM;
    case 71: return VK_FORMAT_BC1_RGBA_UNORM_BLOCK;
    case 74: return VK_FORMAT_BC2_UNORM_BLOCK;
    case 77: return VK_FORMAT_BC3_UNORM_BLOCK;
    case 87: return VK_FORMAT_B8G8R8A8_UNORM;
    case 98: return VK_FORMAT_BC7_UNORM_BLOCK;
    default: return VK_FORMAT_UNDEFINED;
  }
}

}  // namespace gpu::vk
