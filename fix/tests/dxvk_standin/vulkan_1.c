// A vulkan-1.dll for the tests, in the system folder of their own Wine prefix: one physical device
// of Vulkan 1.4 with the device extensions the DXVK renderer asks for. It answers what the fix's
// Vulkan test calls and nothing else; it draws nothing.
#include <string.h>

#include <vulkan/vulkan.h>

static int g_instance;  // the one instance's handle points here

static const char* const kExtensions[] = {
    "VK_KHR_swapchain",          "VK_KHR_maintenance5",       "VK_EXT_depth_clip_enable",
    "VK_EXT_robustness2",        "VK_EXT_transform_feedback", "VK_EXT_extended_dynamic_state3",
    "VK_EXT_vertex_attribute_divisor",
};
enum { kExtensionCount = sizeof kExtensions / sizeof kExtensions[0] };
static int g_device;

static VKAPI_ATTR VkResult VKAPI_CALL CreateInstance(const VkInstanceCreateInfo* info, const VkAllocationCallbacks* a,
                                                     VkInstance* out) {
  (void)a;
  if (!info || !out) return VK_ERROR_INITIALIZATION_FAILED;
  *out = (VkInstance)&g_instance;
  return VK_SUCCESS;
}

static VKAPI_ATTR void VKAPI_CALL DestroyInstance(VkInstance instance, const VkAllocationCallbacks* a) {
  (void)instance, (void)a;
}

static VKAPI_ATTR VkResult VKAPI_CALL EnumeratePhysicalDevices(VkInstance instance, uint32_t* count,
                                                               VkPhysicalDevice* devices) {
  if (instance != (VkInstance)&g_instance || !count) return VK_ERROR_INITIALIZATION_FAILED;
  if (!devices) {
    *count = 1;
    return VK_SUCCESS;
  }
  if (*count < 1) return VK_INCOMPLETE;
  devices[0] = (VkPhysicalDevice)&g_device;
  *count = 1;
  return VK_SUCCESS;
}

static VKAPI_ATTR void VKAPI_CALL GetPhysicalDeviceProperties(VkPhysicalDevice device, VkPhysicalDeviceProperties* p) {
  (void)device;
  memset(p, 0, sizeof *p);
  p->apiVersion = VK_MAKE_API_VERSION(0, 1, 4, 303);
  p->driverVersion = 1;
  p->vendorID = 0x10005;
  p->deviceType = VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU;
  strcpy(p->deviceName, "Test Vulkan 1.4 device");
}

static VKAPI_ATTR VkResult VKAPI_CALL EnumerateDeviceExtensionProperties(VkPhysicalDevice device, const char* layer,
                                                                         uint32_t* count,
                                                                         VkExtensionProperties* out) {
  (void)device;
  if (layer || !count) return VK_ERROR_LAYER_NOT_PRESENT;
  if (!out) {
    *count = kExtensionCount;
    return VK_SUCCESS;
  }
  uint32_t n = *count < kExtensionCount ? *count : kExtensionCount;
  for (uint32_t i = 0; i < n; ++i) {
    memset(&out[i], 0, sizeof out[i]);
    strcpy(out[i].extensionName, kExtensions[i]);
    out[i].specVersion = 1;
  }
  *count = n;
  return n < kExtensionCount ? VK_INCOMPLETE : VK_SUCCESS;
}

__declspec(dllexport) VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL vkGetInstanceProcAddr(VkInstance instance,
                                                                                       const char* name) {
  (void)instance;
  if (!name) return NULL;
  static const struct {
    const char* name;
    PFN_vkVoidFunction fn;
  } kFunctions[] = {
      {"vkCreateInstance", (PFN_vkVoidFunction)CreateInstance},
      {"vkDestroyInstance", (PFN_vkVoidFunction)DestroyInstance},
      {"vkEnumeratePhysicalDevices", (PFN_vkVoidFunction)EnumeratePhysicalDevices},
      {"vkGetPhysicalDeviceProperties", (PFN_vkVoidFunction)GetPhysicalDeviceProperties},
      {"vkEnumerateDeviceExtensionProperties", (PFN_vkVoidFunction)EnumerateDeviceExtensionProperties},
  };
  for (size_t i = 0; i < sizeof kFunctions / sizeof kFunctions[0]; ++i)
    if (strcmp(name, kFunctions[i].name) == 0) return kFunctions[i].fn;
  return NULL;
}
