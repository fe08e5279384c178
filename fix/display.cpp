/*
 * Decides how large the game's Direct3D 8 picture is and how it is shown, and carries that through
 * device creation and Reset. GraphicsCreateDevice chooses the mode once per IDirect3D8 object,
 * places the window, rewrites a copy of the game's parameters and calls the real CreateDevice.
 * Failed fullscreen is retried borderless, and a failure on DXVK moves to the system's Direct3D 8.
 * GraphicsResetHook repeats the placement and the rewrite. All of them share g_display, so the
 * mode must be chosen before a window is placed or parameters are rewritten.
 */
#include "display.h"

#include <cstdio>
#include <cstring>

#include "device_hooks.h"
#include "display_mode.h"
#include "draw_hooks.h"
#include "fix.h"
#include "graphics.h"
#include "limiter.h"
#include "log.h"
#include "text.h"

DisplayState g_display;
void* g_realReset = nullptr;

namespace {

constexpr DWORD kWindowedStyle = WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;  // 0x10CA0000
constexpr DWORD kBorderlessStyle = WS_POPUP | WS_VISIBLE;                               // 0x90000000

IDirect3D8* Inner(ComWrapper* self) { return reinterpret_cast<IDirect3D8*>(self->inner); }

// Makes one attempt. `used` starts as a fresh copy of the game's parameters, so a borderless retry
// inherits nothing from the fullscreen rewrite and the game's own values stay as they were.
// Without parameters there is nothing to rewrite and the call goes straight through.
HRESULT Create(IDirect3D8* d3d, UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behaviour,
               const D3DPRESENT_PARAMETERS* game, IDirect3DDevice8** device, D3DPRESENT_PARAMETERS* used) {
  if (!game) return d3d->CreateDevice(adapter, type, focus, behaviour, nullptr, device);
  *used = *game;
  HWND window = used->hDeviceWindow ? used->hDeviceWindow : focus;
  if (window) GraphicsPlaceWindow(window, d3d, adapter);
  GraphicsRewritePresentParams(used, d3d, adapter, focus);
  return d3d->CreateDevice(adapter, type, focus, behaviour, used, device);
}

// The fullscreen-to-borderless retry of a failed creation.
HRESULT CreateOrRetry(IDirect3D8* d3d, UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behaviour,
                      const D3DPRESENT_PARAMETERS* game, IDirect3DDevice8** device, D3DPRESENT_PARAMETERS* used,
                      bool capToDesktop) {
  DisplayState& d = g_display;
  HRESULT hr = Create(d3d, adapter, type, focus, behaviour, game, device, used);
  // Only fullscreen has a gentler mode to fall back to. The change is kept in g_display, so later
  // Resets stay borderless as well.
  if (SUCCEEDED(hr) || !game || d.mode != DisplayMode::Fullscreen) return hr;
  LogPrint("graphics: fullscreen device failed (%#lx), retrying borderless", static_cast<unsigned long>(hr));
  d.mode = DisplayMode::Borderless;
  // A borderless window covers the monitor, so the shown size becomes the desktop's; the render
  // size stays and the picture is stretched.
  if (d.desktopWidth) d.shownWidth = d.desktopWidth, d.shownHeight = d.desktopHeight;
  // With vsync the limiter was set for the fullscreen rate, but a borderless picture appears at
  // the desktop's rate.
  if (capToDesktop && g_settings.graphics.vsync && d.desktopRefresh) LimiterCapToRefresh(d.desktopRefresh);
  return Create(d3d, adapter, type, focus, behaviour, game, device, used);
}

}  // namespace

// The next GraphicsCreateDevice sees the cleared flag and runs GraphicsChooseMode again.
void DisplayNewObject() { g_display.modesChosen = false; }

