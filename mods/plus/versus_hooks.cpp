// The versus patches in the game's code: the fall and character-update methods, the fifteen
// places where the game asks whether a character is an enemy, the map of places, the object
// creation of heroes-only games with the last gate's boss, and the audio commands.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "coop.h"
#include "game_memory.h"
#include "hud.h"
#include "level_stats_glue.h"
#include "menu.h"
#include "mod_guard.h"
#include "mod_ini.h"
#include "mod_log.h"
#include "mod_patch.h"
#include "plus.h"
#include "versus.h"
#include "versus_audio_rules.h"
#include "versus_game_rules.h"
#include "x86_code.h"

namespace {

constexpr uint32_t kTwoPlayerFlag = 0x562A98, kSharedLives = 0x579B28, kPlayersInGame = 0x579B2C;
constexpr uint32_t kLevelIndex = 0x562A54, kLevelCodes = 0x562400;
constexpr uint32_t kFallMethod = 0x434ED0, kFallEntry = 0x56142C, kUpdateMethod = 0x434D80, kUpdateEntry = 0x561428;
constexpr uint32_t kOwnerOf = 0x4019E0, kMessage = 0x401780, kCollision = 0x4543A0, kCollide = 0x412E30;
constexpr uint32_t kSpearHit = 0x452FE0, kSpearState = 0x452530, kGameClock = 0x99CE48;
constexpr uint32_t kLockOn = 0x43F3F0;
constexpr uint32_t kBoneOf = 0x45ECE0, kEffectAt = 0x401650;
constexpr uint32_t kCreate = 0x412140, kTypeTable = 0x55ADC8, kCharacterKind = 0x417760, kBossState = 0x42F570;
constexpr uint32_t kBoneName = 0x4954E0, kAudio = 0x461930;
constexpr uint32_t kMapPlace = 0x8E57B4, kNeighbours = 0x540B80, kMapValue = 0x8E2F70;
constexpr uint32_t kPlaceAvailable = 0x4F11A0, kPlaceAvailableTwin = 0x482230, kMapMove = 0x4F16A0,
                   kMapRefresh = 0x4F1500, kMapOpen = 0x4F1590;

template <typename Fn>
Fn GameFn(uint32_t address) {
  return reinterpret_cast<Fn>(static_cast<uintptr_t>(address));
}
using Call0 = uint32_t(__cdecl*)();
using Call1 = uint32_t(__cdecl*)(uint32_t);
using Call2 = uint32_t(__cdecl*)(uint32_t, uint32_t);
using Call3 = uint32_t(__cdecl*)(uint32_t, uint32_t, uint32_t);
using Call4 = uint32_t(__cdecl*)(uint32_t, uint32_t, uint32_t, uint32_t);
using Call5 = uint32_t(__cdecl*)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);

bool TwoPlayer() { return Game<int32_t>(kTwoPlayerFlag) == 1; }
bool On() { return VersusIsOn() && TwoPlayer(); }
bool PlayerCharacter(uintptr_t c) { return c && ModReadable(c + 0x7A, 2) && Field<uint16_t>(c, 0x7A) == 99; }
int PlayerIndex(uintptr_t c) { return ModReadable(c + 0x690, 4) ? Field<int32_t>(c, 0x690) : -1; }
int PlayerNumber(uintptr_t c) { return PlayerIndex(c) + 1; }
bool Opponents(uintptr_t a, uintptr_t b) {
  return PlayerCharacter(a) && PlayerCharacter(b) && !VersusSameTeam(a, b);
}
// The object behind a record's or object's pointer at +0x10 (a pointer to a pointer to it).
uintptr_t Behind(uintptr_t record) {
  uintptr_t holder = Field<uint32_t>(record, 0x10);
  return holder ? Field<uint32_t>(holder, 0) : 0;
}
int32_t FullHealth(uintptr_t c) {
  uintptr_t record = Field<uint32_t>(c, 0xD0);
  return record ? Field<int16_t>(record, 0x48) : 0;
}

int g_fallLogs = 0, g_meleeLogs = 0, g_projectileLogs = 0, g_lockLogs = 0;

