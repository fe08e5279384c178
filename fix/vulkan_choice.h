// Whether a machine's Vulkan devices can run DXVK: the best device and the log line that says
// so. Plain C++ (no windows.h, no Vulkan headers), so it is also built and tested on Linux.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct VulkanDeviceInfo {
  std::string name;
  uint32_t apiVersion = 0;
  bool extensionsListed = false;  // false: they could not be listed (the device then counts as suitable)
  std::vector<std::string> extensions;
};

struct VulkanVerdict {
  bool suitable = false;
  std::string line;
};

constexpr uint32_t kVulkan14 = (1u << 22) | (4u << 12);

// Lists the extensions only of devices at Vulkan 1.4 or later; `enumerated` is false when the
// devices could not be listed.
VulkanVerdict JudgeVulkanDevices(const std::vector<VulkanDeviceInfo>& devices, bool enumerated);
