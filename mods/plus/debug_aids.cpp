/*
 * Hooks the game's hero-choice and level-script functions, writes pad records for players 2 to 4
 * from the keyboard, ends a level on request or on F9, and logs positions and hero records.
 * Installing comes first: HeroChoiceInstall makes the trampoline ScriptCommandHook calls and the
 * stub EndLevel needs, and SimPadsInstall sets the flag without which SimPadsPoll returns at once.
 * From then on DebugFrame and SimPadsPoll do the work frame by frame, both guided by the game's
 * mode word, where 0 counts as playing. What they remember between frames sits in plain globals
 * without a lock.
 */
#include "debug_aids.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "coop.h"
#include "coop_rules.h"
#include "debug.h"
#include "level_stats_glue.h"
#include "mod_guard.h"
#include "mod_log.h"
#include "mod_patch.h"
#include "plus.h"
#include "screens.h"
#include "sim_pads_rules.h"
#include "stats_hooks.h"

extern "C" {
// ScriptCommandHook calls through this without a check, so HeroChoiceInstall fills it before it
// patches the jump in.
uint32_t debug_script_trampoline = 0;
}

namespace {

constexpr uintptr_t kMode = 0x562AC0, kHeroP1 = 0x562A84, kHeroP2 = 0x562A88, kHeroRecords = 0x5BE05C;
constexpr uintptr_t kLevelEnd = 0x480B57, kLevelEndRest = 0x480B68;
// 0x480B68 - 0x480B57 = 17, so the stub goes on at kLevelEndRest right behind the copied bytes.
constexpr size_t kLevelEndCopied = 17;
constexpr uint32_t kSnapshotMs = 60000;

bool g_victoryKey = false, g_f9Down = false;
uint32_t g_levelEndStub = 0;
std::string g_lastSnapshot;
uint32_t g_snapshotTick = 0;
uint32_t g_seenPlayers[4] = {};
uint32_t g_seenDown[4] = {};

// A failed read gives -1, which DebugFrame does not take for playing (0).
int32_t Mode() {
  uint32_t mode = 0xFFFFFFFF;
  return ModReadDword(kMode, &mode) ? static_cast<int32_t>(mode) : -1;
}

// Stops at the first unreadable word; the floats before it are already in `out` by then.
bool ReadFloats(uintptr_t address, float* out, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    uint32_t word = 0;
    if (!ModReadDword(address + 4 * i, &word)) return false;
    std::memcpy(&out[i], &word, 4);
  }
  return true;
}

// The game's level end with the record it expects: 2000, and at its fourth field a pointer to 1.0.
void EndLevel(const char* why) {
  ModLog("end of level: %s", why);
  // The stub is 0 before HeroChoiceInstall has run and when the level end's bytes were unreadable;
  // then the log line is all that happens.
  if (!g_levelEndStub) return;
  // Both are static, so the addresses handed to the game stay valid after this function returns.
  static float one = 1.0f;
  static uint32_t record[8];
  std::memset(record, 0, sizeof record);
  record[0] = 2000;
  record[3] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&one));
  ModCallGame(g_levelEndStub, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(record)), 0);
}