// Stubs of the mod's own code, in one executable page.
uint8_t* g_code = nullptr;
size_t g_codeUsed = 0;
X86Writer NewCode(size_t size) {
  if (!g_code) g_code = static_cast<uint8_t*>(VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE));
  if (!g_code || g_codeUsed + size > 4096) {
    X86Writer none(nullptr, 0, 0);
    none.ok = false;
    return none;
  }
  X86Writer w(g_code + g_codeUsed, size, Address(g_code + g_codeUsed));
  g_codeUsed += size;
  return w;
}
void JumpIf(X86Writer& w, uint8_t condition, uint32_t target) {
  uint8_t bytes[6] = {0x0F, condition};
  uint32_t rel = target - (w.here() + 6);
  std::memcpy(bytes + 2, &rel, 4);
  w.Bytes(bytes, 6);
}

}  // namespace

// Falls and the character update.
extern "C" {

__attribute__((force_align_arg_pointer)) void __cdecl VersusFallHook(uint32_t a, uintptr_t c, uint32_t b) {
  if (PlayerCharacter(c)) {
    StatsCountFall(reinterpret_cast<const void*>(c));
    if (TwoPlayer()) {
      if (g_fallLogs < 200) {
        ++g_fallLogs;
        ModLog("fall: player %d (%08X) at (%.1f, %.1f, %.1f), shared lives %d, players in the game %d", PlayerNumber(c),
               static_cast<unsigned>(c), static_cast<double>(Field<float>(c, 0x30)), static_cast<double>(Field<float>(c, 0x34)),
               static_cast<double>(Field<float>(c, 0x38)), Game<int32_t>(kSharedLives), Game<int32_t>(kPlayersInGame));
      }
      if (VersusIsOn()) {
        VersusGame().Fall(PlayerIndex(c));
        if (Game<int32_t>(kSharedLives) <= 4) Game<int32_t>(kSharedLives) = 5;
      }
    }
  }
  GameFn<Call3>(kFallMethod)(a, static_cast<uint32_t>(c), b);
}

__attribute__((force_align_arg_pointer)) void __cdecl VersusCharacterUpdateHook(uint32_t a, uintptr_t c, float dt) {
  Versus& v = VersusGame();
  if (On() && PlayerCharacter(c)) {
    int p = PlayerIndex(c);
    if (p >= 0 && p <= 3) {
      if (v.HoldStill(p, c)) return;
      float factor = v.Settings().getUpFactor;
      if (v.State().timed && factor > 1.0f && dt > 0.0f && dt < 1.0f) {
        struct GetUp {
          uintptr_t c;
          float add;
        } up = {c, (factor - 1.0f) * dt};
        CallGuarded(
            [](void* d) {
              auto* u = static_cast<GetUp*>(d);
              uintptr_t record = Field<uint32_t>(u->c, 0xD0);
              Field<float>(record, 0x104) += u->add;
            },
            &up);
      }
    }
  }
  uint32_t bits;
  std::memcpy(&bits, &dt, 4);
  GameFn<Call3>(kUpdateMethod)(a, static_cast<uint32_t>(c), bits);
}

}  // extern "C"

bool VersusInstallFallHooks() {
  bool ok = PatchDword(kFallEntry, kFallMethod, Address(reinterpret_cast<const void*>(&VersusFallHook)));
  ok &= PatchDword(kUpdateEntry, kUpdateMethod, Address(reinterpret_cast<const void*>(&VersusCharacterUpdateHook)));
  return ok;
}

