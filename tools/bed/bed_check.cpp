// The test bed's start-of-run check, built for both Windows targets and run under Wine before the
// suites: each platform piece the suites rely on is made once (a Direct3D device, an OpenGL
// context, a Vulkan device, an XAudio2 mastering voice). One line per check on stdout:
//   ok <check>
//   fail <check>: <what went wrong>
// tools/bed-check.sh turns a failure into the name of the missing package. Exit code 0 when all
// checks pass, 1 otherwise.
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <GL/gl.h>
#include <xaudio2.h>
#if defined(_WIN64)
#include <d3d12.h>
#else
#include <d3d8.h>
#endif
#define VK_NO_PROTOTYPES
#include <vulkan/vulkan.h>

namespace {

int g_failed = 0;

void Report(const char* check, const std::string& problem) {
  if (problem.empty()) {
    std::printf("ok %s\n", check);
  } else {
    std::printf("fail %s: %s\n", check, problem.c_str());
    ++g_failed;
  }
  std::fflush(stdout);
}

std::string Hex(const char* what, long value) {
  char text[96];
  std::snprintf(text, sizeof text, "%s (0x%08lx)", what, static_cast<unsigned long>(value));
  return text;
}

template <typename F>
F Proc(HMODULE module, const char* name) {
  return module ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

// A hidden window of its own class for the checks that draw.
HWND MakeWindow() {
  WNDCLASSW wc{};
  wc.style = CS_OWNDC;
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"LanthornBedCheck";
  RegisterClassW(&wc);
  return CreateWindowExW(0, wc.lpszClassName, L"bed check", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64, nullptr, nullptr,
                         wc.hInstance, nullptr);
}

#if defined(_WIN64)
std::string CheckDirect3D(HWND) {
  HMODULE dll = LoadLibraryW(L"d3d12.dll");
  auto create = Proc<PFN_D3D12_CREATE_DEVICE>(dll, "D3D12CreateDevice");
  if (!create) return "d3d12.dll or D3D12CreateDevice is missing";
  ID3D12Device* device = nullptr;
  HRESULT hr = create(nullptr, D3D_FEATURE_LEVEL_11_0, __uuidof(ID3D12Device), reinterpret_cast<void**>(&device));
  if (FAILED(hr) || !device) return Hex("D3D12CreateDevice failed", hr);
  device->Release();
  return "";
}
const char* const kDirect3DCheck = "direct3d12";
#else
std::string CheckDirect3D(HWND window) {
  HMODULE dll = LoadLibraryW(L"d3d8.dll");
  using Create = IDirect3D8*(WINAPI*)(UINT);
  auto create = Proc<Create>(dll, "Direct3DCreate8");
  if (!create) return "d3d8.dll or Direct3DCreate8 is missing";
  IDirect3D8* d3d = create(D3D_SDK_VERSION);
  if (!d3d) return "Direct3DCreate8 gave no object";
  D3DPRESENT_PARAMETERS pp{};
  pp.Windowed = TRUE;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  pp.BackBufferWidth = 64;
  pp.BackBufferHeight = 64;
  pp.hDeviceWindow = window;
  IDirect3DDevice8* device = nullptr;
  HRESULT hr = d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                 &pp, &device);
  if (device) device->Release();
  d3d->Release();
  return SUCCEEDED(hr) ? "" : Hex("CreateDevice failed", hr);
}
const char* const kDirect3DCheck = "direct3d8";

std::string CheckOpenGL(HWND window) {
  HDC dc = GetDC(window);
  PIXELFORMATDESCRIPTOR pfd{};
  pfd.nSize = sizeof pfd;
  pfd.nVersion = 1;
  pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  pfd.iPixelType = PFD_TYPE_RGBA;
  pfd.cColorBits = 24;
  pfd.cDepthBits = 24;
  int format = ChoosePixelFormat(dc, &pfd);
  if (!format) return "no OpenGL pixel format";
  if (!SetPixelFormat(dc, format, &pfd)) return Hex("SetPixelFormat failed", static_cast<long>(GetLastError()));
  HGLRC context = wglCreateContext(dc);
  if (!context) return Hex("wglCreateContext failed", static_cast<long>(GetLastError()));
  std::string problem;
  if (!wglMakeCurrent(dc, context)) {
    problem = "wglMakeCurrent failed";
  } else {
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    if (!renderer || !*renderer) problem = "the context has no renderer";
    wglMakeCurrent(nullptr, nullptr);
  }
  wglDeleteContext(context);
  ReleaseDC(window, dc);
  return problem;
}
#endif

std::string CheckVulkan() {
  HMODULE dll = LoadLibraryW(L"vulkan-1.dll");
  auto getProc = Proc<PFN_vkGetInstanceProcAddr>(dll, "vkGetInstanceProcAddr");
  if (!getProc) return "vulkan-1.dll or vkGetInstanceProcAddr is missing";
  auto createInstance = reinterpret_cast<PFN_vkCreateInstance>(getProc(nullptr, "vkCreateInstance"));
  if (!createInstance) return "no vkCreateInstance";
  VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
  app.apiVersion = VK_API_VERSION_1_1;
  VkInstanceCreateInfo info{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
  info.pApplicationInfo = &app;
  VkInstance instance = VK_NULL_HANDLE;
  VkResult r = createInstance(&info, nullptr, &instance);
  if (r != VK_SUCCESS) return Hex("vkCreateInstance failed", r);
  auto enumerate = reinterpret_cast<PFN_vkEnumeratePhysicalDevices>(getProc(instance, "vkEnumeratePhysicalDevices"));
  auto destroy = reinterpret_cast<PFN_vkDestroyInstance>(getProc(instance, "vkDestroyInstance"));
  uint32_t count = 0;
  r = enumerate ? enumerate(instance, &count, nullptr) : VK_ERROR_INITIALIZATION_FAILED;
  if (destroy) destroy(instance, nullptr);
  if (r != VK_SUCCESS) return Hex("vkEnumeratePhysicalDevices failed", r);
  return count ? "" : "no Vulkan device";
}

std::string CheckXAudio2() {
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return "CoInitializeEx failed";
  HMODULE dll = LoadLibraryW(L"xaudio2_9.dll");
  using Create = HRESULT(WINAPI*)(IXAudio2**, UINT32, XAUDIO2_PROCESSOR);
  auto create = Proc<Create>(dll, "XAudio2Create");
  std::string problem;
  IXAudio2* audio = nullptr;
  HRESULT hr = create ? create(&audio, 0, XAUDIO2_DEFAULT_PROCESSOR) : E_NOINTERFACE;
  if (!create) {
    problem = "xaudio2_9.dll or XAudio2Create is missing";
  } else if (FAILED(hr) || !audio) {
    problem = Hex("XAudio2Create failed", hr);
  } else {
    IXAudio2MasteringVoice* master = nullptr;
    hr = audio->CreateMasteringVoice(&master, 2, 48000, 0, nullptr, nullptr, AudioCategory_GameEffects);
    if (FAILED(hr)) problem = Hex("CreateMasteringVoice failed (no sound device)", hr);
    if (master) master->DestroyVoice();
    audio->Release();
  }
  CoUninitialize();
  return problem;
}

}  // namespace

int main() {
  HWND window = MakeWindow();
  if (!window) {
    Report("window", Hex("CreateWindowEx failed", static_cast<long>(GetLastError())));
    return 1;
  }
  Report(kDirect3DCheck, CheckDirect3D(window));
#if !defined(_WIN64)
  Report("opengl", CheckOpenGL(window));
#endif
  Report("vulkan", CheckVulkan());
  Report("xaudio2", CheckXAudio2());
  DestroyWindow(window);
  return g_failed ? 1 : 0;
}