// Gathers the desktop, the adapter's modes and the settings into a ModeRequest, lets
// ChooseDisplayMode decide, and stores the answer. d.mode is both input and output: the choice may
// turn fullscreen into borderless.
void GraphicsChooseMode(IDirect3D8* d3d, UINT adapter) {
  DisplayState& d = g_display;
  const GraphicsSettings& g = g_settings.graphics;
  d.modesChosen = true;
  ModeRequest r;
  D3DDISPLAYMODE desktop = {};
  // A call that succeeds with a zero size is treated like a failed one, so the values below are
  // never zero.
  if (SUCCEEDED(d3d->GetAdapterDisplayMode(adapter, &desktop)) && desktop.Width && desktop.Height) {
    d.desktopWidth = desktop.Width, d.desktopHeight = desktop.Height;
    // A rate of 0 is one the driver does not know: taken as 60 Hz, as for a mode not read.
    d.desktopRefresh = desktop.RefreshRate ? desktop.RefreshRate : 60;
    d.desktopFormat = desktop.Format;
  } else {
    d.desktopWidth = 1920, d.desktopHeight = 1080, d.desktopRefresh = 60, d.desktopFormat = D3DFMT_X8R8G8B8;
  }
  r.desktopWidth = d.desktopWidth, r.desktopHeight = d.desktopHeight, r.desktopRefresh = d.desktopRefresh;
  UINT count = d3d->GetAdapterModeCount(adapter);
  for (UINT i = 0; i < count; ++i) {
    D3DDISPLAYMODE m = {};
    if (FAILED(d3d->EnumAdapterModes(adapter, i, &m))) continue;
    // Modes of other formats are passed along too, with the flag false; ChooseDisplayMode skips
    // them.
    r.modes.push_back({m.Width, m.Height, m.RefreshRate, m.Format == D3DFMT_X8R8G8B8});
  }
  r.width = g.width, r.height = g.height, r.refreshRate = g.refreshRate;
  r.displayMode = static_cast<int>(d.mode);
  r.renderScale = g.renderScale, r.enabled = g.enabled, r.vsync = g.vsync;
  ModeChoice c = ChooseDisplayMode(r);
  for (const std::string& line : c.lines) LogPrint("%s", line.c_str());
  // Height goes first, the order DisplayRenderWidth and DisplayRenderHeight rely on.
  d.renderSize[0] = c.renderHeight, d.renderSize[1] = c.renderWidth;
  d.shownWidth = c.shownWidth, d.shownHeight = c.shownHeight;
  d.fullscreenRefresh = c.refresh;
  d.mode = static_cast<DisplayMode>(c.displayMode);
  d.monitorMode = c.monitorMode;
  // Zero means no cap was chosen, as with vsync off, and the limiter is left as it is.
  if (c.capRefresh) LimiterCapToRefresh(c.capRefresh);
}

// Sets the window's style, size and position for windowed or borderless. In fullscreen it does
// nothing, as Direct3D sizes the device window itself.
void GraphicsPlaceWindow(HWND window, IDirect3D8* d3d, UINT adapter) {
  DisplayState& d = g_display;
  if (d.mode == DisplayMode::Fullscreen) return;
  // The primary screen stands in when the adapter's monitor can't be read.
  RECT monitor = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  MONITORINFO info = {sizeof info};
  HMONITOR handle = d3d ? d3d->GetAdapterMonitor(adapter) : nullptr;
  if (handle && GetMonitorInfoA(handle, &info)) monitor = info.rcMonitor;
  if (d.mode == DisplayMode::Windowed) {
    RECT r = {0, 0, static_cast<LONG>(d.shownWidth), static_cast<LONG>(d.shownHeight)};
    // Grows the rectangle by caption and borders so that the client area is exactly the shown
    // size. Left and top turn negative, hence the differences below.
    AdjustWindowRect(&r, kWindowedStyle, FALSE);
    SetWindowLongA(window, GWL_STYLE, kWindowedStyle);
    SetWindowLongA(window, GWL_EXSTYLE, 0);
    LONG w = r.right - r.left, h = r.bottom - r.top;
    // Centred on the adapter's own monitor: with a monitor from 1920 to 3840 and a window 1286
    // wide, x = 1920 + 634 / 2 = 2237.
    LONG x = monitor.left + (monitor.right - monitor.left - w) / 2;
    LONG y = monitor.top + (monitor.bottom - monitor.top - h) / 2;
    // SWP_FRAMECHANGED is needed for the new style to take effect; without it Windows may keep the
    // old frame's measurements.
    SetWindowPos(window, nullptr, x, y, w, h, SWP_SHOWWINDOW | SWP_FRAMECHANGED);
  } else {
    SetWindowLongA(window, GWL_STYLE, kBorderlessStyle);
    SetWindowLongA(window, GWL_EXSTYLE, 0);
    SetWindowPos(window, nullptr, monitor.left, monitor.top, monitor.right - monitor.left, monitor.bottom - monitor.top,
                 SWP_SHOWWINDOW | SWP_FRAMECHANGED);
  }
}

