#pragma once
// The Vulkan renderer's decisions that need no device: which GPU and swap chain it takes, the
// console's states as Vulkan values, the pipeline key of a draw, a stage's sampler, and guest
// rectangles in host pixels. Plain functions of their inputs, so that they are checked without
// a driver.

#include <vulkan/vulkan.h>

#include <cstdint>
#include <vector>

#include "gpu/assemble.h"
#include "gpu/state.h"

namespace gpu::vk {

// ---- Devices and the swap chain ---------------------------------------------------------------

struct DeviceExtensions {
  bool swapchain = false;
  bool dynamic_rendering = false;  // VK_KHR_dynamic_rendering is listed
  bool push_descriptor = false;
};
// A device the renderer can run on: Vulkan 1.2, a swap chain and dynamic rendering (the
// extension: the renderer's instance is a Vulkan 1.2 one, to which a 1.3 device's core does not
// reach).
// What keeps a device from it, as the probe writes it ("Vulkan 1.2 needed", or the missing
// extension's name); null for a usable one.
inline const char* Missing(uint32_t api, const DeviceExtensions& e) {
  if (api < VK_API_VERSION_1_2) return "Vulkan 1.2 needed";
  if (!e.swapchain) return "no " VK_KHR_SWAPCHAIN_EXTENSION_NAME;
  if (!e.dynamic_rendering) return "no " VK_KHR_DYNAMIC_RENDERING_EXTENSION_NAME;
  return nullptr;
}
inline bool Usable(uint32_t api, const DeviceExtensions& e) { return !Missing(api, e); }
// Discrete 3, integrated 2, CPU 0, others 1: the first device of the highest rank is taken.
int DeviceRank(VkPhysicalDeviceType type);

// FIFO with v-sync; otherwise immediate when listed, else mailbox when listed, else FIFO.
VkPresentModeKHR PickPresentMode(bool vsync, const std::vector<VkPresentModeKHR>& modes);
const char* PresentModeName(VkPresentModeKHR mode);
// The larger of the minimum + 1 and 3, lowered to a non-zero maximum.
uint32_t SwapImageCount(const VkSurfaceCapabilitiesKHR& caps);
// The first B8G8R8A8 or R8G8B8A8 UNORM in the sRGB non-linear colour space, else the first
// listed; VK_FORMAT_UNDEFINED for an empty list.
VkFormat PickSurfaceFormat(const std::vector<VkSurfaceFormatKHR>& formats);
// Opaque, else inherit, else pre-multiplied, else post-multiplied; opaque when none is listed.
VkCompositeAlphaFlagBitsKHR PickCompositeAlpha(VkCompositeAlphaFlagsKHR supported);
// The current extent, or with a width of 0xFFFFFFFF the window's client size (at least 1 each)
// held to the surface's limits.
VkExtent2D SwapExtent(const VkSurfaceCapabilitiesKHR& caps, uint32_t client_width, uint32_t client_height);

const char* ResultName(VkResult result);

// ---- The console's states as Vulkan values ----------------------------------------------------

// A vertex attribute's DXGI format code as a Vulkan format; VK_FORMAT_UNDEFINED for none.
VkFormat VertexFormat(uint32_t dxgi);
// The console's blend factor (OpenGL values); `alpha` for the alpha factor.
VkBlendFactor BlendFactor(uint32_t factor, bool alpha);
VkBlendOp BlendOp(uint32_t equation);
VkStencilOp StencilOp(uint32_t op);
// The console's comparison 0x200..0x207; any other value is always.
VkCompareOp CompareOp(uint32_t func);
VkSamplerAddressMode AddressMode(uint32_t console);
// The comparison of a shadow function, its operands swapped.
VkCompareOp ShadowCompare(uint32_t func);

// ---- Pipelines ----------------------------------------------------------------------------------

// The description of one pipeline, zero-filled, then filled field by field; hashed whole.
struct PipeKey {
  VkShaderModule vertex_module;
  VkShaderModule pixel_module;
  uint32_t attributes;
  uint32_t streams;
  uint32_t strides[16];
  uint32_t formats[16];
  uint32_t primitive;  // 1 lines, 2 triangles
  uint32_t strip;
  uint32_t colour, depth;
  uint32_t blend, blend_src, blend_dst, blend_op;
  uint32_t write_mask;
  uint32_t depth_test, depth_write, depth_func;
  uint32_t stencil, stencil_func, stencil_read_mask, stencil_write_mask, stencil_fail, stencil_zfail,
      stencil_pass;
  uint32_t cull, cull_cw;
  uint32_t fill;
  int32_t depth_bias;
  float slope;
};
// What the pipeline key takes besides the state and the assembled draw.
struct KeyInputs {
  bool colour = false, depth = false;
  uint32_t depth_width = 0, depth_guest_width = 0;  // drawn and guest width of the depth target
};
// The key's fixed-function part (everything but the modules); false with the DXGI code of the
// first attribute that has no Vulkan format.
bool MakePipeKey(const State& state, const Assembled& assembled, const KeyInputs& in, PipeKey& key,
                 uint32_t& bad_format);
uint64_t PipeHash(const PipeKey& key);

// Every pipeline of the renderer: a vertex and a pixel stage, one sample, one viewport and one
// scissor (both dynamic, with the other dynamic states given), filled triangles without culling,
// and dynamic rendering into one B8G8R8A8 colour target (or none) and a depth format (or none).
// The caller changes the parts it needs, then takes Info(), which links them.
struct PipelineParts {
  PipelineParts(VkShaderModule vertex, const char* vertex_entry, VkShaderModule pixel, const char* pixel_entry);
  PipelineParts(const PipelineParts&) = delete;
  VkGraphicsPipelineCreateInfo Info(VkPipelineLayout layout, bool colour, VkFormat depth_format,
                                    std::vector<VkDynamicState> dynamic);
  VkPipelineShaderStageCreateInfo stages[2]{};
  VkPipelineVertexInputStateCreateInfo vertex{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
  VkPipelineInputAssemblyStateCreateInfo assembly{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
  VkPipelineViewportStateCreateInfo viewport{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
  VkPipelineRasterizationStateCreateInfo raster{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
  VkPipelineMultisampleStateCreateInfo multisample{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
  VkPipelineDepthStencilStateCreateInfo depth{VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
  VkPipelineColorBlendAttachmentState blend{};
  VkPipelineColorBlendStateCreateInfo blending{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
  std::vector<VkDynamicState> dynamic_states;
  VkPipelineDynamicStateCreateInfo dynamics{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
  VkFormat colour_format = VK_FORMAT_B8G8R8A8_UNORM;
  VkPipelineRenderingCreateInfoKHR rendering{VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO_KHR};
};

// ---- Samplers -----------------------------------------------------------------------------------

struct SamplerInputs {
  bool is_target = false;       // the stage shows a render target
  uint32_t anisotropic = 0;     // graphics.anisotropic_filtering
  float lod_bias = 0;           // graphics.lod_bias
  bool device_anisotropy = false;
};
// The sampler of one stage for a draw, as its create-info (hashed whole to key the cache).
VkSamplerCreateInfo StageSamplerInfo(const State& state, int stage, const TexInfo& info, const SamplerInputs& in);
uint64_t SamplerHash(const VkSamplerCreateInfo& info);

// ---- Rectangles ---------------------------------------------------------------------------------

// A guest rectangle in the host pixels of a target of guest size gw x gh drawn at w x h: each
// corner rounded after scaling and held to the image; empty (all zero) when nothing is left.
VkRect2D ScaledRect(uint32_t gw, uint32_t gh, uint32_t w, uint32_t h, int x1, int y1, int x2, int y2);
// The scissor of a draw in guest pixels: the viewport, narrowed by the scissor rectangle when
// it is on (x1, y1, x2, y2).
void DrawRect(const State& state, int out[4]);
// One copy of a console CopyRects in guest pixels of both surfaces.
struct CopyRegion {
  int sx = 0, sy = 0, dx = 0, dy = 0, width = 0, height = 0;
};
// The copies of `count` rectangles (x1, y1, x2, y2 each; null: the whole common area) to their
// points (x, y each; null: each rectangle's own corner), cut to both surfaces; empty ones and
// ones whose point lies outside the destination are left out.
std::vector<CopyRegion> CopyRegions(uint32_t count, const int32_t* rects, const int32_t* points, uint32_t src_width,
                                    uint32_t src_height, uint32_t dst_width, uint32_t dst_height);

// ---- Formats --------------------------------------------------------------------------------------

// A 2D image of one layer, one sample, optimal tiling, exclusive: the renderer's every image but
// the cubes and volumes, which change the parts they need.
VkImageCreateInfo Image2D(VkFormat format, uint32_t width, uint32_t height, uint32_t levels, VkImageUsageFlags usage);

// The image format of a guest texture's host class (B8G8R8A8, BC1, BC2, BC3, R32 float).
VkFormat HostFormat(uint8_t host_class);
// The image format of a pack picture (gpu::pack::Format); VK_FORMAT_UNDEFINED for others.
VkFormat PackImageFormat(uint32_t format);

}  // namespace gpu::vk
