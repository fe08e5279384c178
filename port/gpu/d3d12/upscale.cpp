// Finding and loading the vendor upscaler libraries, starting Streamline, binding the FidelityFX
// API, their log callbacks, and making an upscaler of the chosen kind.

#include "gpu/d3d12/upscale.h"

#include <cstring>
#include <string>
#include <system_error>

#include "app/app.h"
#include "gpu/d3d12/faults.h"
#include "gpu/d3d12/upscalers.h"
#include "gpu/d3d12/vendor_api.h"

namespace gpu::up {

using logx::Level;
namespace fs = std::filesystem;

// The loaded Streamline interposer, or null. Each SL_CALL compares it with the module its cached
// function came from, so a change here makes the call look its function up again.
HMODULE g_sl = nullptr;
bool g_sl_ready = false;
// InitStreamline replaces this with its latest failure, and Create returns it as the reason when
// DLSS is asked for while Streamline is not ready.
std::string g_sl_why = "DLSS was not started";
// Set once Streamline has accepted a device; both places that pass one check it first, so no
// second device is handed over.
bool g_sl_device = false;
HMODULE g_ffx = nullptr;
// Filled in one step by LoadFfx, so a non-null create means that the other four entry points are
// bound too.
FfxFunctions g_ffx_fn;

namespace {

// The Streamline project identifier of this program.
constexpr const char* kProjectId = "5f0d3a8e-7c1b-4e52-9a36-2b8c4d71e9f0";
constexpr uint64_t kSlSdkVersion = 0x0002000E0010FEDCull;
constexpr uint64_t kSlPreferenceFlags = 0xCD;

// T must match the real signature of the exported function, since the cast checks nothing. A null
// module yields null, which SL_CALL turns into its "not initialised" answer.
template <typename T>
T Proc(HMODULE dll, const char* name) {
  return dll ? reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(dll, name))) : nullptr;
}

}  // namespace

uint32_t Upscaler::Phases(uint32_t render_width, uint32_t output_width) const {
  return DefaultPhases(render_width, output_width);
}

// The error_code overload reports file-system errors without throwing; a path that cannot be
// examined counts as absent.
bool Exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

fs::path Folder(const wchar_t* dll) {
  const fs::path exe = app::ExeDir();
  const fs::path candidates[] = {exe, exe.parent_path() / L"upscalers", exe / L"upscalers"};
  fs::path folder = exe;
  bool found = false;
  // The first folder that holds the file wins. For a program in Game/bin the order is Game/bin,
  // Game/upscalers, Game/bin/upscalers.
  for (const fs::path& c : candidates) {
    if (Exists(c / dll)) {
      folder = c;
      found = true;
      break;
    }
  }
  // The process's search path is left alone: what a vendor library imports is found beside it
  // by LoadVendor, and a later load by bare name elsewhere in the program never looks there.
  return found ? folder : exe;
}

// The path may name a file that does not exist, because Folder falls back to the program's folder;
// InitStreamline and LoadFfx therefore test it with Exists first.
fs::path Beside(const wchar_t* dll) { return Folder(dll) / dll; }

HMODULE LoadVendor(const fs::path& path) {
  // By its full path; what it imports comes from its own folder or the system's, never from the
  // current folder or the PATH.
  return LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
}

uint32_t AdapterVendor(IDXGIAdapter* adapter) {
  // A nonzero vendor set in g_device_faults wins, and the adapter is then not read at all, so it
  // may even be null.
  if (g_device_faults && g_device_faults->adapter_vendor) return g_device_faults->adapter_vendor;
  DXGI_ADAPTER_DESC desc{};
  if (!adapter || FAILED(adapter->GetDesc(&desc))) return 0;
  return desc.VendorId;
}

// --- Streamline -------------------------------------------------------------------------------

// Each Streamline function is looked up in the loaded interposer on its first use and kept;
// without the interposer or the function, a call answers "not initialised".
#define SL_CALL(name, ...)                                                  \
  [&]() -> int {                                                            \
    static PFN_##name fn = nullptr;                                         \
    static HMODULE from = nullptr;                                          \
    if (from != g_sl) fn = nullptr, from = g_sl;                            \
    if (!fn) fn = Proc<PFN_##name>(g_sl, #name);                            \
    return fn ? fn(__VA_ARGS__) : static_cast<int>(kSlNotInitialised);      \
  }()

