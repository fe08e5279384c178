// The Vulkan renderer's two frames in flight: opening a frame's command buffer (after the GPU has
// finished what the same slot did before), submitting with or without waiting, the per-frame
// upload ring, image layout transitions, the dynamic-rendering scope, retired images, and what a
// lost device does.

#include <cstring>

#include "app/app.h"
#include "kernel/guest_view.h"
#include "gpu/vulkan/vulkan.h"

namespace gpu {

using logx::Level;
using namespace gpu::vk;

namespace {
constexpr const wchar_t* kLostText = L"The graphics driver stopped responding (Vulkan device lost).";
// Length of one fence wait, 2 seconds; WaitFrame adds these steps up until it reaches its limit.
constexpr uint64_t kFenceStepNs = 2'000'000'000ull;
}  // namespace

// The lost flag is raised before anything else, so that Draw, Cmd and Submit return at once from
// then on.
void VkBackend::DeviceLost(const char* where, VkResult result) {
  lost = true;
  logx::Write(Level::Error, "vulkan: the graphics device was lost (%s: %s)", where, ResultName(result));
  app::Fail(6, kLostText);
}

// Returns only once the fence is signalled. Timeouts add up to kFenceLimitNs, while any other
// result goes straight to DeviceLost.
void VkBackend::WaitFrame(Frame& f) {
  // In steps, so that a GPU that never finishes ends the program instead of holding it forever.
  uint64_t waited = 0;
  for (;;) {
    const VkResult r = vkWaitForFences(device, 1, &f.fence, VK_TRUE, kFenceStepNs);
    if (r == VK_SUCCESS) return;
    if (r == VK_TIMEOUT) {
      waited += kFenceStepNs;
      if (waited < kFenceLimitNs) continue;
      logx::Write(Level::Error, "vulkan: the GPU has not finished one frame in %llu s",
                  static_cast<unsigned long long>(waited / 1'000'000'000ull));
    }
    DeviceLost("fence wait", r);
  }
}

// Opens the current slot's command buffer on first use and returns the open one afterwards, or
// null once the device is lost. The fence wait has to come first: the pools, the ring and the
// retired images may be in use by the GPU until then. A slot never submitted needs a fence created
// signalled, or this wait would run out.
VkCommandBuffer VkBackend::Cmd() {
  if (lost || !device) return VK_NULL_HANDLE;
  Frame& f = Current();
  if (!recording) {
    WaitFrame(f);
    vkResetCommandPool(device, f.pool, 0);
    f.upload_offset = 0;
    vkResetDescriptorPool(device, f.descriptor_pool, 0);
    f.descriptor_sets = 0;
    for (Image& m : f.retired) DestroyImage(m);
    f.retired.clear();
    VkCommandBufferBeginInfo b{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    b.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(f.cmd, &b);
    recording = true;
    // A fresh command buffer has nothing bound, and the pool reset has freed the descriptor sets,
    // so what both caches remember is void.
    draw_cache = DrawCache{};
    set_cache.known = false;
    set_cache.set = VK_NULL_HANDLE;
    set_cache.sets.clear();
  }
  return f.cmd;
}

// With wait, the slot is finished on return and the next Cmd reuses it at once. Without it,
// recording moves to the next slot, and the wait happens when that slot is opened.
void VkBackend::Submit(bool wait) {
  if (!recording || lost) return;
  Frame& f = Current();
  // The scope must be closed while recording is still true, since EndRendering records its command
  // only then and a command buffer cannot end inside a scope.
  EndRendering();
  vkEndCommandBuffer(f.cmd);
  recording = false;
  // The fence is reset only right before the submission that signals it again; reset any earlier,
  // a wait on this slot could hang.
  vkResetFences(device, 1, &f.fence);
  VkSubmitInfo s{VK_STRUCTURE_TYPE_SUBMIT_INFO};
  s.commandBufferCount = 1;
  s.pCommandBuffers = &f.cmd;
  const VkResult r = vkQueueSubmit(queue, 1, &s, f.fence);
  if (r != VK_SUCCESS) {
    if (r == VK_ERROR_DEVICE_LOST) DeviceLost("submission", r);
    // The frame's work is gone and the fence will never be signalled: nothing more can be drawn.
    lost = true;
    logx::Write(Level::Error, "vulkan: vkQueueSubmit failed (%s)", ResultName(r));
    app::Fail(6, L"The graphics driver refused the game's drawing (Vulkan: vkQueueSubmit failed).");
  }
  if (wait)
    WaitFrame(f);
  else
    frame = (frame + 1) % kFrames;
}

// Reserves ring space and returns its offset and mapped address; on failure neither output is
// touched. Both are good only until this slot's command buffer is opened again.
bool VkBackend::Upload(uint64_t size, uint64_t alignment, bool may_flush, uint64_t& offset, uint8_t*& pointer) {
  if (!Cmd()) return false;
  if (alignment == 0) alignment = 1;
  // Rounding by division also works for alignments that are no power of two, such as a vertex
  // stride of 24. Offset 100 with alignment 16 gives 112.
  uint64_t at = (Current().upload_offset + alignment - 1) / alignment * alignment;
  if (at + size > kRingSize) {
    // More than the whole ring can never fit. Callers that still hold offsets or a command buffer
    // pass may_flush false, because the submit below voids them.
    if (size > kRingSize || !may_flush) return false;
    Submit(true);
    if (!Cmd()) return false;
    at = 0;
  }
  Frame& f = Current();
  offset = at;
  pointer = f.upload_mapped + at;
  f.upload_offset = at + size;
  return true;
}

void VkBackend::Barrier(VkImage image, const VkImageSubresourceRange& range, VkImageLayout& layout,
                        VkImageLayout new_layout) {
  // A layout change is not allowed inside a dynamic-rendering scope, so the scope is closed first;
  // the next BeginRendering opens a new one.
  EndRendering();
  VkCommandBuffer cmd = Cmd();
  if (!cmd || layout == new_layout) return;
  VkImageMemoryBarrier b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
  b.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
  b.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
  b.oldLayout = layout;
  b.newLayout = new_layout;
  b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b.image = image;
  b.subresourceRange = range;
  vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0, nullptr, 0,
                       nullptr, 1, &b);
  // The caller's layout variable follows the commands as recorded, so barriers on one image have
  // to be recorded in the order they are to run.
  layout = new_layout;
}

// Covers the first mip level and layer only. The early return matters: calling Barrier for an
// unchanged layout would close the scope for nothing.
void VkBackend::ToLayout(VkImage image, bool depth, VkImageLayout& layout, VkImageLayout new_layout) {
  if (layout == new_layout) return;
  const VkImageAspectFlags aspect = depth ? VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
  Barrier(image, VkImageSubresourceRange{aspect, 0, 1, 0, 1}, layout, new_layout);
}

void VkBackend::EndRendering() {
  if (!rendering) return;
  if (recording && vkCmdEndRenderingKHR) vkCmdEndRenderingKHR(Current().cmd);
  rendering = false;
  // Cleared so that BeginRendering cannot take the closed scope for an open one with the same
  // targets.
  rendering_colour = rendering_depth = nullptr;
}

bool VkBackend::BeginRendering(Target* colour, Target* depth) {
  if (!dynamic_rendering || !vkCmdBeginRenderingKHR || (!colour && !depth)) return false;
  if (colour && depth && (colour->width != depth->width || colour->height != depth->height)) depth = nullptr;
  // Consecutive draws to the same pair of targets share one scope.
  if (rendering && rendering_colour == colour && rendering_depth == depth) return true;
  EndRendering();
  VkCommandBuffer cmd = Cmd();
  if (!cmd) return false;
  // Both transitions have to come before the scope begins, since Barrier ends any open one.
  if (colour) ToLayout(colour->image, false, colour->layout, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
  if (depth) ToLayout(depth->image, true, depth->layout, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL);
  const Target* area = colour ? colour : depth;
  VkRenderingAttachmentInfoKHR c{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO_KHR};
  VkRenderingAttachmentInfoKHR d{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO_KHR};
  VkRenderingInfoKHR info{VK_STRUCTURE_TYPE_RENDERING_INFO_KHR};
  info.renderArea = {{0, 0}, {area->width, area->height}};
  info.layerCount = 1;
  if (colour) {
    c.imageView = colour->view;
    c.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    // Loading keeps what is already in the target. A scope is closed and reopened between draws,
    // for example by a barrier, and a clear here would wipe the earlier ones.
    c.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    c.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    info.colorAttachmentCount = 1;
    info.pColorAttachments = &c;
  }
  if (depth) {
    d.imageView = depth->view;
    d.imageLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    d.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    d.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    info.pDepthAttachment = &d;
    info.pStencilAttachment = &d;
  }
  vkCmdBeginRenderingKHR(cmd, &info);
  // Repeats compares this number to notice that the scope was reopened since the last draw.
  ++rendering_scopes;
  rendering = true;
  rendering_colour = colour;
  rendering_depth = depth;
  if (colour) colour->drawn = true;
  if (depth) depth->drawn = true;
  return true;
}

// Commands already recorded may still use the image, so its handles wait in the current slot until
// Cmd has seen that slot's fence. The caller's copy is emptied, so a second call adds nothing.
void VkBackend::Retire(Image& image) {
  if (image.image || image.view || image.memory) Current().retired.push_back(image);
  image = Image{};
}

}  // namespace gpu
