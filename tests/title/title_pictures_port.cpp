// The test port's side of the synthetic title's renderer scenes: the copy routine bound to the
// framework, each scene's read-back picture written to the log folder, the mode, the hold for a
// screen capture, and the benchmark's timing. Also the tests' Vulkan devices, chosen with
// TITLE_VULKAN_DEVICE, which the port puts between the renderer and the driver's loader:
//   old   a device of Vulkan 1.2 without VK_KHR_dynamic_rendering
//   lose    a device whose tenth queue submission reports the device lost
//   refuse  a device whose tenth queue submission fails for want of memory
//   hang    a device that from its tenth fence wait on never finishes the work
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "d3d8/d3d8.h"
#include "gpu/vulkan/vulkan.h"
#include "kernel/kernel.h"
#include "kernel/memory.h"
#include "title_pictures.h"

using namespace title::pictures;

namespace {

// --- The tests' Vulkan devices ---------------------------------------------------------------

PFN_vkGetInstanceProcAddr g_real_instance = nullptr;
PFN_vkGetDeviceProcAddr g_real_device = nullptr;
PFN_vkGetPhysicalDeviceProperties g_real_properties = nullptr;
PFN_vkGetPhysicalDeviceProperties2 g_real_properties2 = nullptr;
PFN_vkEnumerateDeviceExtensionProperties g_real_extensions = nullptr;
PFN_vkQueueSubmit g_real_submit = nullptr;
PFN_vkWaitForFences g_real_wait = nullptr;
int g_waits = 0;
std::string g_device;
int g_submits = 0;

uint32_t Older(uint32_t api) { return api > VK_API_VERSION_1_2 ? VK_API_VERSION_1_2 : api; }

VKAPI_ATTR void VKAPI_CALL OldProperties(VkPhysicalDevice d, VkPhysicalDeviceProperties* p) {
  g_real_properties(d, p);
  p->apiVersion = Older(p->apiVersion);
}
VKAPI_ATTR void VKAPI_CALL OldProperties2(VkPhysicalDevice d, VkPhysicalDeviceProperties2* p) {
  g_real_properties2(d, p);
  p->properties.apiVersion = Older(p->properties.apiVersion);
}
VKAPI_ATTR VkResult VKAPI_CALL OldExtensions(VkPhysicalDevice d, const char* layer, uint32_t* count,
                                             VkExtensionProperties* out) {
  uint32_t n = 0;
  VkResult r = g_real_extensions(d, layer, &n, nullptr);
  if (r < 0) return r;
  std::vector<VkExtensionProperties> all(n);
  r = g_real_extensions(d, layer, &n, all.data());
  if (r < 0) return r;
  all.resize(n);
  std::vector<VkExtensionProperties> kept;
  for (const VkExtensionProperties& e : all)
    if (std::strcmp(e.extensionName, VK_KHR_DYNAMIC_RENDERING_EXTENSION_NAME) != 0) kept.push_back(e);
  if (!out) {
    *count = uint32_t(kept.size());
    return VK_SUCCESS;
  }
  const uint32_t give = std::min<uint32_t>(*count, uint32_t(kept.size()));
  std::memcpy(out, kept.data(), give * sizeof(VkExtensionProperties));
  *count = give;
  return give < kept.size() ? VK_INCOMPLETE : VK_SUCCESS;
}
VKAPI_ATTR VkResult VKAPI_CALL LosingSubmit(VkQueue q, uint32_t n, const VkSubmitInfo* s, VkFence f) {
  if (++g_submits >= 10) return g_device == "lose" ? VK_ERROR_DEVICE_LOST : VK_ERROR_OUT_OF_DEVICE_MEMORY;
  return g_real_submit(q, n, s, f);
}
VKAPI_ATTR VkResult VKAPI_CALL HangingWait(VkDevice d, uint32_t n, const VkFence* f, VkBool32 all, uint64_t timeout) {
  if (++g_waits >= 10) return VK_TIMEOUT;  // as if the whole time-out had passed
  return g_real_wait(d, n, f, all, timeout);
}
VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL DeviceProc(VkDevice device, const char* name) {
  PFN_vkVoidFunction real = g_real_device(device, name);
  if ((g_device == "lose" || g_device == "refuse") && real && !std::strcmp(name, "vkQueueSubmit")) {
    g_real_submit = reinterpret_cast<PFN_vkQueueSubmit>(real);
    return reinterpret_cast<PFN_vkVoidFunction>(&LosingSubmit);
  }
  if (g_device == "hang" && real && !std::strcmp(name, "vkWaitForFences")) {
    g_real_wait = reinterpret_cast<PFN_vkWaitForFences>(real);
    return reinterpret_cast<PFN_vkVoidFunction>(&HangingWait);
  }
  return real;
}
VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL InstanceProc(VkInstance instance, const char* name) {
  PFN_vkVoidFunction real = g_real_instance(instance, name);
  if (!real || !name) return real;
  auto take = [&](auto& slot, auto* wrapper) {
    slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(real);
    return reinterpret_cast<PFN_vkVoidFunction>(wrapper);
  };
  if (!std::strcmp(name, "vkGetDeviceProcAddr")) return take(g_real_device, &DeviceProc);
  if (g_device == "old") {
    if (!std::strcmp(name, "vkGetPhysicalDeviceProperties")) return take(g_real_properties, &OldProperties);
    if (!std::strcmp(name, "vkGetPhysicalDeviceProperties2")) return take(g_real_properties2, &OldProperties2);
    if (!std::strcmp(name, "vkEnumerateDeviceExtensionProperties")) return take(g_real_extensions, &OldExtensions);
  }
  return real;
}

// Between the renderer and the loader, before anything asks the loader for a function.
const bool g_devices_installed = [] {
  const char* which = std::getenv("TITLE_VULKAN_DEVICE");
  if (!which || !*which) return false;
  g_device = which;
  if (!gpu::vk::OpenLibrary(nullptr)) return false;
  g_real_instance = gpu::vk::vkGetInstanceProcAddr;
  gpu::vk::vkGetInstanceProcAddr = &InstanceProc;
  return true;
}();

// --- The scenes --------------------------------------------------------------------------------

std::filesystem::path LogDir() { return app::Args().log_dir; }

using Clock = std::chrono::steady_clock;
Clock::time_point g_bench_start;
uint64_t g_bench_cpu = 0;

uint64_t ThreadCpu100ns() {
  FILETIME c, e, k, u;
  if (!GetThreadTimes(GetCurrentThread(), &c, &e, &k, &u)) return 0;
  auto v = [](const FILETIME& t) { return uint64_t(t.dwHighDateTime) << 32 | t.dwLowDateTime; };
  return v(k) + v(u);
}

}  // namespace

