// The splash: the game's picture (splash.png, .jpg or .bmp beside the program, read with WIC)
// in a window of its own above the game window until the first frame is shown.
#include <windows.h>

#include <wincodec.h>

#include <algorithm>
#include <atomic>

#include "app/app.h"
#include "app/window_internal.h"
#include "text/text.h"

namespace app {
namespace {

using logx::Level;

std::atomic<HWND> g_splash{nullptr};
HBITMAP g_bitmap = nullptr;  // the picture at its own size
SIZE g_size{};

template <typename T>
void Release(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

// Decodes a picture file into a top-down 32-bit premultiplied BGRA DIB section.
HBITMAP Decode(const std::filesystem::path& file, UINT& width, UINT& height, std::string& why) {
  IWICImagingFactory* factory = nullptr;
  IWICBitmapDecoder* decoder = nullptr;
  IWICBitmapFrameDecode* frame = nullptr;
  IWICFormatConverter* converter = nullptr;
  HBITMAP bitmap = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory));
  if (SUCCEEDED(hr))
    hr = factory->CreateDecoderFromFilename(file.c_str(), nullptr, GENERIC_READ, WICDecodeMetadataCacheOnDemand, &decoder);
  if (SUCCEEDED(hr)) hr = decoder->GetFrame(0, &frame);
  if (SUCCEEDED(hr)) hr = factory->CreateFormatConverter(&converter);
  if (SUCCEEDED(hr))
    hr = converter->Initialize(frame, GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr, 0,
                               WICBitmapPaletteTypeCustom);
  if (SUCCEEDED(hr)) hr = converter->GetSize(&width, &height);
  if (SUCCEEDED(hr) && (width == 0 || height == 0 || width > 8192 || height > 8192)) hr = E_INVALIDARG;
  if (SUCCEEDED(hr)) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = static_cast<LONG>(width);
    bi.bmiHeader.biHeight = -static_cast<LONG>(height);
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    bitmap = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap)
      hr = E_OUTOFMEMORY;
    else
      hr = converter->CopyPixels(nullptr, width * 4, width * height * 4, static_cast<BYTE*>(bits));
    if (FAILED(hr) && bitmap) {
      DeleteObject(bitmap);
      bitmap = nullptr;
    }
  }
  if (FAILED(hr)) {
    char buf[64];
    snprintf(buf, sizeof buf, "WIC error %08lX", static_cast<unsigned long>(hr));
    why = buf;
  }
  Release(converter);
  Release(frame);
  Release(decoder);
  Release(factory);
  return bitmap;
}

LRESULT CALLBACK SplashProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_NCHITTEST:
      return HTTRANSPARENT;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(w, &ps);
      RECT r;
      GetClientRect(w, &r);
      if (g_bitmap) {
        HDC src = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(src, g_bitmap);
        SetStretchBltMode(dc, HALFTONE);
        SetBrushOrgEx(dc, 0, 0, nullptr);
        StretchBlt(dc, 0, 0, r.right, r.bottom, src, 0, 0, g_size.cx, g_size.cy, SRCCOPY);
        SelectObject(src, old);
        DeleteDC(src);
      }
      EndPaint(w, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;
    case WM_DESTROY:
      if (g_bitmap) DeleteObject(g_bitmap);
      g_bitmap = nullptr;
      return 0;
  }
  return DefWindowProcW(w, msg, wp, lp);
}

}  // namespace

void OpenSplash() {
  if (Args().relaunched || !kGame.splash || !*kGame.splash) return;
  std::filesystem::path file;
  for (const wchar_t* ext : {L".png", L".jpg", L".bmp"}) {
    std::error_code ec;
    std::filesystem::path p = ExeDir() / (std::wstring(kGame.splash) + ext);
    if (std::filesystem::is_regular_file(p, ec)) {
      file = p;
      break;
    }
  }
  if (file.empty()) {
    logx::Write(Level::Detail, "splash: no %s picture beside the program", text::Utf8(kGame.splash).c_str());
    return;
  }
  UINT width = 0, height = 0;
  std::string why;
  HBITMAP bitmap = Decode(file, width, height, why);
  if (!bitmap) {
    logx::Write(Level::Info, "splash: %s could not be read (%s)", PathText(file).c_str(), why.c_str());
    return;
  }
  // At most half the screen's height, never enlarged.
  HMONITOR mon = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  GetMonitorInfoW(mon, &mi);
  int sw = mi.rcMonitor.right - mi.rcMonitor.left, sh = mi.rcMonitor.bottom - mi.rcMonitor.top;
  double scale = std::min({1.0, sh * 0.5 / height, sw * 0.8 / width});
  int w = std::max(1, static_cast<int>(width * scale)), h = std::max(1, static_cast<int>(height * scale));
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = SplashProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"LanthornPortSplash";
  RegisterClassExW(&wc);
  HWND splash = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, wc.lpszClassName, L"", WS_POPUP,
                                mi.rcMonitor.left + (sw - w) / 2, mi.rcMonitor.top + (sh - h) / 2, w, h, nullptr,
                                nullptr, wc.hInstance, nullptr);
  if (!splash) {
    DeleteObject(bitmap);
    return;
  }
  g_bitmap = bitmap;
  g_size = SIZE{static_cast<LONG>(width), static_cast<LONG>(height)};
  ShowWindow(splash, SW_SHOWNOACTIVATE);
  UpdateWindow(splash);
  g_splash.store(splash);
  logx::Write(Level::Detail, "splash: %s (%ux%u)", PathText(file).c_str(), width, height);
}

void CloseSplash() {
  HWND splash = g_splash.exchange(nullptr);
  if (!splash) return;
  // The splash belongs to the window thread; from another thread it is closed by a message.
  if (GetCurrentThreadId() == GetWindowThreadProcessId(splash, nullptr))
    DestroyWindow(splash);
  else
    PostMessageW(splash, WM_CLOSE, 0, 0);
}

}  // namespace app
