/*
 * Ranks the machine's Vulkan devices and turns the best one into a verdict with one log line. Each
 * device is judged alone, first by API version and then by extensions, and the ranking keeps the
 * strongest result. That result picks one of three messages, and only the last of them comes with
 * a suitable verdict.
 */
#include "vulkan_choice.h"

#include <algorithm>
#include <cstdio>

namespace {

bool Has(const VulkanDeviceInfo& d, const char* name) {
  return std::find(d.extensions.begin(), d.extensions.end(), name) != d.extensions.end();
}

struct Judged {
  const VulkanDeviceInfo* device;
  bool suitable;
  std::string lacks;
};

Judged Judge(const VulkanDeviceInfo& d) {
  Judged j{&d, false, {}};
  // `lacks` stays empty here, because below 1.4 the extensions are not looked at.
  if (d.apiVersion < kVulkan14) return j;
  if (!d.extensionsListed) {
    j.suitable = true;
    return j;
  }
  bool depthClip = Has(d, "VK_EXT_depth_clip_enable");
  bool robustness = Has(d, "VK_EXT_robustness2") || Has(d, "VK_KHR_robustness2");
  bool feedback = Has(d, "VK_EXT_transform_feedback");
  j.suitable = depthClip && robustness && feedback;
  if (!depthClip) j.lacks += " VK_EXT_depth_clip_enable";
  if (!robustness) j.lacks += " VK_EXT_robustness2";
  if (!feedback) j.lacks += " VK_EXT_transform_feedback";
  if (j.lacks.size() > 127) j.lacks.resize(127);
  return j;
}

}  // namespace

VulkanVerdict JudgeVulkanDevices(const std::vector<VulkanDeviceInfo>& devices, bool enumerated) {
  bool any = false;
  Judged best{nullptr, false, {}};
  if (enumerated) {
    for (const VulkanDeviceInfo& d : devices) {
      Judged j = Judge(d);
      // A suitable device beats an unsuitable one whatever their versions. Between equals the
      // higher version wins, and on a tie the earlier device stays.
      if (!any || (j.suitable && !best.suitable) ||
          (j.suitable == best.suitable && d.apiVersion > best.device->apiVersion))
        best = j;
      any = true;
    }
  }
  uint32_t version = any ? best.device->apiVersion : 0;
  // Version 1.4 is packed as 0x404000: shifted by 22 it gives 1, and 0x404 masked with 0x3FF gives
  // 4.
  unsigned major = version >> 22, minor = (version >> 12) & 0x3FF;
  const char* name = any ? best.device->name.c_str() : "none";
  char line[512];
  VulkanVerdict v;
  if (!any || version < kVulkan14) {
    std::snprintf(line, sizeof line,
                  "graphics: no Vulkan 1.4 graphics device (best: %s, Vulkan %u.%u), as the Vulkan renderer (DXVK 3) "
                  "needs",
                  name, major, minor);
  } else if (!best.suitable) {
    std::snprintf(line, sizeof line, "graphics: %s has Vulkan %u.%u but lacks what DXVK 3 needs:%s", name, major,
                  minor, best.lacks.c_str());
  } else {
    std::snprintf(line, sizeof line, "graphics: Vulkan device for DXVK: %s (Vulkan %u.%u)", name, major, minor);
    v.suitable = true;
  }
  v.line = line;
  return v;
}
