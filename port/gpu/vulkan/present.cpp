// The end of a console frame: the front buffer's target blitted to fit the window at the game's
// frame shape (black bars around it), the overlay on top, the frame's submission and the
// present, the swap chain made again when it is out of date, v-sync changes or the window comes
// back from being minimised, and the frame-rate counter and its log line.

#include <imgui.h>
#include <imgui_impl_vulkan.h>
#include <imgui_impl_win32.h>

#include <algorithm>
#include <chrono>

#include "app/app.h"
#include "kernel/guest_view.h"
#include "gpu/overlay.h"
#include "gpu/vulkan/vulkan.h"

namespace gpu {

using logx::Level;
using namespace gpu::vk;

// Records the blit and the overlay into the frame's command buffer, submits it and queues the
// present. The acquire semaphore holds back the submission until the image is free, and the
// image's own semaphore holds back the present until the drawing is done.
void VkBackend::Present(const Surface& front) {
  if (lost || !device) return;
  {
    using Clock = std::chrono::steady_clock;
    static Clock::time_point fps_t = Clock::now();
    static uint64_t fps_n = 0;
    ++fps_n;
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - fps_t).count();
    // The first frame also starts the clock. As an example, 300 frames in 5000 ms log 60.0 fps and
    // 16.67 ms a frame.
    if (ms >= 5000.0) {
      logx::Write(Level::Info, "fps: %.1f (%.2f ms a frame, the last 5 s; vulkan)", 1000.0 * double(fps_n) / ms,
                  ms / double(fps_n));
      fps_t = Clock::now();
      fps_n = 0;
    }
  }
  // The pending work is submitted and the device left to go idle first, since the GPU may still be
  // using the old swap chain's images.
  auto remake = [&] {
    Submit(true);
    vkDeviceWaitIdle(device);
    if (!CreateSwapchain()) {
      LOG_LIMITED(4, Level::Detail, "vulkan: the swapchain could not be made again: %s", error.c_str());
      return false;
    }
    return true;
  };
  if (!swapchain || app::Get().display.vsync != swapchain_vsync) {
    if (!remake()) return;
    // CreateSwapchain can succeed and still leave no swap chain, so its result alone isn't enough
    // to go on.
    if (!swapchain) {
      Submit(false);  // minimised: the frame is dropped
      return;
    }
  }
  if (ScaleChanged()) return;
  // A null target doesn't stop the frame: BlitToScreen still clears the screen to black and the
  // overlay is still drawn.
  Target* target = FindTarget(front);
  if (!target)
    LOG_LIMITED(2, Level::Detail, "vulkan: Present found no target for the front buffer %08X (black)", front.data);
  VkCommandBuffer cmd = Cmd();
  if (!cmd) return;
  // The clear, the blit and the layout changes that follow are not allowed inside a rendering
  // scope.
  EndRendering();
  Frame& f = Current();
  uint32_t image = 0;
  VkResult r = vkAcquireNextImageKHR(device, swapchain, UINT64_MAX, f.acquire_semaphore, VK_NULL_HANDLE, &image);
  // No image was acquired and the semaphore won't be signalled, so this frame can't be presented;
  // the new swap chain serves the next one.
  if (r == VK_ERROR_OUT_OF_DATE_KHR) {
    Submit(true);
    vkDeviceWaitIdle(device);
    if (!CreateSwapchain())
      LOG_LIMITED(4, Level::Detail, "vulkan: the swapchain could not be made again: %s", error.c_str());
    return;
  }
  // A suboptimal acquire still delivers an image and signals the semaphore, so the frame goes on
  // and the present's result decides about remaking.
  if (r != VK_SUCCESS && r != VK_SUBOPTIMAL_KHR) {
    LOG_LIMITED(4, Level::Detail, "vulkan: vkAcquireNextImageKHR failed (%s)", ResultName(r));
    Submit(false);
    return;
  }
  ++present_count;
  TrimTextures();
  BlitToScreen(cmd, target, image);
  RenderUi(cmd, image);
  CountFps();
  // Must match the layout in which BlitToScreen and RenderUi leave the image; on all its paths
  // RenderUi keeps or restores it.
  VkImageLayout layout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
  ToLayout(swapchain_images[image], false, layout, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);