// Logs a change of a player's down flag in the frame it is seen, and the positions at intervals
// while the four characters stay the same; a new or vanished character restarts the interval.
void SnapshotTick() {
  uint32_t now = GetTickCount();
  bool changed = false;
  for (int i = 0; i < 4; ++i) {
    uint32_t c = static_cast<uint32_t>(CoopPlayer(i));
    if (c != g_seenPlayers[i]) {
      g_seenPlayers[i] = c;
      // A new character starts from 0, so one that is already down is logged as a change from 0.
      g_seenDown[i] = 0;
      changed = true;
    }
    uint32_t down = 0;
    float at[3] = {};
    if (!c || !ModReadDword(c + 0x810, &down) || down == g_seenDown[i]) continue;
    ReadFloats(c + 0x30, at, 3);
    ModLog("player %d: down flag %u -> %u at (%.1f, %.1f, %.1f)", i + 1, g_seenDown[i], down,
           static_cast<double>(at[0]), static_cast<double>(at[1]), static_cast<double>(at[2]));
    g_seenDown[i] = down;
  }
  if (changed || !g_snapshotTick) {
    g_snapshotTick = now | 1;
    return;
  }
  if (now - g_snapshotTick < kSnapshotMs) return;
  g_snapshotTick = now | 1;
  char text[256] = "";
  for (int i = 0; i < 4; ++i) {
    uint32_t c = g_seenPlayers[i];
    float at[3] = {};
    if (!c || !ReadFloats(c + 0x30, at, 3)) continue;
    char part[64];
    std::snprintf(part, sizeof part, " P%d(%.0f,%.0f,%.0f)%s", i + 1, static_cast<double>(at[0]),
                  static_cast<double>(at[1]), static_cast<double>(at[2]), g_seenDown[i] ? "*" : "");
    // Four parts of at most 63 characters make 252, so all of them fit the 256 bytes with the
    // terminating zero.
    if (std::strlen(text) + std::strlen(part) < sizeof text) std::strcat(text, part);
  }
  if (!text[0]) return;
  ModLog("snapshot:%s  (* = down)", text);
  StatsSnapshot("snapshot");
}

constexpr uintptr_t kPadRecords = 0x99CBA0, kPadRecordSize = 88, kButtonMasks = 0x99CB60, kExcludedSlot = 0x56DC75;
constexpr int kTurnLines = 40;

bool g_simActive = false;
// The menu turn and the buttons written last, which WriteRecord puts into the upper half of the
// record's button word.
struct SimPlayer {
  bool turn = false;
  uint16_t previous = 0;
};
SimPlayer g_sim[3];
int g_turnLines = 0;

// Buttons go into the low 16 bits at +0x40 and the previous ones into the high 16: 0x0010 after
// 0x0001 gives 0x00010010. Slot 1 lies at 0x99CBA0 + 88 = 0x99CBF8.
void WriteRecord(int slot, float lx, float ly, uint16_t buttons, uint16_t previous) {
  uint8_t* r = reinterpret_cast<uint8_t*>(kPadRecords + slot * kPadRecordSize);
  if (!ModReadable(r, kPadRecordSize)) return;
  float zero = 0;
  std::memcpy(r + 0, &zero, 4);
  std::memcpy(r + 4, &zero, 4);
  std::memcpy(r + 0x10, &lx, 4);
  std::memcpy(r + 0x14, &ly, 4);
  r[0x0C] = 0;
  r[0x1C] = 0;
  uint32_t word = buttons | static_cast<uint32_t>(previous) << 16;
  std::memcpy(r + 0x40, &word, 4);
}

// Compares process ids, not window handles, so any window of the game's process counts.
bool GameInFront() {
  DWORD process = 0;
  HWND front = GetForegroundWindow();
  return front && GetWindowThreadProcessId(front, &process) && process == GetCurrentProcessId();
}

}  // namespace

extern "C" __attribute__((force_align_arg_pointer)) uint32_t __cdecl SimPadsCount() { return 2; }

bool SimPadsInstall(bool on) {
  if (!on) return false;
  const uint8_t* f = reinterpret_cast<const uint8_t*>(0x49D480);
  // Bytes 1 to 4 are left out of the test because they are the operand of the E8 call; the five
  // bytes found here then serve PatchJump as the expected ones.
  if (!ModReadable(f, 0x0D) || f[0] != 0xE8 || f[5] != 0x85 || f[6] != 0xC0 || f[0x0C] != 0xC3) {
    ModLog("sim: 0x49D480 is not what was expected, simulated pads not installed");
    return false;
  }
  uint8_t start[5];
  std::memcpy(start, f, sizeof start);
  g_simActive = PatchJump(0x49D480, start, sizeof start, reinterpret_cast<const void*>(&SimPadsCount));
  ModLog("sim: keyboard-simulated pads for players 2, 3 and 4: %s", g_simActive ? "active" : "NOT installed");
  return g_simActive;
}

bool SimPadsActive() { return g_simActive; }

