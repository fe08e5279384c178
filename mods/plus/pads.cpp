/*
 * Gives player indexes 2 and 3 their own SDL controllers by writing into the game's pad records
 * from a hook on the input poll. PadsInstall patches the call; afterwards each poll runs the
 * game's routine, then PadsPoll for the extra players, then the other per-frame work. g_pads keeps
 * one slot per extra player, which PadsPollInto drops on disconnect, refills through Scan and
 * reads for sticks and buttons. The SDL functions are bound on first need, so whatever calls into
 * g_sdl must first have seen SdlBound succeed or hold an open pad.
 */
#include "pads.h"

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "coop.h"
#include "debug_aids.h"
#include "game_memory.h"
#include "menu.h"
#include "mod_log.h"
#include "mod_patch.h"
#include "pages.h"
#include "pads_rules.h"
#include "players.h"
#include "screens.h"
#include "versus.h"

namespace {

using SdlGamepad = void;
using SdlId = uint32_t;

// The SDL3 entry points, bound by name in the copy of SDL3.dll the process already holds.
struct Sdl {
  SdlId* (__cdecl* getGamepads)(int*);
  SdlGamepad* (__cdecl* openGamepad)(SdlId);
  bool (__cdecl* gamepadConnected)(SdlGamepad*);
  int16_t (__cdecl* getAxis)(SdlGamepad*, int);
  bool (__cdecl* getButton)(SdlGamepad*, int);
  const char* (__cdecl* getName)(SdlGamepad*);
  void (__cdecl* free)(void*);
  SdlGamepad* (__cdecl* fromId)(SdlId);
  const char* (__cdecl* nameForId)(SdlId);
  const char* (__cdecl* getSerial)(SdlGamepad*);  // optional
  const char* (__cdecl* getPath)(SdlGamepad*);    // optional
};
Sdl g_sdl = {};
bool g_bound = false;

template <typename F>
bool Bind(HMODULE sdl, const char* name, F& out) {
  out = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(sdl, name)));
  return out != nullptr;
}

// Tried again on each call until SDL3.dll is in the process. The pointers are collected in a local
// struct and copied only when the required ones were found, so g_sdl is never half filled.
bool SdlBound() {
  if (g_bound) return true;
  HMODULE sdl = GetModuleHandleA("SDL3.dll");
  if (!sdl) return false;
  Sdl s = {};
  // The single & runs every lookup; their order does not matter because each fills its own member.
  bool ok = Bind(sdl, "SDL_GetGamepads", s.getGamepads) & Bind(sdl, "SDL_OpenGamepad", s.openGamepad) &
            Bind(sdl, "SDL_GamepadConnected", s.gamepadConnected) & Bind(sdl, "SDL_GetGamepadAxis", s.getAxis) &
            Bind(sdl, "SDL_GetGamepadButton", s.getButton) & Bind(sdl, "SDL_GetGamepadName", s.getName) &
            Bind(sdl, "SDL_free", s.free) & Bind(sdl, "SDL_GetGamepadFromID", s.fromId) &
            Bind(sdl, "SDL_GetGamepadNameForID", s.nameForId);
  // The results are ignored on purpose: a missing optional function stays null, and
  // PadsIdentityKey tests for that.
  Bind(sdl, "SDL_GetGamepadSerial", s.getSerial);
  Bind(sdl, "SDL_GetGamepadPath", s.getPath);
  if (!ok) return false;
  g_sdl = s;
  g_bound = true;
  return true;
}

constexpr uintptr_t kPollSite = 0x4ABE67;
constexpr uintptr_t kGamePoll = 0x4AAC10;
constexpr uintptr_t kPadRecords = 0x99CBA0;
constexpr uintptr_t kPadRecordSize = 88;
constexpr uintptr_t kButtonMasks = 0x99CB60;
constexpr DWORD kScanEvery = 1000;

// Slot 0 belongs to player index 2, slot 1 to index 3. A null gamepad means no controller;
// `previous` is the buttons word last written.
struct ExtraPad {
  SdlGamepad* gamepad;
  SdlId id;
  DWORD nextScan;
  uint16_t previous;
};
ExtraPad g_pads[2] = {};
char g_padName[64] = {};
bool g_padsOn = false;
int g_scansLogged = 0;
std::vector<ShoulderEntry> g_shoulders;