  vkEndCommandBuffer(cmd);
  recording = false;
  // vkQueueSubmit requires an unsignalled fence. Resetting it only here means the earlier returns
  // don't leave it reset with no submission to signal it.
  vkResetFences(device, 1, &f.fence);
  const VkPipelineStageFlags stage = VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
  VkSubmitInfo s{VK_STRUCTURE_TYPE_SUBMIT_INFO};
  s.waitSemaphoreCount = 1;
  s.pWaitSemaphores = &f.acquire_semaphore;
  s.pWaitDstStageMask = &stage;
  s.commandBufferCount = 1;
  s.pCommandBuffers = &f.cmd;
  s.signalSemaphoreCount = 1;
  // Chosen by image and not by frame: the fence doesn't tell when the present has finished waiting
  // on the semaphore, but acquiring the same image again does.
  s.pSignalSemaphores = &image_semaphores[image];
  r = vkQueueSubmit(queue, 1, &s, f.fence);
  if (r == VK_ERROR_DEVICE_LOST) DeviceLost("present", r);
  if (r != VK_SUCCESS) {
    // The frame's work is gone and its fence will never be signalled: nothing more can be drawn.
    lost = true;
    logx::Write(Level::Error, "vulkan: vkQueueSubmit failed (%s)", ResultName(r));
    app::Fail(6, L"The graphics driver refused the game's drawing (Vulkan: vkQueueSubmit failed).");
  }
  VkPresentInfoKHR p{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
  p.waitSemaphoreCount = 1;
  p.pWaitSemaphores = &image_semaphores[image];
  p.swapchainCount = 1;
  p.pSwapchains = &swapchain;
  p.pImageIndices = &image;
  r = vkQueuePresentKHR(queue, &p);
  frame = (frame + 1) % kFrames;
  // Either result means the swap chain no longer fits the surface, so it is made again now, before
  // the next acquire.
  if (r == VK_SUBOPTIMAL_KHR || r == VK_ERROR_OUT_OF_DATE_KHR) {
    vkDeviceWaitIdle(device);
    if (!CreateSwapchain())
      LOG_LIMITED(4, Level::Detail, "vulkan: the swapchain could not be made again: %s", error.c_str());
  } else if (r != VK_SUCCESS) {
    LOG_LIMITED(4, Level::Detail, "vulkan: vkQueuePresentKHR failed (%s)", ResultName(r));
  }
}

// Leaves the swap chain image in the transfer destination layout, whether or not there was a
// picture to copy.
void VkBackend::BlitToScreen(VkCommandBuffer cmd, Target* target, uint32_t image) {
  // Starting from the undefined layout discards the old pixels, which is fine because the clear
  // overwrites the whole image.
  VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
  const VkImage screen = swapchain_images[image];
  ToLayout(screen, false, layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
  const VkClearColorValue black{{0, 0, 0, 1}};
  const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  vkCmdClearColorImage(cmd, screen, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &black, 1, &range);
  if (!target) return;
  // The target keeps its layout between frames, so its own field is passed here and not a local.
  ToLayout(target->image, false, target->layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
  const Fit fit = FitPicture(app::FrameAspect(), swapchain_extent.width, swapchain_extent.height);
  if (!fit.width || !fit.height) return;
  VkImageBlit b{};
  b.srcSubresource = b.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  b.srcOffsets[1] = {int32_t(target->width), int32_t(target->height), 1};
  // Offsets are corners, not sizes: a fit of 1440x1080 at x 240, y 0 runs from (240, 0) to (1680,
  // 1080), with the black clear left on both sides.
  b.dstOffsets[0] = {fit.x, fit.y, 0};
  b.dstOffsets[1] = {fit.x + int32_t(fit.width), fit.y + int32_t(fit.height), 1};
  vkCmdBlitImage(cmd, target->image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, screen, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
                 &b, VK_FILTER_LINEAR);
}

// Draws over the finished picture. ImGui's order is fixed: both back-ends' new-frame calls, then
// NewFrame, the widgets, Render and only then GetDrawData. The lock is held throughout, because
// the ImGui context is shared state.
void VkBackend::RenderUi(VkCommandBuffer cmd, uint32_t image) {
  if (!ui_ready) return;
  std::lock_guard<std::recursive_mutex> lock(app::UiLock());
  ImGuiIO& io = ImGui::GetIO();
  if (!io.BackendPlatformUserData) return;  // the shell has not started its window back-end
  ImGui_ImplVulkan_NewFrame();
  ImGui_ImplWin32_NewFrame();
  ImGui::NewFrame();
  DrawFrameOverlay(fps);
  ImGui::Render();
  ImDrawData* data = ImGui::GetDrawData();
  if (!data || data->CmdListsCount == 0) return;
  const VkImage screen = swapchain_images[image];
  VkImageLayout layout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
  ToLayout(screen, false, layout, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
  VkRenderingAttachmentInfoKHR c{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO_KHR};
  c.imageView = swapchain_views[image];
  c.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
  // Loading keeps the game's picture under the overlay; a clear would erase it.
  c.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
  c.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
  VkRenderingInfoKHR ri{VK_STRUCTURE_TYPE_RENDERING_INFO_KHR};
  ri.renderArea = {{0, 0}, swapchain_extent};
  ri.layerCount = 1;
  ri.colorAttachmentCount = 1;
  ri.pColorAttachments = &c;
  vkCmdBeginRenderingKHR(cmd, &ri);
  ImGui_ImplVulkan_RenderDrawData(data, cmd);
  // ImGui has bound its own pipeline, buffers and viewport in this command buffer, so the
  // remembered draw state no longer holds.
  draw_cache = DrawCache{};
  vkCmdEndRenderingKHR(cmd);
  ToLayout(screen, false, layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
}

// Refreshes the overlay's figure about twice a second: 30 frames over 500 ms give 60. A zero start
// time means no frame has been counted yet.
void VkBackend::CountFps() {
  const uint64_t now = GetTickCount64();
  if (!fps_start) fps_start = now;
  ++fps_frames;
  const uint64_t elapsed = now - fps_start;
  if (elapsed >= 500) {
    fps = double(fps_frames) * 1000.0 / double(elapsed);
    fps_frames = 0;
    fps_start = now;
  }
}

}  // namespace gpu
