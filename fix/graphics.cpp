/*
 * Picks the library that supplies Direct3D 8 and hands the game an object standing in front of it.
 * GraphicsCreate gets the library from GraphicsBackend, which tests Vulkan and loads DXVK or the
 * system's d3d8.dll, then makes the real object, with a second try on the system library when DXVK
 * gives none. With the graphics settings on, the screen is chosen next and the object is wrapped;
 * the wrapper swaps adapter numbers and offers two modes of its own. The choices live in
 * g_renderer and g_display, so the screen must be chosen before the wrapper answers its first
 * call.
 */
#include "graphics.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <vulkan/vulkan.h>

#include "com_wrapper.h"
#include "display.h"
#include "files.h"
#include "fix.h"
#include "log.h"
#include "mods.h"
#include "post.h"
#include "text.h"
#include "vulkan_choice.h"

Renderer g_renderer;

namespace {

volatile DWORD g_lastMoviePicture = 0;  // tick count + 1; 0 when none was drawn
volatile LONG g_startFailureTold = 0;

// Passed by address as a template argument to ComTableInit, so it has to be an object with static
// storage.
const IID kIidDirect3D8 = {0x1DD9E8DA, 0x1C77, 0x4D40, {0xB0, 0xCF, 0x98, 0xFE, 0xFD, 0xFF, 0x95, 0x12}};

// The real object behind the wrapper. It knows only real adapter numbers, so a number from the
// game goes through GraphicsSwapAdapter first.
IDirect3D8* Inner(ComWrapper* self) { return reinterpret_cast<IDirect3D8*>(self->inner); }

// Wine's ntdll exports this function and Windows' own doesn't. The answer only changes the wording
// of a log line.
bool IsWine() { return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr; }

using CreateFn = IDirect3D8*(WINAPI*)(UINT);
// A null module gives a null entry, so callers can pass on a failed load and test just the result.
CreateFn CreateEntry(HMODULE module) {
  return module ? reinterpret_cast<CreateFn>(reinterpret_cast<void*>(GetProcAddress(module, "Direct3DCreate8")))
                : nullptr;
}

// The Vulkan test before DXVK is chosen: one Vulkan 1.4 device with what DXVK needs.
bool GraphicsCheckVulkan() {
  // A false answer here isn't fatal: GraphicsBackend then turns to the system's Direct3D 8.
  wchar_t path[MAX_PATH];
  // From the system folder only: a vulkan-1.dll beside the game is never run.
  HMODULE vulkan = GraphicsSystemPath(path, MAX_PATH, L"vulkan-1.dll") ? LoadLibraryW(path) : nullptr;
  if (!vulkan) {
    LogPrint("graphics: no Vulkan driver (vulkan-1.dll not found)");
    return false;
  }
  auto getProc = reinterpret_cast<PFN_vkGetInstanceProcAddr>(
      reinterpret_cast<void*>(GetProcAddress(vulkan, "vkGetInstanceProcAddr")));
  // vkCreateInstance is looked up with a null instance because none exists yet; the later lookups
  // need the instance it makes.
  auto create = getProc ? reinterpret_cast<PFN_vkCreateInstance>(getProc(nullptr, "vkCreateInstance")) : nullptr;
  VkApplicationInfo app = {VK_STRUCTURE_TYPE_APPLICATION_INFO};
  app.pApplicationName = "Quennet Fix";
  app.applicationVersion = 1;
  app.pEngineName = "Quennet Fix";
  app.engineVersion = 1;
  // Version 1.1 is only what the instance asks for. The test against kVulkan14 below uses the
  // version that each device reports for itself.
  app.apiVersion = VK_MAKE_API_VERSION(0, 1, 1, 0);
  VkInstanceCreateInfo info = {VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
  info.pApplicationInfo = &app;
  VkInstance instance = VK_NULL_HANDLE;
  // A missing entry point is turned into -1, so one test and one log line cover both a missing
  // function and a failed call.
  VkResult result = create ? create(&info, nullptr, &instance) : static_cast<VkResult>(-1);
  if (result != VK_SUCCESS || !instance) {
    LogPrint("graphics: no Vulkan driver (a Vulkan instance couldn't be made: %d)", static_cast<int>(result));
    return false;
  }
  auto destroy = reinterpret_cast<PFN_vkDestroyInstance>(getProc(instance, "vkDestroyInstance"));
  auto enumerate = reinterpret_cast<PFN_vkEnumeratePhysicalDevices>(getProc(instance, "vkEnumeratePhysicalDevices"));
  auto properties =
      reinterpret_cast<PFN_vkGetPhysicalDeviceProperties>(getProc(instance, "vkGetPhysicalDeviceProperties"));
  auto extensions = reinterpret_cast<PFN_vkEnumerateDeviceExtensionProperties>(
      getProc(instance, "vkEnumerateDeviceExtensionProperties"));

  std::vector<VulkanDeviceInfo> devices;
  bool enumerated = false;
  // At most 16 devices are judged. With more, the driver answers VK_INCOMPLETE and the first 16
  // are used, which is why that result counts as success.
  VkPhysicalDevice physical[16];
  uint32_t count = 16;
  if (enumerate && properties) {
    VkResult r = enumerate(instance, &count, physical);
    enumerated = r == VK_SUCCESS || r == VK_INCOMPLETE;
  }
  for (uint32_t i = 0; enumerated && i < count && i < 16; ++i) {
    VkPhysicalDeviceProperties p = {};
    properties(physical[i], &p);
    VulkanDeviceInfo d;
    d.name = p.deviceName;
    d.apiVersion = p.apiVersion;
    // Extensions are listed only for devices that are new enough; an older one is still added to
    // the list, so the verdict can take it into account.
    if (p.apiVersion >= kVulkan14 && extensions) {
      std::vector<VkExtensionProperties> list(600);
      // In: the room in the list; out: how many entries were filled. A device with more than 600
      // extensions gives VK_INCOMPLETE and the first 600 are kept.
      uint32_t n = 600;
      VkResult r = extensions(physical[i], nullptr, &n, list.data());
      if (r == VK_SUCCESS || r == VK_INCOMPLETE) {
        d.extensionsListed = true;
        for (uint32_t e = 0; e < n && e < 600; ++e) d.extensions.push_back(list[e].extensionName);
      }
    }
    devices.push_back(d);
  }
  // Nothing below calls Vulkan any more: the verdict works from the gathered list, so the instance
  // can go first.
  if (destroy) destroy(instance, nullptr);
  // The enumerated flag goes along because an empty list alone can't tell "no devices" from "the
  // question failed".
  VulkanVerdict verdict = JudgeVulkanDevices(devices, enumerated);
  LogPrint("%s", verdict.line.c_str());
  return verdict.suitable;
}

// Tries DXVK unless the native renderer is set, and goes on to the system library when the path
// can't be built or the load fails. Returns null only when the system library fails too.
HMODULE GraphicsLoadBackend() {
  if (!g_renderer.nativeRenderer) {
    wchar_t folder[MAX_PATH];
    if (FixPath(folder, MAX_PATH, (L"QuennetFix\\" + g_settings.graphics.dxvkFolder).c_str())) {
      // Must come before the load: DXVK takes its configuration from the environment variables set
      // here.
      GraphicsWriteDxvkConfig(folder);
      std::wstring dll = std::wstring(folder) + L"\\d3d8.dll";
      // The altered search path makes Windows look for the library's own dependencies in DXVK's
      // folder instead of the game's. It needs a full path to work.
      HMODULE dxvk = LoadLibraryExW(dll.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
      if (dxvk) {
        // GraphicsCreate reads this flag to know that a second try on the system library makes
        // sense.
        g_renderer.dxvkActive = true;
        LogPrint("graphics: renderer = Vulkan (DXVK) from %s", Utf8(folder).c_str());
        PostAttach(dxvk);
        return dxvk;
      }
      LogPrint("graphics: could not load DXVK from %s (error %lu); falling back to Windows Direct3D 8",
               Utf8(folder).c_str(), GetLastError());
    }
  }
  wchar_t path[MAX_PATH];
  HMODULE system = GraphicsLoadSystemD3D8(path, MAX_PATH);
  if (system)
    LogPrint("graphics: renderer = %s (%s)", IsWine() ? "Wine's own Direct3D 8 (Wine/Proton)" : "Windows Direct3D 8",
             Utf8(path).c_str());
  else
    LogPrint("graphics: ERROR could not load %s (error %lu)", Utf8(path).c_str(), GetLastError());
  return system;
}

void TellStartFailure() {
  // The exchange returns the old value, so only the first caller shows the message, even if two
  // threads fail at once.
  if (InterlockedExchange(&g_startFailureTold, 1)) return;
  FixTellUser(L"Direct3D 8 could not be started, so the game can't show its pictures.\n\n"
              L"QuennetFix.log in the game's folder says why.");
}

// The IDirect3D8 wrapper's table: own IUnknown, the adapter swap, two modes of the chosen size
// and device creation.
const void* g_table[16];

HRESULT WINAPI RegisterSoftwareDevice(ComWrapper* self, void* init) { return Inner(self)->RegisterSoftwareDevice(init); }
// Passed on unchanged: the swap only exchanges two numbers, so the count stays the same.
UINT WINAPI GetAdapterCount(ComWrapper* self) { return Inner(self)->GetAdapterCount(); }
HRESULT WINAPI GetAdapterIdentifier(ComWrapper* self, UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER8* id) {
  return Inner(self)->GetAdapterIdentifier(GraphicsSwapAdapter(adapter), flags, id);
}
UINT WINAPI GetAdapterModeCount(ComWrapper* self, UINT adapter) {
  // The mode is chosen at the first question about modes, whichever of the two methods gets it, so
  // the size is settled before EnumAdapterModes reports it.
  if (!g_display.modesChosen) GraphicsChooseMode(Inner(self), GraphicsSwapAdapter(adapter));
  return 2;
}
HRESULT WINAPI EnumAdapterModes(ComWrapper* self, UINT adapter, UINT index, D3DDISPLAYMODE* mode) {
  if (!g_display.modesChosen) GraphicsChooseMode(Inner(self), GraphicsSwapAdapter(adapter));
  // Only indexes 0 and 1 exist, matching the count of 2 above.
  if (index > 1 || !mode) return D3DERR_INVALIDCALL;
  mode->Width = DisplayRenderWidth();
  mode->Height = DisplayRenderHeight();
  // Zero stands for the adapter's default rate in Direct3D 8; a definite rate is given in
  // fullscreen only.
  mode->RefreshRate = g_settings.graphics.displayMode == DisplayMode::Fullscreen ? g_display.fullscreenRefresh : 0;
  // Both modes have the same size: index 0 is the 32-bit format, index 1 the 16-bit one.
  mode->Format = index == 0 ? D3DFMT_X8R8G8B8 : D3DFMT_R5G6B5;
  return S_OK;
}
// Unlike EnumAdapterModes, this reports the real current mode of the chosen screen.
HRESULT WINAPI GetAdapterDisplayMode(ComWrapper* self, UINT adapter, D3DDISPLAYMODE* mode) {
  return Inner(self)->GetAdapterDisplayMode(GraphicsSwapAdapter(adapter), mode);
}
HRESULT WINAPI CheckDeviceType(ComWrapper* self, UINT adapter, D3DDEVTYPE type, D3DFORMAT display, D3DFORMAT back,
                               BOOL windowed) {
  return Inner(self)->CheckDeviceType(GraphicsSwapAdapter(adapter), type, display, back, windowed);
}
HRESULT WINAPI CheckDeviceFormat(ComWrapper* self, UINT adapter, D3DDEVTYPE type, D3DFORMAT display, DWORD usage,
                                 D3DRESOURCETYPE kind, D3DFORMAT format) {
  return Inner(self)->CheckDeviceFormat(GraphicsSwapAdapter(adapter), type, display, usage, kind, format);
}
HRESULT WINAPI CheckDeviceMultiSampleType(ComWrapper* self, UINT adapter, D3DDEVTYPE type, D3DFORMAT format,
                                          BOOL windowed, D3DMULTISAMPLE_TYPE samples) {
  return Inner(self)->CheckDeviceMultiSampleType(GraphicsSwapAdapter(adapter), type, format, windowed, samples);
}
HRESULT WINAPI CheckDepthStencilMatch(ComWrapper* self, UINT adapter, D3DDEVTYPE type, D3DFORMAT display,
                                      D3DFORMAT target, D3DFORMAT depth) {
  return Inner(self)->CheckDepthStencilMatch(GraphicsSwapAdapter(adapter), type, display, target, depth);
}
HRESULT WINAPI GetDeviceCaps(ComWrapper* self, UINT adapter, D3DDEVTYPE type, D3DCAPS8* caps) {
  return Inner(self)->GetDeviceCaps(GraphicsSwapAdapter(adapter), type, caps);
}
HMONITOR WINAPI GetAdapterMonitor(ComWrapper* self, UINT adapter) {
  return Inner(self)->GetAdapterMonitor(GraphicsSwapAdapter(adapter));
}

// Built once, at the first wrapper, then shared by later ones.
const void* const* WrapperTable() {
  if (!g_table[0]) {
    const void* slots[16];
    ComTableInit<&kIidDirect3D8>(slots, 16);
    // The slot numbers are the interface's fixed method order, after the three of IUnknown in
    // slots 0 to 2. The game calls by position, so a method in the wrong slot would be called with
    // another one's arguments.
    slots[3] = reinterpret_cast<const void*>(&RegisterSoftwareDevice);
    slots[4] = reinterpret_cast<const void*>(&GetAdapterCount);
    slots[5] = reinterpret_cast<const void*>(&GetAdapterIdentifier);
    slots[6] = reinterpret_cast<const void*>(&GetAdapterModeCount);
    slots[7] = reinterpret_cast<const void*>(&EnumAdapterModes);
    slots[8] = reinterpret_cast<const void*>(&GetAdapterDisplayMode);
    slots[9] = reinterpret_cast<const void*>(&CheckDeviceType);
    slots[10] = reinterpret_cast<const void*>(&CheckDeviceFormat);
    slots[11] = reinterpret_cast<const void*>(&CheckDeviceMultiSampleType);
    slots[12] = reinterpret_cast<const void*>(&CheckDepthStencilMatch);
    slots[13] = reinterpret_cast<const void*>(&GetDeviceCaps);
    slots[14] = reinterpret_cast<const void*>(&GetAdapterMonitor);
    slots[15] = reinterpret_cast<const void*>(&GraphicsCreateDevice);
    for (int i = 1; i < 16; ++i) g_table[i] = slots[i];
    // Slot 0 doubles as the "table is built" mark tested above, so it is filled last.
    g_table[0] = slots[0];
  }
  return g_table;
}

}  // namespace

// The file is rewritten at each call, so changes made in it by hand are lost. On an overlong path
// or a failed open it returns before touching the environment.
void GraphicsWriteDxvkConfig(const std::wstring& folder) {
  const GraphicsSettings& g = g_settings.graphics;
  std::wstring conf = folder + L"\\dxvk.conf";
  FILE* file = conf.size() < MAX_PATH ? _wfopen(conf.c_str(), L"wt") : nullptr;
  if (!file) return;
  std::fputs("# Written by Quennet Fix at every launch from QuennetFix.ini - edit QuennetFix.ini instead.\n", file);
  // An anisotropy of 0 or a bias of 0 writes no line, which leaves DXVK's default in force. The
  // d3d9 prefix is right for Direct3D 8 too, since DXVK runs it on top of its Direct3D 9.
  if (g.anisotropicFiltering > 0) std::fprintf(file, "d3d9.samplerAnisotropy = %d\n", g.anisotropicFiltering);
  if (g.textureLodBias != 0) std::fprintf(file, "d3d9.samplerLodBias = %.2f\n", g.textureLodBias);
  std::fprintf(file, "d3d9.presentInterval = %d\n", g.vsync ? 1 : 0);
  std::fputs("d3d9.maxFrameLatency = 1\n", file);
  std::fclose(file);
  SetEnvironmentVariableW(L"DXVK_CONFIG_FILE", conf.c_str());
  std::wstring logs = folder + L"\\logs";
  CreateDirectoryW(logs.c_str(), nullptr);
  SetEnvironmentVariableW(L"DXVK_LOG_PATH", logs.c_str());
  SetEnvironmentVariableW(L"DXVK_LOG_LEVEL", L"warn");
  // A length of 0 means that the variable isn't set; a DXVK_HUD the player set is left as it is.
  if (g.showFps && GetEnvironmentVariableW(L"DXVK_HUD", nullptr, 0) == 0) SetEnvironmentVariableW(L"DXVK_HUD", L"fps");
}

bool GraphicsSystemPath(wchar_t* out, DWORD size, const wchar_t* file) {
  wchar_t dir[MAX_PATH];
  UINT n = GetSystemDirectoryW(dir, MAX_PATH);
  // When the buffer is too small the function returns the size it needs, so a value of MAX_PATH or
  // more is a failure too.
  if (n == 0 || n >= MAX_PATH) return false;
  int written = _snwprintf(out, size, L"%ls\\%ls", dir, file);
  // _snwprintf returns a negative number on truncation and writes no terminator when the text
  // fills the buffer exactly, so the length must be strictly below the size.
  return written > 0 && static_cast<DWORD>(written) < size;
}

HMODULE GraphicsLoadSystemD3D8(wchar_t* path, DWORD size) {
  if (!GraphicsSystemPath(path, size, L"d3d8.dll")) {
    // Gives the caller's log line a name to print. The error code is set after the copy so that it
    // is what GetLastError returns.
    lstrcpynW(path, L"d3d8.dll", size);
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return nullptr;
  }
  return LoadLibraryW(path);
}

// The renderer's first use: the display mode and the renderer come from the settings.
static void GraphicsStart() {
  if (g_display.started) return;
  // Set once, so later calls can't overwrite nativeRenderer after the Vulkan test has changed it.
  g_display.started = true;
  g_display.mode = g_settings.graphics.displayMode;
  g_renderer.nativeRenderer = g_settings.graphics.nativeRenderer;
}

HMODULE GraphicsBackend() {
  GraphicsStart();
  // A failed load leaves the module null, and the next call tries again. The Vulkan test isn't
  // repeated after it failed, because nativeRenderer is then true.
  if (!g_renderer.module) {
    if (!g_renderer.nativeRenderer && !GraphicsCheckVulkan()) {
      LogPrint("graphics: falling back to Windows Direct3D 8");
      g_renderer.nativeRenderer = true;
    }
    g_renderer.module = GraphicsLoadBackend();
  }
  return g_renderer.module;
}

IDirect3D8* GraphicsCreate(UINT sdkVersion) {
  HMODULE backend = GraphicsBackend();
  // Data mods, then the code mods, once the renderer library is chosen.
  CodeModsLoad();
  CreateFn create = CreateEntry(backend);
  if (!create) {
    LogPrint("graphics: ERROR backend has no Direct3DCreate8");
    TellStartFailure();
    return nullptr;
  }
  g_renderer.sdkVersion = sdkVersion;
  IDirect3D8* d3d = create(sdkVersion);
  // The library can load and still give no object. Only DXVK gets this second try; module and
  // dxvkActive change together so that they keep describing the library in use.
  if (!d3d && g_renderer.dxvkActive) {
    LogPrint("graphics: DXVK could not start on this PC (graphics driver too old for this DXVK?); falling back to "
             "Windows Direct3D 8");
    wchar_t path[MAX_PATH];
    HMODULE system = GraphicsLoadSystemD3D8(path, MAX_PATH);
    CreateFn systemCreate = CreateEntry(system);
    if (systemCreate) {
      g_renderer.module = system;
      g_renderer.dxvkActive = false;
      d3d = systemCreate(sdkVersion);
    }
  }
  if (!d3d) {
    LogPrint("graphics: ERROR Direct3DCreate8 failed");
    TellStartFailure();
    return nullptr;
  }
  if (!g_settings.graphics.enabled) {
    LogPrint("graphics: [Graphics] Enabled=0, not changing resolution or display mode");
    // The bare object goes back to the game, so there is no adapter swap and the game sees the
    // real modes.
    return d3d;
  }
  // Asks the real object, whose adapter numbers aren't swapped.
  GraphicsChooseScreen(d3d);
  DisplayNewObject();
  ComWrapper* wrapper = ComWrapperNew(WrapperTable(), reinterpret_cast<IUnknown*>(d3d));
  // If no wrapper could be made, the game still starts with the bare object.
  return wrapper ? reinterpret_cast<IDirect3D8*>(wrapper) : d3d;
}

// Exchanges adapter 0 with the chosen one. With adapter 2 chosen, 0 becomes 2, 2 becomes 0 and 1
// stays 1, so the game's default adapter lands on the chosen screen and no adapter is lost.
UINT GraphicsSwapAdapter(UINT adapter) {
  UINT k = g_renderer.adapter;
  if (k == 0) return adapter;
  if (adapter == 0) return k;
  if (adapter == k) return 0;
  return adapter;
}

void GraphicsChooseScreen(IDirect3D8* d3d) {
  // Reset first, so a choice made for an earlier object can't survive when the screen isn't found
  // this time.
  g_renderer.adapter = 0;
  const std::string& screen = g_settings.graphics.screen;
  if (screen.empty() || _stricmp(screen.c_str(), "main") == 0) return;
  UINT count = d3d->GetAdapterCount();
  for (UINT i = 0; i < count; ++i) {
    MONITORINFOEXA info = {};
    // The size tells GetMonitorInfoA that this is the larger structure with the device name in it.
    info.cbSize = sizeof info;
    HMONITOR monitor = d3d->GetAdapterMonitor(i);
    if (!monitor || !GetMonitorInfoA(monitor, &info)) continue;
    const char* device = info.szDevice;
    // The name matches with or without its 4-character device prefix and in any letter case: both
    // \\.\DISPLAY2 and display2 fit.
    bool match = _stricmp(screen.c_str(), device) == 0 ||
                 (std::strncmp(device, "\\\\.\\", 4) == 0 && _stricmp(screen.c_str(), device + 4) == 0);
    if (match) {
      g_renderer.adapter = i;
      LogPrint("graphics: game shown on %s (adapter %u)", device, i);
      return;
    }
  }
  LogPrint("graphics: screen %s not found; using the main screen", screen.c_str());
}

int GraphicsIsEnabled() { return g_settings.graphics.enabled ? 1 : 0; }

// Also 0 when the graphics settings are off, whatever display mode they hold.
int GraphicsIsWindowed() {
  return g_settings.graphics.enabled && g_settings.graphics.displayMode == DisplayMode::Windowed ? 1 : 0;
}

DWORD* GraphicsRenderHeightAddress() { return &g_display.renderSize[0]; }

int GraphicsMoviePlaying() {
  // Read once, so both tests below see the same value even if a new picture is noted in between.
  DWORD last = g_lastMoviePicture;
  // A picture at tick 1000 is stored as 1001: at tick 1149 the difference is 149 and the movie
  // counts as playing, at 1150 it doesn't. The unsigned subtraction stays right when the tick
  // count wraps.
  return last && GetTickCount() - (last - 1) < 150 ? 1 : 0;
}

void GraphicsNoteMoviePicture() { g_lastMoviePicture = GetTickCount() + 1; }
