// SDL3 for the virtual pads. The library is the one the launcher puts beside the game; it is
// bound by name with SDL's own prototypes (several of its functions answer `bool`), loaded once
// and never unloaded. Polls come from the game's input thread; SDL runs its own joystick thread.
#include "gamepad.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_gamepad.h>
#include <SDL3/SDL_hints.h>
#include <SDL3/SDL_init.h>
#include <SDL3/SDL_stdinc.h>

#include <cstdio>
#include <cstring>

#include "files.h"
#include "fix.h"
#include "graphics.h"
#include "log.h"
#include "text.h"

namespace {

// The function pointers have no initial value and count as usable only while state is 1, which
// GamepadLoadSdl sets as its last step. Code that may run earlier or after a failure has to test
// state before calling through them.
struct Sdl {
  int state = 0;  // 0 not tried, 1 working, -1 failed
  HMODULE module = nullptr;
  decltype(&SDL_SetHint) SetHint;
  decltype(&SDL_Init) Init;
  decltype(&SDL_GetError) GetError;
  decltype(&SDL_GetGamepads) GetGamepads;
  decltype(&SDL_free) Free;
  decltype(&SDL_OpenGamepad) OpenGamepad;
  decltype(&SDL_CloseGamepad) CloseGamepad;
  decltype(&SDL_GamepadConnected) GamepadConnected;
  decltype(&SDL_UpdateGamepads) UpdateGamepads;
  decltype(&SDL_GetGamepadAxis) GetGamepadAxis;
  decltype(&SDL_GetGamepadButton) GetGamepadButton;
  decltype(&SDL_GetGamepadName) GetGamepadName;
  decltype(&SDL_GetGamepadType) GetGamepadType;
  decltype(&SDL_GetGamepadID) GetGamepadID;
  decltype(&SDL_RumbleGamepad) RumbleGamepad;
  decltype(&SDL_GetGamepadFromID) GetGamepadFromID;  // optional
};
Sdl g_sdl;

// What one player's motors are doing. Each vibration call sets a motor's strength and end time
// here, and Apply turns both motors into one SDL call. reapply and reapplyAt hold the plan for
// sending it again, which GamepadPoll carries out.
struct Rumble {
  PadMotor heavy, light;
  bool reapply = false;
  DWORD reapplyAt = 0;
};

// State shared by the polls, the game's vibration calls and the status queries. An entry in slot
// is either null or a controller opened by Scan, and UpdateSlots closes it on disconnection.
// movie, rumble and activity belong to the player number, not to the controller, so they outlive a
// reconnection.
struct Pads {
  SDL_Gamepad* slot[2] = {};
  bool scanned = false;
  DWORD lastScan = 0;
  SDL_JoystickID elsewhere[4] = {};  // the last ids found open elsewhere (0 = none)
  int elsewhereNext = 0;
  uint32_t activity[2] = {};
  volatile DWORD activityTick = 0;  // odd, 0 = never
  PadMovieStart movie[2];
  Rumble rumble[2];
  bool vibrationOption = true;  // the game's own option
  LONG heavyLines = 0, lightLines = 0;
  volatile LONG padOpened = 0;
};
Pads g_pads;

// The SDL3 buttons of the physical buttons, LT and RT (the triggers) left out.
constexpr SDL_GamepadButton kSdlButtons[kPadButtonCount] = {
    SDL_GAMEPAD_BUTTON_SOUTH,         SDL_GAMEPAD_BUTTON_EAST,          SDL_GAMEPAD_BUTTON_WEST,
    SDL_GAMEPAD_BUTTON_NORTH,         SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER,
    SDL_GAMEPAD_BUTTON_BACK,          SDL_GAMEPAD_BUTTON_START,         SDL_GAMEPAD_BUTTON_LEFT_STICK,
    SDL_GAMEPAD_BUTTON_RIGHT_STICK,   SDL_GAMEPAD_BUTTON_INVALID,       SDL_GAMEPAD_BUTTON_INVALID,
    SDL_GAMEPAD_BUTTON_DPAD_UP,       SDL_GAMEPAD_BUTTON_DPAD_DOWN,     SDL_GAMEPAD_BUTTON_DPAD_LEFT,
    SDL_GAMEPAD_BUTTON_DPAD_RIGHT};

// Stores null when the library has no such export. The cast gives the address whatever prototype
// the field declares, so name and field must belong together.
template <typename Fn>
bool Bind(Fn* fn, const char* name) {
  *fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(g_sdl.module, name)));
  return *fn != nullptr;
}