// Hits between players.
namespace {

uint32_t CallAsOpponents(uint32_t f, uintptr_t self, uintptr_t* target, bool marker) {
  uintptr_t other = target ? *target : 0;
  if (!On() || !PlayerCharacter(self) || !other || !PlayerCharacter(other) || other == self || !Opponents(self, other))
    return GameFn<Call2>(f)(static_cast<uint32_t>(self), Address(target));
  uint32_t flags = Field<uint32_t>(self, 0x8C);
  uint8_t flag = Field<uint8_t>(self, 0x5E8);
  Field<uint32_t>(self, 0x8C) = flags | (1u << 27);
  Field<uint8_t>(self, 0x5E8) = static_cast<uint8_t>(flag & ~1u);
  if (marker) Field<uint16_t>(self, 0x7A) = 98;
  uint32_t r = GameFn<Call2>(f)(static_cast<uint32_t>(self), Address(target));
  if (marker) Field<uint16_t>(self, 0x7A) = 99;
  Field<uint32_t>(self, 0x8C) = (Field<uint32_t>(self, 0x8C) & ~(1u << 27)) | (flags & (1u << 27));
  Field<uint8_t>(self, 0x5E8) = static_cast<uint8_t>((Field<uint8_t>(self, 0x5E8) & ~1u) | (flag & 1u));
  return r;
}

extern "C" {
__attribute__((force_align_arg_pointer)) uint32_t __cdecl VersusTarget435E20(uintptr_t self, uintptr_t* target) {
  return CallAsOpponents(0x435E20, self, target, false);
}
__attribute__((force_align_arg_pointer)) uint32_t __cdecl VersusTarget435F50(uintptr_t self, uintptr_t* target) {
  return CallAsOpponents(0x435F50, self, target, false);
}
__attribute__((force_align_arg_pointer)) uint32_t __cdecl VersusTarget439E40(uintptr_t self, uintptr_t* target) {
  return CallAsOpponents(0x439E40, self, target, false);
}
__attribute__((force_align_arg_pointer)) uint32_t __cdecl VersusTarget419020(uintptr_t self, uintptr_t* target) {
  return CallAsOpponents(0x419020, self, target, false);
}
__attribute__((force_align_arg_pointer)) uint32_t __cdecl VersusTarget43E710(uintptr_t self, uintptr_t* target) {
  return CallAsOpponents(0x43E710, self, target, true);
}
}

// A melee stub: saves EAX, ECX, EDX; calls the hook with the record (in `recordPush`'s register)
// and the containing function's first argument; puts the class into the saved copy of the
// register the game loaded (`slot` bytes above the last saved one), restores, compares with 5.
uint32_t MeleeStub(uint8_t recordPush, uint8_t slot, std::initializer_list<uint8_t> compare) {
  X86Writer w = NewCode(48);
  w.Bytes({0x50, 0x51, 0x52, 0xFF, 0x75, 0x08, recordPush});
  w.Branch(kX86Call, Address(reinterpret_cast<const void*>(&VersusMeleeHitHook)));
  w.Bytes({0x83, 0xC4, 0x08});
  if (slot == 0)
    w.Bytes({0x88, 0x04, 0x24});
  else
    w.Bytes({0x88, 0x44, 0x24, slot});
  w.Bytes({0x5A, 0x59, 0x58});
  w.Bytes(compare);
  w.Bytes({0xC3});
  return w.ok ? w.at : 0;
}

uint32_t ProjectileStub() {
  X86Writer w = NewCode(48);
  w.Bytes({0x66, 0x3B, 0xCB});  // cmp cx,bx
  JumpIf(w, 0x85, 0x454C3E);
  w.Bytes({0x50, 0x51, 0x52, 0x57, 0x50});
  w.Branch(kX86Call, Address(reinterpret_cast<const void*>(&VersusProjectileHitHook)));
  w.Bytes({0x83, 0xC4, 0x08, 0x84, 0xC0, 0x5A, 0x59, 0x58});
  JumpIf(w, 0x85, 0x454C78);
  w.Branch(kX86Jump, 0x454C55);
  return w.ok ? w.at : 0;
}

bool CallSite(uint32_t site, uint32_t stub, const uint8_t* expected, size_t length) {
  if (!stub) return false;
  uint8_t bytes[8];
  X86EncodeBranch(bytes, kX86Call, site, stub);
  for (size_t i = 5; i < length; ++i) bytes[i] = kX86Nop;
  return PatchBytes(site, expected, bytes, length);
}

}  // namespace

