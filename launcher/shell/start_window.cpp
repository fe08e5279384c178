#include "shell/start_window.h"

#define SDL_MAIN_HANDLED
#include <SDL3/SDL.h>
#include <SDL3/SDL_main.h>

namespace {

// SDL's window class and styles (its video driver for Windows): SDL reads a window's state back
// from these styles when it takes the window over.
constexpr wchar_t kSdlClass[] = L"SDL_app";
constexpr DWORD kStyleBasic = WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
constexpr DWORD kStyleNormal = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr DWORD kStyleBorderlessWindowed = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr DWORD kStyleResizable = WS_THICKFRAME | WS_MAXIMIZEBOX;

bool g_registered = false;
bool g_closeAsked = false;

template <typename F>
F Proc(const wchar_t* module, const char* name) {
  HMODULE m = GetModuleHandleW(module);
  if (!m) m = LoadLibraryW(module);
  return m ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(m, name))) : nullptr;
}

// The backdrop's sky (a gradient down to the horizon at 62 % of the height) and its ground.
void PaintStartPicture(HDC dc, const RECT& client) {
  const int w = client.right - client.left, h = client.bottom - client.top;
  if (w <= 0 || h <= 0) return;
  const int horizon = static_cast<int>(0.62f * h);
  TRIVERTEX v[2] = {};
  v[0].x = 0;
  v[0].y = 0;
  v[0].Red = 12 << 8;
  v[0].Green = 28 << 8;
  v[0].Blue = 19 << 8;
  v[1].x = w;
  v[1].y = horizon;
  v[1].Red = 40 << 8;
  v[1].Green = 72 << 8;
  v[1].Blue = 50 << 8;
  GRADIENT_RECT band = {0, 1};
  using GradientFillFn = BOOL(WINAPI*)(HDC, PTRIVERTEX, ULONG, PVOID, ULONG, ULONG);
  static GradientFillFn gradient = Proc<GradientFillFn>(L"msimg32.dll", "GradientFill");
  if (!gradient || !gradient(dc, v, 2, &band, 1, GRADIENT_FILL_RECT_V)) {
    HBRUSH sky = CreateSolidBrush(RGB(26, 50, 34));
    RECT top = {0, 0, w, horizon};
    FillRect(dc, &top, sky);
    DeleteObject(sky);
  }
  HBRUSH ground = CreateSolidBrush(RGB(6, 13, 9));
  RECT bottom = {0, horizon, w, h};
  FillRect(dc, &bottom, ground);
  DeleteObject(ground);
}

// The window's procedure until SDL takes it over: it paints the picture and keeps the frame as
// SDL keeps it (no frame at all when borderless, the work area when maximized so).
LRESULT CALLBACK StartWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      RECT client;
      GetClientRect(hwnd, &client);
      PaintStartPicture(dc, client);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_NCCALCSIZE:
      if (wParam == TRUE && (GetWindowLongW(hwnd, GWL_STYLE) & WS_POPUP)) {
        auto* params = reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam);
        WINDOWPLACEMENT placement = {sizeof(placement)};
        if (GetWindowPlacement(hwnd, &placement) && placement.showCmd == SW_MAXIMIZE) {
          MONITORINFO info = {sizeof(info)};
          if (GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &info)) params->rgrc[0] = info.rcWork;
        }
        return 0;
      }
      break;
    case WM_SETCURSOR:
      if (LOWORD(lParam) == HTCLIENT) {
        SetCursor(LoadCursorW(nullptr, IDC_ARROW));
        return TRUE;
      }
      break;
    case WM_CLOSE:
      // Kept for SDL, which ends the launcher on it once it runs the window.
      g_closeAsked = true;
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// The title bar follows the system's dark or light apps setting, as SDL's windows do.
void FollowSystemTheme(HWND hwnd) {
  DWORD light = 1, size = sizeof(light);
  if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                   L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size) != ERROR_SUCCESS)
    return;
  using SetAttributeFn = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);
  auto set = Proc<SetAttributeFn>(L"dwmapi.dll", "DwmSetWindowAttribute");
  BOOL dark = light == 0;
  constexpr DWORD kUseImmersiveDarkMode = 20;
  if (set && dark) set(hwnd, kUseImmersiveDarkMode, &dark, sizeof(dark));
}

UINT MonitorDpi(HMONITOR monitor) {
  using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
  auto get = Proc<GetDpiForMonitorFn>(L"shcore.dll", "GetDpiForMonitor");
  UINT x = 0, y = 0;
  if (get && SUCCEEDED(get(monitor, 0 /* MDT_EFFECTIVE_DPI */, &x, &y)) && x) return x;
  HDC screen = GetDC(nullptr);
  int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 0;
  if (screen) ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : 0;
}

}  // namespace

