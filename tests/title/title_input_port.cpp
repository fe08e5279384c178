// The test port's controller, socket and movie bindings for the synthetic title, as a game
// integration writes them (one host function per library address, calling the framework's
// routines), and the test's own hand on the pads: SDL virtual joysticks that it plugs in, moves
// and unplugs as the pad cases say, and the benchmark's timed presses.
#include <windows.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/app.h"
#include "gpu/backend.h"
#include "input/bink.h"
#include "input/pad.h"
#include "input/xapi.h"
#include "net/xnet.h"
#include "title_input.h"

using namespace title::input;

X86_DECLARE(0002C580);
X86_DECLARE(0002C5C0);
X86_DECLARE(0002C600);

namespace {

const bool g_installed = [] {
  xapi::SetTables({kPadTable, kSecondTable});
  return true;
}();

// A bound console function: the state generation first (on a drawing thread), then the routine,
// then EAX and the arguments popped.
template <uint32_t (*F)(X86Context&, const kernel::Args&)>
void Named(X86Context& ctx, uint32_t args) {
  if (core::t_draw_thread) ++core::g_state_gen;
  uint32_t r = F(ctx, kernel::Args(ctx));
  kernel::Return(ctx, args, r);
}

// --- The test's virtual pads --------------------------------------------------------------------

struct Virtual {
  SDL_JoystickID id = 0;
  SDL_Joystick* joystick = nullptr;
};
Virtual g_virtual[sizeof kPads / sizeof kPads[0]];

bool Rumbled(void* user, Uint16 low, Uint16 high) {
  logx::Write(logx::Level::Info, "title: rumble pad %d low %u high %u", static_cast<int>(reinterpret_cast<intptr_t>(user)),
              low, high);
  return true;
}

void Plug(int pad) {
  SDL_VirtualJoystickDesc d;
  SDL_INIT_INTERFACE(&d);
  d.type = SDL_JOYSTICK_TYPE_GAMEPAD;
  d.naxes = SDL_GAMEPAD_AXIS_COUNT;
  d.nbuttons = SDL_GAMEPAD_BUTTON_DPAD_RIGHT + 1;
  d.vendor_id = kPads[pad].vendor;
  d.product_id = kPads[pad].product;
  d.name = kPads[pad].name;
  d.Rumble = &Rumbled;
  d.userdata = reinterpret_cast<void*>(static_cast<intptr_t>(pad));
  Virtual& v = g_virtual[pad];
  v.id = SDL_AttachVirtualJoystick(&d);
  v.joystick = v.id ? SDL_OpenJoystick(v.id) : nullptr;
  if (!v.joystick) logx::Write(logx::Level::Error, "title: virtual pad %d not made: %s", pad, SDL_GetError());
}

void Unplug(int pad) {
  Virtual& v = g_virtual[pad];
  if (v.joystick) SDL_CloseJoystick(v.joystick);
  if (v.id) SDL_DetachVirtualJoystick(v.id);
  v = Virtual{};
}

// The virtual axis value that makes SDL report a trigger at `value` (0..32767): SDL maps the
// axis range -32768..32767 onto the trigger's 0..32767.
Sint16 TriggerAxis(int value) {
  if (value <= 0) return SDL_JOYSTICK_AXIS_MIN;
  double v = (value + 0.5) * 65535.0 / 32767.0 - 32768.0;
  return static_cast<Sint16>(std::clamp(std::lround(v), -32768l, 32767l));
}

void Set(int pad, const PadCase& c) {
  SDL_Joystick* j = g_virtual[pad].joystick;
  if (!j) return;
  for (int b = 0; b <= SDL_GAMEPAD_BUTTON_DPAD_RIGHT; ++b) SDL_SetJoystickVirtualButton(j, b, (c.buttons >> b) & 1);
  SDL_SetJoystickVirtualAxis(j, SDL_GAMEPAD_AXIS_LEFTX, static_cast<Sint16>(c.lx));
  SDL_SetJoystickVirtualAxis(j, SDL_GAMEPAD_AXIS_LEFTY, static_cast<Sint16>(c.ly));
  SDL_SetJoystickVirtualAxis(j, SDL_GAMEPAD_AXIS_RIGHTX, static_cast<Sint16>(c.rx));
  SDL_SetJoystickVirtualAxis(j, SDL_GAMEPAD_AXIS_RIGHTY, static_cast<Sint16>(c.ry));
  SDL_SetJoystickVirtualAxis(j, SDL_GAMEPAD_AXIS_LEFT_TRIGGER, TriggerAxis(c.lt));
  SDL_SetJoystickVirtualAxis(j, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, TriggerAxis(c.rt));
}

// --- The benchmark's presses --------------------------------------------------------------------

constexpr uint32_t kPresses = 1000;
LARGE_INTEGER g_frequency, g_pressed;
std::vector<double> g_latency_us;

double Us(LARGE_INTEGER a, LARGE_INTEGER b) { return double(b.QuadPart - a.QuadPart) * 1e6 / double(g_frequency.QuadPart); }

void Report(const char* what, std::vector<double> us) {
  std::sort(us.begin(), us.end());
  double median = us[us.size() / 2], p99 = us[std::min(us.size() - 1, us.size() * 99 / 100)];
  logx::Write(logx::Level::Info, "bench: %s median %.1f us, 99th percentile %.1f us over %u presses", what, median, p99,
              static_cast<unsigned>(us.size()));
}

// The same presses read from SDL directly, without the controller library: the baseline.
void Baseline(SDL_Joystick* j, SDL_JoystickID id) {
  SDL_Gamepad* g = SDL_OpenGamepad(id);
  if (!g) return;
  std::vector<double> us;
  for (uint32_t i = 1; i <= kPresses; ++i) {
    bool want = i & 1;
    LARGE_INTEGER a, b;
    QueryPerformanceCounter(&a);
    SDL_SetJoystickVirtualButton(j, SDL_GAMEPAD_BUTTON_SOUTH, want);
    do SDL_PumpEvents();
    while (SDL_GetGamepadButton(g, SDL_GAMEPAD_BUTTON_SOUTH) != want);
    QueryPerformanceCounter(&b);
    us.push_back(Us(a, b));
  }
  SDL_CloseGamepad(g);
  SDL_SetJoystickVirtualButton(j, SDL_GAMEPAD_BUTTON_SOUTH, false);
  Report("SDL alone, button change to SDL_GetGamepadButton", us);
}

}  // namespace

