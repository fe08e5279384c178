// The graphics probe: a child run of the launcher itself (--vkprobe) creates a Vulkan instance and
// prints its best device; a worker thread of the parent reads that line.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <vulkan/vulkan.h>

#include "ports/child_process.h"
#include "ports/ports.h"
#include "shell/console_out.h"

namespace {

// Finds the best Vulkan device in a separate process, so a driver that crashes or hangs there
// doesn't take the launcher with it. StartVulkanProbe starts a thread, the thread runs the
// launcher again with --vkprobe, RunVulkanProbe in that child prints one line, and the parsed line
// lands in g_probe. VulkanProbeResult can be polled meanwhile and gives a default record until
// g_probeDone is 1.
VulkanProbeInfo g_probe;
std::atomic<int> g_probeDone{0};

void PrintNoDevice() { WriteStandardOutput("none"); }

DWORD WINAPI VulkanProbeThread(void*) {
  char path[MAX_PATH] = {};
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  VulkanProbeInfo info;
  // The record kept when the path can't be had or the child doesn't succeed. A path that doesn't
  // fit returns MAX_PATH, hence the strict comparison.
  info.state = 3;
  std::string output;
  if (n > 0 && n < MAX_PATH && RunCaptured(path, "--vkprobe", output, 15000).Succeeded())
    info = ParseVulkanProbeOutput(output);
  g_probe = info;
  // Set after the record is written; the other order would let a reader see a half-copied record.
  g_probeDone.exchange(1);
  return 0;
}

}  // namespace

// Each path prints one line and returns 0, so having no device is told by "none" and not by the
// exit code.
int RunVulkanProbe() {
  if (std::getenv("QUENNETFIX_NO_VULKAN") != nullptr) {
    PrintNoDevice();
    return 0;
  }
  // Loaded at run time, so the launcher also starts on a PC without the Vulkan loader.
  HMODULE loader = LoadLibraryA("vulkan-1.dll");
  auto getProc = loader ? reinterpret_cast<PFN_vkGetInstanceProcAddr>(
                              reinterpret_cast<void*>(GetProcAddress(loader, "vkGetInstanceProcAddr")))
                        : nullptr;
  // Creating an instance is looked up with a null instance; the functions further down need the
  // one created here.
  auto createInstance =
      getProc ? reinterpret_cast<PFN_vkCreateInstance>(getProc(nullptr, "vkCreateInstance")) : nullptr;
  if (!createInstance) {
    PrintNoDevice();
    return 0;
  }
  VkApplicationInfo app = {};
  app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
  app.pApplicationName = "Quennet Fix Launcher";
  app.applicationVersion = 1;
  app.pEngineName = "Quennet Fix";
  app.engineVersion = 1;
  app.apiVersion = VK_API_VERSION_1_1;
  VkInstanceCreateInfo create = {};
  create.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
  create.pApplicationInfo = &app;
  VkInstance instance = VK_NULL_HANDLE;
  if (createInstance(&create, nullptr, &instance) != VK_SUCCESS || instance == VK_NULL_HANDLE) {
    PrintNoDevice();
    return 0;
  }
  auto destroy = reinterpret_cast<PFN_vkDestroyInstance>(getProc(instance, "vkDestroyInstance"));
  auto enumerate =
      reinterpret_cast<PFN_vkEnumeratePhysicalDevices>(getProc(instance, "vkEnumeratePhysicalDevices"));
  auto properties =
      reinterpret_cast<PFN_vkGetPhysicalDeviceProperties>(getProc(instance, "vkGetPhysicalDeviceProperties"));
  uint32_t count = 0;
  // This first call just asks for the number of devices. From here on, each exit destroys the
  // instance if that function was found.
  if (!enumerate || !properties || enumerate(instance, &count, nullptr) != VK_SUCCESS || count == 0) {
    if (destroy) destroy(instance, nullptr);
    PrintNoDevice();
    return 0;
  }
  VkPhysicalDevice devices[16] = {};
  if (count > 16) count = 16;
  VkResult listed = enumerate(instance, &count, devices);
  // With 20 devices the count is cut to 16 and the call reports VK_INCOMPLETE, which still leaves
  // 16 usable handles.
  if ((listed != VK_SUCCESS && listed != VK_INCOMPLETE) || count == 0) {
    if (destroy) destroy(instance, nullptr);
    PrintNoDevice();
    return 0;
  }
  int best = -1;
  uint32_t bestApi = 0, bestType = 0;
  char bestName[VK_MAX_PHYSICAL_DEVICE_NAME_SIZE] = {};
  for (uint32_t i = 0; i < count; ++i) {
    VkPhysicalDeviceProperties p = {};
    properties(devices[i], &p);
    // The version test outweighs the device type: an integrated GPU that passes scores 105, a
    // discrete one that doesn't scores 10.
    int score = p.apiVersion >= 0x404000u ? 100 : 0;
    if (p.deviceType == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU) score += 10;
    if (p.deviceType == VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU) score += 5;
    // Starting from -1, even a score of 0 is taken, and on a tie the device listed first stays.
    if (score > best) {
      best = score;
      bestApi = p.apiVersion;
      bestType = static_cast<uint32_t>(p.deviceType);
      memcpy(bestName, p.deviceName, sizeof(bestName));
      bestName[sizeof(bestName) - 1] = 0;
    }
  }
  if (destroy) destroy(instance, nullptr);
  char line[400];
  // The name comes last because it may contain spaces. Two numbers of up to 10 digits, two spaces
  // and 255 name bytes make 277 at most, which fits.
  snprintf(line, sizeof(line), "%u %u %s", bestApi, bestType, bestName);
  WriteStandardOutput(line);
  return 0;
}

void StartVulkanProbe() {
  HANDLE thread = CreateThread(nullptr, 0, VulkanProbeThread, nullptr, 0, nullptr);
  if (thread) {
    // Closing the handle doesn't stop the thread.
    CloseHandle(thread);
  } else {
    // Published through the same flag, so a caller polling for the result isn't left waiting for a
    // thread that never ran.
    VulkanProbeInfo failed;
    failed.state = 3;
    g_probe = failed;
    g_probeDone.exchange(1);
  }
}

VulkanProbeInfo VulkanProbeResult() {
  // If the flag is 0, it is swapped for 0 and nothing changes; if it is 1, the exchange fails and
  // puts 1 into expected. Reading therefore doesn't use up the result.
  int expected = 0;
  // An atomic read with a full barrier: the record is complete once the flag is 1.
  g_probeDone.compare_exchange_strong(expected, 0);
  if (expected != 1) return VulkanProbeInfo{};
  return g_probe;
}