extern "C" {

__attribute__((force_align_arg_pointer)) uint8_t __cdecl VersusMeleeHitHook(uintptr_t record, uintptr_t attacker) {
  uint8_t cls = Field<uint8_t>(record, 2);
  if (!VersusIsOn() || cls != 1) return cls;
  if (!TwoPlayer() || !attacker) return 1;
  uintptr_t p = PlayerCharacter(attacker) ? attacker : GameFn<Call1>(kOwnerOf)(static_cast<uint32_t>(attacker));
  if (!p) return 1;
  uintptr_t v = Behind(record);
  if (!v || v == p || v == attacker || !PlayerCharacter(v)) return 1;
  if (VersusSameTeam(v, p)) return 1;
  if (g_meleeLogs < 30) {
    ++g_meleeLogs;
    ModLog("pvp: player %d hits player %d%s", PlayerNumber(p), PlayerNumber(v), attacker != p ? " (with an object)" : "");
  }
  return 5;
}

__attribute__((force_align_arg_pointer)) uint32_t __cdecl VersusProjectileHitHook(uintptr_t shooter, uintptr_t target) {
  if (!On() || !PlayerCharacter(shooter) || !PlayerCharacter(target) || shooter == target || !Opponents(shooter, target))
    return 0;
  if (g_projectileLogs < 30) {
    ++g_projectileLogs;
    ModLog("pvp: the projectile of player %d hits player %d", PlayerNumber(shooter), PlayerNumber(target));
  }
  return 1;
}

__attribute__((force_align_arg_pointer)) uint32_t __cdecl VersusProjectileCollisionHook(uintptr_t o1, uintptr_t o2) {
  uint32_t r = GameFn<Call2>(kCollision)(static_cast<uint32_t>(o1), static_cast<uint32_t>(o2));
  if ((r & 0xFF) || !On() || !o1 || !o2 || Field<uint8_t>(o2, 1) != 0) return r;
  uintptr_t p = Behind(o1), q = Behind(o2);
  if (!p || !q || p == q) return r;
  uintptr_t thrower = Field<uint32_t>(p, 0x130);
  if (!PlayerCharacter(thrower) || !PlayerCharacter(q) || q == thrower || !Opponents(thrower, q)) return r;
  if (!(Field<uint32_t>(p, 0x1F4) < Game<uint32_t>(kGameClock)) || Field<uint32_t>(p, 0x1DC) != 0 || Field<uint32_t>(p, 0xD0) != 0)
    return r;
  if (GameFn<Call2>(kCollide)(static_cast<uint32_t>(o1), static_cast<uint32_t>(o2)) & 0xFF) return 1;
  return r;
}

__attribute__((force_align_arg_pointer)) uint32_t __cdecl VersusSpearHitHook(uintptr_t o1, uintptr_t o2) {
  auto game = [&] { return GameFn<Call2>(kSpearHit)(static_cast<uint32_t>(o1), static_cast<uint32_t>(o2)); };
  if (!On() || !o1 || !o2 || Field<uint8_t>(o2, 1) != 0 || (Field<uint8_t>(o2, 2) & ~4u) != 1) return game();
  uintptr_t s = Behind(o1), v = Behind(o2);
  if (!s || !v) return game();
  uintptr_t thrower = Field<uint32_t>(s, 0x188);
  if (!PlayerCharacter(v) || !PlayerCharacter(thrower) || v == thrower || !Opponents(v, thrower) ||
      Field<uint8_t>(s, 0x178) == 0 || Field<uint32_t>(s, 0x180) != v || !(Field<float>(s, 0x160) > Field<float>(s, 0x164)))
    return game();
  int32_t damage = VersusHalfHealth(FullHealth(v));
  ModLog("pvp: the spear of player %d hits player %d, damage %d", PlayerNumber(thrower), PlayerNumber(v), damage);
  uint32_t payload[5] = {static_cast<uint32_t>(thrower), 18, static_cast<uint32_t>(damage), 0xFFFFFFFFu,
                         static_cast<uint32_t>(s)};
  GameFn<Call5>(kMessage)(static_cast<uint32_t>(v), 601, Address(payload), 0, 0);
  Field<uint8_t>(s, 0x178) = 0;
  uint32_t r = GameFn<Call2>(kSpearState)(static_cast<uint32_t>(s), 4);
  Field<uint32_t>(s, 0x184) = 0;
  return r;
}

__attribute__((force_align_arg_pointer)) uint32_t __cdecl VersusExecutionHook(uintptr_t receiver, uint32_t id,
                                                                             uint32_t* payload, uint32_t x,
                                                                             uintptr_t sender) {
  if (On() && PlayerCharacter(receiver) && PlayerCharacter(sender) && payload && Opponents(receiver, sender)) {
    int32_t damage = VersusHalfHealth(FullHealth(receiver));
    bool asFloat = false;
    int entry = VersusExecutionPayload(payload, damage, &asFloat);
    if (entry >= 0) ModLog("pvp: execution, damage (%s %d) -> %d", asFloat ? "float" : "int", entry, damage);
  }
  return GameFn<Call5>(kMessage)(static_cast<uint32_t>(receiver), id, Address(payload), x, static_cast<uint32_t>(sender));
}

__attribute__((force_align_arg_pointer)) uint32_t __cdecl VersusLockOnHook(uintptr_t self, uintptr_t* target) {
  uintptr_t other = target ? *target : 0;
  if (!On() || !PlayerCharacter(self) || !other || !PlayerCharacter(other) || other == self || !Opponents(self, other))
    return CallAsOpponents(kLockOn, self, target, false);
  uint16_t type = Field<uint16_t>(self, 0x78);
  Field<uint16_t>(self, 0x78) = 3;
  uint32_t r = CallAsOpponents(kLockOn, self, target, false);
  Field<uint16_t>(self, 0x78) = type;
  if (Field<uint32_t>(other, 0xD4) == self && g_lockLogs < 10) {
    ++g_lockLogs;
    ModLog("pvp: player %d locks on player %d", PlayerNumber(other), PlayerNumber(self));
  }
  return r;
}

}  // extern "C"