// --- Controller library -------------------------------------------------------------------------

void sub_0002C400(X86Context& ctx, uint8_t*) { Named<hle_XInitDevices>(ctx, 2); }
void sub_0002C440(X86Context& ctx, uint8_t*) { Named<hle_XInputOpen>(ctx, 4); }
void sub_0002C480(X86Context& ctx, uint8_t*) { Named<hle_XInputClose>(ctx, 1); }
void sub_0002C4C0(X86Context& ctx, uint8_t*) {  // XInputGetState (handle, state record)
  if (core::t_draw_thread) ++core::g_state_gen;
  kernel::Args a(ctx);
  kernel::Return(ctx, 2, xapi::GetState(a[0], a[1]));
}
void sub_0002C500(X86Context& ctx, uint8_t*) { Named<hle_XInputSetState>(ctx, 2); }
void sub_0002C540(X86Context& ctx, uint8_t*) { Named<hle_XMountUtilityDrive>(ctx, 1); }
void sub_0002C580(X86Context& ctx, uint8_t* base) {  // the launch of another executable
  if (!xapi::RefuseLaunch(ctx)) x86_default_0002C580(ctx, base);
}

// --- Movie library -------------------------------------------------------------------------------

void sub_0002C5C0(X86Context& ctx, uint8_t* base) { bink::TimingFloor(ctx, base, x86_default_0002C5C0); }
void sub_0002C600(X86Context& ctx, uint8_t* base) { bink::PassThrough(ctx, base, x86_default_0002C600); }

// --- Socket library ------------------------------------------------------------------------------