// Every name is looked up while the array is being built, before the first check, so a failure
// still leaves other pointers filled. The caller then frees the library, and those pointers must
// not be used afterwards; state staying at -1 ensures that.
bool BindAll() {
  struct Entry {
    bool ok;
    const char* name;
  };
  // In this order: the first missing one is named.
  const Entry entries[] = {
      {Bind(&g_sdl.SetHint, "SDL_SetHint"), "SDL_SetHint"},
      {Bind(&g_sdl.Init, "SDL_Init"), "SDL_Init"},
      {Bind(&g_sdl.GetError, "SDL_GetError"), "SDL_GetError"},
      {Bind(&g_sdl.GetGamepads, "SDL_GetGamepads"), "SDL_GetGamepads"},
      {Bind(&g_sdl.Free, "SDL_free"), "SDL_free"},
      {Bind(&g_sdl.OpenGamepad, "SDL_OpenGamepad"), "SDL_OpenGamepad"},
      {Bind(&g_sdl.CloseGamepad, "SDL_CloseGamepad"), "SDL_CloseGamepad"},
      {Bind(&g_sdl.GamepadConnected, "SDL_GamepadConnected"), "SDL_GamepadConnected"},
      {Bind(&g_sdl.UpdateGamepads, "SDL_UpdateGamepads"), "SDL_UpdateGamepads"},
      {Bind(&g_sdl.GetGamepadAxis, "SDL_GetGamepadAxis"), "SDL_GetGamepadAxis"},
      {Bind(&g_sdl.GetGamepadButton, "SDL_GetGamepadButton"), "SDL_GetGamepadButton"},
      {Bind(&g_sdl.GetGamepadName, "SDL_GetGamepadName"), "SDL_GetGamepadName"},
      {Bind(&g_sdl.GetGamepadType, "SDL_GetGamepadType"), "SDL_GetGamepadType"},
      {Bind(&g_sdl.GetGamepadID, "SDL_GetGamepadID"), "SDL_GetGamepadID"},
      {Bind(&g_sdl.RumbleGamepad, "SDL_RumbleGamepad"), "SDL_RumbleGamepad"},
  };
  for (const Entry& e : entries) {
    if (!e.ok) {
      LogPrint("gamepad: SDL3.dll missing %s", e.name);
      return false;
    }
  }
  // The result is ignored on purpose: without this export the pointer stays null and Scan skips
  // its check for controllers opened elsewhere.
  Bind(&g_sdl.GetGamepadFromID, "SDL_GetGamepadFromID");
  return true;
}

// With the second controller turned off, slot 1 is neither filled nor counted as empty, so a
// missing second controller doesn't cause endless rescans.
int Slots() { return g_settings.secondController ? 2 : 1; }

// SDL keeps listing controllers that are already open, so Scan needs this to pass over its own.
bool InSlot(SDL_JoystickID id) {
  for (SDL_Gamepad* pad : g_pads.slot)
    if (pad && g_sdl.GetGamepadID(pad) == id) return true;
  return false;
}

