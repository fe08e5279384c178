// "About this PC.txt": Windows or Wine, the processor, memory, graphics adapters and displays,
// the installed versions, Vulkan, the controllers and the games the launcher knows.
#include <windows.h>

#include <dxgi.h>

#include <SDL3/SDL.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fix/displays.h"
#include "fix/fix_install.h"
#include "ports/port_run.h"
#include "ports/ports.h"
#include "ports/report_text.h"
#include "shell/state.h"
#include "shell/version.h"

namespace {

std::string RegistryText(const char* key, const char* value) {
  char buffer[512] = {};
  DWORD size = sizeof(buffer);
  if (RegGetValueA(HKEY_LOCAL_MACHINE, key, value, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS)
    return {};
  buffer[sizeof(buffer) - 1] = 0;
  return buffer;
}

template <typename Function>
Function Export(const char* module, const char* name) {
  HMODULE handle = GetModuleHandleA(module);
  return handle ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(handle, name))) : nullptr;
}

std::string WindowsDescription() {
  using GetVersionFunction = LONG(WINAPI*)(RTL_OSVERSIONINFOW*);
  RTL_OSVERSIONINFOW version = {};
  version.dwOSVersionInfoSize = sizeof(version);
  if (auto get = Export<GetVersionFunction>("ntdll.dll", "RtlGetVersion")) get(&version);
  const char* key = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
  std::string wine;
  using WineVersionFunction = const char*(CDECL*)();
  if (auto wineVersion = Export<WineVersionFunction>("ntdll.dll", "wine_get_version")) {
    const char* text = wineVersion();
    wine = text ? text : "";
  }
  return WindowsLine(RegistryText(key, "ProductName"), RegistryText(key, "DisplayVersion"), version.dwMajorVersion,
                     version.dwMinorVersion, version.dwBuildNumber, wine);
}

std::string MachineArchitecture() {
  using Wow64Function = BOOL(WINAPI*)(HANDLE, USHORT*, USHORT*);
  USHORT process = 0, native = 0;
  auto wow64Process2 = Export<Wow64Function>("kernel32.dll", "IsWow64Process2");
  if (wow64Process2 && wow64Process2(GetCurrentProcess(), &process, &native)) {
    switch (native) {
      case 0xAA64: return "ARM64";
      case 0x8664: return "x64";
      case 0x14C: return "x86";
      default: return "unknown";
    }
  }
  BOOL wow64 = FALSE;
  return IsWow64Process(GetCurrentProcess(), &wow64) && wow64 ? "x64" : "x86";
}

std::string ProcessorDescription() {
  std::string name = RegistryText("HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", "ProcessorNameString");
  size_t first = name.find_first_not_of(" \t");
  size_t last = name.find_last_not_of(" \t");
  name = first == std::string::npos ? std::string() : name.substr(first, last - first + 1);
  SYSTEM_INFO system = {};
  GetNativeSystemInfo(&system);
  char tail[96];
  std::snprintf(tail, sizeof(tail), " (%lu threads, %s)\r\n", static_cast<unsigned long>(system.dwNumberOfProcessors),
                MachineArchitecture().c_str());
  return "Processor: " + name + tail;
}