void sub_0002C640(X86Context& ctx, uint8_t*) { Named<hle_WSAStartup>(ctx, 2); }
void sub_0002C680(X86Context& ctx, uint8_t*) { Named<hle_WSAGetLastError>(ctx, 0); }
void sub_0002C6C0(X86Context& ctx, uint8_t*) { Named<hle_socket>(ctx, 3); }
void sub_0002C700(X86Context& ctx, uint8_t*) { Named<hle_closesocket>(ctx, 1); }
void sub_0002C740(X86Context& ctx, uint8_t*) { Named<hle_setsockopt>(ctx, 5); }
void sub_0002C780(X86Context& ctx, uint8_t*) { Named<hle_bind>(ctx, 3); }
void sub_0002C7C0(X86Context& ctx, uint8_t*) { Named<hle_getsockname>(ctx, 3); }
void sub_0002C800(X86Context& ctx, uint8_t*) { Named<hle_recvfrom>(ctx, 6); }
void sub_0002C840(X86Context& ctx, uint8_t*) { Named<hle_sendto>(ctx, 6); }
void sub_0002C880(X86Context& ctx, uint8_t*) { Named<hle_select>(ctx, 5); }
void sub_0002C8C0(X86Context& ctx, uint8_t*) { Named<hle_XNetGetTitleXnAddr>(ctx, 1); }

// --- The test's own ------------------------------------------------------------------------------

// uint32 PadStep(i): plays pad case i (plug, unplug or move a virtual pad; the settings of the
// read) and tells the title which port to read in kStep; 0 when the cases are done. It first
// logs the button family of the port the previous case read.
void sub_0002C900(X86Context& ctx, uint8_t* base) {
  uint32_t i = kernel::Args(ctx)[0];
  if (i > 0 && i <= kPadCaseCount && kPadCases[i - 1].port >= 0)
    logx::Write(logx::Level::Info, "title: pad %u style %d", i - 1, input::Style(kPadCases[i - 1].port));
  if (i >= kPadCaseCount) {
    kernel::Return(ctx, 1, 0);
    return;
  }
  const PadCase& c = kPadCases[i];
  logx::Write(logx::Level::Info, "title: pad %u is \"%s\"", i, c.what);
  if (c.op == kPlug) Plug(c.pad);
  else if (c.op == kUnplug) Unplug(c.pad);
  else if (c.op == kSet) Set(c.pad, c);
  app::Settings& s = app::Get();
  s.input.stick_deadzone = c.deadzone;
  s.input.trigger_threshold = c.threshold;
  s.input.vibration = c.vibration;
  s.controls.black = c.black;
  s.controls.a = c.a;
  x86_store32(base, kStep, static_cast<uint32_t>(c.port));
  x86_store32(base, kStep + 4, c.rumble_left || c.rumble_right);
  x86_store32(base, kStep + 8, uint32_t{c.rumble_left} | uint32_t{c.rumble_right} << 16);
  Sleep(static_cast<DWORD>(c.settle));
  kernel::Return(ctx, 1, 1);
}

// uint32 BenchPress(i): 0 plugs the benchmark's pad in, measures the baseline and answers the
// number of presses; i > 0 changes the pad's A button (down for odd i) and notes the time.
void sub_0002C940(X86Context& ctx, uint8_t*) {
  uint32_t i = kernel::Args(ctx)[0];
  Virtual& v = g_virtual[0];
  if (i == 0) {
    QueryPerformanceFrequency(&g_frequency);
    app::Get().keyboard.enabled = false;
    Plug(0);
    Sleep(20);
    if (v.joystick) Baseline(v.joystick, v.id);
    g_latency_us.reserve(kPresses);
    kernel::Return(ctx, 1, v.joystick ? kPresses : 0);
    return;
  }
  QueryPerformanceCounter(&g_pressed);
  SDL_SetJoystickVirtualButton(v.joystick, SDL_GAMEPAD_BUTTON_SOUTH, i & 1);
  kernel::Return(ctx, 1, 0);
}

// void BenchSeen(i): the title read press i; 0 reports.
void sub_0002C980(X86Context& ctx, uint8_t*) {
  uint32_t i = kernel::Args(ctx)[0];
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  if (i > 0) g_latency_us.push_back(Us(g_pressed, now));
  else if (!g_latency_us.empty()) Report("button change to XInputGetState", g_latency_us);
  kernel::Return(ctx, 1, 0);
}
