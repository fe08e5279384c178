// The displays as Windows reports them: devices attached to the desktop, the monitors' friendly
// names from the display configuration, the current mode and the modes offered.
#include <windows.h>

#include <string>
#include <vector>

#include "common/text_util.h"
#include "fix/displays.h"

namespace {

std::string Utf8Of(const wchar_t* text, int maxBytes) {
  char out[256] = {};
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, out, maxBytes, nullptr, nullptr);
  return n > 0 ? std::string(out) : std::string();
}

// The friendly name of the monitor shown by the GDI device, or empty.
std::string FriendlyName(const std::string& deviceName) {
  UINT32 pathCount = 0, modeCount = 0;
  if (GetDisplayConfigBufferSizes(QDC_ONLY_ACTIVE_PATHS, &pathCount, &modeCount) != ERROR_SUCCESS || pathCount == 0)
    return {};
  std::vector<DISPLAYCONFIG_PATH_INFO> paths(pathCount);
  std::vector<DISPLAYCONFIG_MODE_INFO> modes(modeCount ? modeCount : 1);
  if (QueryDisplayConfig(QDC_ONLY_ACTIVE_PATHS, &pathCount, paths.data(), &modeCount, modes.data(), nullptr) !=
      ERROR_SUCCESS)
    return {};
  for (UINT32 i = 0; i < pathCount; ++i) {
    DISPLAYCONFIG_SOURCE_DEVICE_NAME source = {};
    source.header.type = DISPLAYCONFIG_DEVICE_INFO_GET_SOURCE_NAME;
    source.header.size = sizeof source;
    source.header.adapterId = paths[i].sourceInfo.adapterId;
    source.header.id = paths[i].sourceInfo.id;
    if (DisplayConfigGetDeviceInfo(&source.header) != ERROR_SUCCESS) continue;
    if (!EqualsIgnoreAsciiCase(Utf8Of(source.viewGdiDeviceName, 64), deviceName)) continue;
    DISPLAYCONFIG_TARGET_DEVICE_NAME target = {};
    target.header.type = DISPLAYCONFIG_DEVICE_INFO_GET_TARGET_NAME;
    target.header.size = sizeof target;
    target.header.adapterId = paths[i].targetInfo.adapterId;
    target.header.id = paths[i].targetInfo.id;
    if (DisplayConfigGetDeviceInfo(&target.header) == ERROR_SUCCESS && target.monitorFriendlyDeviceName[0])
      return Utf8Of(target.monitorFriendlyDeviceName, 128);
    return {};
  }
  return {};
}

}  // namespace

std::vector<DisplayInfo> EnumerateDisplays() {
  std::vector<RawDisplay> devices;
  for (DWORD index = 0;; ++index) {
    DISPLAY_DEVICEA device = {};
    device.cb = sizeof device;
    if (!EnumDisplayDevicesA(nullptr, index, &device, 0)) break;
    if (!(device.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP)) continue;
    RawDisplay raw;
    raw.deviceName = device.DeviceName;
    raw.primary = (device.StateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE) != 0;
    raw.adapterDescription = device.DeviceString;
    DISPLAY_DEVICEA monitor = {};
    monitor.cb = sizeof monitor;
    if (EnumDisplayDevicesA(device.DeviceName, 0, &monitor, 0)) raw.monitorDescription = monitor.DeviceString;
    raw.friendlyName = FriendlyName(raw.deviceName);
    DEVMODEA current = {};
    current.dmSize = sizeof current;
    if (EnumDisplaySettingsA(device.DeviceName, ENUM_CURRENT_SETTINGS, &current)) {
      raw.width = static_cast<int>(current.dmPelsWidth);
      raw.height = static_cast<int>(current.dmPelsHeight);
      raw.frequency = static_cast<int>(current.dmDisplayFrequency);
    }
    for (DWORD m = 0;; ++m) {
      DEVMODEA mode = {};
      mode.dmSize = sizeof mode;
      if (!EnumDisplaySettingsA(device.DeviceName, m, &mode)) break;
      raw.modes.push_back({static_cast<int>(mode.dmBitsPerPel), static_cast<int>(mode.dmPelsWidth),
                           static_cast<int>(mode.dmPelsHeight), static_cast<int>(mode.dmDisplayFrequency)});
    }
    devices.push_back(std::move(raw));
  }
  return BuildDisplayList(devices);
}