void sub_00026400(X86Context& ctx, uint8_t*) {  // CopyRects(source, rects, count, destination, points)
  if (core::t_draw_thread) ++core::g_state_gen;
  const uint32_t r = hle_D3DDevice_CopyRects(ctx, kernel::Args(ctx));
  kernel::Return(ctx, 5, r);
}

void sub_00026440(X86Context& ctx, uint8_t* base) {  // DumpSurface(surface, scene): its rows to picture_<n>.bin
  kernel::Args a(ctx);
  const uint32_t header = a[0], scene = a[1];
  uint32_t data = 0, size = 0;
  std::memcpy(&data, base + header + 4, 4);
  std::memcpy(&size, base + header + 16, 4);
  const uint32_t width = gpu::SizeWidth(size), height = gpu::SizeHeight(size), pitch = gpu::SizePitch(size);
  const uint32_t pixels = mem::VirtualFromPhysical(data);
  std::ofstream out(LogDir() / ("picture_" + std::to_string(scene) + ".bin"), std::ios::binary);
  for (uint32_t y = 0; y < height; ++y)
    out.write(reinterpret_cast<const char*>(base + pixels + uint64_t(y) * pitch), std::streamsize(width) * 4);
  logx::Write(logx::Level::Info, "pictures: picture %u written (%ux%u)", scene, width, height);
  kernel::Return(ctx, 2, 0);
}