// Changes `p` in place, so callers pass a copy. Size, window, refresh rate and interval come from
// the chosen mode and settings; fields not touched here keep the game's values.
void GraphicsRewritePresentParams(D3DPRESENT_PARAMETERS* p, IDirect3D8* d3d, UINT adapter, HWND focus) {
  DisplayState& d = g_display;
  const GraphicsSettings& g = g_settings.graphics;
  // Written out before anything changes, so the log line at the end can show both sides.
  char game[160];
  std::snprintf(game, sizeof game, "%ux%u fmt=%d windowed=%d swap=%d ms=%d refresh=%u interval=%#x",
                p->BackBufferWidth, p->BackBufferHeight, static_cast<int>(p->BackBufferFormat), p->Windowed,
                static_cast<int>(p->SwapEffect), static_cast<int>(p->MultiSampleType), p->FullScreen_RefreshRateInHz,
                p->FullScreen_PresentationInterval);
  p->BackBufferWidth = DisplayRenderWidth();
  p->BackBufferHeight = DisplayRenderHeight();
  if (!p->hDeviceWindow) p->hDeviceWindow = focus;
  // Remembered for Reset, whose parameters may name no window.
  d.window = p->hDeviceWindow;
  if (d.mode == DisplayMode::Fullscreen) {
    p->Windowed = FALSE;
    p->FullScreen_RefreshRateInHz = d.fullscreenRefresh;
    p->FullScreen_PresentationInterval = g.vsync ? D3DPRESENT_INTERVAL_ONE : D3DPRESENT_INTERVAL_IMMEDIATE;
    // Fullscreen needs an explicit back buffer format; UNKNOWN is not accepted there.
    if (p->BackBufferFormat == D3DFMT_UNKNOWN) p->BackBufferFormat = D3DFMT_X8R8G8B8;
  } else {
    p->Windowed = TRUE;
    // Direct3D 8 wants a windowed device to have a refresh rate of 0, the default interval and a
    // back buffer in the desktop's format.
    p->FullScreen_RefreshRateInHz = 0;
    p->BackBufferFormat = d.desktopFormat;
    p->FullScreen_PresentationInterval = 0;
    if (p->SwapEffect == D3DSWAPEFFECT_FLIP) p->SwapEffect = D3DSWAPEFFECT_DISCARD;
  }
  if (g.msaa) {
    auto samples = static_cast<D3DMULTISAMPLE_TYPE>(g.msaa);
    // Asked only now because the answer depends on the final format and on Windowed, both settled
    // above.
    if (FAILED(d3d->CheckDeviceMultiSampleType(adapter, D3DDEVTYPE_HAL, p->BackBufferFormat, p->Windowed, samples))) {
      LogPrint("graphics: %dx MSAA not supported here, leaving it off", g.msaa);
    } else {
      p->MultiSampleType = samples;
      // A multisampled back buffer can't be lockable and works only with the DISCARD swap effect;
      // either one left as it was would make the creation fail.
      p->Flags &= ~static_cast<DWORD>(D3DPRESENTFLAG_LOCKABLE_BACKBUFFER);
      p->SwapEffect = D3DSWAPEFFECT_DISCARD;
    }
  }
  LogPrint("graphics: present params game=[%s] -> %ux%u windowed=%d swap=%d ms=%d refresh=%u", game,
           p->BackBufferWidth, p->BackBufferHeight, p->Windowed, static_cast<int>(p->SwapEffect),
           static_cast<int>(p->MultiSampleType), p->FullScreen_RefreshRateInHz);
}

