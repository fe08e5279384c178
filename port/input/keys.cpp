// The keyboard and mouse as a pad, the Windows side: key state, raw mouse motion, the wheel, the
// game window's focus and cursor, and the bindings from the settings. The rules are in
// keys_logic.cpp.
#include <windows.h>

#include <atomic>
#include <mutex>

#include "app/app.h"
#include "input/keys.h"

namespace keys {
namespace {

using logx::Level;

KeySets g_sets;
std::atomic<int32_t> g_mouse_dx{0}, g_mouse_dy{0}, g_wheel{0};
Aim g_aim;                        // written only by the merge
bool g_raw_registered = false;    // written only by the window's thread
std::atomic<bool> g_used{false};  // the first merge with an effect has been logged
bool g_was_front = false;         // the game window was in front at the last merge (merge only)
std::vector<uint8_t> g_bindings[kActionCount];
std::once_flag g_bound;

bool Held(unsigned vk) { return (GetAsyncKeyState(static_cast<int>(vk)) & 0x8000) != 0; }

void Bind() {
  std::call_once(g_bound, [] {
    std::lock_guard<std::recursive_mutex> ui(app::UiLock());
    const app::Settings& s = app::Get();
    for (int a = 0; a < kActionCount; ++a) {
      std::vector<std::string> unknown;
      g_bindings[a] = ParseList(s.keyboard.keys[static_cast<size_t>(a)], &unknown);
      for (const std::string& u : unknown)
        logx::Write(Level::Warning, "keyboard: unknown key \"%s\" for %s", u.c_str(), app::kKeyActions[a].name);
    }
    logx::Write(Level::Info, "keyboard: %s, player %u", s.keyboard.enabled ? "on" : "off",
                static_cast<unsigned>(s.keyboard.player));
  });
}

}  // namespace

void Latch(unsigned vk) { g_sets.Latch(vk); }

void Mouse(void* window, unsigned message, uint64_t wparam, int64_t lparam) {
  HWND w = static_cast<HWND>(window);
  if (!g_raw_registered && w) {
    RAWINPUTDEVICE device{};
    device.usUsagePage = 1;  // generic desktop
    device.usUsage = 2;      // mouse
    device.hwndTarget = w;
    g_raw_registered = RegisterRawInputDevices(&device, 1, sizeof device) != FALSE;
  }
  if (message == WM_INPUT) {
    RAWINPUT raw{};
    UINT size = sizeof raw;
    UINT got = GetRawInputData(reinterpret_cast<HRAWINPUT>(lparam), RID_INPUT, &raw, &size, sizeof(RAWINPUTHEADER));
    if (got == static_cast<UINT>(-1) || got < sizeof(RAWINPUTHEADER)) return;
    if (raw.header.dwType == RIM_TYPEMOUSE && !(raw.data.mouse.usFlags & MOUSE_MOVE_ABSOLUTE)) {
      g_mouse_dx.fetch_add(raw.data.mouse.lLastX, std::memory_order_relaxed);
      g_mouse_dy.fetch_add(raw.data.mouse.lLastY, std::memory_order_relaxed);
    }
  } else if (message == WM_MOUSEWHEEL) {
    int delta = static_cast<short>(HIWORD(static_cast<WPARAM>(wparam)));
    g_wheel.fetch_add(delta / 120, std::memory_order_relaxed);
  }
}

void Swallow() { g_sets.Swallow(Held); }

bool Claims(int port) {
  const app::Settings& s = app::Get();
  return s.keyboard.enabled && port + 1 == s.keyboard.player;
}

bool Over() {
  HWND w = app::Window();
  if (!w || GetForegroundWindow() != w) return false;
  POINT p;
  RECT r;
  if (!GetCursorPos(&p) || !ScreenToClient(w, &p) || !GetClientRect(w, &r)) return false;
  return PtInRect(&r, p) != FALSE;
}

void Merge(int port, input::Pad& pad) {
  if (!Claims(port)) return;
  Bind();
  pad.connected = true;
  HWND w = app::Window();
  bool front = w && GetForegroundWindow() == w;
  // The window's activation message may come after the first merges in front: keys held when
  // the game came back to the front are swallowed here too.
  if (front && !g_was_front) Swallow();
  g_was_front = front;
  if (!front || app::OverlayOpen()) return;
  const app::Settings& s = app::Get();
  MergeOptions o;
  o.menus = app::kGame.in_menus && app::kGame.in_menus();
  o.mouse_aim = s.keyboard.mouse_aim;
  o.mouse_invert_y = s.keyboard.mouse_invert_y;
  o.mouse_menus = s.keyboard.mouse_menus;
  o.mouse_sensitivity = s.keyboard.mouse_sensitivity;
  o.menu_a_is_start = app::kGame.menu_a_is_start;
  o.title_a_is_start = app::kGame.title_a_is_start;
  o.title_screen = !app::kGame.title_screen || app::kGame.title_screen();
  bool over = Over();
  Scan scan = ScanKeys(g_bindings, g_sets, over, o.menus && o.mouse_menus, Held);
  g_sets.ClearLatched();
  Motion m;
  m.dx = g_mouse_dx.exchange(0, std::memory_order_relaxed);
  m.dy = g_mouse_dy.exchange(0, std::memory_order_relaxed);
  m.wheel = g_wheel.exchange(0, std::memory_order_relaxed);
  if (!over) m = Motion{};
  if (Apply(scan, m, o, g_aim, pad) && !g_used.exchange(true)) logx::Write(Level::Info, "keyboard: first key press");
}

std::string FirstKey(Action action) {
  if (action < 0 || action >= kActionCount) return {};
  std::lock_guard<std::recursive_mutex> ui(app::UiLock());
  return FirstName(app::Get().keyboard.keys[static_cast<size_t>(action)]);
}

}  // namespace keys