void SimPadsPoll(bool (*hasPad)(int playerIndex)) {
  if (!g_simActive) return;
  bool front = GameInFront();
  int32_t mode = Mode();
  uint8_t excluded = 0;
  if (ModReadable(kExcludedSlot, 1)) excluded = *reinterpret_cast<const uint8_t*>(kExcludedSlot);
  bool down[256] = {};
  // The top bit tells whether the key is down now; the low bit is masked off.
  for (int vk = 1; vk < 256; ++vk) down[vk] = (GetAsyncKeyState(vk) & 0x8000) != 0;
  bool menuHeld = false;
  for (int vk : kSimMenuKeys) menuHeld |= down[vk];
  uint16_t masks[16] = {};
  if (ModReadable(kButtonMasks, sizeof masks)) std::memcpy(masks, reinterpret_cast<const void*>(kButtonMasks), sizeof masks);
  for (int s = 0; s < 3; ++s) {
    int player = s + 1;  // the game's controls slot and player index
    // Player 3's record is left alone when a real pad serves index 2 or the menu has fewer than
    // three players; player 4 needs exactly four. A null `hasPad` means nobody has a pad.
    if (s == 1 && ((hasPad && hasPad(2)) || MenuPlayers() < 3)) continue;
    if (s == 2 && ((hasPad && hasPad(3)) || MenuPlayers() != 4)) continue;
    SimPlayer& p = g_sim[s];
    bool wasOn = p.turn;
    if (!front) {
      // Keys typed into another program's window never reach the game.
      p.turn = false;
      // The first frame in the background writes no buttons with last frame's as previous, a
      // release; from the next frame on both halves are 0.
      WriteRecord(player, 0, 0, 0, p.previous);
      p.previous = 0;
    } else {
      int only = MenuOnlySlot();
      // No menu turn while a level is played. Player 2 needs MenuOnlySlot to be -1 and the
      // excluded slot 0; players 3 and 4 need MenuOnlySlot to name them.
      bool allowed = mode != 0 && (s == 0 ? only == -1 && excluded == 0 : only == player);
      p.turn = SimPadMenuTurn(p.turn, allowed, menuHeld);
      SimPadState st = SimPadRead(s, down, p.turn, masks);
      WriteRecord(player, st.lx, st.ly, st.buttons, p.previous);
      p.previous = st.buttons;
    }
    if (s == 0 && p.turn != wasOn && g_turnLines < kTurnLines) {
      ++g_turnLines;
      ModLog("sim: player 2's menu turn %s (mode %d, excluded slot %d)", p.turn ? "on" : "off", mode, excluded);
    }
  }
}

std::string StatsSnapshotText(const uint32_t records[9][15]) {
  std::string text;
  for (int hero = 0; hero < 9; ++hero) {
    const uint32_t* w = records[hero];
    bool any = false;
    std::string raw;
    for (int i = 0; i < 15; ++i) {
      any |= w[i] != 0;
      char part[16];
      std::snprintf(part, sizeof part, " %X", w[i]);
      raw += part;
    }
    if (!any) continue;
    float experience;
    std::memcpy(&experience, &w[8], 4);
    char line[320];
    std::snprintf(line, sizeof line, "    %s: experience %g kills %u/%u/%u/%u raw%s", CoopHeroName(hero),
                  static_cast<double>(experience), w[11], w[12], w[13], w[14], raw.c_str());
    text += line;
    text += '\n';
  }
  return text;
}

// All 9 x 15 words are read before any is logged, so an unreadable one leaves a single line and
// the remembered text untouched.
void StatsSnapshot(const char* label) {
  if (!g_mod.detail) return;
  uint32_t records[9][15] = {};
  for (int hero = 0; hero < 9; ++hero)
    for (int i = 0; i < 15; ++i)
      if (!ModReadDword(kHeroRecords + 60 * hero + 4 * i, &records[hero][i])) {
        ModLog("stats (%s): unreadable", label);
        return;
      }
  std::string text = StatsSnapshotText(records);
  // Only the label "snapshot" is shortened; other labels print in full, yet their text is what the
  // next snapshot is compared with.
  if (std::strcmp(label, "snapshot") == 0 && text == g_lastSnapshot) {
    ModLog("stats (snapshot): unchanged");
    return;
  }
  g_lastSnapshot = text;
  ModLog("stats (%s):", label);
  size_t at = 0;
  while (at < text.size()) {
    // StatsSnapshotText ends each line with a newline, so find succeeds here and end + 1 is the
    // next line's start.
    size_t end = text.find('\n', at);
    ModLog("%s", text.substr(at, end - at).c_str());
    at = end + 1;
  }
}

