/*
 * Opens vulkan-1.dll at run time and fills the global Vulkan function pointers in three stages,
 * each resting on the one before. OpenLibrary gets vkGetInstanceProcAddr from the module and with
 * it the calls that need no instance. LoadInstance then fetches the instance calls, among them
 * vkGetDeviceProcAddr, which LoadDevice needs for the device calls. Probe runs the first two
 * stages on a short-lived instance to report which GPUs could serve.
 */
#include "gpu/vulkan/loader.h"

#include <cstring>
#include <vector>

#include "app/log.h"
#include "gpu/vulkan/rules.h"

namespace gpu::vk {

PFN_vkGetInstanceProcAddr vkGetInstanceProcAddr = nullptr;
// Each list in loader.h is expanded once here to define its pointers, so a name added to a list is
// declared, defined and fetched without further edits.
#define GPU_VK_DEFINE(name) PFN_##name name = nullptr;
GPU_VK_GLOBAL_FUNCTIONS(GPU_VK_DEFINE)
GPU_VK_INSTANCE_FUNCTIONS(GPU_VK_DEFINE)
GPU_VK_DEVICE_FUNCTIONS(GPU_VK_DEFINE)
#undef GPU_VK_DEFINE

namespace {

using logx::Level;

// Kept once loaded, even when a later step of OpenLibrary fails, so another try reuses the module.
HMODULE g_library = nullptr;
VkInstance g_instance = VK_NULL_HANDLE;

// Stores whatever the loader returns, null included, so a missing function overwrites an earlier
// pointer with null. vkGetInstanceProcAddr must already be set.
template <typename F>
void Fetch(F& slot, VkInstance instance, const char* name) {
  slot = reinterpret_cast<F>(vkGetInstanceProcAddr(instance, name));
}

}  // namespace

bool OpenLibrary(const char** why) {
  // Both are tested because the module can be open while vkCreateInstance is still missing from a
  // failed attempt.
  if (g_library && vkCreateInstance) return true;
  // From the system folder only: a vulkan-1.dll beside the program is not the driver's.
  HMODULE m = g_library ? g_library : LoadLibraryExW(L"vulkan-1.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!m) {
    if (why) *why = "vulkan-1.dll isn't installed (the graphics driver has no Vulkan)";
    return false;
  }
  g_library = m;
  vkGetInstanceProcAddr =
      reinterpret_cast<PFN_vkGetInstanceProcAddr>(reinterpret_cast<void*>(GetProcAddress(m, "vkGetInstanceProcAddr")));
  if (!vkGetInstanceProcAddr) {
    if (why) *why = "the Vulkan loader has no vkGetInstanceProcAddr";
    return false;
  }
#define GPU_VK_FETCH(name) Fetch(name, VK_NULL_HANDLE, #name);
  GPU_VK_GLOBAL_FUNCTIONS(GPU_VK_FETCH)
#undef GPU_VK_FETCH
  if (!vkCreateInstance) {
    if (why) *why = "the Vulkan loader has no vkCreateInstance";
    return false;
  }
  return true;
}

// Needs a successful OpenLibrary first, as Fetch calls vkGetInstanceProcAddr unchecked.
void LoadInstance(VkInstance instance) {
  g_instance = instance;
#define GPU_VK_FETCH(name) Fetch(name, instance, #name);
  GPU_VK_INSTANCE_FUNCTIONS(GPU_VK_FETCH)
#undef GPU_VK_FETCH
}

void LoadDevice(VkDevice device) {
  // vkGetDeviceProcAddr comes from LoadInstance; without it the device pointers stay as they were.
  if (!vkGetDeviceProcAddr) return;
#define GPU_VK_FETCH(name) name = reinterpret_cast<PFN_##name>(vkGetDeviceProcAddr(device, #name));
  GPU_VK_DEVICE_FUNCTIONS(GPU_VK_FETCH)
#undef GPU_VK_FETCH
}

// Asks for the count, then for the list. A failure of either call returns the default flags.
DeviceExtensions ReadExtensions(VkPhysicalDevice device) {
  DeviceExtensions e;
  uint32_t n = 0;
  if (!vkEnumerateDeviceExtensionProperties || vkEnumerateDeviceExtensionProperties(device, nullptr, &n, nullptr) < 0)
    return e;
  std::vector<VkExtensionProperties> list(n);
  if (vkEnumerateDeviceExtensionProperties(device, nullptr, &n, list.data()) < 0) return e;
  // The second call writes back how many entries it filled, which can be fewer than the first
  // count. VK_INCOMPLETE is positive, so a partial list is still read.
  list.resize(n);
  for (const VkExtensionProperties& x : list) {
    if (!std::strcmp(x.extensionName, VK_KHR_SWAPCHAIN_EXTENSION_NAME)) e.swapchain = true;
    if (!std::strcmp(x.extensionName, VK_KHR_DYNAMIC_RENDERING_EXTENSION_NAME)) e.dynamic_rendering = true;
    if (!std::strcmp(x.extensionName, VK_KHR_PUSH_DESCRIPTOR_EXTENSION_NAME)) e.push_descriptor = true;
  }
  return e;
}

PFN_vkVoidFunction Lookup(const char* name, void* instance) {
  if (!vkGetInstanceProcAddr) return nullptr;
  return vkGetInstanceProcAddr(instance ? static_cast<VkInstance>(instance) : g_instance, name);
}

bool Probe() {
  const char* why = nullptr;
  if (!OpenLibrary(&why)) {
    logx::Write(Level::Info, "vulkan: not available: %s", why ? why : "?");
    return false;
  }
  // Loaders of Vulkan 1.0 have no vkEnumerateInstanceVersion, so 1.0 stands when the pointer is
  // null.
  uint32_t loader = VK_API_VERSION_1_0;
  if (vkEnumerateInstanceVersion) vkEnumerateInstanceVersion(&loader);
  VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
  app.pApplicationName = "Lanthorn";
  app.apiVersion = VK_API_VERSION_1_2;
  VkInstanceCreateInfo ci{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
  ci.pApplicationInfo = &app;
  VkInstance instance = VK_NULL_HANDLE;
  VkResult r = vkCreateInstance(&ci, nullptr, &instance);
  if (r != VK_SUCCESS) {
    logx::Write(Level::Info, "vulkan: loader %u.%u, but no instance (error %d)", Major(loader), Minor(loader), int(r));
    return false;
  }
  LoadInstance(instance);
  uint32_t count = 0;
  std::vector<VkPhysicalDevice> devices;
  if (vkEnumeratePhysicalDevices && vkEnumeratePhysicalDevices(instance, &count, nullptr) >= 0) {
    devices.resize(count);
    // A failed second query empties the list, and the log then reports 0 GPUs.
    if (vkEnumeratePhysicalDevices(instance, &count, devices.data()) < 0) count = 0;
    devices.resize(count);
  }
  logx::Write(Level::Info, "vulkan: loader %u.%u, %u GPU%s", Major(loader), Minor(loader), count,
              count == 1 ? "" : "s");
  bool any = false;
  for (VkPhysicalDevice d : devices) {
    VkPhysicalDeviceProperties p{};
    vkGetPhysicalDeviceProperties(d, &p);
    const DeviceExtensions e = ReadExtensions(d);
    // Null means nothing is missing, so a single such GPU makes the result true; otherwise the
    // text goes into the log line as the reason.
    const char* missing = Missing(p.apiVersion, e);
    any = any || !missing;
    logx::Write(Level::Info, "vulkan:   %s, Vulkan %u.%u%s%s%s%s%s", p.deviceName, Major(p.apiVersion),
                Minor(p.apiVersion), e.dynamic_rendering ? ", dynamic rendering" : "",
                e.push_descriptor ? ", push descriptors" : "", missing ? " (not usable by the backend: " : "",
                missing ? missing : "", missing ? ")" : "");
  }
  if (vkDestroyInstance) vkDestroyInstance(instance, nullptr);
  return any;
}

}  // namespace gpu::vk