// Creates the device in up to four attempts: the chosen mode, borderless if that was fullscreen,
// then the same pair on the system's Direct3D 8 if DXVK was active.
HRESULT WINAPI GraphicsCreateDevice(ComWrapper* self, UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behaviour,
                                    D3DPRESENT_PARAMETERS* params, IDirect3DDevice8** device) {
  DisplayState& d = g_display;
  D3DPRESENT_PARAMETERS game = {}, used = {};
  const D3DPRESENT_PARAMETERS* given = params ? &game : nullptr;
  if (params) game = *params;
  // Saved before any choice or retry can change them, so the second renderer starts from the mode
  // originally asked for, not from borderless left by the first one.
  DisplayMode mode = d.mode;
  UINT shownWidth = d.shownWidth, shownHeight = d.shownHeight;

  UINT real = GraphicsSwapAdapter(adapter);
  // Chosen once per object; creating another device on the same object reuses the result.
  if (!d.modesChosen) GraphicsChooseMode(Inner(self), real);
  d.d3d = Inner(self);
  d.adapter = real;
  HRESULT hr = CreateOrRetry(Inner(self), real, type, focus, behaviour, given, device, &used, true);

  if (FAILED(hr) && !g_renderer.dxvkActive) {
    LogPrint("graphics: CreateDevice failed (%#lx)", static_cast<unsigned long>(hr));
    return hr;
  }
  if (FAILED(hr)) {
    LogPrint("graphics: CreateDevice failed on Vulkan (DXVK) (%#lx)", static_cast<unsigned long>(hr));
    wchar_t path[MAX_PATH];
    HMODULE system = GraphicsLoadSystemD3D8(path, MAX_PATH);
    auto create = system ? reinterpret_cast<IDirect3D8*(WINAPI*)(UINT)>(
                               reinterpret_cast<void*>(GetProcAddress(system, "Direct3DCreate8")))
                         : nullptr;
    IDirect3D8* other = create ? create(g_renderer.sdkVersion) : nullptr;
    // Nothing has been replaced yet, so on this path the wrapper still holds its old object and
    // the game just gets the error.
    if (!other) {
      LogPrint("graphics: the system Direct3D 8 could not start either (%s)", Utf8(path).c_str());
      LogPrint("graphics: CreateDevice failed (%#lx)", static_cast<unsigned long>(hr));
      return hr;
    }
    // The old object is released only now that its replacement exists. The wrapper itself stays,
    // so the game's pointer remains valid while its calls reach the new object.
    Inner(self)->Release();
    self->inner = reinterpret_cast<IUnknown*>(other);
    g_renderer.module = system;
    g_renderer.dxvkActive = false;
    d.modesChosen = false;
    GraphicsChooseScreen(other);
    LogPrint("graphics: DXVK could not create the game's device; switched to %s", Utf8(path).c_str());
    d.mode = mode;
    d.shownWidth = shownWidth, d.shownHeight = shownHeight;
    // The adapter index and the modes are worked out again, since those at hand came from the
    // object just released.
    real = GraphicsSwapAdapter(adapter);
    GraphicsChooseMode(other, real);
    d.d3d = other;
    d.adapter = real;
    hr = CreateOrRetry(other, real, type, focus, behaviour, given, device, &used, false);
    if (FAILED(hr)) {
      LogPrint("graphics: CreateDevice failed (%#lx)", static_cast<unsigned long>(hr));
      return hr;
    }
  }

  LogPrint("graphics: device created (behavior flags %#lx)", static_cast<unsigned long>(behaviour));
  d.lastValid = params != nullptr;
  // The rewritten parameters, not the game's, because Reset compares against its own rewritten
  // copy.
  if (params) d.last = used;
  GraphicsClearDrawBookkeeping();
  GraphicsClearRenderTargets();
  GraphicsForgetShaders();
  if (device && *device) GraphicsHookDevice(*device);
  return hr;
}

HRESULT WINAPI GraphicsResetHook(IDirect3DDevice8* device, D3DPRESENT_PARAMETERS* params) {
  DisplayState& d = g_display;
  // The device's real Reset. Calling device->Reset here would come back into this hook.
  auto reset = reinterpret_cast<HRESULT(WINAPI*)(IDirect3DDevice8*, D3DPRESENT_PARAMETERS*)>(g_realReset);
  HRESULT hr;
  GraphicsClearDrawBookkeeping();
  GraphicsClearRenderTargets();
  if (params) {
    D3DPRESENT_PARAMETERS copy = *params;
    HWND window = copy.hDeviceWindow ? copy.hDeviceWindow : d.window;
    if (window) GraphicsPlaceWindow(window, d.d3d, d.adapter);
    GraphicsRewritePresentParams(&copy, d.d3d, d.adapter, d.window);
    // Compared after the rewrite, so requests that differ only in overwritten fields match:
    // 640x480 and 800x600 both become the render size. The device must also report D3D_OK, as a
    // lost one needs a real Reset even with equal parameters.
    if (d.lastValid && std::memcmp(&d.last, &copy, sizeof copy) == 0 && device->TestCooperativeLevel() == D3D_OK) {
      LogPrint("graphics: Reset with unchanged settings skipped");
      return D3D_OK;
    }
    hr = reset(device, &copy);
    if (SUCCEEDED(hr)) {
      d.last = copy;
      d.lastValid = true;
    }
  } else {
    hr = reset(device, params);
  }
  if (FAILED(hr)) {
    LogPrint("graphics: Reset failed (%#lx)", static_cast<unsigned long>(hr));
    // After a failure the remembered parameters no longer describe the device, so the next Reset
    // must not be skipped.
    d.lastValid = false;
  }
  return hr;
}
