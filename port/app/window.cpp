// The game window: creation, display modes, the window procedure with the hot keys, and the
// message loop.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

#include "app/app.h"
#include "app/diag.h"
#include "app/gpu_switches.h"
#include "app/input_calls.h"
#include "app/window_internal.h"
#include "text/text.h"

namespace app {

// Upper limit for FrameAspect(). A value below 16:9 has no effect there, because the limit is
// raised to 16:9 first.
float g_max_frame_aspect = 16.0f / 9.0f;

namespace {

using logx::Level;

// Private message posted by RequestDisplayApply(), so that PlaceWindow() runs on the thread that
// owns the window, whichever thread asked for it.
constexpr UINT kApplyDisplay = WM_APP + 1;
constexpr wchar_t kClass[] = L"LanthornPortWindow";

// Atomic because other threads ask for it through Window(). It is null until CreateGameWindow()
// has succeeded and again after WM_DESTROY, so users have to test it.
std::atomic<HWND> g_window{nullptr};
std::atomic<bool> g_focused{false};
// Starts at 720 so that UiScale() has a usable value before there is a window. Both places that
// write it skip heights of 0 or less.
std::atomic<int> g_client_height{720};

// The screen the port switched to another mode, to restore at exit.
std::mutex g_display_lock;
// Guarded by g_display_lock. Empty means there is no screen to put back.
std::wstring g_changed_device;
int g_applied_mode = -1;  // display mode the window is in (-1 before the settings are applied)
bool g_alt_windowed = false;  // Alt+Enter switched between windowed and the chosen mode
bool g_taken_over = false;    // the window was placed as the previous process left it

// The device name of the configured screen, or an empty string for the main one. The setting is
// copied under UiLock() so that the conversion works on a string no other holder of that lock can
// change.
std::wstring DeviceOfSetting() {
  std::string screen;
  {
    std::lock_guard lock(UiLock());
    screen = Get().display.screen;
  }
  if (screen.empty() || _stricmp(screen.c_str(), "main") == 0) return {};
  // The setting leaves out the device prefix Windows uses: "DISPLAY2" becomes "\\.\DISPLAY2", the
  // form szDevice has in FindMonitor().
  return L"\\\\.\\" + text::Wide(screen);
}

// rect is the whole monitor and work the part the taskbar leaves free. The 1280x720 defaults stay
// in place when GetMonitorInfoW fails, so callers still get a usable size.
struct Screen {
  HMONITOR monitor = nullptr;
  std::wstring device;
  RECT rect{0, 0, 1280, 720};
  RECT work{0, 0, 1280, 720};
};

// Looks for the monitor whose device name equals s->device, ignoring case. FALSE ends the
// enumeration at the match; without a match s->monitor stays null, which ChosenScreen() takes as
// "not attached".
BOOL CALLBACK FindMonitor(HMONITOR m, HDC, LPRECT, LPARAM data) {
  auto* s = reinterpret_cast<Screen*>(data);
  MONITORINFOEXW info{};
  // The size tells Windows that this is the extended structure; with the plain one's size szDevice
  // would not be filled in.
  info.cbSize = sizeof info;
  if (GetMonitorInfoW(m, &info) && _wcsicmp(info.szDevice, s->device.c_str()) == 0) {
    s->monitor = m;
    return FALSE;
  }
  return TRUE;
}

// The chosen screen (display.screen), else the main one.
Screen ChosenScreen() {
  Screen s;
  s.device = DeviceOfSetting();
  if (!s.device.empty()) {
    EnumDisplayMonitors(nullptr, nullptr, FindMonitor, reinterpret_cast<LPARAM>(&s));
    if (!s.monitor) {
      // The setting stays as it is, for when that display is back.
      static std::mutex told_lock;
      static std::wstring told;
      std::lock_guard lock(told_lock);
      // Output() can bring us here several times a second, so the line is logged when the missing
      // device differs from the last one reported, not at each lookup.
      if (told != s.device) {
        told = s.device;
        logx::Write(Level::Info, "display: %s is not attached; the game uses the main display",
                    text::Utf8(s.device.substr(4)).c_str());
      }
    }
  }
  if (!s.monitor) s.monitor = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  MONITORINFOEXW info{};
  info.cbSize = sizeof info;
  if (GetMonitorInfoW(s.monitor, &info)) {
    s.rect = info.rcMonitor;
    s.work = info.rcWork;
    // The name is replaced by that of the screen really used, so after a fallback SwitchMode()
    // works on the main display and not on the missing one.
    s.device = info.szDevice;
  }
  return s;
}

// Changes the screen's mode when it differs from the wanted one. A refresh of 0 or less accepts
// whatever rate is current. Any failure leaves the screen as it is, and the caller goes on with
// the rectangle it then reads.
void SwitchMode(const Screen& screen, int width, int height, int refresh) {
  DEVMODEW mode{};
  mode.dmSize = sizeof mode;
  if (!EnumDisplaySettingsW(screen.device.c_str(), ENUM_CURRENT_SETTINGS, &mode)) return;
  bool same = static_cast<int>(mode.dmPelsWidth) == width && static_cast<int>(mode.dmPelsHeight) == height &&
              (refresh <= 0 || static_cast<int>(mode.dmDisplayFrequency) == refresh);
  if (same) return;
  mode.dmPelsWidth = static_cast<DWORD>(width);
  mode.dmPelsHeight = static_cast<DWORD>(height);
  // The structure still holds all the current settings; dmFields limits the change to the size
  // and, if one was asked for, the rate.
  mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT;
  if (refresh > 0) {
    mode.dmDisplayFrequency = static_cast<DWORD>(refresh);
    mode.dmFields |= DM_DISPLAYFREQUENCY;
  }
  // CDS_FULLSCREEN makes the change temporary: the mode stored for the desktop is not overwritten,
  // and RestoreDisplay() relies on that to get back to it.
  LONG r = ChangeDisplaySettingsExW(screen.device.c_str(), &mode, nullptr, CDS_FULLSCREEN, nullptr);
  if (r != DISP_CHANGE_SUCCESSFUL) {
    logx::Write(Level::Info, "display: %s could not switch to %dx%d at %d Hz (%ld); keeping its mode",
                text::Utf8(screen.device).c_str(), width, height, refresh, r);
    return;
  }
  // Recorded after the switch has succeeded, so that RestoreDisplay() does not reset a screen the
  // port left alone.
  std::lock_guard lock(g_display_lock);
  g_changed_device = screen.device;
  logx::Write(Level::Info, "display: %s switched to %dx%d at %d Hz", text::Utf8(screen.device).c_str(), width, height,
              refresh);
}

// Gives the window its style, position and size for a mode: 0 fullscreen, 1 borderless, 2
// windowed. The value also indexes kNames, so it must lie in 0 to 2.
void PlaceWindow(HWND w, int mode) {
  Settings::Display d;
  {
    // The settings are copied out so that the lock is not held during the display calls and the
    // window messages they cause.
    std::lock_guard lock(UiLock());
    d = Get().display;
  }
  Screen screen = ChosenScreen();
  if (mode == 0) {
    // A mode switch needs both sizes. If either is missing both become 0, and fullscreen covers
    // the screen in the mode it already has.
    int width = d.width > 0 && d.height > 0 ? d.width : 0, height = width ? d.height : 0;
    if (width) SwitchMode(screen, width, height, d.refresh);
    screen = ChosenScreen();  // the rectangle of the new mode
  } else {
    RestoreDisplay();
  }
  LONG style = mode == 2 ? WS_OVERLAPPEDWINDOW : WS_POPUP;
  // Writing GWL_STYLE replaces the whole style word, so WS_VISIBLE has to be given again or the
  // window would lose its visible state.
  SetWindowLongPtrW(w, GWL_STYLE, style | WS_VISIBLE);
  RECT r = screen.rect;
  if (mode == 2) {
    int sw = screen.work.right - screen.work.left, sh = screen.work.bottom - screen.work.top;
    int cw = d.width > 0 ? d.width : screen.rect.right - screen.rect.left;
    int ch = d.height > 0 ? d.height : screen.rect.bottom - screen.rect.top;
    // The configured size is that of the client area, so the frame is added before the result is
    // limited to the work area and centred. With a frame of 16x39 and a work area of 1920x1040,
    // 1280x720 becomes 1296x759 at 312,140.
    RECT want{0, 0, cw, ch};
    AdjustWindowRectEx(&want, static_cast<DWORD>(style), FALSE, 0);
    int ww = std::min<int>(want.right - want.left, sw), wh = std::min<int>(want.bottom - want.top, sh);
    r.left = screen.work.left + (sw - ww) / 2;
    r.top = screen.work.top + (sh - wh) / 2;
    r.right = r.left + ww;
    r.bottom = r.top + wh;
  }
  // SWP_FRAMECHANGED makes Windows recompute the frame for the style set above; without it the old
  // border would stay cached.
  SetWindowPos(w, HWND_TOP, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_FRAMECHANGED | SWP_SHOWWINDOW);
  g_applied_mode = mode;
  static const char* const kNames[] = {"fullscreen", "borderless", "windowed"};
  logx::Write(Level::Info, "window: %s, %ldx%ld at %ld,%ld", kNames[mode], r.right - r.left, r.bottom - r.top, r.left,
              r.top);
}

// Flips a switch and notes its new state ("on" text when it is now set).
void FlipBool(std::atomic<bool>& b, const char* set_text, const char* clear_text) {
  bool old = b.load();
  // A failed exchange reloads `old`, so the loop flips whatever value is there by then and no
  // change from another thread is lost. Afterwards `old` holds the value before the flip, hence
  // !old for the new state.
  while (!b.compare_exchange_weak(old, !old)) {
  }
  Note(!old ? set_text : clear_text);
}

// The renderer in use acts on the switch; else the key's note says so (and the log, once per
// switch).
bool RendererDoes(unsigned which, const char* what) {
  if (gpu::g_renderer_switches.load() & which) return true;
  const char* name = gpu::g_renderer_name.load();
  const std::string renderer = name ? name : "this";
  Note(std::string(what) + ": not available with the " + renderer + " renderer");
  static std::atomic<unsigned> logged{0};
  // fetch_or returns the bits as they were before, so the first call for a switch finds its bit
  // clear and logs; later calls still show the note but skip the log.
  if (!(logged.fetch_or(which) & which))
    logx::Write(Level::Info, "window: %s: not available with the %s renderer", what, renderer.c_str());
  return false;
}

// Runs on the window thread for each key press, auto-repeats included. F3 comes first because it
// treats repeats in its own way; for the other keys a held key must not toggle again and again.
void HotKey(HWND w, WPARAM vk, bool repeat, bool alt) {
  bool ctrl = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
  if (vk == VK_F3) {
    if (Get().system.fast_forward_toggle) {
      if (!repeat) SetFastForward(!FastForward());
    } else {
      // Hold mode: repeats set the same state again, and the key-up case in WndProc() or a loss of
      // focus clears it.
      SetFastForwardKey(true);
    }
    return;
  }
  if (repeat) return;
  switch (vk) {
    case VK_F10:
      ToggleOverlay();
      break;
    case VK_ESCAPE:
      if (OverlayOpen()) SetOverlayOpen(false);
      break;
    case VK_F7:
      // Here, and for F9, a flag is set as a request to the renderer; F8 and [ flip a lasting
      // state instead.
      if (RendererDoes(gpu::kSwitchPackPair, "Texture-pack comparison (F7)")) gpu::g_pack_pair.store(true);
      break;
    case VK_F8:
      if (RendererDoes(gpu::kSwitchPackOff, "Switching texture packs (F8)"))
        FlipBool(gpu::g_pack_off, "Texture packs off", "Texture packs on");
      break;
    case VK_F9:
      // Ctrl+F9 captures a frame when a capture folder is set. Without one it falls through to an
      // ordinary screenshot, but a renderer that cannot capture gets just the note.
      if (ctrl && !diag::CaptureDir().empty()) {
        if (RendererDoes(gpu::kSwitchCapture, "Frame capture (Ctrl+F9)")) {
          gpu::g_capture.store(true);
          Note("Capturing a frame");
        }
      } else if (RendererDoes(gpu::kSwitchScreenshot, "Screenshots (F9)")) {
        gpu::g_screenshot.store(true);
      }
      break;
    case VK_OEM_4:  // [
      if (!RendererDoes(gpu::kSwitchSharpenOff, "Sharpening ([)")) break;
      // The lambda holds the lock just for the read, so it is free again before Note() is called.
      // At strength 0 the flip would change nothing visible, so the switch is left alone and the
      // player is told why.
      if (int sharpening = [] {
            std::lock_guard lock(UiLock());
            return Get().graphics.sharpening;
          }();
          sharpening <= 0)
        Note("Sharpening is 0 in the menu: there is none to switch");
      else
        FlipBool(gpu::g_sharpen_off, "Sharpening off", "Sharpening on");
      break;
    case VK_OEM_6: {  // ]
      if (!RendererDoes(gpu::kSwitchColourLook, "Colour looks (])")) break;
      static const char* const kLooks[] = {"Original", "Film", "Vivid", "Dark fantasy"};
      // Steps through the four looks and wraps: 3 + 1 gives 0. In C++ the remainder of a negative
      // number is negative or zero, so the next line keeps a negative stored value from indexing
      // before kLooks.
      int look = (gpu::g_colour_look.load() + 1) % 4;
      if (look < 0) look = 0;
      gpu::g_colour_look.store(look);
      Note(std::string("Colour look: ") + kLooks[look]);
      break;
    }
    case VK_RETURN:
      if (alt) {
        g_alt_windowed = !g_alt_windowed;
        int chosen = Get().display.mode;
        // The first press leaves the chosen mode: fullscreen or borderless goes to windowed,
        // windowed goes to borderless. The second press returns to the chosen mode.
        PlaceWindow(w, g_alt_windowed ? (chosen == 2 ? 1 : 2) : chosen);
      }
      break;
    default:
      break;
  }
}

// The game's own hook sees each message first and can end its handling. The overlay comes next,
// but its result is not used, so the cases below run even while the menu is open. A case that
// breaks goes on to DefWindowProcW; one that returns keeps the message from it.
LRESULT CALLBACK WndProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  if (kGame.message) {
    LRESULT result = 0;
    if (kGame.message(w, msg, wp, lp, &result)) return result;
  }
  OverlayInput(w, msg, wp, lp);
  switch (msg) {
    case WM_CREATE:
      keys::Mouse(w, msg, wp, lp);
      return 0;
    case WM_ACTIVATE: {
      keys::Mouse(w, msg, wp, lp);
      // The high word is set when the window is minimised; being activated in that state does not
      // count as having the focus.
      bool active = LOWORD(wp) != WA_INACTIVE && !HIWORD(wp);
      SetFocused(active);
      return 0;
    }
    case WM_INPUT:
      keys::Mouse(w, msg, wp, lp);
      break;  // DefWindowProc cleans up the raw input
    case WM_MOUSEWHEEL:
      keys::Mouse(w, msg, wp, lp);
      return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      keys::Latch(static_cast<unsigned>(wp));
      // Bit 30 of lParam says the key was already down, which marks an auto-repeat; bit 29 says
      // Alt is held.
      HotKey(w, wp, (lp & (1 << 30)) != 0, (lp & (1 << 29)) != 0);
      // F10 and Alt combinations arrive as system keys. Alt+F4 must still reach DefWindowProcW,
      // which turns it into WM_CLOSE.
      if (msg == WM_SYSKEYDOWN && wp != VK_F4) return 0;  // no system menu on Alt or F10
      break;
    case WM_KEYUP:
    case WM_SYSKEYUP:
      if (wp == VK_F3) SetFastForwardKey(false);
      if (msg == WM_SYSKEYUP) return 0;
      break;
    case WM_LBUTTONDOWN:
      // Latch() takes virtual-key codes, and the mouse buttons have their own: 1 left, 2 right, 4
      // middle, 5 and 6 the side buttons. Code 3 is VK_CANCEL, hence the gap.
      keys::Latch(1);
      break;
    case WM_RBUTTONDOWN:
      keys::Latch(2);
      break;
    case WM_MBUTTONDOWN:
      keys::Latch(4);
      break;
    case WM_XBUTTONDOWN:
      keys::Latch(GET_XBUTTON_WPARAM(wp) == XBUTTON1 ? 5 : 6);
      return TRUE;
    case WM_SETCURSOR:
      if (LOWORD(lp) == HTCLIENT) {
        // A null cursor hides the pointer over the game. Outside the client area the message goes
        // on to DefWindowProcW, which picks the resize arrows.
        SetCursor(OverlayOpen() || !Focused() ? LoadCursorW(nullptr, IDC_ARROW) : nullptr);
        return TRUE;
      }
      break;
    case WM_SIZE:
      // Minimising reports a height of 0; the last real height is kept so that UiScale() does not
      // drop to its minimum.
      if (HIWORD(lp) > 0) g_client_height.store(HIWORD(lp));
      break;
    case WM_SYSCOMMAND:
      // Windows uses the low four bits of the command itself, so they are masked off before
      // comparing. Returning 0 for these commands stops the key menu, the screen saver and monitor
      // power-down.
      switch (wp & 0xFFF0) {
        case SC_KEYMENU:
        case SC_SCREENSAVE:
        case SC_MONITORPOWER:
          return 0;
      }
      break;
    case WM_DPICHANGED:
      // Windows suggests a rectangle for the new DPI. Just the windowed mode follows it; the other
      // two have to go on covering their screen.
      if (g_applied_mode == 2) {
        auto* r = reinterpret_cast<RECT*>(lp);
        SetWindowPos(w, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top, SWP_NOZORDER | SWP_NOACTIVATE);
      }
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // BeginPaint also marks the area as painted; without it Windows would send WM_PAINT over and
      // over.
      HDC dc = BeginPaint(w, &ps);
      if (ps.fErase) FillRect(dc, &ps.rcPaint, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
      EndPaint(w, &ps);
      return 0;
    }
    case kApplyDisplay:
      ApplyDisplayMode();
      return 0;
    case WM_CLOSE:
      // The loop ends and the process with it; the window goes with the process (destroying it
      // first only costs time, under Wine up to seconds).
      logx::Write(Level::Info, "window: closed");
      PostQuitMessage(0);
      return 0;
    case WM_DESTROY:
      g_window.store(nullptr);
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(w, msg, wp, lp);
}

}  // namespace

HWND Window() { return g_window.load(); }
bool Focused() { return g_focused.load(); }
bool HandedOverWindow() { return g_taken_over; }

// Returns at once when nothing changed, as the same activation can be reported by both WM_ACTIVATE
// and CreateGameWindow(). On a loss of focus the F3 hold is released here, because the key-up will
// go to another window.
void SetFocused(bool focused) {
  if (g_focused.exchange(focused) == focused) return;
  logx::Write(Level::Detail, "window: %s", focused ? "in front" : "in the background");
  if (!focused) SetFastForwardKey(false);
  keys::Swallow();
  SpeedStateChanged();
}

// Text is sized as 20 pixels at a height of 720, at least 16, relative to a 48-pixel base. A
// height of 1080 gives 30 / 48 = 0.625; from 576 downwards the result stays at 16 / 48.
float UiScale() {
  float h = static_cast<float>(g_client_height.load());
  return std::max(h / 720.0f * 20.0f, 16.0f) / 48.0f;
}

// The output size packed in one value: width in the low 32 bits, height in the high 32. If either
// setting is 0 or less, both come from the chosen screen. One atomic holds the pair, so a reader
// cannot mix an old width with a new height.
uint64_t Output() {
  int w = Get().display.width, h = Get().display.height;
  if (w <= 0 || h <= 0) {
    // The renderers ask often: the chosen screen's size is looked up at most every 250 ms.
    static std::atomic<uint64_t> cached{0}, cached_at{0};
    uint64_t now = GetTickCount64() + 1000;
    uint64_t size = cached.load();
    if (!size || now - cached_at.load() > 250) {
      Screen s = ChosenScreen();
      size = static_cast<uint64_t>(static_cast<uint32_t>(s.rect.right - s.rect.left)) |
             (static_cast<uint64_t>(static_cast<uint32_t>(s.rect.bottom - s.rect.top)) << 32);
      cached.store(size);
      cached_at.store(now);
    }
    return size;
  }
  return static_cast<uint64_t>(static_cast<uint32_t>(w)) | (static_cast<uint64_t>(static_cast<uint32_t>(h)) << 32);
}

// Factor from the guest's frame height to the rendered one. At 150 percent, a 1080-line output and
// a 720-line guest frame give 1.5 * 1080 / 720 = 2.25. The result does not go below 0.1, and a
// guest height of 0 gives 1.
float RenderScale(uint32_t guest_height) {
  if (guest_height == 0) return 1.0f;
  float out_h = static_cast<float>(Output() >> 32);
  return std::max(0.1f, Get().display.render_percent / 100.0f * out_h / static_cast<float>(guest_height));
}

bool Widescreen() {
  uint64_t o = Output();
  double w = static_cast<double>(o & 0xFFFFFFFFu), h = static_cast<double>(o >> 32);
  // Wide means at least 3:2: 1920x1080 passes with 3840 against 3240, 1280x1024 does not with 2560
  // against 3072.
  return Get().graphics.widescreen && h > 0 && w * 2 >= h * 3;
}

float FrameAspect() {
  if (!Widescreen()) return 4.0f / 3.0f;
  uint64_t o = Output();
  float aspect = static_cast<float>(o & 0xFFFFFFFFu) / static_cast<float>(o >> 32);
  // std::clamp needs its upper bound to be no lower than its lower one, which this ensures. With
  // the default limit a 2560x1080 output, about 2.37, is still framed at 16:9.
  float hi = std::max(16.0f / 9.0f, g_max_frame_aspect);
  return std::clamp(aspect, 16.0f / 9.0f, hi);
}

void RestoreDisplay() {
  std::wstring device;
  {
    std::lock_guard lock(g_display_lock);
    if (HandedOver()) return;  // the new process keeps the mode and restores it
    // The swap empties the record under the lock, so a second call finds nothing to do, and the
    // slow mode change runs after the lock is released.
    device.swap(g_changed_device);
  }
  if (device.empty()) return;
  ChangeDisplaySettingsExW(device.c_str(), nullptr, nullptr, 0, nullptr);
  logx::Write(Level::Info, "display: %s back to the desktop's mode", text::Utf8(device).c_str());
}

DisplayState CurrentDisplayState() {
  DisplayState d;
  d.old_pid = GetCurrentProcessId();
  // Before the settings are applied the window is a plain popup, which mode 1 describes.
  d.mode = g_applied_mode < 0 ? 1 : g_applied_mode;
  if (HWND w = Window()) {
    RECT r;
    if (GetWindowRect(w, &r)) {
      d.x = r.left;
      d.y = r.top;
      d.width = std::max<LONG>(1, r.right - r.left);
      d.height = std::max<LONG>(1, r.bottom - r.top);
    }
  }
  std::lock_guard lock(g_display_lock);
  if (!g_changed_device.empty()) {
    DEVMODEW mode{};
    mode.dmSize = sizeof mode;
    // The mode is read back from the device, so the state carries what is really set there. If it
    // cannot be read, changed_mode is not set.
    if (EnumDisplaySettingsW(g_changed_device.c_str(), ENUM_CURRENT_SETTINGS, &mode)) {
      d.changed_mode = true;
      d.screen = text::Utf8(g_changed_device);
      d.screen_width = static_cast<int32_t>(mode.dmPelsWidth);
      d.screen_height = static_cast<int32_t>(mode.dmPelsHeight);
      d.screen_refresh = static_cast<int32_t>(mode.dmDisplayFrequency);
    }
  }
  return d;
}

// Registers the class and makes the window, placed either from a handed-over state or centred on
// the chosen screen. On failure it returns false with the reason in `why`.
bool CreateGameWindow(std::string& why) {
  HINSTANCE inst = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = WndProc;
  wc.hInstance = inst;
  wc.hIcon = LoadIconW(inst, MAKEINTRESOURCEW(1));
  if (!wc.hIcon) wc.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  wc.lpszClassName = kClass;
  if (!RegisterClassExW(&wc)) {
    why = "the window class could not be registered (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  DisplayState handed;
  bool relaunch = TakeDisplayState(handed);
  RECT r;
  DWORD style = WS_POPUP;
  if (relaunch) {
    r = RECT{handed.x, handed.y, handed.x + handed.width, handed.y + handed.height};
    if (handed.mode == 2) style = WS_OVERLAPPEDWINDOW;
    if (handed.changed_mode) {
      std::lock_guard lock(g_display_lock);
      g_changed_device = text::Wide(handed.screen);  // this process now restores it at exit
    }
    g_applied_mode = handed.mode;
    g_taken_over = true;
  } else {
    Screen s = ChosenScreen();
    int sw = s.rect.right - s.rect.left, sh = s.rect.bottom - s.rect.top;
    // At most 1280x720, less on a smaller screen, and centred: on 1920x1080 the corner is at
    // 320,180.
    int w = std::min(1280, sw), h = std::min(720, sh);
    r.left = s.rect.left + (sw - w) / 2;
    r.top = s.rect.top + (sh - h) / 2;
    r.right = r.left + w;
    r.bottom = r.top + h;
  }
  HWND w = CreateWindowExW(0, kClass, kGame.title ? kGame.title : L"Port", style, r.left, r.top, r.right - r.left,
                           r.bottom - r.top, nullptr, nullptr, inst, nullptr);
  if (!w) {
    why = "the game window could not be made (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  RECT client;
  if (GetClientRect(w, &client) && client.bottom > 0) g_client_height.store(client.bottom);
  // Messages sent from within CreateWindowExW, WM_CREATE among them, are handled before this
  // store, so Window() is still null for them.
  g_window.store(w);
  ShowWindow(w, SW_SHOW);
  SetForegroundWindow(w);
  UpdateWindow(w);
  if (GetForegroundWindow() == w) SetFocused(true);
  logx::Write(Level::Info, "window: %ldx%ld%s", r.right - r.left, r.bottom - r.top,
              relaunch ? " (taken over from the previous process)" : "");
  return true;
}

void ApplyDisplayMode() {
  if (HWND w = Window()) {
    // The settings take over again, so the next Alt+Enter counts as a first press.
    g_alt_windowed = false;
    PlaceWindow(w, std::clamp(Get().display.mode, 0, 2));
  }
}

void RequestDisplayApply() {
  if (HWND w = Window()) PostMessageW(w, kApplyDisplay, 0, 0);
}

void RunMessageLoop() {
  MSG msg;
  // GetMessageW returns 0 for WM_QUIT and -1 on an error; testing for more than 0 ends the loop in
  // both cases.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

}  // namespace app
