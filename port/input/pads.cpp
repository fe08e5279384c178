// Host gamepads through SDL3: start-up and its hints, hot-plugging inside reads, reading a port,
// the game's view of a port, rumble and the button family. The slot rules and the conversion of
// a read are in pad_logic.cpp.
#include <windows.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "app/app.h"
#include "input/keys.h"
#include "input/pad.h"
#include "input/pad_logic.h"

namespace input {
namespace {

using logx::Level;

// SDL's side of the slots: one open gamepad per slot.
class SdlHost final : public PadHost {
 public:
  // A null entry is an empty slot. Reads, rumble and Style test this array directly, so Open and
  // Close must keep it in step with the slots.
  SDL_Gamepad* pad[Slots::kCount] = {};

  std::vector<uint32_t> List() override {
    std::vector<uint32_t> out;
    int n = 0;
    // The array belongs to the caller and is freed after copying; on failure it is null and the
    // list comes back empty.
    SDL_JoystickID* ids = SDL_GetGamepads(&n);
    if (ids) out.assign(ids, ids + n);
    SDL_free(ids);
    return out;
  }

  // Uses the lookups by id, which work on a pad that is not open; Open asks the opened handle
  // instead.
  PadInfo Describe(uint32_t id) override {
    PadInfo p;
    p.id = id;
    p.vendor = SDL_GetGamepadVendorForID(id);
    p.product = SDL_GetGamepadProductForID(id);
    Fill(p, SDL_GetGamepadPathForID(id), SDL_GetGamepadNameForID(id));
    return p;
  }

  bool Open(int slot, uint32_t id, PadInfo& opened, std::string& kind, std::string& error) override {
    SDL_Gamepad* g = SDL_OpenGamepad(id);
    bool virt = SDL_IsJoystickVirtual(id);
    if (!g) {
      error = SDL_GetError();
      kind = virt ? "virtual" : "no trigger axes";
      return false;
    }
    // Stored only on success, so a failed open leaves the slot null.
    pad[slot] = g;
    opened.id = id;
    opened.vendor = SDL_GetGamepadVendor(g);
    opened.product = SDL_GetGamepadProduct(g);
    Fill(opened, SDL_GetGamepadPath(g), SDL_GetGamepadName(g));
    kind = virt ? "virtual" : SDL_GamepadHasAxis(g, SDL_GAMEPAD_AXIS_LEFT_TRIGGER) ? "has triggers" : "no trigger axes";
    return true;
  }

  void Close(int slot) override {
    if (pad[slot]) SDL_CloseGamepad(pad[slot]);
    pad[slot] = nullptr;
  }

 private:
  // SDL may return null for either text. The strings are copied, and has_path keeps the difference
  // between no path and an empty one.
  static void Fill(PadInfo& p, const char* path, const char* name) {
    p.has_path = path != nullptr;
    p.path = path ? path : "";
    p.name = name ? name : "";
  }
};

std::mutex g_lock;  // g_host, g_slots and every SDL gamepad call here
SdlHost g_host;
// Null until Init has started SDL; g_sdl guards its use in UpdatePads.
Slots* g_slots = nullptr;
bool g_sdl = false;
bool g_wine = false, g_steam_launched = false;
// Starts at the largest value so that a first read at tick 0 still pumps.
uint64_t g_last_pump = ~uint64_t{0};
// Once per process and port: first presses of the triggers and shoulders, the first rumble.
bool g_press_logged[Slots::kCount][4] = {};
bool g_rumble_logged[Slots::kCount] = {};

bool InPorts(int port) { return port >= 0 && port < Slots::kCount; }

// Hot-plug events, at most once per SDL millisecond tick, on whichever thread reads. Under g_lock.
void UpdatePads() {
  if (!g_sdl) return;
  uint64_t tick = SDL_GetTicks();
  // Reading all four ports within the same millisecond handles the events once. The tick is
  // compared for equality, not order.
  if (tick == g_last_pump) return;
  g_last_pump = tick;
  SDL_PumpEvents();
  SDL_Event e;
  // Empties the whole queue: events of other types are taken out and dropped here. An added event
  // for a pad that Init already placed is ignored by Slots::Add.
  while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_EVENT_FIRST, SDL_EVENT_LAST) > 0) {
    if (e.type == SDL_EVENT_GAMEPAD_ADDED) g_slots->Add(e.gdevice.which);
    else if (e.type == SDL_EVENT_GAMEPAD_REMOVED) g_slots->Remove(e.gdevice.which);
  }
}

