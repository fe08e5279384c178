#pragma once
// The Vulkan loader of the port: vulkan-1.dll is opened at run time (the port links no Vulkan
// library) and every entry point the Vulkan renderer calls is one global function pointer here,
// named as the Vulkan function it holds (gpu::vk::vkCmdDraw). Pointers are zero until loaded and
// are never cleared; a function the driver lacks stays null. They are written only while the
// console device is made, before any drawing, and only read afterwards.

#include <windows.h>

#include <vulkan/vulkan.h>

namespace gpu::vk {

// Fetched from the module and with a null instance.
#define GPU_VK_GLOBAL_FUNCTIONS(X) \
  X(vkCreateInstance)              \
  X(vkEnumerateInstanceExtensionProperties) \
  X(vkEnumerateInstanceLayerProperties) \
  X(vkEnumerateInstanceVersion)

// Fetched by LoadInstance, in this order.
#define GPU_VK_INSTANCE_FUNCTIONS(X)          \
  X(vkDestroyInstance)                        \
  X(vkEnumeratePhysicalDevices)               \
  X(vkGetPhysicalDeviceProperties)            \
  X(vkGetPhysicalDeviceProperties2)           \
  X(vkGetPhysicalDeviceFeatures)              \
  X(vkGetPhysicalDeviceFeatures2)             \
  X(vkGetPhysicalDeviceQueueFamilyProperties) \
  X(vkGetPhysicalDeviceMemoryProperties)      \
  X(vkGetPhysicalDeviceFormatProperties)      \
  X(vkEnumerateDeviceExtensionProperties)     \
  X(vkCreateDevice)                           \
  X(vkGetDeviceProcAddr)                      \
  X(vkDestroySurfaceKHR)                      \
  X(vkGetPhysicalDeviceSurfaceSupportKHR)     \
  X(vkGetPhysicalDeviceSurfaceCapabilitiesKHR) \
  X(vkGetPhysicalDeviceSurfaceFormatsKHR)     \
  X(vkGetPhysicalDeviceSurfacePresentModesKHR) \
  X(vkCreateWin32SurfaceKHR)

// Fetched by LoadDevice, in this order.
#define GPU_VK_DEVICE_FUNCTIONS(X)                                                                   \
  X(vkDestroyDevice) X(vkGetDeviceQueue) X(vkDeviceWaitIdle) X(vkQueueSubmit) X(vkQueueWaitIdle)     \
  X(vkCreateSwapchainKHR) X(vkDestroySwapchainKHR) X(vkGetSwapchainImagesKHR) X(vkAcquireNextImageKHR) \
  X(vkQueuePresentKHR)                                                                                \
  X(vkAllocateMemory) X(vkFreeMemory) X(vkMapMemory) X(vkUnmapMemory) X(vkFlushMappedMemoryRanges)   \
  X(vkInvalidateMappedMemoryRanges)                                                                   \
  X(vkCreateBuffer) X(vkDestroyBuffer) X(vkGetBufferMemoryRequirements) X(vkBindBufferMemory)        \
  X(vkCreateImage) X(vkDestroyImage) X(vkGetImageMemoryRequirements) X(vkBindImageMemory)            \
  X(vkCreateImageView) X(vkDestroyImageView) X(vkCreateSampler) X(vkDestroySampler)                  \
  X(vkCreateShaderModule) X(vkDestroyShaderModule) X(vkCreatePipelineCache) X(vkDestroyPipelineCache) \
  X(vkGetPipelineCacheData) X(vkCreateGraphicsPipelines) X(vkDestroyPipeline)                        \
  X(vkCreatePipelineLayout) X(vkDestroyPipelineLayout)                                                \
  X(vkCreateDescriptorSetLayout) X(vkDestroyDescriptorSetLayout) X(vkCreateDescriptorPool)           \
  X(vkDestroyDescriptorPool) X(vkResetDescriptorPool) X(vkAllocateDescriptorSets)                    \
  X(vkUpdateDescriptorSets)                                                                           \
  X(vkCreateCommandPool) X(vkDestroyCommandPool) X(vkResetCommandPool) X(vkAllocateCommandBuffers)   \
  X(vkBeginCommandBuffer) X(vkEndCommandBuffer) X(vkCreateSemaphore) X(vkDestroySemaphore)           \
  X(vkWaitSemaphores) X(vkGetSemaphoreCounterValue) X(vkCreateFence) X(vkDestroyFence)               \
  X(vkWaitForFences) X(vkResetFences) X(vkCreateQueryPool) X(vkDestroyQueryPool)                     \
  X(vkCmdBindPipeline) X(vkCmdSetViewport) X(vkCmdSetScissor) X(vkCmdSetBlendConstants)              \
  X(vkCmdSetStencilReference) X(vkCmdBindDescriptorSets) X(vkCmdBindIndexBuffer)                     \
  X(vkCmdBindVertexBuffers) X(vkCmdDraw) X(vkCmdDrawIndexed) X(vkCmdCopyBuffer) X(vkCmdCopyImage)    \
  X(vkCmdBlitImage) X(vkCmdCopyBufferToImage) X(vkCmdCopyImageToBuffer) X(vkCmdClearColorImage)     \
  X(vkCmdClearDepthStencilImage) X(vkCmdClearAttachments) X(vkCmdResolveImage)                       \
  X(vkCmdPipelineBarrier) X(vkCmdBeginQuery) X(vkCmdEndQuery) X(vkCmdResetQueryPool)                 \
  X(vkCmdCopyQueryPoolResults) X(vkCmdPushConstants) X(vkCmdBeginRenderPass) X(vkCmdEndRenderPass)   \
  X(vkCreateRenderPass) X(vkDestroyRenderPass) X(vkCreateFramebuffer) X(vkDestroyFramebuffer)        \
  X(vkCmdBeginRenderingKHR) X(vkCmdEndRenderingKHR)

#define GPU_VK_DECLARE(name) extern PFN_##name name;
extern PFN_vkGetInstanceProcAddr vkGetInstanceProcAddr;
GPU_VK_GLOBAL_FUNCTIONS(GPU_VK_DECLARE)
GPU_VK_INSTANCE_FUNCTIONS(GPU_VK_DECLARE)
GPU_VK_DEVICE_FUNCTIONS(GPU_VK_DECLARE)
#undef GPU_VK_DECLARE

// Opens vulkan-1.dll from the system folder and fetches the global-level pointers: true when
// vkCreateInstance is there (at once when an earlier call succeeded). On failure `why` (when not
// null) receives the reason, and a later call tries again.
bool OpenLibrary(const char** why);
// Fetches the instance-level pointers from `instance`, which Lookup uses from then on.
void LoadInstance(VkInstance instance);
// Fetches the device-level pointers through vkGetDeviceProcAddr.
void LoadDevice(VkDevice device);
// The overlay's loader: vkGetInstanceProcAddr(instance, or the last loaded one), null before the
// library is open.
PFN_vkVoidFunction Lookup(const char* name, void* instance);
// The device extensions the renderer looks for (rules.h).
struct DeviceExtensions;
DeviceExtensions ReadExtensions(VkPhysicalDevice device);
// Logs the loader and every GPU ("vulkan: " lines); true when at least one could run the Vulkan
// renderer.
bool Probe();

// The major and minor of a Vulkan version word.
constexpr unsigned Major(uint32_t version) { return (version >> 22) & 0x7F; }
constexpr unsigned Minor(uint32_t version) { return (version >> 12) & 0x3FF; }
constexpr unsigned Patch(uint32_t version) { return version & 0xFFF; }

}  // namespace gpu::vk