// This and the wrappers below pass Streamline's result through unchanged; where their callers
// check it, 0 is success.
int SlGetFeatureFunction(uint32_t feature, const char* name, void** function) {
  return SL_CALL(slGetFeatureFunction, feature, name, function);
}
int SlIsFeatureSupported(uint32_t feature, const SlAdapterInfo* info) {
  return SL_CALL(slIsFeatureSupported, feature, info);
}
int SlGetFeatureVersion(uint32_t feature, SlFeatureVersion* version) {
  return SL_CALL(slGetFeatureVersion, feature, version);
}
int SlGetNewFrameToken(void** token, const uint32_t* index) { return SL_CALL(slGetNewFrameToken, token, index); }
int SlSetConstants(const SlConstants* c, const void* token, const SlViewport* viewport) {
  return SL_CALL(slSetConstants, c, token, viewport);
}
int SlSetTagForFrame(const void* token, const SlViewport* viewport, const SlResourceTag* tags, uint32_t count,
                     void* list) {
  return SL_CALL(slSetTagForFrame, token, viewport, tags, count, list);
}
int SlEvaluateFeature(uint32_t feature, const void* token, const SlBase** inputs, uint32_t count, void* list) {
  return SL_CALL(slEvaluateFeature, feature, token, inputs, count, list);
}
int SlFreeResources(uint32_t feature, const SlViewport* viewport) {
  return SL_CALL(slFreeResources, feature, viewport);
}
static int SlSetD3DDevice(void* device) { return SL_CALL(slSetD3DDevice, device); }

// Runs the cheap checks before loading anything, then loads the interposer and starts it. Each
// failure leaves g_sl_ready false and is kept in g_sl_why, so a later call tries again from the
// beginning and Create can still explain the refusal.
bool InitStreamline(IDXGIAdapter* adapter, std::string& why) {
  if (g_sl_ready) return true;
  auto fail = [&](std::string reason) {
    g_sl_why = std::move(reason);
    why = g_sl_why;
    return false;
  };
  if (!Exists(Beside(L"sl.interposer.dll")) || !Exists(Beside(L"sl.dlss.dll")) || !Exists(Beside(L"nvngx_dlss.dll")))
    return fail("the DLSS files (sl.interposer.dll, sl.dlss.dll, nvngx_dlss.dll) are not beside the game");
  // An adapter that cannot be read has vendor 0 and is refused here as well.
  if (AdapterVendor(adapter) != 0x10DE) return fail("DLSS needs an NVIDIA RTX graphics card");
  g_sl = LoadVendor(Beside(L"sl.interposer.dll"));
  if (!g_sl) return fail("sl.interposer.dll could not be loaded");

  // Kept for the life of the process: Streamline reads its plugins from here.
  static std::wstring plugins;
  static const wchar_t* plugin_paths[1];
  static const uint32_t features[1] = {kSlFeatureDlss};
  plugins = Folder(L"sl.interposer.dll").wstring();
  // This points into the buffer of plugins, so the string must not be assigned again once
  // Streamline runs; the early return at the top ensures that.
  plugin_paths[0] = plugins.c_str();
  SlPreferences p{};
  p.base = SlBaseOf(kSlPreferencesType, 1);
  p.show_console = false;
  p.log_level = kSlLogLevelDefault;
  p.plugin_paths = plugin_paths;
  p.plugin_path_count = 1;
  p.log = SlLog;
  p.flags = kSlPreferenceFlags;
  p.features = features;
  p.feature_count = 1;
  p.application_id = 0;
  p.engine = kSlEngineCustom;
  p.engine_version = "Lanthorn";
  p.project_id = kProjectId;
  p.render_api = kSlRenderD3D12;
  const int r = SL_CALL(slInit, &p, kSlSdkVersion);
  if (r != 0) {
    // Clearing the handle along with the unload matters: the cached functions belong to the freed
    // module, and SL_CALL drops them only when it sees g_sl change.
    FreeLibrary(g_sl);
    g_sl = nullptr;
    return fail("Streamline did not start (" + std::to_string(r) + ")");
  }
  g_sl_ready = true;
  return true;
}

bool SetStreamlineDevice(ID3D12Device* device) {
  if (!g_sl_ready) return false;
  if (g_sl_device) return true;
  if (SlSetD3DDevice(device) != 0) return false;
  g_sl_device = true;
  return true;
}

void UpgradeSwapChain(IDXGISwapChain** chain) {
  if (!chain || !*chain || !g_sl_ready) return;
  void* object = *chain;
  if (SL_CALL(slUpgradeInterface, &object) != 0) {
    logx::Write(Level::Warning, "DLSS: the swap chain was not upgraded");
    return;
  }
  *chain = static_cast<IDXGISwapChain*>(object);
}

void SlLog(uint32_t type, const char* message) {
  // A null message becomes empty text, and trailing line ends are removed before logging. Only
  // errors and warnings are passed on; other message types are dropped.
  std::string text = message ? message : "";
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
  if (type == kSlLogError) logx::Write(Level::Error, "DLSS: %s", text.c_str());
  else if (type == kSlLogWarning) logx::Write(Level::Warning, "DLSS: %s", text.c_str());
}

// --- FidelityFX -------------------------------------------------------------------------------