bool VersusInstallHits() {
  static const uint8_t row1[] = {0x8A, 0x51, 0x02, 0x80, 0xFA, 0x05}, row2[] = {0x8A, 0x48, 0x02, 0x80, 0xF9, 0x05},
                       row3[] = {0x8A, 0x41, 0x02, 0x3C, 0x05}, row12[] = {0x66, 0x3B, 0xCB, 0x74, 0x17};
  auto fn = [](auto* f) { return Address(reinterpret_cast<const void*>(f)); };
  bool ok = CallSite(0x415274, MeleeStub(0x51, 0, {0x80, 0xFA, 0x05}), row1, sizeof row1);
  ok &= CallSite(0x415474, MeleeStub(0x50, 4, {0x80, 0xF9, 0x05}), row2, sizeof row2);
  ok &= CallSite(0x4157A6, MeleeStub(0x51, 8, {0x3C, 0x05}), row3, sizeof row3);
  ok &= PatchDword(0x435F0D, 0x435E20, fn(&VersusTarget435E20));
  ok &= PatchDword(0x4360ED, 0x435F50, fn(&VersusTarget435F50));
  ok &= PatchDword(0x43A057, 0x439E40, fn(&VersusTarget439E40));
  ok &= PatchDword(0x43B4B4, 0x439E40, fn(&VersusTarget439E40));
  ok &= PatchDword(0x43F52E, kLockOn, fn(&VersusLockOnHook));
  ok &= PatchDword(0x41920F, 0x419020, fn(&VersusTarget419020));
  ok &= PatchDword(0x43E871, 0x43E710, fn(&VersusTarget43E710));
  ok &= PatchCall(0x43C697, kMessage, reinterpret_cast<const void*>(&VersusExecutionHook));
  uint32_t stub = ProjectileStub();
  ok &= stub && PatchJump(0x454C39, row12, sizeof row12, reinterpret_cast<const void*>(static_cast<uintptr_t>(stub)));
  ok &= PatchDword(0x454EF6, kCollision, fn(&VersusProjectileCollisionHook));
  ok &= PatchDword(0x454F25, kCollision, fn(&VersusProjectileCollisionHook));
  ok &= PatchDword(0x4534B5, kSpearHit, fn(&VersusSpearHitHook));
  return ok;
}

// The arenas-only map.
namespace {

int g_rememberedArena = 3;
int g_moveLogs = 0;

bool MapActive() {
  const VersusSettings& s = VersusGame().Settings();
  return s.enabled && s.arenasOnly && On();
}

void MapCall(uint32_t f, uint32_t a, uint32_t b, uint32_t c) { GameFn<Call3>(f)(a, b, c); }

}  // namespace

extern "C" {

__attribute__((force_align_arg_pointer)) int32_t __cdecl VersusPlaceAvailableHook(int32_t place) {
  if (MapActive()) return VersusIsArena(place) ? 1 : 0;
  return static_cast<int32_t>(GameFn<Call1>(kPlaceAvailable)(static_cast<uint32_t>(place)));
}

__attribute__((force_align_arg_pointer)) int32_t __cdecl VersusPlaceAvailableTwinHook(int32_t place, uint32_t second) {
  if (MapActive()) return VersusIsArena(place) ? 1 : 0;
  return static_cast<int32_t>(GameFn<Call2>(kPlaceAvailableTwin)(static_cast<uint32_t>(place), second));
}

__attribute__((force_align_arg_pointer)) int32_t __cdecl VersusMapMoveHook(int32_t direction) {
  if (!MenuLastGameQuiet()) return -1;
  int index = VersusDirectionIndex(direction);
  if (!MapActive() || index < 0 || !ModReadable(kNeighbours, kMapPlaces * 16))
    return static_cast<int32_t>(GameFn<Call1>(kMapMove)(static_cast<uint32_t>(direction)));
  int d = Game<int32_t>(kMapPlace);
  int target = VersusMapTarget(d, index, reinterpret_cast<const int32_t*>(static_cast<uintptr_t>(kNeighbours)),
                               g_rememberedArena);
  if (target < 0) {
    GameFn<Call0>(kMapRefresh)();
    return d;
  }
  Game<int32_t>(kMapPlace) = target;
  g_rememberedArena = target;
  if (g_moveLogs < 20) {
    ++g_moveLogs;
    ModLog("pvp: map, from place %d to the arena %d", d, target);
  }
  GameFn<Call0>(kMapRefresh)();
  return target;
}

__attribute__((force_align_arg_pointer)) uint32_t __cdecl VersusMapOpenHook() {
  uint32_t r = GameFn<Call0>(kMapOpen)();
  if (!MapActive()) return r;
  int place = Game<int32_t>(kMapPlace);
  if (VersusIsArena(place)) {
    g_rememberedArena = place;
    return r;
  }
  ModLog("pvp: map opened on place %d, moved to the arena %d", place, g_rememberedArena);
  place = g_rememberedArena;
  Game<int32_t>(kMapPlace) = place;
  MapCall(0x4F6990, 0, 0x540FB0, 1);
  MapCall(0x4F69B0, 0, Game<uint32_t>(0x540D88 + static_cast<uint32_t>(place) * 8), 0);
  MapCall(0x4F6A90, 0, 0x540FB0, 0);
  MapCall(0x4F6990, 0, 0x540FD0, 1);
  MapCall(0x4F69B0, 0, Game<uint32_t>(0x540D8C + static_cast<uint32_t>(place) * 8), 0);
  Game<uint32_t>(kMapValue) = 0;
  return r;
}

}  // extern "C"