// A controller opened by another part of the game (a code mod) is left to it; each is reported
// once while it stays among the last four.
void NoteOpenElsewhere(SDL_JoystickID id) {
  // Unused entries are 0, which can't match a real id because Scan skips id 0.
  for (SDL_JoystickID seen : g_pads.elsewhere)
    if (seen == id) return;
  g_pads.elsewhere[g_pads.elsewhereNext] = id;
  // The index runs 0, 1, 2, 3, 0, so a fifth id replaces the oldest, which would be reported again
  // if found later.
  g_pads.elsewhereNext = (g_pads.elsewhereNext + 1) % 4;
  LogPrint("gamepad: a connected controller is in use by another part of the game, not taken");
}

// Fills free slots in SDL's list order, player 1 first. With both slots empty and three
// controllers, the first two are opened and the loop stops at the third.
void Scan() {
  int count = 0;
  SDL_JoystickID* ids = g_sdl.GetGamepads(&count);
  if (!ids) return;
  for (int i = 0; i < count; ++i) {
    // Worked out anew for each id, since opening a controller changes which slot is free. The exit
    // is a break, not a return, because the list must still be freed below.
    int free = !g_pads.slot[0] ? 0 : (Slots() == 2 && !g_pads.slot[1]) ? 1 : -1;
    if (free < 0) break;
    SDL_JoystickID id = ids[i];
    // Must come before the lookup below: SDL_GetGamepadFromID also finds controllers opened here,
    // which would then be reported as in use elsewhere.
    if (!id || InSlot(id)) continue;
    if (g_sdl.GetGamepadFromID && g_sdl.GetGamepadFromID(id)) {
      NoteOpenElsewhere(id);
      continue;
    }
    SDL_Gamepad* pad = g_sdl.OpenGamepad(id);
    // A controller that fails to open leaves the slot free for the next id, and a later scan tries
    // it again.
    if (!pad) continue;
    g_pads.slot[free] = pad;
    const char* name = g_sdl.GetGamepadName(pad);
    LogPrint("gamepad: player %d uses \"%s\" (%d controller(s) connected)", free + 1, name ? name : "?", count);
  }
  g_sdl.Free(ids);
}

// Refreshes SDL's state, drops lost controllers, then looks for new ones. Dropping first lets a
// slot emptied now be refilled in the same call if a scan is due.
void UpdateSlots() {
  g_sdl.UpdateGamepads();
  for (int s = 0; s < Slots(); ++s) {
    SDL_Gamepad*& pad = g_pads.slot[s];
    if (pad && !g_sdl.GamepadConnected(pad)) {
      LogPrint("gamepad: player %d's controller disconnected", s + 1);
      g_sdl.CloseGamepad(pad);
      pad = nullptr;
    }
  }
  bool empty = !g_pads.slot[0] || (Slots() == 2 && !g_pads.slot[1]);
  DWORD now = GetTickCount();
  // Scans at most every 500 ms while a slot is empty. The unsigned difference holds across the
  // tick counter's wrap: from 0xFFFFFF00 to 0x100 gives 512. scanned makes the first scan
  // immediate, whatever the counter reads.
  if (empty && (!g_pads.scanned || now - g_pads.lastScan >= 500)) {
    g_pads.scanned = true;
    g_pads.lastScan = now;
    Scan();
  }
}

// Sends both motors together, since one SDL rumble call sets both and replaces the one before. The
// plan is stored even without a controller, so the reapply times stay current; just the SDL call
// is skipped.
void Apply(int player) {
  SDL_Gamepad* pad = g_pads.slot[player];
  Rumble& r = g_pads.rumble[player];
  DWORD now = GetTickCount();
  PadRumbleCall call = PadRumblePlan(now, r.heavy, r.light);
  r.reapply = call.reapply;
  r.reapplyAt = call.reapplyAt;
  if (pad) g_sdl.RumbleGamepad(pad, call.heavy, call.light, call.durationMs);
}

// Both the game's own option and the fix's strength setting must allow vibration.
bool Vibrating() { return g_pads.vibrationOption && g_settings.vibration > 0; }