// Opens the first qualifying controller for the player. The id list belongs to this function and
// is freed at the end; a null list leaves nothing to free.
void Scan(int index, ExtraPad& pad) {
  int count = 0;
  SdlId* ids = g_sdl.getGamepads(&count);
  if (!ids) return;
  if (g_scansLogged < 3) {
    ++g_scansLogged;
    for (int k = 0; k < count; ++k) {
      const char* name = g_sdl.nameForId(ids[k]);
      ModLog("pad: SDL sees controller %d \"%s\" (id %u, %s)", k + 1, name ? name : "?", ids[k],
             g_sdl.fromId(ids[k]) ? "already open" : "free");
    }
  }
  bool byName = index == 2 && g_padName[0];
  for (int k = 0; k < count && !pad.gamepad; ++k) {
    // A controller opened for one extra player is found by SDL_GetGamepadFromID, so it counts as
    // already open when the other player scans.
    if (!PadsQualifies(byName, g_padName, g_sdl.nameForId(ids[k]), g_sdl.fromId(ids[k]) != nullptr)) continue;
    SdlGamepad* opened = g_sdl.openGamepad(ids[k]);
    if (!opened) continue;
    pad.gamepad = opened;
    pad.id = ids[k];
    const char* name = g_sdl.getName(opened);
    ModLog("pad of player %d: \"%s\" (%d controllers connected%s)", index + 1, name ? name : "?", count,
           byName ? ", chosen by name" : ", the first free one");
    // Has to follow the assignment of pad.gamepad: PadsIdentityKey looks the handle up in g_pads,
    // where `pad` lives, and would return an empty key before.
    PlayersNameFromPad(index, PadsIdentityKey(index).c_str());
  }
  g_sdl.free(ids);
}

}  // namespace

void PadsPoll(int index) {
  if (index != 2 && index != 3) return;
  // Index 2 gives 0x99CBA0 + 2 * 88 = 0x99CC50, index 3 gives 0x99CCA8.
  PadsPollInto(index, reinterpret_cast<void*>(kPadRecords + index * kPadRecordSize),
               reinterpret_cast<const uint16_t*>(kButtonMasks));
}

void PadsPollInto(int index, void* record, const uint16_t* masks) {
  if (index != 2 && index != 3) return;
  ExtraPad& pad = g_pads[index - 2];
  bool bound = SdlBound();
  if (pad.gamepad && !(bound && g_sdl.gamepadConnected(pad.gamepad))) {
    ModLog("pad of player %d disconnected", index + 1);
    pad.gamepad = nullptr;
  }
  DWORD now = GetTickCount();
  // The signed difference carries the comparison over the tick counter's wrap: nextScan 0xFFFFFFF0
  // and now 0x10 give +32, so the scan is due.
  if (!pad.gamepad && bound && static_cast<int32_t>(now - pad.nextScan) >= 0) {
    pad.nextScan = now + kScanEvery;
    Scan(index, pad);
  }
  if (!pad.gamepad) {
    // With the keyboard fallback the record stays as the game's own poll left it.
    if (CoopGetSettings().keyboardFallback) return;
    std::memset(&Field<uint8_t>(record, 0), 0, 16);
    std::memset(&Field<uint8_t>(record, 0x10), 0, 16);
    // Releases what was held: a last word of 0x0010 is written once as 0x00100000 (up before,
    // nothing now), and the next frame writes 0.
    Field<uint32_t>(record, 0x40) = static_cast<uint32_t>(pad.previous) << 16;
    pad.previous = 0;
    return;
  }
  float lx, ly, rx, ry;
  PadsStick(g_sdl.getAxis(pad.gamepad, 0), g_sdl.getAxis(pad.gamepad, 1), &lx, &ly);
  PadsStick(g_sdl.getAxis(pad.gamepad, 2), g_sdl.getAxis(pad.gamepad, 3), &rx, &ry);
  // The record holds the right stick at offset 0 and the left one at 0x10, the reverse of SDL's
  // axis order.
  Field<float>(record, 0x10) = lx;
  Field<float>(record, 0x14) = ly;
  Field<float>(record, 0) = rx;
  Field<float>(record, 4) = ry;
  bool buttons[15];
  for (int b = 0; b < 15; ++b) buttons[b] = g_sdl.getButton(pad.gamepad, b);
  uint16_t word = PadsButtonsWord(buttons, g_sdl.getAxis(pad.gamepad, 4), g_sdl.getAxis(pad.gamepad, 5),
                                  masks);
  Field<uint8_t>(record, 0x0C) = 0;
  Field<uint8_t>(record, 0x1C) = 0;
  // Low half is this frame, high half the last one: 0x0003 after 0x0001 is written as 0x00010003,
  // so a new press shows as a bit set only below.
  Field<uint32_t>(record, 0x40) = word | static_cast<uint32_t>(pad.previous) << 16;
  pad.previous = word;
}

