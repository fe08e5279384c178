#include "app/diag.h"

#include <windows.h>

#include <dxgi.h>

#include <cstdlib>
#include <string>

#include "app/app.h"
#include "text/text.h"

namespace diag {
namespace {

using logx::Level;

void ReportSystem() {
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
  using WineVersionFn = const char*(CDECL*)();
  OSVERSIONINFOW v{};
  v.dwOSVersionInfoSize = sizeof v;
  if (auto get = app::ProcAddress<RtlGetVersionFn>(L"ntdll.dll", "RtlGetVersion")) get(&v);
  SYSTEM_INFO si{};
  GetNativeSystemInfo(&si);
  auto wine = app::ProcAddress<WineVersionFn>(L"ntdll.dll", "wine_get_version");
  if (wine) {
    logx::Write(Level::Info, "system: Wine/Proton %s (reports Windows %lu.%lu build %lu), %lu logical CPUs", wine(),
                v.dwMajorVersion, v.dwMinorVersion, v.dwBuildNumber, si.dwNumberOfProcessors);
  } else {
    const char* name = v.dwBuildNumber > 21999 ? "11" : v.dwMajorVersion > 9 ? "10" : "older than 10";
    logx::Write(Level::Info, "system: Windows %s (version %lu.%lu build %lu), %lu logical CPUs", name, v.dwMajorVersion,
                v.dwMinorVersion, v.dwBuildNumber, si.dwNumberOfProcessors);
  }
  wchar_t cpu[256] = {};
  DWORD size = sizeof cpu;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", L"ProcessorNameString",
                   RRF_RT_REG_SZ, nullptr, cpu, &size) == ERROR_SUCCESS)
    logx::Write(Level::Info, "system: processor %s", text::Utf8(cpu).c_str());
  MEMORYSTATUSEX mem{};
  mem.dwLength = sizeof mem;
  if (GlobalMemoryStatusEx(&mem))
    logx::Write(Level::Info, "system: %llu MB of memory, %llu MB free", mem.ullTotalPhys >> 20, mem.ullAvailPhys >> 20);
}

void ReportDisplays() {
  DISPLAY_DEVICEW dev{};
  dev.cb = sizeof dev;
  for (DWORD n = 0; n < 16 && EnumDisplayDevicesW(nullptr, n, &dev, 0); ++n) {
    if (dev.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP) {
      DEVMODEW mode{};
      mode.dmSize = sizeof mode;
      EnumDisplaySettingsW(dev.DeviceName, ENUM_CURRENT_SETTINGS, &mode);
      logx::Write(Level::Info, "system: display %s%s %lux%lu at %lu Hz (%s)", text::Utf8(dev.DeviceName).c_str(),
                  (dev.StateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE) ? " (main)" : "", mode.dmPelsWidth,
                  mode.dmPelsHeight, mode.dmDisplayFrequency, text::Utf8(dev.DeviceString).c_str());
    }
    dev = DISPLAY_DEVICEW{};
    dev.cb = sizeof dev;
  }
}

void ReportAdapters() {
  HMODULE dxgi = LoadLibraryW(L"dxgi.dll");
  if (!dxgi) {
    logx::Write(Level::Info, "system: no dxgi.dll");
    return;
  }
  using CreateFactoryFn = HRESULT(WINAPI*)(REFIID, void**);
  auto create = app::ProcAddress<CreateFactoryFn>(L"dxgi.dll", "CreateDXGIFactory1");
  IDXGIFactory1* factory = nullptr;
  if (!create || FAILED(create(__uuidof(IDXGIFactory1), reinterpret_cast<void**>(&factory))) || !factory) {
    logx::Write(Level::Info, "system: DXGI lists no graphics adapters");
    return;
  }
  IDXGIAdapter1* adapter = nullptr;
  for (UINT n = 0; n < 8 && factory->EnumAdapters1(n, &adapter) != DXGI_ERROR_NOT_FOUND; ++n) {
    DXGI_ADAPTER_DESC1 d{};
    if (SUCCEEDED(adapter->GetDesc1(&d)))
      logx::Write(Level::Info, "system: graphics %s (vendor %04X device %04X, %llu MB)%s", text::Utf8(d.Description).c_str(),
                  d.VendorId, d.DeviceId, static_cast<unsigned long long>(d.DedicatedVideoMemory >> 20),
                  (d.Flags & DXGI_ADAPTER_FLAG_SOFTWARE) ? " software" : "");
    adapter->Release();
  }
  factory->Release();
}

}  // namespace

bool Perf() {
  static const bool on = std::getenv("XBE_PERF") != nullptr;
  return on;
}

std::filesystem::path CaptureDir() {
  if (const wchar_t* env = _wgetenv(L"XBE_CAPTURE_DIR"); env && *env) return std::filesystem::path(env);
  std::error_code ec;
  if (std::filesystem::exists(app::ExeDir() / "capture.on", ec)) return app::ExeDir() / "captures";
  return {};
}

void SystemReport() {
  ReportSystem();
  ReportDisplays();
  ReportAdapters();
}

}  // namespace diag