std::string GraphicsLines() {
  using CreateFactoryFunction = HRESULT(WINAPI*)(REFIID, void**);
  HMODULE dxgi = LoadLibraryA("dxgi.dll");
  if (!dxgi) return {};
  auto create = reinterpret_cast<CreateFactoryFunction>(
      reinterpret_cast<void*>(GetProcAddress(dxgi, "CreateDXGIFactory1")));
  IDXGIFactory1* factory = nullptr;
  if (!create || FAILED(create(__uuidof(IDXGIFactory1), reinterpret_cast<void**>(&factory))) || !factory) {
    FreeLibrary(dxgi);
    return {};
  }
  std::vector<std::string> texts;
  for (UINT index = 0; index < 8; ++index) {
    IDXGIAdapter1* adapter = nullptr;
    HRESULT hr = factory->EnumAdapters1(index, &adapter);
    if (hr == DXGI_ERROR_NOT_FOUND) break;
    if (FAILED(hr) || !adapter) continue;
    DXGI_ADAPTER_DESC1 desc = {};
    if (SUCCEEDED(adapter->GetDesc1(&desc)) && !(desc.Flags & DXGI_ADAPTER_FLAG_SOFTWARE)) {
      char name[512] = {};
      if (WideCharToMultiByte(CP_UTF8, 0, desc.Description, -1, name, sizeof(name), nullptr, nullptr) <= 0)
        name[0] = 0;
      char details[160];
      std::snprintf(details, sizeof(details), " (%u MB, vendor %04X device %04X",
                    static_cast<unsigned>(desc.DedicatedVideoMemory >> 20), desc.VendorId, desc.DeviceId);
      std::string text = std::string(name) + details;
      LARGE_INTEGER driver = {};
      if (SUCCEEDED(adapter->CheckInterfaceSupport(__uuidof(IDXGIDevice), &driver))) {
        char version[64];
        std::snprintf(version, sizeof(version), ", driver %u.%u.%u.%u", HIWORD(driver.HighPart),
                      LOWORD(driver.HighPart), HIWORD(driver.LowPart), LOWORD(driver.LowPart));
        text += version;
      }
      text += ")";
      bool seen = false;
      for (const std::string& t : texts) seen = seen || t == text;
      if (!seen) texts.push_back(text);
    }
    adapter->Release();
  }
  factory->Release();
  FreeLibrary(dxgi);
  std::string lines;
  for (const std::string& text : texts) lines += "Graphics: " + text + "\r\n";
  return lines;
}

}  // namespace

std::string DescribeThisPc() {
  std::string text = WindowsDescription() + ProcessorDescription();
  MEMORYSTATUSEX memory = {};
  memory.dwLength = sizeof(memory);
  if (GlobalMemoryStatusEx(&memory)) {
    char line[96];
    std::snprintf(line, sizeof(line), "Memory: %.1f GB (%.1f GB free)\r\n",
                  static_cast<double>(memory.ullTotalPhys) / 1073741824.0,
                  static_cast<double>(memory.ullAvailPhys) / 1073741824.0);
    text += line;
  }
  text += GraphicsLines();
  for (const DisplayInfo& display : EnumerateDisplays()) {
    char line[160];
    std::snprintf(line, sizeof(line), "Display: %dx%d at %d Hz%s, highest %d Hz", display.width, display.height,
                  display.refreshRate, display.primary ? " (main)" : "", MaxRefreshRate(display));
    text += line;
    if (!display.name.empty()) text += " - " + display.name;
    text += "\r\n";
  }
  unsigned scale = 100;
  using DpiFunction = UINT(WINAPI*)();
  if (auto dpi = Export<DpiFunction>("user32.dll", "GetDpiForSystem")) scale = dpi() * 100 / 96;
  char line[48];
  std::snprintf(line, sizeof(line), "Display scale: %u%%\r\n", scale);
  return text + line;
}

std::string ReportVersions(const LauncherState& state) {
  std::string text = std::string("Lanthorn ") + kLauncherVersion;
  if (state.pcStatus.fixDllPresent) {
    std::string fix = ReadFixLogVersion(state.pcFolder + "\\QuennetFix.dll");
    if (!fix.empty()) text += ", Quennet Fix " + fix;
  }
  for (int i = 0; i < kPortCount; ++i) {
    const PortCatalog& catalog = i == state.portIndex ? state.port : state.parkedPorts[i];
    if (catalog.exePath.empty()) continue;
    std::string stem = kPorts[i].exeName;
    if (stem.size() >= 4) stem.resize(stem.size() - 4);
    std::string name = catalog.version.empty() ? stem : catalog.version;
    std::string machine = ExeMachineName(catalog.exePath);
    text += ", " + name;
    if (!machine.empty()) text += " " + machine;
  }
  return text;
}

std::string ControllerNames(const LauncherState& state) {
  std::string pads;
  for (SDL_Gamepad* pad : state.openPads) {
    const char* name = pad ? SDL_GetGamepadName(pad) : nullptr;
    if (!name || !*name) continue;
    if (!pads.empty()) pads += ", ";
    pads += name;
  }
  return pads;
}

std::string AboutThisPcText(const LauncherState& state) {
  std::string text = DescribeThisPc() + "Versions: " + ReportVersions(state) + "\r\n";
  VulkanProbeInfo probe = VulkanProbeResult();
  text += VulkanLine(probe.state, probe.deviceName, probe.software);
  std::string pads = ControllerNames(state);
  text += "Controllers: " + (pads.empty() ? std::string("none") : pads) + "\r\n";
  for (const GameEntry& entry : state.games) text += GameLine(entry);
  return text;
}