// Any number other than 0, 1 or 5 is ignored, which keeps the callers' array indexes within the
// two players.
template <typename Fn>
void ForPlayers(int player, Fn fn) {
  if (player == 5) {
    fn(0);
    fn(1);
  } else if (player == 0 || player == 1) {
    fn(player);
  }
}

}  // namespace

// One attempt per process: later calls return the first outcome without touching the disk or
// logging again.
bool GamepadLoadSdl() {
  if (g_sdl.state != 0) return g_sdl.state == 1;
  // Marked as failed before anything is tried, so each early return below leaves a final failure
  // behind.
  g_sdl.state = -1;
  wchar_t path[MAX_PATH];
  HMODULE module = FixPath(path, MAX_PATH, L"SDL3.dll") ? LoadLibraryW(path) : nullptr;
  if (!module) {
    LogPrint("gamepad: SDL3.dll not found in game folder (error %lu): the Quennet Fix Gamepad gets no input and "
             "real controllers are left to the game; start the game from Lanthorn to put SDL3.dll back",
             GetLastError());
    return false;
  }
  g_sdl.module = module;
  if (!BindAll()) {
    // Nothing of it ran: an older library is not kept in the game.
    FreeLibrary(module);
    g_sdl.module = nullptr;
    return false;
  }
  // Both hints have to be set before SDL_Init. The game's window is not SDL's, so SDL sees no
  // focus of its own and would drop controller input without the background hint.
  g_sdl.SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  g_sdl.SetHint(SDL_HINT_JOYSTICK_THREAD, "1");
  // SDL code has run by this point, so unlike after a failed binding the library stays loaded;
  // state remains -1 and keeps it out of use.
  if (!g_sdl.Init(SDL_INIT_GAMEPAD)) {
    const char* error = g_sdl.GetError();
    LogPrint("gamepad: SDL_Init failed: %s (the Quennet Fix Gamepad gets no input; real controllers are left to the "
             "game)",
             error ? error : "");
    return false;
  }
  g_sdl.state = 1;
  LogPrint("gamepad: SDL3 ready");
  return true;
}

// One call serves the slots of both players, then reads the requested one. An invalid player
// number gets a fully released pad.
void GamepadPoll(int player, PadInput* out) {
  *out = PadInput();
  if (player < 0 || player > 1) return;
  if (GamepadLoadSdl()) UpdateSlots();
  SDL_Gamepad* pad = g_sdl.state == 1 ? g_pads.slot[player] : nullptr;

  // Without a controller these stay zero and the steps below still run, so held buttons are seen
  // as released and the activity word is updated.
  bool physical[kPadButtonCount] = {};
  int axis[kPadAxisCount] = {};
  if (pad) {
    // Left X, left Y, right X, right Y, then the triggers.
    int lx = g_sdl.GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_LEFTX), ly = g_sdl.GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_LEFTY);
    int rx = g_sdl.GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_RIGHTX), ry = g_sdl.GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_RIGHTY);
    int lt = g_sdl.GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_LEFT_TRIGGER);
    int rt = g_sdl.GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER);
    // X and Y are passed as a pair because the dead zone is radial. It is applied before the
    // activity check below, which therefore works with the filtered left stick.
    PadRadialDeadZone(&lx, &ly, g_settings.stickDeadzone);
    PadRadialDeadZone(&rx, &ry, g_settings.stickDeadzone);
    axis[kAxisX] = lx, axis[kAxisY] = ly, axis[kAxisZ] = lt;
    axis[kAxisRx] = rx, axis[kAxisRy] = ry, axis[kAxisRz] = rt;
    for (int b = 0; b < kPadButtonCount; ++b)
      if (kSdlButtons[b] != SDL_GAMEPAD_BUTTON_INVALID) physical[b] = g_sdl.GetGamepadButton(pad, kSdlButtons[b]);
    int threshold = PadTriggerThreshold(g_settings.triggerThreshold);
    // The triggers are axes in SDL, so their button state is derived here; a value equal to the
    // threshold is still released.
    physical[kPadLT] = lt > threshold;
    physical[kPadRT] = rt > threshold;
  }

  // Virtual buttons through the player's layout.
  const uint8_t* layout = g_settings.buttons[player];
  // layout[k] names the physical button that drives virtual button k: if layout[0] is 1, virtual
  // button 0 follows physical button 1. The remainder keeps an out-of-range entry inside the
  // array.
  for (int k = 0; k < kPadButtonCount; ++k) out->button[k] = physical[layout[k] % kPadButtonCount];
  for (int a = 0; a < kPadAxisCount; ++a) out->axis[a] = axis[a];

  uint32_t word = PadActivityWord(physical, axis[kAxisX], axis[kAxisY]);
  // Activity means a change to something pressed or moved. A return to rest is remembered without
  // moving the tick, and an input held unchanged doesn't renew it.
  if (word != g_pads.activity[player]) {
    g_pads.activity[player] = word;
    if (word) g_pads.activityTick = GamepadOddTick(GetTickCount());
  }

  // During movies a new press of A also presses Start.
  if (g_pads.movie[player].Step(GraphicsMoviePlaying() != 0, physical[kPadA])) out->button[kPadStart] = true;

  Rumble& r = g_pads.rumble[player];
  // A rumble that outlasts one SDL call is renewed from here, so it depends on this player being
  // polled. The signed difference works across the wrap: due at 1000, it is -5 at 995 and 5 at
  // 1005.
  if (r.reapply && static_cast<int32_t>(GetTickCount() - r.reapplyAt) >= 0) Apply(player);
}