extern "C" {

// SelectionHeroChosen is asked first, even for a hero out of range. Only if it returns false and
// the hero is 0 to 8 is the game's word written; the argument comes back unchanged.
__attribute__((force_align_arg_pointer)) uint32_t __cdecl HeroChoiceP1(int32_t hero) {
  ModLog("selection: hero choice of player 1 = %d (mode %d)", hero, Mode());
  if (!SelectionHeroChosen(1, hero) && hero >= 0 && hero <= 8) *reinterpret_cast<int32_t*>(kHeroP1) = hero;
  return static_cast<uint32_t>(hero);
}

__attribute__((force_align_arg_pointer)) uint32_t __cdecl HeroChoiceP2(int32_t hero) {
  ModLog("selection: hero choice of player 2 = %d (mode %d)", hero, Mode());
  if (!SelectionHeroChosen(2, hero) && hero >= 0 && hero <= 8) *reinterpret_cast<int32_t*>(kHeroP2) = hero;
  return static_cast<uint32_t>(hero);
}

// The game's function runs first, so the trace and the menu work see its effects; its result is
// returned as it was.
__attribute__((force_align_arg_pointer)) uint32_t __cdecl ScriptCommandHook(uint32_t a, uint32_t b, uint32_t c,
                                                                            uint32_t d, uint32_t e, uint32_t f,
                                                                            uint32_t g) {
  using Fn = uint32_t(__cdecl*)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
  uint32_t result = reinterpret_cast<Fn>(debug_script_trampoline)(a, b, c, d, e, f, g);
  TraceScript(a, c, d);
  MenuFrame();
  return result;
}

}  // extern "C"

bool HeroChoiceInstall(bool victoryKey) {
  g_victoryKey = victoryKey;
  const uint8_t choice[] = {0x8B, 0x44, 0x24, 0x04, 0x83, 0xF8, 0xFF};
  const uint8_t script[] = {0x8B, 0x54, 0x24, 0x04, 0x83, 0xEC, 0x24};
  bool ok = PatchJump(0x47DF00, choice, sizeof choice, reinterpret_cast<const void*>(&HeroChoiceP1));
  ok &= PatchJump(0x47DF20, choice, sizeof choice, reinterpret_cast<const void*>(&HeroChoiceP2));
  // The trampoline goes on at 0x48ED90 + 7 = 0x48ED97. If it can't be made, the && below keeps the
  // jump out.
  debug_script_trampoline = ModTrampoline(script, sizeof script, 0x48ED97);
  ok &= debug_script_trampoline &&
        PatchJump(0x48ED90, script, sizeof script, reinterpret_cast<const void*>(&ScriptCommandHook));
  // The level-end function's own first bytes, whatever another hook made of its entry later.
  uint8_t start[kLevelEndCopied];
  bool readable = ModReadable(kLevelEnd, sizeof start);
  if (readable) std::memcpy(start, reinterpret_cast<const void*>(kLevelEnd), sizeof start);
  // Not part of `ok`: the hooks work without this stub, only EndLevel then stops after its log
  // line.
  g_levelEndStub = readable ? ModTrampoline(start, sizeof start, kLevelEndRest) : 0;
  ModLog("hero choice and script hooks: %s%s", ok ? "active" : "NOT installed",
         victoryKey ? " (F9 = instant victory)" : "");
  return ok;
}

void DebugFrame() {
  bool playing = Mode() == 0;
  if (g_mod.detail && playing) SnapshotTick();
  // The mode is tested first, so a request made outside play stays pending until the first playing
  // frame.
  if (playing && LevelEndRequestTake()) EndLevel("requested");
  bool f9 = (GetAsyncKeyState(VK_F9) & 0x8000) != 0;
  // Acts only in the frame F9 goes down; a held key does not end the level again.
  if (g_victoryKey && f9 && !g_f9Down && playing) {
    StatsNoteF9End();
    EndLevel("F9, instant victory");
  }
  g_f9Down = f9;
}