void sub_00026480(X86Context& ctx, uint8_t*) {  // SceneMode(): the first word of mode_pictures
  std::ifstream in(app::GameLocation() / "mode_pictures");
  std::string word;
  uint32_t mode = kModeNone;
  if (in >> word) mode = word == "hold" ? kModeHold : word == "bench" ? kModeBench : kModeCompare;
  kernel::Return(ctx, 0, mode);
}

// The keys a player presses while the picture is held: the words of the files keys_1, keys_2 ...
// that the test puts in the log folder in turn (F7 F8 F9 F10 [ ], ^F9 for Ctrl+F9, and "close" for
// the window's close button), 100 ms apart, from a thread of their own (the game is held while
// the menu is open). Ctrl+F9 comes as input (the window reads the Ctrl key's state), the others
// as posted messages.
void Press(const std::string& k) {
  HWND window = app::Window();
  if (!window) return;
  if (k == "^F9") {
    INPUT in[4] = {};
    const WORD vks[4] = {VK_CONTROL, VK_F9, VK_F9, VK_CONTROL};
    for (int i = 0; i < 4; ++i) {
      in[i].type = INPUT_KEYBOARD;
      in[i].ki.wVk = vks[i];
      in[i].ki.dwFlags = i >= 2 ? KEYEVENTF_KEYUP : 0;
    }
    SetForegroundWindow(window);
    SendInput(4, in, sizeof(INPUT));
    return;
  }
  if (k == "close") {  // as the window's close button does
    PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    return;
  }
  const WPARAM vk = k == "F7" ? VK_F7 : k == "F8" ? VK_F8 : k == "F9" ? VK_F9 : k == "F10" ? VK_F10
                  : k == "[" ? VK_OEM_4 : k == "]" ? VK_OEM_6 : 0;
  if (vk) PostMessageW(window, WM_KEYDOWN, vk, 1);
}

void StartTestKeys() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::thread([] {
      for (int file = 1;; ++file) {
        const std::filesystem::path path = LogDir() / ("keys_" + std::to_string(file));
        std::error_code ec;
        while (!std::filesystem::exists(path, ec)) Sleep(50);
        std::ifstream in(path);
        for (std::string k; in >> k;) {
          Press(k);
          Sleep(100);
        }
      }
    }).detach();
  });
}

void sub_000264C0(X86Context& ctx, uint8_t*) {  // Hold(): 1 until hold_done lies in the log folder (60 s at most)
  static const Clock::time_point start = Clock::now();
  static bool ready = [] {
    std::ofstream(LogDir() / "hold_ready") << "ready\n";
    return true;
  }();
  (void)ready;
  StartTestKeys();
  std::error_code ec;
  const bool done = std::filesystem::exists(LogDir() / "hold_done", ec) || Clock::now() - start > std::chrono::seconds(60);
  kernel::Return(ctx, 0, done ? 0 : 1);
}

void sub_00026500(X86Context& ctx, uint8_t*) {  // BenchStart()
  g_bench_start = Clock::now();
  g_bench_cpu = ThreadCpu100ns();
  kernel::Return(ctx, 0, 0);
}

void sub_00026540(X86Context& ctx, uint8_t*) {  // BenchEnd(frames, draws)
  kernel::Args a(ctx);
  const uint32_t frames = a[0], draws = a[1];
  const double seconds = std::chrono::duration<double>(Clock::now() - g_bench_start).count();
  const double cpu_us = double(ThreadCpu100ns() - g_bench_cpu) / 10.0;
  const char* renderer = dynamic_cast<gpu::VkBackend*>(d3d::g_backend.get()) ? "vulkan" : "d3d12";
  logx::Write(logx::Level::Info, "bench: %s heaviest scene: %.2f fps, %.2f us of the drawing thread a draw (%u frames, %u draws)",
              renderer, seconds > 0 ? frames / seconds : 0.0, draws ? cpu_us / draws : 0.0, frames, draws);
  kernel::Return(ctx, 2, 0);
}