bool VersusInstallMap() {
  bool ok = true;
  for (uint32_t site : {0x4F14D0u, 0x4F1537u, 0x4F17EAu, 0x4F844Eu})
    ok &= PatchCall(site, kPlaceAvailable, reinterpret_cast<const void*>(&VersusPlaceAvailableHook));
  for (uint32_t site : {0x480A2Au, 0x4825ADu, 0x4F8505u})
    ok &= PatchCall(site, kPlaceAvailableTwin, reinterpret_cast<const void*>(&VersusPlaceAvailableTwinHook));
  ok &= PatchCall(0x4F8391, kMapMove, reinterpret_cast<const void*>(&VersusMapMoveHook));
  ok &= PatchCall(0x4EA602, kMapOpen, reinterpret_cast<const void*>(&VersusMapOpenHook));
  return ok;
}

// Heroes-only games and the boss of the last gate.
namespace {

struct Boss {
  bool sceneFlag = false;
  uintptr_t scene = 0;
  uint32_t sceneCreated = 0;
  uintptr_t diagnostic = 0;
  bool bonesLogged = false;
  int stateLogs = 0;
  uint32_t lastStateLog = 0;
} g_boss;
int g_allyLogs = 0, g_enemyLogs = 0;

uintptr_t Create(uintptr_t d, uint32_t flag) { return GameFn<Call2>(kCreate)(static_cast<uint32_t>(d), flag); }

bool CharacterEntry(int type) {
  if (type < 0) return false;
  uint32_t entry = kTypeTable + static_cast<uint32_t>(type) * 56;
  return ModReadable(entry, 4) && Game<uint32_t>(entry) == kCharacterKind;
}

struct TypeRead {
  uintptr_t d;
  int32_t type;
};

void LogBones(const char* name, uintptr_t c) {
  uintptr_t m = ModReadable(c + 0x64, 4) ? Field<uint32_t>(c, 0x64) : 0;
  if (!c || !m || Field<uint32_t>(m, 0) != 1) {
    ModLog("pvp: bones of %s (%08X): no model to draw", name, static_cast<unsigned>(c));
    return;
  }
  uintptr_t part = Field<uint32_t>(m, 4);
  uintptr_t def = part ? Field<uint32_t>(part, 4) : 0;
  if (!part || !def) {
    ModLog("pvp: bones of %s (%08X): no definition", name, static_cast<unsigned>(c));
    return;
  }
  int32_t parts = Field<int32_t>(def, 0x18);
  ModLog("pvp: bones of %s (%08X): definition %08X, %d part(s), %d bones, part in use %d, +0x48 %.3f", name,
         static_cast<unsigned>(c), static_cast<unsigned>(def), parts, Field<int32_t>(def, 0x44), Field<int32_t>(part, 8),
         static_cast<double>(Field<float>(def, 0x48)));
  uintptr_t entries = Field<uint32_t>(def, 0x1C);
  for (int k = 0; k < 6 && k < parts && entries; ++k) {
    uintptr_t entry = entries + 24 * static_cast<uint32_t>(k);
    int32_t count = Field<int32_t>(entry, 0);
    uintptr_t bones = Field<uint32_t>(entry, 20);
    std::string line;
    bool more = false;
    for (int b = 0; b < count && b < 200 && bones; ++b) {
      uintptr_t bone = bones + 20 * static_cast<uint32_t>(b);
      char nameBuffer[32] = {};
      GameFn<Call2>(kBoneName)(Address(nameBuffer), static_cast<uint32_t>(bone));
      nameBuffer[31] = 0;
      char text[64];
      std::snprintf(text, 48, "%s%s=%d", line.empty() ? "" : " ", nameBuffer, Field<int32_t>(bone, 16));
      line += text;
      if (line.size() > 180 || b == count - 1 || b == 199) {
        ModLog("pvp: bones of %s, part %d (%d named)%s: %s", name, k, count, more ? ", more" : "", line.c_str());
        line.clear();
        more = true;
      }
    }
  }
}

struct BonesCall {
  const char* name;
  uintptr_t c;
};

}  // namespace