namespace {

// The game's poll goes first, so the extra pads' values are the last ones written to their
// records. Its result is passed back unchanged. The calls after the pads run even when g_padsOn is
// false.
uint32_t __fastcall PadsPollHook(uint32_t ecx, uint32_t edx) {
  using GamePoll = uint32_t(__fastcall*)(uint32_t, uint32_t);
  uint32_t result = reinterpret_cast<GamePoll>(kGamePoll)(ecx, edx);
  if (g_padsOn) {
    PadsPoll(2);
    if (MenuPlayers() > 3) PadsPoll(3);
  }
  SimPadsPoll(&PadsHasPad);
  DebugFrame();
  MenuFrame();
  VersusFrame();
  return result;
}

}  // namespace

// Name and switch are stored before the call is patched, so the hook's first run finds them set.
// The hook goes in even with pads off, because other frame work depends on it. A name over 63
// characters is cut.
bool PadsInstall(const char* padName, bool padsOn) {
  lstrcpynA(g_padName, padName ? padName : "", sizeof g_padName);
  g_padsOn = padsOn;
  bool ok = PatchCall(kPollSite, kGamePoll, reinterpret_cast<const void*>(&PadsPollHook));
  if (!padsOn)
    ModLog("pads of players 3 and 4: off ([Coop] Pad=0); the frame hook is %s", ok ? "active" : "NOT installed");
  else
    ModLog("pads of players 3 and 4: %s (%s%s)", ok ? "active" : "NOT installed",
           g_padName[0] ? "third player chosen by name: " : "first free controller", g_padName);
  return ok;
}

// Tells what the last poll found; an unplugged controller still counts until PadsPollInto notices
// it.
bool PadsHasPad(int playerIndex) { return (playerIndex == 2 || playerIndex == 3) && g_pads[playerIndex - 2].gamepad; }

// While SimPadsActive holds, this is true for every index, not just 2 and 3.
bool PadsPlayerActive(int playerIndex) { return PadsHasPad(playerIndex) || SimPadsActive(); }

std::string PadsIdentityKey(int playerIndex) {
  if (!PadsHasPad(playerIndex) || !g_bound) return {};
  SdlGamepad* gp = g_pads[playerIndex - 2].gamepad;
  return PadsIdentityKey(g_sdl.getSerial ? g_sdl.getSerial(gp) : nullptr, g_sdl.getPath ? g_sdl.getPath(gp) : nullptr);
}

// Looks at controllers that are already open and opens none itself. When SDL is not bound or gives
// no list, g_shoulders keeps its old table, so the next successful call compares with that older
// frame.
int PadsShoulderStep(bool* listed) {
  if (listed) *listed = false;
  if (!SdlBound()) return 0;
  int count = 0;
  SdlId* ids = g_sdl.getGamepads(&count);
  if (!ids) return 0;
  if (listed) *listed = true;
  std::vector<ShoulderEntry> now;
  for (int k = 0; k < count && now.size() < 8; ++k) {
    SdlGamepad* gp = g_sdl.fromId(ids[k]);
    if (!gp) continue;
    now.push_back({ids[k], PadsShoulderBits(g_sdl.getButton(gp, 9), g_sdl.getAxis(gp, 4), g_sdl.getButton(gp, 10),
                                            g_sdl.getAxis(gp, 5))});
  }
  g_sdl.free(ids);
  return PadsShoulderStep(g_shoulders, now);
}
