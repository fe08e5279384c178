// The PC's rating: the graphics adapters as DXGI lists them, the primary display's mode and the
// processor count, gathered on the first call of the run.
#include <windows.h>

#include <dxgi1_4.h>

#include "ports/report_text.h"
#include "ports/ports.h"

namespace {

using CreateFactoryFunction = HRESULT(WINAPI*)(REFIID, void**);

// False when DXGI couldn't be loaded or gave no factory; the adapters it listed otherwise.
bool ListAdapters(std::vector<AdapterFacts>& adapters) {
  HMODULE dxgi = LoadLibraryA("dxgi.dll");
  if (!dxgi) return false;
  auto create = reinterpret_cast<CreateFactoryFunction>(
      reinterpret_cast<void*>(GetProcAddress(dxgi, "CreateDXGIFactory1")));
  IDXGIFactory1* factory = nullptr;
  if (!create || FAILED(create(__uuidof(IDXGIFactory1), reinterpret_cast<void**>(&factory))) || !factory)
    return false;
  for (UINT index = 0;; ++index) {
    IDXGIAdapter1* adapter = nullptr;
    HRESULT hr = factory->EnumAdapters1(index, &adapter);
    if (hr == DXGI_ERROR_NOT_FOUND) break;
    if (FAILED(hr) || !adapter) continue;
    DXGI_ADAPTER_DESC1 desc = {};
    if (SUCCEEDED(adapter->GetDesc1(&desc))) {
      AdapterFacts facts;
      char name[128] = {};
      if (WideCharToMultiByte(CP_UTF8, 0, desc.Description, -1, name, sizeof(name), nullptr, nullptr) <= 0)
        name[0] = 0;
      facts.name = name;
      facts.vendorId = desc.VendorId;
      facts.software = (desc.Flags & DXGI_ADAPTER_FLAG_SOFTWARE) != 0;
      facts.dedicatedBytes = desc.DedicatedVideoMemory;
      IDXGIAdapter3* adapter3 = nullptr;
      if (SUCCEEDED(adapter->QueryInterface(__uuidof(IDXGIAdapter3), reinterpret_cast<void**>(&adapter3))) &&
          adapter3) {
        DXGI_QUERY_VIDEO_MEMORY_INFO info = {};
        if (SUCCEEDED(adapter3->QueryVideoMemoryInfo(0, DXGI_MEMORY_SEGMENT_GROUP_LOCAL, &info)))
          facts.budgetBytes = info.Budget;
        adapter3->Release();
      }
      adapters.push_back(facts);
    }
    adapter->Release();
  }
  factory->Release();
  return true;
}

}  // namespace

const PcRating& RatePc() {
  static bool rated = false;
  static PcRating rating;
  if (rated) return rating;
  rated = true;
  PcFacts facts;
  facts.haveDxgi = ListAdapters(facts.adapters);
  DEVMODEA mode = {};
  mode.dmSize = sizeof(mode);
  if (EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &mode)) {
    facts.haveScreen = true;
    facts.screenWidth = static_cast<int32_t>(mode.dmPelsWidth);
    facts.screenHeight = static_cast<int32_t>(mode.dmPelsHeight);
    facts.refresh = static_cast<int32_t>(mode.dmDisplayFrequency);
  }
  SYSTEM_INFO system = {};
  GetNativeSystemInfo(&system);
  facts.processors = static_cast<int32_t>(system.dwNumberOfProcessors);
  rating = RatePcFacts(facts);
  return rating;
}