extern "C" __attribute__((force_align_arg_pointer)) uintptr_t __cdecl VersusCreateObjectHook(uintptr_t d, uint32_t flag) {
  uint32_t caller = Address(__builtin_return_address(0));
  Versus& v = VersusGame();
  if (!d || !v.Enabled() || !v.HeroesOnlyActive() || Game<int32_t>(kLevelIndex) == 13) return Create(d, flag);
  TypeRead read = {d, -1};
  if (!CallGuarded(
          [](void* data) {
            auto* r = static_cast<TypeRead*>(data);
            uintptr_t record = Field<uint32_t>(r->d, 4);
            r->type = record ? Field<int32_t>(record, 4) : -1;
          },
          &read))
    read.type = -1;
  int type = read.type;
  const VersusSettings& s = v.Settings();
  if (type == kBossType) {
    if (s.bossBones) {
      uintptr_t boss = Create(d, flag);
      ModLog("pvp: heroes only, the boss (type 53) created all the same ([Diag] BossBones=1): %08X",
             static_cast<unsigned>(boss));
      if (boss) {
        g_boss.diagnostic = boss;
        g_boss.bonesLogged = false;
        g_boss.stateLogs = 0;
      }
      return boss;
    }
    if (s.bossScene && !g_boss.sceneFlag && VersusLevelCode() == "irn01") {
      g_boss.sceneFlag = true;
      uintptr_t boss = Create(d, flag);
      if (boss) {
        g_boss.scene = boss;
        g_boss.sceneCreated = GetTickCount();
      }
      ModLog("pvp: heroes only, the Iron Gate's boss created for its scene ([PvP] BossScene=1): %08X",
             static_cast<unsigned>(boss));
      return boss;
    }
  }
  bool character = CharacterEntry(type);
  switch (VersusCreateRule(type, character)) {
    case CreateRule::Create:
      return Create(d, flag);
    case CreateRule::Ally:
      if (g_allyLogs < 20) {
        ++g_allyLogs;
        ModLog("pvp: heroes only, ally of type %X created", static_cast<unsigned>(type));
      }
      return Create(d, flag);
    case CreateRule::Refuse:
      break;
  }
  if (g_enemyLogs < 40) {
    ++g_enemyLogs;
    ModLog("pvp: heroes only, enemy of type %X not created (%s, caller %08X)", static_cast<unsigned>(type),
           (flag & 0xFF) ? "spawner" : "level", caller);
  }
  return 0;
}

bool VersusInstallHeroesOnly() {
  bool ok = true;
  for (uint32_t site : {0x4122EFu, 0x44BA2Fu, 0x44F0E3u, 0x45413Eu, 0x48E8E5u})
    ok &= PatchCall(site, kCreate, reinterpret_cast<const void*>(&VersusCreateObjectHook));
  return ok;
}

void VersusForgetBoss() { g_boss = Boss(); }
void VersusResetEnemyLogs() { g_enemyLogs = 0; }