Tuning CurrentTuning(bool remap) {
  const app::Settings& s = app::Get();
  Tuning t;
  t.deadzone = s.input.stick_deadzone;
  t.trigger_threshold = s.input.trigger_threshold;
  t.remap = remap;
  const app::Settings::Controls& c = s.controls;
  // The order must be that of Pad::analog, because Convert uses the position as the index of the
  // pressure byte.
  const int sources[8] = {c.a, c.b, c.x, c.y, c.black, c.white, c.left_trigger, c.right_trigger};
  std::copy(sources, sources + 8, t.sources);
  return t;
}

void LogFirstPresses(int port, const HostState& h) {
  static const char* const kNames[4] = {"left trigger", "right trigger", "left shoulder (White)",
                                        "right shoulder (Black)"};
  // A trigger counts as pressed above 4000 of 32767, about 12 percent, before any threshold
  // setting is applied.
  const bool pressed[4] = {h.left_trigger > 4000, h.right_trigger > 4000, h.left_shoulder, h.right_shoulder};
  for (int i = 0; i < 4; ++i) {
    if (!pressed[i] || g_press_logged[port][i]) continue;
    // Marked per port, not per pad, so another pad plugged into the same port later is not logged
    // again. The caller holds g_lock.
    g_press_logged[port][i] = true;
    logx::Write(Level::Info, "input: controller %d first %s press (triggers read %d and %d of 32767)", port + 1,
                kNames[i], h.left_trigger, h.right_trigger);
  }
}

Pad Read(int port, bool remap) {
  // The settings are fetched before g_lock is taken, so the lock covers only the pad state and the
  // SDL calls.
  Tuning tuning = CurrentTuning(remap);
  std::lock_guard<std::mutex> lock(g_lock);
  UpdatePads();
  // Hot-plugging has run by now, so a pad plugged in since the last read is seen at once, and even
  // a read of an invalid port keeps the slots current. An empty slot, or SDL that did not start,
  // gives the zeroed pad.
  if (!InPorts(port) || !g_host.pad[port]) return Pad{};
  SDL_Gamepad* g = g_host.pad[port];
  auto button = [g](SDL_GamepadButton b) { return SDL_GetGamepadButton(g, b); };
  HostState h;
  h.up = button(SDL_GAMEPAD_BUTTON_DPAD_UP);
  h.down = button(SDL_GAMEPAD_BUTTON_DPAD_DOWN);
  h.left = button(SDL_GAMEPAD_BUTTON_DPAD_LEFT);
  h.right = button(SDL_GAMEPAD_BUTTON_DPAD_RIGHT);
  h.start = button(SDL_GAMEPAD_BUTTON_START);
  h.back = button(SDL_GAMEPAD_BUTTON_BACK);
  h.left_stick = button(SDL_GAMEPAD_BUTTON_LEFT_STICK);
  h.right_stick = button(SDL_GAMEPAD_BUTTON_RIGHT_STICK);
  h.south = button(SDL_GAMEPAD_BUTTON_SOUTH);
  h.east = button(SDL_GAMEPAD_BUTTON_EAST);
  h.west = button(SDL_GAMEPAD_BUTTON_WEST);
  h.north = button(SDL_GAMEPAD_BUTTON_NORTH);
  h.left_shoulder = button(SDL_GAMEPAD_BUTTON_LEFT_SHOULDER);
  h.right_shoulder = button(SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER);
  h.left_trigger = SDL_GetGamepadAxis(g, SDL_GAMEPAD_AXIS_LEFT_TRIGGER);
  h.right_trigger = SDL_GetGamepadAxis(g, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER);
  h.lx = SDL_GetGamepadAxis(g, SDL_GAMEPAD_AXIS_LEFTX);
  h.ly = SDL_GetGamepadAxis(g, SDL_GAMEPAD_AXIS_LEFTY);
  h.rx = SDL_GetGamepadAxis(g, SDL_GAMEPAD_AXIS_RIGHTX);
  h.ry = SDL_GetGamepadAxis(g, SDL_GAMEPAD_AXIS_RIGHTY);
  LogFirstPresses(port, h);
  // Convert works on the copy in h and needs nothing more from SDL.
  return Convert(h, tuning);
}

}  // namespace

