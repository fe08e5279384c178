// The Vulkan renderer's start-up, from the instance to the overlay, its failure texts (kept for
// the front end, which then starts the Direct3D 12 renderer), and its teardown.

#include <imgui.h>
#include <imgui_impl_vulkan.h>

#include <algorithm>
#include <cstring>

#include "app/app.h"
#include "text/text.h"
#include "kernel/guest_view.h"
#include "gpu/vulkan/vulkan.h"

namespace gpu {

using logx::Level;
using namespace gpu::vk;

// Only builds the object. The Vulkan work starts in Init, and a false return from there has
// already released what was made.
std::unique_ptr<Backend> CreateVulkanBackend() { return std::make_unique<VkBackend>(); }

namespace {

// Major and minor only: 1.1 with any patch number gives "1.1".
std::string VersionText(uint32_t v) { return std::to_string(Major(v)) + "." + std::to_string(Minor(v)); }

// Wraps Vulkan's two-call listing: a call with a null array yields the count, a second one fills
// the array. Errors are negative VkResults and give an empty vector, so callers can't tell a
// failure from an empty list. VK_INCOMPLETE is positive and keeps the entries that were written.
template <typename T, typename F>
std::vector<T> Enumerate(F&& f) {
  uint32_t n = 0;
  if (f(&n, static_cast<T*>(nullptr)) < 0) return {};
  std::vector<T> out(n);
  // With a count of 0 the second call is skipped: out.data() could be null, which would ask for
  // the count again.
  if (n && f(&n, out.data()) < 0) return {};
  // The second call writes back how many entries it filled. If the list shrank between the calls,
  // say from 5 to 4, the unfilled tail is dropped here.
  out.resize(n);
  return out;
}

// The dynamic-rendering feature of a device that lists the extension.
bool DynamicRenderingOn(VkPhysicalDevice d, const DeviceExtensions& e) {
  // The feature structure below belongs to the extension, so it is chained only for a device that
  // lists it. A missing query function counts as the feature being off.
  if (!e.dynamic_rendering || !vkGetPhysicalDeviceFeatures2) return false;
  VkPhysicalDeviceDynamicRenderingFeaturesKHR dr{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DYNAMIC_RENDERING_FEATURES_KHR};
  VkPhysicalDeviceFeatures2 f{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
  f.pNext = &dr;
  vkGetPhysicalDeviceFeatures2(d, &f);
  return dr.dynamicRendering == VK_TRUE;
}

}  // namespace

// After a failed Init this is a second Destroy. It then finds device, surface and instance null
// and does nothing.
VkBackend::~VkBackend() { Destroy(); }

// Keeps and logs the text, nothing more: the caller still has to return false, and a later failure
// replaces the text.
void VkBackend::Fail(const std::string& text) {
  error = text;
  logx::Write(Level::Info, "vulkan: %s", text.c_str());
}

// Joins the call and its result: "vkCreateDevice" becomes "vkCreateDevice failed (...)", with
// ResultName's text in the brackets.
void VkBackend::Fail(const char* what, VkResult result) {
  Fail(std::string(what) + " failed (" + ResultName(result) + ")");
}

// Runs the start-up steps in order of dependence and returns true once the renderer can draw. A
// false return leaves the reason in `error`, unless the step that failed set none.
bool VkBackend::Init(unsigned width, unsigned height) {
  // Each side falls back on its own: 0 x 720 becomes 640 x 720.
  guest_width = width ? width : 640;
  guest_height = height ? height : 480;
  PickScale();
  const char* why = nullptr;
  if (!OpenLibrary(&why)) {
    Fail(why ? why : "no Vulkan loader");
    return false;
  }
  // The order is binding. The surface needs the instance, PickDevice tests presentation to that
  // surface, and CreateDrawResources needs the memory properties and depth format that
  // PickDepthFormat stores. The chain stops at the first false, and Destroy copes with the
  // half-built state because it tests handles before releasing them.
  if (!CreateInstance() || !CreateSurface() || !PickDevice() || !CreateDevice() || !CreateSwapchain() ||
      !CreateFrames() || !PickDepthFormat() || !CreateDrawResources() || !InitUi()) {
    Destroy();
    return false;
  }
  // The empty stage textures were cleared in the first frame's commands: they are ready before
  // anything samples them.
  Submit(true);
  const app::Settings& s = app::Get();
  if (s.textures.replace) {
    packs.Scan(app::TextureDir(), "dump");
    if (!packs.empty())
      logx::Write(Level::Info, "texture pack: %llu replacement files under %s",
                  static_cast<unsigned long long>(packs.size()), text::Utf8(app::TextureDir().wstring()).c_str());
  }
  if (s.textures.dump)
    logx::Write(Level::Info, "texture pack: dumping textures to %s", text::Utf8((app::TextureDir() / "dump").wstring()).c_str());
  logx::Write(Level::Info, "vulkan: renderer ready: targets, clears, draws, copies, read-backs and the front buffer");
  return true;
}

// Checks the loader's version and the extensions before vkCreateInstance, so that the user reads
// what is lacking instead of a bare result code.
bool VkBackend::CreateInstance() {
  // A Vulkan 1.0 loader has no vkEnumerateInstanceVersion, so the value stays at 1.0 when the
  // function is absent.
  uint32_t loader = VK_API_VERSION_1_0;
  if (vkEnumerateInstanceVersion) vkEnumerateInstanceVersion(&loader);
  if (loader < VK_API_VERSION_1_2) {
    Fail("the Vulkan loader is " + VersionText(loader) + ", 1.2 is needed");
    return false;
  }
  std::vector<VkExtensionProperties> ext;
  // Without the function the list stays empty, and the loop below reports the first name as
  // missing.
  if (vkEnumerateInstanceExtensionProperties)
    ext = Enumerate<VkExtensionProperties>(
        [](uint32_t* n, VkExtensionProperties* p) { return vkEnumerateInstanceExtensionProperties(nullptr, n, p); });
  const char* names[] = {VK_KHR_SURFACE_EXTENSION_NAME, VK_KHR_WIN32_SURFACE_EXTENSION_NAME};
  for (const char* name : names) {
    bool listed = std::any_of(ext.begin(), ext.end(),
                              [&](const VkExtensionProperties& e) { return !std::strcmp(e.extensionName, name); });
    if (!listed) {
      Fail(std::string("the instance has no ") + name);
      return false;
    }
  }
  VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
  app.pApplicationName = app::kGame.id ? app::kGame.id : "port";
  app.pEngineName = "olvornport";
  app.apiVersion = VK_API_VERSION_1_2;
  VkInstanceCreateInfo ci{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
  ci.pApplicationInfo = &app;
  // Must match the length of `names`.
  ci.enabledExtensionCount = 2;
  ci.ppEnabledExtensionNames = names;
  VkResult r = vkCreateInstance(&ci, nullptr, &instance);
  if (r != VK_SUCCESS) {
    // A failed create call leaves its output undefined. Setting the handle to null keeps Destroy
    // from releasing garbage; the other create steps do the same.
    instance = VK_NULL_HANDLE;
    Fail("vkCreateInstance", r);
    return false;
  }
  // Instance-level functions can be looked up only once the instance exists. The test below covers
  // the ones the next steps can't do without. If it fails, the instance handle stays set and is
  // left to Destroy.
  LoadInstance(instance);
  if (!vkCreateWin32SurfaceKHR || !vkEnumeratePhysicalDevices || !vkGetDeviceProcAddr ||
      !vkGetPhysicalDeviceProperties || !vkDestroyInstance) {
    Fail("the instance functions could not be loaded");
    return false;
  }
  return true;
}

// Comes before the choice of a device, because PickDevice asks each graphics queue family whether
// it can present to this surface.
bool VkBackend::CreateSurface() {
  HWND window = app::Window();
  if (!window) {
    Fail("there is no game window");
    return false;
  }
  VkWin32SurfaceCreateInfoKHR ci{VK_STRUCTURE_TYPE_WIN32_SURFACE_CREATE_INFO_KHR};
  ci.hinstance = GetModuleHandleW(nullptr);
  ci.hwnd = window;
  VkResult r = vkCreateWin32SurfaceKHR(instance, &ci, nullptr, &surface);
  if (r != VK_SUCCESS) {
    surface = VK_NULL_HANDLE;
    Fail("vkCreateWin32SurfaceKHR", r);
    return false;
  }
  return true;
}

// Passes over devices that lack a requirement, logging the reason for each, then keeps the highest
// DeviceRank. It sets physical_device, queue_family and device_api, on which the later steps rest.
bool VkBackend::PickDevice() {
  std::vector<VkPhysicalDevice> devices = Enumerate<VkPhysicalDevice>(
      [&](uint32_t* n, VkPhysicalDevice* p) { return vkEnumeratePhysicalDevices(instance, n, p); });
  if (devices.empty()) {
    Fail("no Vulkan graphics card");
    return false;
  }
  // Reason of the first device passed over. It becomes the failure text when none is usable.
  std::string first_skip;
  // Below the lowest rank, so that even a CPU device of rank 0 is taken when it is the only usable
  // one.
  int best = -1;
  VkPhysicalDeviceProperties chosen{};
  for (VkPhysicalDevice d : devices) {
    VkPhysicalDeviceProperties p{};
    vkGetPhysicalDeviceProperties(d, &p);
    const DeviceExtensions e = ReadExtensions(d);
    const char* why = nullptr;
    uint32_t family = 0;
    if (p.apiVersion < VK_API_VERSION_1_2) {
      why = "Vulkan 1.2 is needed";
    } else if (!e.swapchain) {
      why = "no swapchain";
    } else if (!DynamicRenderingOn(d, e)) {
      // Draws, clears and the overlay are recorded with dynamic rendering only: a device
      // without it would show nothing.
      why = "no dynamic rendering (VK_KHR_dynamic_rendering is needed)";
    } else {
      // This Vulkan function returns nothing, so the lambda supplies VK_SUCCESS to fit Enumerate.
      std::vector<VkQueueFamilyProperties> q = Enumerate<VkQueueFamilyProperties>([&](uint32_t* n, VkQueueFamilyProperties* f) {
        vkGetPhysicalDeviceQueueFamilyProperties(d, n, f);
        return VK_SUCCESS;
      });
      bool found = false;
      // One family has to do both jobs, as CreateDevice asks for a single queue. With a
      // transfer-only family 0 and a family 1 that draws and presents, `family` becomes 1. A
      // failed support query counts as no.
      for (uint32_t i = 0; i < q.size() && !found; ++i) {
        VkBool32 present = VK_FALSE;
        if ((q[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) && vkGetPhysicalDeviceSurfaceSupportKHR &&
            vkGetPhysicalDeviceSurfaceSupportKHR(d, i, surface, &present) == VK_SUCCESS && present) {
          family = i;
          found = true;
        }
      }
      if (!found) why = "no queue that draws and presents to the game window";
    }
    if (why) {
      logx::Write(Level::Info, "vulkan: %s skipped: %s", p.deviceName, why);
      if (first_skip.empty()) first_skip = std::string(p.deviceName) + ": " + why;
      continue;
    }
    const int rank = DeviceRank(p.deviceType);
    // Strictly greater, so the first of equals wins: for ranks 2, 3, 3 the second device is kept.
    if (rank > best) {
      best = rank;
      physical_device = d;
      queue_family = family;
      chosen = p;
    }
  }
  if (!physical_device) {
    Fail(first_skip.empty() ? std::string("no usable graphics card") : first_skip);
    return false;
  }
  device_api = chosen.apiVersion;
  logx::Write(Level::Info, "vulkan: %s, Vulkan %u.%u.%u, driver %08X", chosen.deviceName, Major(chosen.apiVersion),
              Minor(chosen.apiVersion), Patch(chosen.apiVersion), chosen.driverVersion);
  return true;
}

// Reads what the card offers, then asks for the few features the renderer uses, each only if
// offered: requesting an unsupported feature makes vkCreateDevice fail. The member flags set here
// record what was turned on.
bool VkBackend::CreateDevice() {
  VkPhysicalDeviceProperties p{};
  vkGetPhysicalDeviceProperties(physical_device, &p);
  const DeviceExtensions e = ReadExtensions(physical_device);
  VkPhysicalDeviceDynamicRenderingFeaturesKHR dr{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DYNAMIC_RENDERING_FEATURES_KHR};
  VkPhysicalDeviceVulkan12Features v12{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
  VkPhysicalDeviceFeatures2 f2{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
  const bool has_f2 = vkGetPhysicalDeviceFeatures2 != nullptr;
  const bool offers = e.dynamic_rendering;
  if (has_f2) {
    f2.pNext = &v12;
    // The structure may be chained only if the extension is listed; a device without it doesn't
    // know the type.
    if (offers) v12.pNext = &dr;
    vkGetPhysicalDeviceFeatures2(physical_device, &f2);
    dynamic_rendering = offers && dr.dynamicRendering == VK_TRUE;
    timeline_semaphores = v12.timelineSemaphore == VK_TRUE;
    anisotropy = f2.features.samplerAnisotropy == VK_TRUE;
    wireframe = f2.features.fillModeNonSolid == VK_TRUE;
  }
  // Offsets of dynamic uniform buffers must be multiples of the device's limit. The floor is 16: a
  // limit of 4 gives 16, a limit of 256 stays 256.
  uniform_alignment = std::max<uint64_t>(16, p.limits.minUniformBufferOffsetAlignment);

  const float priority = 1.0f;
  VkDeviceQueueCreateInfo q{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
  q.queueFamilyIndex = queue_family;
  q.queueCount = 1;
  q.pQueuePriorities = &priority;
  std::vector<const char*> ext = {VK_KHR_SWAPCHAIN_EXTENSION_NAME};
  if (dynamic_rendering) ext.push_back(VK_KHR_DYNAMIC_RENDERING_EXTENSION_NAME);
  // A second, zeroed chain instead of the queried one: that one holds every feature the card
  // supports, and passing it on would turn them all on.
  VkPhysicalDeviceFeatures2 want{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
  VkPhysicalDeviceVulkan12Features want12{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
  VkPhysicalDeviceDynamicRenderingFeaturesKHR want_dr{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DYNAMIC_RENDERING_FEATURES_KHR};
  want.features.samplerAnisotropy = anisotropy ? VK_TRUE : VK_FALSE;
  want.features.fillModeNonSolid = wireframe ? VK_TRUE : VK_FALSE;
  want12.timelineSemaphore = timeline_semaphores ? VK_TRUE : VK_FALSE;
  want_dr.dynamicRendering = dynamic_rendering ? VK_TRUE : VK_FALSE;
  want.pNext = &want12;
  if (dynamic_rendering) want12.pNext = &want_dr;
  VkDeviceCreateInfo ci{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
  // The chain runs want, want12, want_dr. With VkPhysicalDeviceFeatures2 in it, pEnabledFeatures
  // must stay null, as it does here.
  if (has_f2) ci.pNext = &want;
  ci.queueCreateInfoCount = 1;
  ci.pQueueCreateInfos = &q;
  ci.enabledExtensionCount = uint32_t(ext.size());
  ci.ppEnabledExtensionNames = ext.data();
  VkResult r = vkCreateDevice(physical_device, &ci, nullptr, &device);
  if (r != VK_SUCCESS) {
    device = VK_NULL_HANDLE;
    Fail("vkCreateDevice", r);
    return false;
  }
  // Has to come before any device-level call, the queue lookup below included.
  LoadDevice(device);
  if (!vkCreateSwapchainKHR || !vkQueueSubmit || !vkCmdClearColorImage || !vkCmdPipelineBarrier || !vkDestroyDevice) {
    Fail("the device functions could not be loaded");
    return false;
  }
  vkGetDeviceQueue(device, queue_family, 0, &queue);
  logx::Write(Level::Info, "vulkan: dynamic rendering %s, timeline semaphores %s",
              dynamic_rendering ? "on" : "off (render passes)", timeline_semaphores ? "on" : "off");
  return true;
}

// Makes the first swap chain and also replaces an existing one. It builds the new chain, drops the
// old one with its views and semaphores, then makes one view and one semaphore per image. A true
// return doesn't promise a swap chain: see the zero extent below.
bool VkBackend::CreateSwapchain() {
  VkSurfaceCapabilitiesKHR caps{};
  VkResult r = vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physical_device, surface, &caps);
  if (r != VK_SUCCESS) {
    Fail("vkGetPhysicalDeviceSurfaceCapabilitiesKHR", r);
    return false;
  }
  RECT client{};
  if (HWND w = app::Window()) GetClientRect(w, &client);
  // A negative difference would wrap to a huge unsigned number, hence the floor of 0. Without a
  // window the rectangle stays zero.
  const VkExtent2D extent = SwapExtent(caps, uint32_t(std::max<LONG>(client.right - client.left, 0)),
                                       uint32_t(std::max<LONG>(client.bottom - client.top, 0)));
  // A minimised window has a zero extent, for which Vulkan can't make a swap chain. This counts as
  // success with `swapchain` null, and the recorded zero extent tells that state apart.
  if (extent.width == 0 || extent.height == 0) {
    DestroySwapchain();
    swapchain_extent = extent;
    return true;
  }
  // Clearing an image with a transfer command needs this use, and a surface need not offer it.
  // Colour attachment use is guaranteed by the standard and isn't tested.
  if (!(caps.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_DST_BIT)) {
    Fail("the swapchain images can't be cleared (no transfer destination use)");
    return false;
  }
  // Chosen once and kept for later swap chains, because InitUi sets up the menu's pipeline for
  // this format.
  if (surface_format == VK_FORMAT_UNDEFINED) {
    std::vector<VkSurfaceFormatKHR> formats = Enumerate<VkSurfaceFormatKHR>([&](uint32_t* n, VkSurfaceFormatKHR* p) {
      return vkGetPhysicalDeviceSurfaceFormatsKHR(physical_device, surface, n, p);
    });
    surface_format = PickSurfaceFormat(formats);
    if (surface_format == VK_FORMAT_UNDEFINED) {
      Fail("the window has no surface formats");
      return false;
    }
  }
  // Records the setting this chain is built with, since the present mode can't be changed without
  // a new chain.
  swapchain_vsync = app::Get().display.vsync;
  std::vector<VkPresentModeKHR> modes;
  // With v-sync the answer is FIFO, which every surface supports, so the list isn't fetched.
  if (!swapchain_vsync)
    modes = Enumerate<VkPresentModeKHR>([&](uint32_t* n, VkPresentModeKHR* p) {
      return vkGetPhysicalDeviceSurfacePresentModesKHR(physical_device, surface, n, p);
    });
  const VkPresentModeKHR mode = PickPresentMode(swapchain_vsync, modes);
  surface_min_images = caps.minImageCount;

  VkSwapchainCreateInfoKHR ci{VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
  ci.surface = surface;
  // A minimum of 2 with no maximum (0) gives 3; a minimum of 2 with a maximum of 2 gives 2. The
  // driver may still make more.
  ci.minImageCount = SwapImageCount(caps);
  ci.imageFormat = surface_format;
  ci.imageColorSpace = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
  ci.imageExtent = extent;
  ci.imageArrayLayers = 1;
  ci.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  ci.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
  // Identity leaves any rotation to the window system. Where it isn't supported, the current
  // transform is a value the surface accepts.
  ci.preTransform = (caps.supportedTransforms & VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR)
                        ? VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR
                        : caps.currentTransform;
  ci.compositeAlpha = PickCompositeAlpha(caps.supportedCompositeAlpha);
  ci.presentMode = mode;
  ci.clipped = VK_TRUE;
  // Handing over the old chain lets the driver reuse its resources while the window still belongs
  // to it. It is null on the first call.
  ci.oldSwapchain = swapchain;
  VkSwapchainKHR made = VK_NULL_HANDLE;
  r = vkCreateSwapchainKHR(device, &ci, nullptr, &made);
  // Comes before the result is tested: the old chain is retired by the call even when creation
  // fails. DestroySwapchain also nulls `swapchain`, which is why the new handle waits in `made`.
  DestroySwapchain();
  if (r != VK_SUCCESS) {
    Fail("vkCreateSwapchainKHR", r);
    return false;
  }
  swapchain = made;
  swapchain_extent = extent;
  swapchain_images = Enumerate<VkImage>(
      [&](uint32_t* n, VkImage* p) { return vkGetSwapchainImagesKHR(device, swapchain, n, p); });
  // Images, views and semaphores are parallel lists: the same index in each belongs to the same
  // image. A failure part-way drops the whole chain to keep them of equal length.
  for (VkImage image : swapchain_images) {
    VkImageViewCreateInfo v{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    v.image = image;
    v.viewType = VK_IMAGE_VIEW_TYPE_2D;
    v.format = surface_format;
    v.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    VkImageView view = VK_NULL_HANDLE;
    r = vkCreateImageView(device, &v, nullptr, &view);
    if (r != VK_SUCCESS) {
      Fail("vkCreateImageView (swapchain)", r);
      DestroySwapchain();  // never fewer views and semaphores than images: made again at the next present
      return false;
    }
    swapchain_views.push_back(view);
    VkSemaphoreCreateInfo s{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    VkSemaphore semaphore = VK_NULL_HANDLE;
    r = vkCreateSemaphore(device, &s, nullptr, &semaphore);
    if (r != VK_SUCCESS) {
      Fail("vkCreateSemaphore", r);
      DestroySwapchain();
      return false;
    }
    image_semaphores.push_back(semaphore);
  }
  // ImGui accepts no minimum below 2: 1 and 2 give 2, 3 stays 3. On the first call from Init the
  // menu doesn't exist yet, and InitUi passes its own counts.
  if (ui_ready) ImGui_ImplVulkan_SetMinImageCount(caps.minImageCount < 3 ? 2 : caps.minImageCount);
  logx::Write(Level::Detail, "vulkan: swapchain %ux%u, %u images, %s", extent.width, extent.height,
              unsigned(swapchain_images.size()), PresentModeName(mode));
  return true;
}

// Releases the chain and what hangs on it. It doesn't wait for the GPU, so work that uses these
// objects must have finished; Destroy waits for the device first. swapchain_extent is left as it
// was, for the caller to set.
void VkBackend::DestroySwapchain() {
  if (!device) return;
  for (VkSemaphore s : image_semaphores) vkDestroySemaphore(device, s, nullptr);
  for (VkImageView v : swapchain_views) vkDestroyImageView(device, v, nullptr);
  image_semaphores.clear();
  swapchain_views.clear();
  // The images belong to the swap chain and go with it, so the list is merely emptied.
  swapchain_images.clear();
  if (swapchain) vkDestroySwapchainKHR(device, swapchain, nullptr);
  swapchain = VK_NULL_HANDLE;
}

// Gives each frame its own command pool, command buffer, fence and acquire semaphore, so that one
// can be recorded while the GPU still works on another. What a failure leaves behind is released
// by Destroy.
bool VkBackend::CreateFrames() {
  for (Frame& f : frames) {
    VkCommandPoolCreateInfo p{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    // Without the flag for resetting single buffers, a command buffer is recorded anew by
    // resetting its whole pool.
    p.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
    p.queueFamilyIndex = queue_family;
    VkResult r = vkCreateCommandPool(device, &p, nullptr, &f.pool);
    if (r != VK_SUCCESS) {
      f.pool = VK_NULL_HANDLE;
      Fail("vkCreateCommandPool", r);
      return false;
    }
    VkCommandBufferAllocateInfo a{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    a.commandPool = f.pool;
    a.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    a.commandBufferCount = 1;
    r = vkAllocateCommandBuffers(device, &a, &f.cmd);
    if (r != VK_SUCCESS) {
      Fail("vkAllocateCommandBuffers", r);
      return false;
    }
    VkFenceCreateInfo fc{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    // Starts signalled, so that waiting for a frame that has not been submitted yet returns at
    // once instead of hanging.
    fc.flags = VK_FENCE_CREATE_SIGNALED_BIT;
    r = vkCreateFence(device, &fc, nullptr, &f.fence);
    if (r != VK_SUCCESS) {
      f.fence = VK_NULL_HANDLE;
      Fail("vkCreateFence", r);
      return false;
    }
    VkSemaphoreCreateInfo s{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    r = vkCreateSemaphore(device, &s, nullptr, &f.acquire_semaphore);
    if (r != VK_SUCCESS) {
      f.acquire_semaphore = VK_NULL_HANDLE;
      Fail("vkCreateSemaphore", r);
      return false;
    }
  }
  return true;
}

// Also stores the memory properties that MemoryType searches, so it must run before any buffer or
// image is given memory.
bool VkBackend::PickDepthFormat() {
  vkGetPhysicalDeviceMemoryProperties(physical_device, &memory_properties);
  auto drawable = [&](VkFormat f) {
    VkFormatProperties p{};
    vkGetPhysicalDeviceFormatProperties(physical_device, f, &p);
    // Looks at optimal tiling, the tiling Image2D gives images.
    return (p.optimalTilingFeatures & VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT) != 0;
  };
  if (drawable(VK_FORMAT_D24_UNORM_S8_UINT)) {
    depth_format = VK_FORMAT_D24_UNORM_S8_UINT;
  } else if (drawable(VK_FORMAT_D32_SFLOAT_S8_UINT)) {
    depth_format = VK_FORMAT_D32_SFLOAT_S8_UINT;
  } else {
    Fail("no depth and stencil format the card can draw into");
    return false;
  }
  logx::Write(Level::Detail, "vulkan: depth buffers %s", depth_format == VK_FORMAT_D24_UNORM_S8_UINT ? "D24S8" : "D32S8");
  return true;
}

// Returns the first type that `bits` allows and that has all the wanted flags, or -1. With bits
// 1010 (binary), types 0 and 2 are passed over, and type 3 is returned if type 1 lacks a flag. A
// `want` of 0 accepts any allowed type.
int VkBackend::MemoryType(uint32_t bits, VkMemoryPropertyFlags want) const {
  for (uint32_t i = 0; i < memory_properties.memoryTypeCount; ++i)
    if ((bits & (1u << i)) && (memory_properties.memoryTypes[i].propertyFlags & want) == want) return int(i);
  return -1;
}

// Makes each frame's upload ring and descriptor pool, then what all draws share: the set and
// pipeline layouts, the pipeline cache, the empty textures and two samplers. The empty textures
// are recorded into the current frame, so CreateFrames must have run.
bool VkBackend::CreateDrawResources() {
  for (Frame& f : frames) {
    VkBufferCreateInfo b{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    b.size = kRingSize;
    // One buffer serves copies, constants, indices and vertices, so it needs all four uses.
    b.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_INDEX_BUFFER_BIT |
              VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
    b.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    VkResult r = vkCreateBuffer(device, &b, nullptr, &f.upload_buffer);
    if (r != VK_SUCCESS) {
      f.upload_buffer = VK_NULL_HANDLE;
      Fail("vkCreateBuffer (upload ring)", r);
      return false;
    }
    VkMemoryRequirements req{};
    vkGetBufferMemoryRequirements(device, f.upload_buffer, &req);
    // Coherent memory makes the CPU's writes visible without explicit flushes. There is no
    // fallback to other memory.
    const int type = MemoryType(req.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    if (type < 0) {
      Fail("no host visible memory for the upload ring");
      return false;
    }
    VkMemoryAllocateInfo a{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    a.allocationSize = req.size;
    a.memoryTypeIndex = uint32_t(type);
    r = vkAllocateMemory(device, &a, nullptr, &f.upload_memory);
    if (r != VK_SUCCESS) {
      f.upload_memory = VK_NULL_HANDLE;
      Fail("vkAllocateMemory (upload ring)", r);
      return false;
    }
    r = vkBindBufferMemory(device, f.upload_buffer, f.upload_memory, 0);
    void* mapped = nullptr;
    if (r == VK_SUCCESS) r = vkMapMemory(device, f.upload_memory, 0, VK_WHOLE_SIZE, 0, &mapped);
    if (r != VK_SUCCESS || !mapped) {
      Fail("vkMapMemory (upload ring)", r);
      return false;
    }
    // Stays mapped for the life of the buffer; Destroy unmaps it.
    f.upload_mapped = static_cast<uint8_t*>(mapped);

    // A set of the layout below takes 2 uniform buffers, 4 images and 4 samplers. 65536 / 2 and
    // 131072 / 4 both come to 32768 sets, so the sizes must grow if kDescriptorSets is raised
    // above that.
    const VkDescriptorPoolSize sizes[] = {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 65536},
                                          {VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 131072},
                                          {VK_DESCRIPTOR_TYPE_SAMPLER, 131072}};
    VkDescriptorPoolCreateInfo dp{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    dp.maxSets = kDescriptorSets;
    dp.poolSizeCount = 3;
    dp.pPoolSizes = sizes;
    r = vkCreateDescriptorPool(device, &dp, nullptr, &f.descriptor_pool);
    if (r != VK_SUCCESS) {
      f.descriptor_pool = VK_NULL_HANDLE;
      Fail("vkCreateDescriptorPool", r);
      return false;
    }
  }

  // The two constant blocks are dynamic: a set names the upload ring once and each draw passes
  // its blocks' offsets in it, so that new constants need no new set.
  VkDescriptorSetLayoutBinding bindings[10]{};
  for (uint32_t i = 0; i < 2; ++i)
    bindings[i] = {i, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 1, VK_SHADER_STAGE_ALL_GRAPHICS, nullptr};
  // Stage i has its image at binding 8 + i and its sampler at 16 + i; stage 2 uses bindings 10 and
  // 18, in array slots 4 and 8. The shaders must be compiled with the same numbers.
  for (uint32_t i = 0; i < 4; ++i) {
    bindings[2 + i] = {8 + i, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
    bindings[6 + i] = {16 + i, VK_DESCRIPTOR_TYPE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
  }
  VkDescriptorSetLayoutCreateInfo sl{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
  sl.bindingCount = 10;
  sl.pBindings = bindings;
  VkResult r = vkCreateDescriptorSetLayout(device, &sl, nullptr, &set_layout);
  if (r != VK_SUCCESS) {
    set_layout = VK_NULL_HANDLE;
    Fail("vkCreateDescriptorSetLayout", r);
    return false;
  }
  VkPipelineLayoutCreateInfo pl{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
  pl.setLayoutCount = 1;
  pl.pSetLayouts = &set_layout;
  r = vkCreatePipelineLayout(device, &pl, nullptr, &pipeline_layout);
  if (r != VK_SUCCESS) {
    pipeline_layout = VK_NULL_HANDLE;
    Fail("vkCreatePipelineLayout", r);
    return false;
  }
  VkPipelineCacheCreateInfo pc{VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO};
  // The cache merely saves compile time. Vulkan accepts a null cache when it makes pipelines, so a
  // failure here doesn't stop the start-up.
  if (vkCreatePipelineCache(device, &pc, nullptr, &pipeline_cache) != VK_SUCCESS) pipeline_cache = VK_NULL_HANDLE;

  // One texture for each kind of view, since the view in a descriptor must match the dimension the
  // shader samples. A cube view needs 6 layers.
  if (!CreateDummy(dummy_2d, VK_IMAGE_TYPE_2D, VK_IMAGE_VIEW_TYPE_2D, VK_FORMAT_B8G8R8A8_UNORM, 1) ||
      !CreateDummy(dummy_cube, VK_IMAGE_TYPE_2D, VK_IMAGE_VIEW_TYPE_CUBE, VK_FORMAT_B8G8R8A8_UNORM, 6) ||
      !CreateDummy(dummy_3d, VK_IMAGE_TYPE_3D, VK_IMAGE_VIEW_TYPE_3D, VK_FORMAT_B8G8R8A8_UNORM, 1) ||
      !CreateDummy(dummy_depth, VK_IMAGE_TYPE_2D, VK_IMAGE_VIEW_TYPE_2D, depth_format, 1)) {
    Fail("the empty stage textures could not be made");
    return false;
  }

  VkSamplerCreateInfo s{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
  s.magFilter = s.minFilter = VK_FILTER_NEAREST;
  s.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
  s.addressModeU = s.addressModeV = s.addressModeW = VK_SAMPLER_ADDRESS_MODE_REPEAT;
  s.maxLod = 1000.0f;
  // The second sampler reuses this description with comparison turned on, and `r` carries either
  // failure to the one test below.
  r = vkCreateSampler(device, &s, nullptr, &plain_sampler);
  if (r == VK_SUCCESS) {
    s.compareEnable = VK_TRUE;
    // Against the 1.0 that dummy_depth is cleared to, a reference of 0.7 passes, since 0.7 <= 1.0.
    // An empty shadow map thus reads as fully lit.
    s.compareOp = VK_COMPARE_OP_LESS_OR_EQUAL;
    r = vkCreateSampler(device, &s, nullptr, &compare_sampler);
  }
  if (r != VK_SUCCESS) {
    Fail("vkCreateSampler", r);
    return false;
  }
  return true;
}

// Makes a 1 x 1 image and records its clear and its move to a readable layout. Nothing reaches the
// GPU here; Init submits the commands once all steps are done. Colour images become transparent
// black, the depth one 1.0.
bool VkBackend::CreateDummy(Image& image, VkImageType type, VkImageViewType view_type, VkFormat format, uint32_t layers) {
  const bool depth = format == depth_format;
  VkImageCreateInfo ci = Image2D(format, 1, 1, 1, VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT);
  ci.flags = view_type == VK_IMAGE_VIEW_TYPE_CUBE ? VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT : 0;
  ci.imageType = type;
  ci.arrayLayers = layers;
  // A view used for sampling may name one aspect of a depth and stencil format, so it takes depth
  // alone. The barriers and the clear below cover both aspects, which change layout together.
  if (!MakeImage(image, ci, view_type, depth ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT)) return false;
  VkCommandBuffer cmd = Cmd();
  if (!cmd) return false;
  const VkImageAspectFlags aspects = depth ? VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
  const VkImageSubresourceRange range{aspects, 0, 1, 0, layers};
  Barrier(image.image, range, image.layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
  if (depth) {
    VkClearDepthStencilValue v{1.0f, 0};
    vkCmdClearDepthStencilImage(cmd, image.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &v, 1, &range);
    // Descriptors that name this image must give this layout, not the shader-read one of the
    // colour textures.
    Barrier(image.image, range, image.layout, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL);
  } else {
    VkClearColorValue v{};
    vkCmdClearColorImage(cmd, image.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &v, 1, &range);
    Barrier(image.image, range, image.layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  }
  return true;
}

// Makes an image, its memory and its view as one unit. `out` is written only on success, and
// whatever it held is overwritten without being released, so the caller must pass an empty one or
// release it first.
bool VkBackend::MakeImage(Image& out, const VkImageCreateInfo& info, VkImageViewType view_type, VkImageAspectFlags aspect) {
  Image m;
  VkResult r = vkCreateImage(device, &info, nullptr, &m.image);
  if (r != VK_SUCCESS) return false;
  // Memory has to be bound before a view can be made. On failure DestroyImage releases whichever
  // parts exist.
  if (ImageMemory(m.image, m.memory) != VK_SUCCESS) {
    DestroyImage(m);
    return false;
  }
  VkImageViewCreateInfo v{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
  v.image = m.image;
  v.viewType = view_type;
  v.format = info.format;
  v.subresourceRange = {aspect, 0, info.mipLevels, 0, info.arrayLayers};
  if (vkCreateImageView(device, &v, nullptr, &m.view) != VK_SUCCESS) {
    m.view = VK_NULL_HANDLE;
    DestroyImage(m);
    return false;
  }
  m.levels = info.mipLevels;
  m.layers = info.arrayLayers;
  m.layout = VK_IMAGE_LAYOUT_UNDEFINED;
  out = m;
  return true;
}

// Allocates and binds memory of the image's own. If the binding fails, `memory` stays set and the
// caller must free it, as MakeImage does through DestroyImage.
VkResult VkBackend::ImageMemory(VkImage image, VkDeviceMemory& memory) {
  VkMemoryRequirements req{};
  vkGetImageMemoryRequirements(device, image, &req);
  int type = MemoryType(req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  // Falls back from the card's own memory to any type the image allows.
  if (type < 0) type = MemoryType(req.memoryTypeBits, 0);
  if (type < 0) return VK_ERROR_OUT_OF_DEVICE_MEMORY;
  VkMemoryAllocateInfo a{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
  a.allocationSize = req.size;
  a.memoryTypeIndex = uint32_t(type);
  VkResult r = vkAllocateMemory(device, &a, nullptr, &memory);
  if (r != VK_SUCCESS) {
    memory = VK_NULL_HANDLE;
    return r;
  }
  return vkBindImageMemory(device, image, memory, 0);
}

// Resets the structure, so a second call finds nothing to release. It doesn't wait for the GPU: an
// image that submitted commands still use must not be passed yet.
void VkBackend::DestroyImage(Image& m) {
  if (device) {
    if (m.view) vkDestroyImageView(device, m.view, nullptr);
    if (m.image) vkDestroyImage(device, m.image, nullptr);
    if (m.memory) vkFreeMemory(device, m.memory, nullptr);
  }
  m = Image{};
}

// Starts the ImGui backend. It returns true without a menu when dynamic rendering is off or the
// process has no ImGui context; `ui_ready` tells whether there is one to draw and shut down.
bool VkBackend::InitUi() {
  if (!dynamic_rendering) {
    logx::Write(Level::Info, "vulkan: the in-game menu needs dynamic rendering; it is not shown on this card yet");
    return true;
  }
  if (!ImGui::GetCurrentContext()) return true;  // no overlay in this process
  const VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 16};
  VkDescriptorPoolCreateInfo dp{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
  // ImGui gives back its descriptor sets one by one, which a pool allows only with this flag.
  dp.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
  dp.maxSets = 16;
  dp.poolSizeCount = 1;
  dp.pPoolSizes = &size;
  VkResult r = vkCreateDescriptorPool(device, &dp, nullptr, &ui_pool);
  if (r != VK_SUCCESS) {
    ui_pool = VK_NULL_HANDLE;
    Fail("vkCreateDescriptorPool (menu)", r);
    return false;
  }
  // Held to the end of the function, because the ImGui context is shared; Destroy takes the same
  // lock for the shutdown.
  std::lock_guard<std::recursive_mutex> lock(app::UiLock());
  // Has to come before ImGui_ImplVulkan_Init, which already calls the functions loaded here.
  if (!ImGui_ImplVulkan_LoadFunctions(VK_API_VERSION_1_2, &Lookup, instance)) {
    Fail("the menu's Vulkan functions could not be loaded");
    return false;
  }
  ImGui_ImplVulkan_InitInfo info{};
  info.ApiVersion = VK_API_VERSION_1_2;
  info.Instance = instance;
  info.PhysicalDevice = physical_device;
  info.Device = device;
  info.QueueFamily = queue_family;
  info.Queue = queue;
  info.DescriptorPool = ui_pool;
  info.MinImageCount = 2;
  // ImGui wants at least the minimum given above: 4 images give 4, while an empty list, as with a
  // minimised window, gives 2.
  info.ImageCount = swapchain_images.size() >= 3 ? uint32_t(swapchain_images.size()) : 2;
  info.MSAASamples = VK_SAMPLE_COUNT_1_BIT;
  info.PipelineCache = VK_NULL_HANDLE;
  info.UseDynamicRendering = true;
  info.PipelineRenderingCreateInfo = {VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO_KHR};
  info.PipelineRenderingCreateInfo.colorAttachmentCount = 1;
  // Points to the member rather than a local, so the address stays good after this function
  // returns.
  info.PipelineRenderingCreateInfo.pColorAttachmentFormats = &surface_format;
  if (!ImGui_ImplVulkan_Init(&info)) {
    Fail("the menu's Vulkan backend did not start");
    return false;
  }
  ui_ready = true;
  return true;
}

// Releases everything in reverse order of dependence: the objects of the device, the device, the
// surface, the instance. It works from any point Init reached, since handles are tested first, and
// leaves the main ones null for a later call.
void VkBackend::Destroy() {
  if (device) {
    // No object may be destroyed while submitted work still uses it; this one wait covers all the
    // releases below.
    vkDeviceWaitIdle(device);
    if (ui_ready) {
      std::lock_guard<std::recursive_mutex> lock(app::UiLock());
      // Before ui_pool goes, as the backend frees its descriptor sets from that pool.
      ImGui_ImplVulkan_Shutdown();
      ui_ready = false;
    }
    if (ui_pool) vkDestroyDescriptorPool(device, ui_pool, nullptr);
    ui_pool = VK_NULL_HANDLE;
    for (Frame& f : frames) {
      if (f.acquire_semaphore) vkDestroySemaphore(device, f.acquire_semaphore, nullptr);
      if (f.fence) vkDestroyFence(device, f.fence, nullptr);
      if (f.pool) vkDestroyCommandPool(device, f.pool, nullptr);
      f.acquire_semaphore = VK_NULL_HANDLE;
      f.fence = VK_NULL_HANDLE;
      f.pool = VK_NULL_HANDLE;
      // Destroying the pool freed the command buffer with it, so the handle is just cleared.
      f.cmd = VK_NULL_HANDLE;
    }
    for (auto& [k, m] : shader_modules)
      if (m) vkDestroyShaderModule(device, m, nullptr);
    for (auto& [k, p] : pipelines)
      if (p) vkDestroyPipeline(device, p, nullptr);
    for (auto& [k, s] : samplers)
      if (s) vkDestroySampler(device, s, nullptr);
    shader_modules.clear();
    pipelines.clear();
    samplers.clear();
    for (auto& [k, t] : guest_textures) {
      DestroyImage(t.image);
      DestroyImage(t.own_pack);
    }
    guest_textures.clear();
    for (auto& [k, p] : pack_textures) DestroyImage(p.image);
    pack_textures.clear();
    for (Image* m : {&dummy_2d, &dummy_cube, &dummy_3d, &dummy_depth, &scratch}) DestroyImage(*m);
    scratch_width = scratch_height = 0;
    DestroyReadback();
    if (plain_sampler) vkDestroySampler(device, plain_sampler, nullptr);
    if (compare_sampler) vkDestroySampler(device, compare_sampler, nullptr);
    plain_sampler = compare_sampler = VK_NULL_HANDLE;
    if (pipeline_cache) vkDestroyPipelineCache(device, pipeline_cache, nullptr);
    if (pipeline_layout) vkDestroyPipelineLayout(device, pipeline_layout, nullptr);
    for (VkPipeline& p : clear_pipelines) {
      if (p) vkDestroyPipeline(device, p, nullptr);
      p = VK_NULL_HANDLE;
    }
    if (clear_layout) vkDestroyPipelineLayout(device, clear_layout, nullptr);
    if (set_layout) vkDestroyDescriptorSetLayout(device, set_layout, nullptr);
    pipeline_cache = VK_NULL_HANDLE;
    pipeline_layout = clear_layout = VK_NULL_HANDLE;
    set_layout = VK_NULL_HANDLE;
    // A second pass over the frames, for what CreateDrawResources added and the images put aside
    // in `retired`. The assignment at its end clears the remaining fields, such as the mapped
    // pointer.
    for (Frame& f : frames) {
      for (Image& m : f.retired) DestroyImage(m);
      f.retired.clear();
      if (f.descriptor_pool) vkDestroyDescriptorPool(device, f.descriptor_pool, nullptr);
      if (f.upload_memory && f.upload_mapped) vkUnmapMemory(device, f.upload_memory);
      if (f.upload_buffer) vkDestroyBuffer(device, f.upload_buffer, nullptr);
      if (f.upload_memory) vkFreeMemory(device, f.upload_memory, nullptr);
      f = Frame{};
    }
    for (auto& [k, t] : targets) DestroyTarget(t);
    targets.clear();
    recording = rendering = false;
    rendering_colour = rendering_depth = nullptr;
    // Before the device is destroyed, because DestroySwapchain returns at once when `device` is
    // null, and before the surface, which must outlive its swap chain.
    DestroySwapchain();
    vkDestroyDevice(device, nullptr);
    device = VK_NULL_HANDLE;
  }
  // Outside the device block, since the start-up may stop after the surface but before a device
  // exists. The functions are tested too, as loading them may be what failed.
  if (surface && instance && vkDestroySurfaceKHR) vkDestroySurfaceKHR(instance, surface, nullptr);
  surface = VK_NULL_HANDLE;
  if (instance && vkDestroyInstance) vkDestroyInstance(instance, nullptr);
  instance = VK_NULL_HANDLE;
  physical_device = VK_NULL_HANDLE;
}

}  // namespace gpu