void VersusBossWork(uint32_t now) {
  if (g_boss.scene) {
    uint32_t h = HudLastDrawTick();
    if (h != 0 && static_cast<int32_t>(h - g_boss.sceneCreated) >= 0 && now - h <= 250) {
      struct Removal {
        uintptr_t boss;
        uint32_t now, created;
      } removal = {g_boss.scene, now, g_boss.sceneCreated};
      g_boss.scene = 0;
      CallGuarded(
          [](void* data) {
            auto* r = static_cast<Removal*>(data);
            uintptr_t b = r->boss;
            int32_t old = Field<int32_t>(b, 0x70);
            Field<uint32_t>(b, 0x8C) &= ~(1u << 30);
            Field<int32_t>(b, 0x70) = -1;
            uintptr_t m = Field<uint32_t>(b, 0x64);
            bool kept = false;
            if (m && Field<uint32_t>(m, 0) == 1) {
              uintptr_t inner = Field<uint32_t>(m, 4);
              kept = inner && (Field<uint8_t>(inner, 1) & 0x80) != 0;
            }
            ModLog("pvp: the Iron Gate's boss: its scene is over after %.1f s, taken away (%08X, +0x70 was %d%s)",
                   (r->now - r->created) / 1000.0, static_cast<unsigned>(b), old,
                   kept ? ", BUT marked to be kept by its model: it may stay" : "");
          },
          &removal);
    }
  }
  if (g_boss.diagnostic) {
    if (!g_boss.bonesLogged) {
      g_boss.bonesLogged = true;
      BonesCall call = {"the boss (type 53)", g_boss.diagnostic};
      auto bones = [](void* data) {
        auto* b = static_cast<BonesCall*>(data);
        LogBones(b->name, b->c);
      };
      CallGuarded(bones, &call);
      for (int i = 0; i < 4; ++i) {
        uintptr_t c = CoopPlayer(i);
        if (!c) continue;
        call = {VersusHeroName(c), c};
        CallGuarded(bones, &call);
      }
    }
    if (g_boss.stateLogs < 120 && (g_boss.lastStateLog == 0 || now - g_boss.lastStateLog >= 1000)) {
      ++g_boss.stateLogs;
      g_boss.lastStateLog = now | 1;
      uintptr_t boss = g_boss.diagnostic;
      CallGuarded(
          [](void* data) {
            uintptr_t b = *static_cast<uintptr_t*>(data);
            uint32_t state = GameFn<Call1>(kBossState)(static_cast<uint32_t>(b));
            ModLog("pvp: the boss: state %X at %.1f %.1f %.1f", state, static_cast<double>(Field<float>(b, 0x30)),
                   static_cast<double>(Field<float>(b, 0x34)), static_cast<double>(Field<float>(b, 0x38)));
          },
          &boss);
    }
  }
}

// The winners' level-up effect: the bone lookup and the effect call follow the character's model
// pointer, which may be stale, so both run guarded.
void VersusLevelUpEffect(uintptr_t character) {
  if (!character) return;
  uintptr_t c = character;
  if (!CallGuarded(
          [](void* data) {
            uintptr_t ch = *static_cast<uintptr_t*>(data);
            uintptr_t m = Field<uint32_t>(ch, 0x64);
            uintptr_t instance = m && Field<uint8_t>(m, 0) == 1 ? Field<uint32_t>(m, 4) : 0;
            uint32_t bone = GameFn<Call2>(kBoneOf)(static_cast<uint32_t>(instance), Address("JO_root"));
            GameFn<Call4>(kEffectAt)(Address("CFX_LevelUp"), bone, static_cast<uint32_t>(ch), 0);
          },
          &c))
    ModLog("pvp: the level-up effect on %08X faulted and was left out", static_cast<unsigned>(character));
}

// Audio commands and the level code.
namespace {

struct GameAudio : VersusAudioIo {
  std::string ReadValue(const std::string& key) override {
    char path[MAX_PATH], value[1024] = "";
    if (ModGamePath(path, sizeof path, "QuennetPlus.ini"))
      GetPrivateProfileStringA("PvP", key.c_str(), "", value, sizeof value, path);
    return value;
  }
  uint32_t Now() override { return GetTickCount(); }
  bool Call(const AudioCommand& command) override {
    AudioCommand c = command;
    return CallGuarded(
        [](void* data) {
          auto* a = static_cast<AudioCommand*>(data);
          using AudioFn = uint32_t(__cdecl*)(int32_t, int32_t, int32_t, float, float, float);
          GameFn<AudioFn>(kAudio)(a->command, a->emitter, a->n, a->a, a->b, a->c);
        },
        &c);
  }
  void Log(const char* line) override { ModLog("%s", line); }
};

}  // namespace

bool VersusAudioCommands(const std::string& key) {
  static GameAudio io;
  static VersusAudio audio(io);
  return audio.Commands(key);
}

std::string VersusLevelCode() {
  uint32_t index = Game<uint32_t>(kLevelIndex);
  if (index >= 18) return std::string();
  uintptr_t text = Game<uint32_t>(kLevelCodes + index * 4);
  if (text <= 0xFFFF || IsBadStringPtrA(reinterpret_cast<const char*>(text), 64)) return std::string();
  char code[65];
  lstrcpynA(code, reinterpret_cast<const char*>(text), sizeof code);
  return VersusLevelCodeOf(index, code);
}