void Init() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The hints come before SDL_Init because SDL chooses its joystick drivers while starting.
    SDL_SetHint("SDL_JOYSTICK_THREAD", "1");
    SDL_SetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1");
    // Wine's ntdll exports this function and the one in Windows does not, so finding it means
    // running under Wine.
    g_wine = app::ProcAddress<void (*)()>(L"ntdll.dll", "wine_get_version") != nullptr;
    g_steam_launched = SDL_getenv("SteamVirtualGamepadInfo") || SDL_getenv("SDL_GAMECONTROLLER_ALLOW_STEAM_VIRTUAL_GAMEPAD");
    // Windows.Gaming.Input and DirectInput are switched in opposite directions: Wine gets
    // DirectInput, Windows gets WGI. XInput stays on in both, which is how Wine may list one pad
    // twice; Slots::Add sorts that out.
    SDL_SetHint("SDL_JOYSTICK_WGI", g_wine ? "0" : "1");
    SDL_SetHint("SDL_JOYSTICK_RAWINPUT", "0");
    SDL_SetHint("SDL_XINPUT_ENABLED", "1");
    SDL_SetHint("SDL_JOYSTICK_DIRECTINPUT", g_wine ? "1" : "0");
    if (!SDL_Init(SDL_INIT_GAMEPAD)) {
      logx::Write(Level::Error, "input: SDL failed to start, no controllers: %s", SDL_GetError());
      // g_sdl stays false and no slot is filled, so later reads return unplugged pads. call_once
      // has completed, so another Init does not retry.
      return;
    }
    int v = SDL_GetVersion();
    const char* suffix = !g_wine             ? ""
                         : g_steam_launched ? " (Wine/Proton, started by Steam; WGI off, DirectInput on)"
                                            : " (Wine/Proton; WGI off, DirectInput on)";
    // SDL packs its version as major * 1000000 + minor * 1000 + micro, which the divisions take
    // apart.
    logx::Write(Level::Info, "input: SDL %d.%d.%d%s", v / 1000000, v / 1000 % 1000, v % 1000, suffix);
    std::lock_guard<std::mutex> lock(g_lock);
    // Built here, not at namespace level, because it copies the two flags found above; being
    // static it outlives the lambda.
    static Slots slots(g_host, g_wine, g_steam_launched);
    g_slots = &slots;
    // Set after g_slots, which UpdatePads dereferences once this is true.
    g_sdl = true;
    for (uint32_t id : g_host.List()) g_slots->Add(id);
  });
}

// Only the button mapping is bypassed: the stick deadzone and the trigger threshold still apply.
Pad Raw(int port) { return Read(port, false); }

Pad Poll(int port) {
  if (!InPorts(port)) return Pad{};
  Pad pad = Read(port, true);
  if (!app::Get().window.background_input && !app::Focused()) {
    // Losing focus releases the inputs but keeps the connected state, so the game does not take it
    // for an unplugged pad.
    bool connected = pad.connected;
    pad = Pad{};
    pad.connected = connected;
  }
  // The order matters: each step works on the result of the one before, so the game's hook sees
  // the overlay's changes and the keyboard is merged last. The focus rule above clears only the
  // host pad, not what these steps add.
  app::OverlayPad(port, pad);
  if (app::kGame.pad) app::kGame.pad(port, pad);
  keys::Merge(port, pad);
  return pad;
}

bool Connected(int port) { return Read(port, false).connected || keys::Claims(port); }

void Rumble(int port, uint16_t left, uint16_t right) {
  // The hook gets the speeds as the game asked for them, before the vibration setting scales them.
  if (app::kGame.rumble) app::kGame.rumble(port, left, right);
  uint32_t v = static_cast<uint32_t>(std::clamp(app::Get().input.vibration, 0, 100));
  // A product of 100 or more means the scaled speed is at least 1, so a call to stop the motors,
  // or vibration 0, does not use up the one log line.
  if (InPorts(port) && !g_rumble_logged[port] && (left * v >= 100 || right * v >= 100)) {
    g_rumble_logged[port] = true;
    logx::Write(Level::Info, "input: rumble on controller %d (vibration %u%%)", port + 1, v);
  }
  // A speed of 40000 at vibration 50 becomes 20000. The product is at most 65535 * 100, which fits
  // in 32 bits.
  left = static_cast<uint16_t>(left * v / 100);
  right = static_cast<uint16_t>(right * v / 100);
  std::lock_guard<std::mutex> lock(g_lock);
  // Duration 0 gives the effect no end time, so the motors run until another call changes them;
  // speeds of 0 stop them.
  if (InPorts(port) && g_host.pad[port]) SDL_RumbleGamepad(g_host.pad[port], left, right, 0);
}

int Style(int port) {
  std::lock_guard<std::mutex> lock(g_lock);
  if (!InPorts(port) || !g_host.pad[port]) return 0;
  switch (SDL_GetGamepadType(g_host.pad[port])) {
    case SDL_GAMEPAD_TYPE_PS3:
    case SDL_GAMEPAD_TYPE_PS4:
    case SDL_GAMEPAD_TYPE_PS5:
      return 1;
    case SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_PRO:
    case SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_JOYCON_LEFT:
    case SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_JOYCON_RIGHT:
    case SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_JOYCON_PAIR:
      return 2;
    default:
      // Every type not listed above, Xbox pads included, uses the Xbox pictures, as does an empty
      // port.
      return 0;
  }
}

}  // namespace input