// Purely diagnostic: it reads the settings file and writes to the log. Missing entries come back
// as empty strings and are shown as such.
void GamepadLogGameLayout() {
  char documents[MAX_PATH] = "";
  if (!FilesAnsiFolder(0x0005 /* CSIDL_PERSONAL */, documents, sizeof documents)) documents[0] = 0;
  char folder[128] = "";
  // The settings folder's name comes from the game's own string resource. If that is empty, the
  // path below leaves out its separator as well.
  LoadStringA(GetModuleHandleA(nullptr), 1007, folder, sizeof folder);
  char path[MAX_PATH * 2];
  std::snprintf(path, sizeof path, "%s%s%s\\Quennet.ini", documents, folder[0] ? "\\" : "", folder);
  char map[64] = "", id[128] = "";
  GetPrivateProfileStringA("input0", "map", "", map, sizeof map, path);
  GetPrivateProfileStringA("input_JS_BASE_0", "JOYSTICK_ID", "", id, sizeof id, path);
  LogPrint("gamepad: player settings file: %s", Utf8FromAnsi(path).c_str());
  LogPrint("gamepad: player 1 saved layout: map=%s, controller=\"%s\"%s", map[0] ? Utf8FromAnsi(map).c_str() : "(none)",
           Utf8FromAnsi(id).c_str(),
           _stricmp(map, "QuennetFixPad") == 0 ? "" : "  <- not the Quennet Fix Gamepad layout");
}

// A one-way latch: once set, nothing here clears it.
void GamepadNoteVirtualPadOpened() { InterlockedExchange(&g_pads.padOpened, 1); }
bool GamepadVirtualPadOpened() { return g_pads.padOpened != 0; }
bool GamepadHasController(int slot) { return g_sdl.state == 1 && slot >= 0 && slot < 2 && g_pads.slot[slot]; }
bool GamepadVirtualPadInUse() { return GamepadVirtualPadOpened() && GamepadHasController(0); }