bool LoadFfx(std::string& why) {
  if (g_ffx_fn.create) return true;
  if (!Exists(Beside(L"amd_fidelityfx_loader_dx12.dll")) || !Exists(Beside(L"amd_fidelityfx_upscaler_dx12.dll"))) {
    why = "the FSR files (amd_fidelityfx_loader_dx12.dll, amd_fidelityfx_upscaler_dx12.dll) are not beside the game";
    return false;
  }
  if (!g_ffx) {
    g_ffx = LoadVendor(Beside(L"amd_fidelityfx_loader_dx12.dll"));
    if (!g_ffx) {
      why = "amd_fidelityfx_loader_dx12.dll could not be loaded";
      return false;
    }
  }
  FfxFunctions f;
  f.create = Proc<PFN_ffxCreateContext>(g_ffx, "ffxCreateContext");
  f.destroy = Proc<PFN_ffxDestroyContext>(g_ffx, "ffxDestroyContext");
  f.configure = Proc<PFN_ffxConfigure>(g_ffx, "ffxConfigure");
  f.query = Proc<PFN_ffxQuery>(g_ffx, "ffxQuery");
  f.dispatch = Proc<PFN_ffxDispatch>(g_ffx, "ffxDispatch");
  if (!f.create || !f.destroy || !f.configure || !f.query || !f.dispatch) {
    // The create pointer must stay null here, because the first line of this function takes it as
    // the sign of a complete binding.
    g_ffx_fn = FfxFunctions{};
    why = "amd_fidelityfx_loader_dx12.dll lacks the FSR functions";
    return false;
  }
  g_ffx_fn = f;
  return true;
}

void FfxMessage(uint32_t type, const wchar_t* message) {
  // Into 512 bytes, terminator included: a longer message is cut after its last whole character
  // that fits.
  std::string text;
  if (message) {
    // With length -1 the count includes the terminator: "abc" gives n = 4 and is trimmed to 3
    // afterwards. An n of 1 is an empty string and 0 a failure; both leave the text empty.
    int n = WideCharToMultiByte(CP_UTF8, 0, message, -1, nullptr, 0, nullptr, nullptr);
    if (n > 1) {
      text.resize(size_t(n));
      WideCharToMultiByte(CP_UTF8, 0, message, -1, text.data(), n, nullptr, nullptr);
      text.resize(size_t(n) - 1);
    }
    if (text.size() > 511) {
      // Bytes of the form 10xxxxxx continue a UTF-8 character. If a three-byte character lies at
      // 510 to 512, byte 511 is a continuation, cut steps back to 510 and the whole character is
      // dropped.
      size_t cut = 511;
      while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
      text.resize(cut);
    }
  }
  logx::Write(type == kFfxMessageError ? Level::Error : Level::Detail, "FSR: %s", text.c_str());
}

// --- Making an upscaler -----------------------------------------------------------------------

std::unique_ptr<Upscaler> Create(Kind kind, Quality quality, ID3D12Device* device, ID3D12CommandQueue*,
                                 IDXGIAdapter* adapter, uint32_t output_width, uint32_t output_height,
                                 uint32_t render_width, uint32_t render_height, bool hdr, std::string& why) {
  if (kind == 1) {
    auto fsr = std::make_unique<Fsr>();
    if (!fsr->Create(device, output_width, output_height, render_width, render_height, hdr, why)) return nullptr;
    return fsr;
  }
  if (kind == 2) {
    // InitStreamline is not called from here; it must have succeeded earlier, or its stored reason
    // is passed on.
    if (!g_sl_ready) {
      why = g_sl_why;
      return nullptr;
    }
    // Covers the case where SetStreamlineDevice was not called or did not succeed: the device is
    // set before support is asked for.
    if (!g_sl_device) {
      if (SlSetD3DDevice(device) != 0) {
        why = "DLSS could not use the graphics device";
        return nullptr;
      }
      g_sl_device = true;
    }
    DXGI_ADAPTER_DESC desc{};
    if (adapter) adapter->GetDesc(&desc);
    SlAdapterInfo info{};
    info.base = SlBaseOf(kSlAdapterInfoType, 1);
    // Streamline gets a pointer into desc, which must stay alive through the query. Without an
    // adapter the identifier is all zeros.
    info.luid = reinterpret_cast<uint8_t*>(&desc.AdapterLuid);
    info.luid_size = sizeof desc.AdapterLuid;
    const int r = SlIsFeatureSupported(kSlFeatureDlss, &info);
    if (r == 0) {
      auto dlss = std::make_unique<Dlss>();
      if (!dlss->Create(quality, output_width, output_height, hdr, why)) return nullptr;
      return dlss;
    }
    why = r == kSlDriverOutOfDate ? "DLSS needs a newer NVIDIA driver"
                                  : "DLSS is not supported on this graphics card (it needs an NVIDIA RTX card)";
    return nullptr;
  }
  why = "off";
  return nullptr;
}

}  // namespace gpu::up