void DeclareDpiAware() {
  using ContextFn = BOOL(WINAPI*)(HANDLE);
  if (auto set = Proc<ContextFn>(L"user32.dll", "SetProcessDpiAwarenessContext")) {
    if (set(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4)) /* per monitor, v2 */)) return;
  }
  using AwarenessFn = HRESULT(WINAPI*)(int);
  if (auto set = Proc<AwarenessFn>(L"shcore.dll", "SetProcessDpiAwareness")) {
    HRESULT hr = set(2 /* PROCESS_PER_MONITOR_DPI_AWARE */);
    if (SUCCEEDED(hr) || hr == E_ACCESSDENIED) return;
  }
  if (auto set = Proc<BOOL(WINAPI*)()>(L"user32.dll", "SetProcessDPIAware")) set();
}

StartDisplay ReadPrimaryDisplay() {
  StartDisplay d;
  HMONITOR monitor = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  MONITORINFOEXW info = {};
  info.cbSize = sizeof(info);
  if (!monitor || !GetMonitorInfoW(monitor, &info)) return d;
  d.bounds = info.rcMonitor;
  d.usable = info.rcWork;
  DEVMODEW mode = {};
  mode.dmSize = sizeof(mode);
  if (EnumDisplaySettingsW(info.szDevice, ENUM_CURRENT_SETTINGS, &mode)) {
    d.desktopWidth = static_cast<int>(mode.dmPelsWidth);
    d.desktopHeight = static_cast<int>(mode.dmPelsHeight);
  }
  if (UINT dpi = MonitorDpi(monitor)) d.contentScale = dpi / 96.0f;
  return d;
}

HWND OpenStartWindow(const StartWindowPlan& plan, const StartDisplay& display) {
  if (!g_registered) {
    if (!SDL_RegisterApp(nullptr, 0, nullptr)) return nullptr;
    g_registered = true;
  }
  DWORD style = kStyleBasic | kStyleResizable | (plan.borderless ? kStyleBorderlessWindowed : kStyleNormal);
  // The client area centred on the work area, or on the whole display when it is larger, as SDL
  // places a window of undefined position; the frame lies around it.
  RECT area = display.usable;
  if (plan.width > area.right - area.left || plan.height > area.bottom - area.top) area = display.bounds;
  RECT r;
  r.left = area.left + (area.right - area.left - plan.width) / 2;
  r.top = area.top + (area.bottom - area.top - plan.height) / 2;
  r.right = r.left + plan.width;
  r.bottom = r.top + plan.height;
  if (!plan.borderless) {
    using AdjustFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
    auto adjustForDpi = Proc<AdjustFn>(L"user32.dll", "AdjustWindowRectExForDpi");
    HMONITOR monitor = MonitorFromPoint(POINT{r.left, r.top}, MONITOR_DEFAULTTONEAREST);
    UINT dpi = MonitorDpi(monitor);
    if (!adjustForDpi || !dpi || !adjustForDpi(&r, style, FALSE, 0, dpi)) AdjustWindowRectEx(&r, style, FALSE, 0);
  }
  HINSTANCE instance = GetModuleHandleW(nullptr);
  HWND hwnd = CreateWindowExW(0, kSdlClass, L"Lanthorn", style, r.left, r.top, r.right - r.left, r.bottom - r.top,
                              nullptr, nullptr, instance, nullptr);
  if (!hwnd) return nullptr;
  FollowSystemTheme(hwnd);
  SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(StartWindowProc));
  // The frame is computed again by this procedure (none for a borderless window).
  SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
               SWP_FRAMECHANGED | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_NOACTIVATE);
  if (plan.borderless) {
    // Without a frame, the window's rectangle is the client area.
    SetWindowPos(hwnd, nullptr, r.left, r.top, plan.width, plan.height,
                 SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_NOACTIVATE);
  }
  ShowWindow(hwnd, plan.maximized ? SW_SHOWMAXIMIZED : SW_SHOW);
  UpdateWindow(hwnd);
  GdiFlush();
  // Messages sent to the window meanwhile are answered; input stays queued for SDL.
  MSG msg;
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  return hwnd;
}

void ReleaseStartWindow(HWND window) {
  WNDCLASSEXW sdlClass = {};
  sdlClass.cbSize = sizeof(sdlClass);
  if (!window || !GetClassInfoExW(GetModuleHandleW(nullptr), kSdlClass, &sdlClass)) return;
  SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(sdlClass.lpfnWndProc));
  if (g_closeAsked) PostMessageW(window, WM_CLOSE, 0, 0);
}

void CloseStartWindow(HWND window) {
  if (window && IsWindow(window)) DestroyWindow(window);
  if (g_registered) {
    SDL_UnregisterApp();
    g_registered = false;
  }
}