PadStyle GamepadControllerStyle(bool* ps5) {
  *ps5 = false;
  // Player 1's controller decides the style, even when player 2's is of another make.
  SDL_Gamepad* pad = g_sdl.state == 1 ? (g_pads.slot[0] ? g_pads.slot[0] : g_pads.slot[1]) : nullptr;
  if (!pad) return kStyleXbox;
  switch (g_sdl.GetGamepadType(pad)) {
    case SDL_GAMEPAD_TYPE_PS5:
      *ps5 = true;
      return kStylePlayStation;
    case SDL_GAMEPAD_TYPE_PS3:
    case SDL_GAMEPAD_TYPE_PS4:
      return kStylePlayStation;
    case SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_PRO:
    case SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_JOYCON_LEFT:
    case SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_JOYCON_RIGHT:
    case SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_JOYCON_PAIR:
      return kStyleNintendo;
    // Unknown and generic types get the Xbox style too, as does having no controller.
    default:
      return kStyleXbox;
  }
}

// Any activity at all counts when tick is 0. Otherwise it must be strictly later, so equal ticks
// give false. Pass ticks through GamepadOddTick: 1000 and 1001 both become 1001 and compare as
// equal.
bool GamepadControllerUsedSince(DWORD tick) {
  DWORD used = g_pads.activityTick;
  return used && (!tick || static_cast<int32_t>(used - tick) > 0);
}

extern "C" {

// The attribute realigns the stack, since the game's code need not keep the 16-byte alignment that
// GCC-style code expects. A new call replaces the heavy motor's strength and end, even if the
// earlier rumble would have lasted longer; the light motor is untouched.
__attribute__((force_align_arg_pointer)) void GamepadRumbleHeavy(int player, float seconds) {
  if (!Vibrating()) return;
  if (g_settings.logDetailed && InterlockedIncrement(&g_pads.heavyLines) <= 10)
    LogPrint("gamepad: rumble heavy player %d %.2fs", player, seconds);
  DWORD now = GetTickCount();
  // now is taken once outside, so with player 5 both players' motors end together.
  ForPlayers(player, [&](int p) {
    g_pads.rumble[p].heavy = {PadHeavyStrength(g_settings.vibration), PadRumbleEnd(now, seconds)};
    Apply(p);
  });
}

// Works like the heavy call, but the game's own strength value is combined with the vibration
// setting.
__attribute__((force_align_arg_pointer)) void GamepadRumbleLight(int player, float seconds, int strength) {
  if (!Vibrating()) return;
  if (g_settings.logDetailed && InterlockedIncrement(&g_pads.lightLines) <= 10)
    LogPrint("gamepad: rumble light player %d %.2fs strength %d", player, seconds, strength);
  DWORD now = GetTickCount();
  ForPlayers(player, [&](int p) {
    g_pads.rumble[p].light = {PadLightStrength(strength, g_settings.vibration), PadRumbleEnd(now, seconds)};
    Apply(p);
  });
}

// Stopping moves both end times to now and lets Apply work out the call, so no separate stop path
// is needed.
__attribute__((force_align_arg_pointer)) void GamepadRumbleStop(int player) {
  if (!Vibrating()) return;
  DWORD now = GetTickCount();
  ForPlayers(player, [&](int p) {
    g_pads.rumble[p].heavy.end = now;
    g_pads.rumble[p].light.end = now;
    Apply(p);
  });
}

// The function this replaces returns its answer in al; 1 or 0 in the full register serves a caller
// that reads just that byte.
__attribute__((force_align_arg_pointer)) int GamepadVibrationAvailable() { return Vibrating() ? 1 : 0; }

// The low byte alone is the flag, so 0x100 means off. Switching on starts nothing by itself.
__attribute__((force_align_arg_pointer)) void GamepadSetVibration(int on) {
  // Read before the option changes: afterwards it could no longer tell whether motors might be
  // running.
  bool was = Vibrating();
  g_pads.vibrationOption = (on & 0xFF) != 0;
  if (was && !g_pads.vibrationOption) {
    DWORD now = GetTickCount();
    for (int p = 0; p < 2; ++p) {
      // Set directly, because GamepadRumbleStop does nothing once the option is off.
      g_pads.rumble[p].heavy.end = g_pads.rumble[p].light.end = now;
      Apply(p);
    }
  }
}

}  // extern "C"
