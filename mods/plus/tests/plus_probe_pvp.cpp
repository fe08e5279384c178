// The probe's versus part: recording stand-ins of the game's versus functions behind the slots
// of pvp_sites.h, player characters of its own, and the mod's versus patches driven through the
// game's sites: hits between players, falls, audio commands, the arenas-only map, heroes-only
// object creation with the last gate's boss, and the winners' effect. The tick count the mod's
// code reads is the probe's own clock from here on.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "coop.h"
#include "game_memory.h"
#include "menu.h"
#include "mod_guard.h"
#include "mod_ini.h"
#include "mod_log.h"
#include "mod_patch.h"
#include "pages.h"
#include "plus.h"
#include "pvp_sites.h"
#include "versus.h"

void ProbeVersusHud();
void ProbePvpBones();

namespace {

using Call2 = uint32_t(__cdecl*)(uint32_t, uint32_t);
using Call3 = uint32_t(__cdecl*)(uint32_t, uint32_t, uint32_t);
using Call4 = uint32_t(__cdecl*)(uint32_t, uint32_t, uint32_t, uint32_t);
using Call5 = uint32_t(__cdecl*)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
// Calls the code at a game address as a cdecl function. Addresses are held as 32-bit numbers, so
// this works only in a 32-bit process, and the caller pops the arguments itself.
uint32_t Game2(uint32_t at, uint32_t a, uint32_t b) { return reinterpret_cast<Call2>(static_cast<uintptr_t>(at))(a, b); }
uint32_t Game3(uint32_t at, uint32_t a, uint32_t b, uint32_t c) {
  return reinterpret_cast<Call3>(static_cast<uintptr_t>(at))(a, b, c);
}

// The clock of the mod's code in this probe: its import of GetTickCount.
}  // namespace

// Sits outside the unnamed namespaces, so it has external linkage and other probe sources can move
// the same clock.
DWORD g_probeTick = 0;

namespace {

DWORD& g_tick = g_probeTick;
DWORD WINAPI ProbeTickCount() { return g_probeTick; }
// Walks the import directory of the mod's module and redirects its GetTickCount slot to
// ProbeTickCount. Other modules keep the system clock. Once this has run, time stands still for
// the mod until the probe changes g_tick.
void UseProbeClock() {
  auto* base = reinterpret_cast<uint8_t*>(g_mod.module);
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  // The descriptor array has no count; an entry whose Name is zero ends it.
  for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); d->Name; ++d) {
    if (lstrcmpiA(reinterpret_cast<const char*>(base + d->Name), "KERNEL32.dll") != 0) continue;
    // Two parallel arrays: the loader has overwritten the entries of FirstThunk with function
    // addresses, so the names can be read only from OriginalFirstThunk. Both pointers must advance
    // together or the wrong slot is patched.
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
    for (; names->u1.AddressOfData; ++names, ++slots) {
      // An import by ordinal carries a number instead of a name offset; following it as an address
      // would read arbitrary memory.
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(byName->Name), "GetTickCount") != 0) continue;
      uint32_t fake = Address(reinterpret_cast<const void*>(&ProbeTickCount));
      ModPatchWrite(reinterpret_cast<uintptr_t>(&slots->u1.Function), &fake, 4);
    }
  }
}

// What the game's functions saw.
int g_calls[kPvpSlotCount];
// One row for each slot, overwritten by each call, so a row shows the latest call only. Columns
// that a call does not pass keep their older values.
uint32_t g_args[kPvpSlotCount][6];
uint32_t g_collisionAnswer = 0;
uint32_t g_created = 0x5B2800;

void Note(PvpSlot slot, std::initializer_list<uint32_t> args) {
  ++g_calls[slot];
  int i = 0;
  for (uint32_t a : args) g_args[slot][i++] = a;
}
uint32_t Bit27(uint8_t* self) { return (Field<uint32_t>(self, 0x8C) >> 27) & 1; }

extern "C" {
// The targeting functions: 10 + whether self looked like an enemy; each sets bit 3 of self's
// flags (which stays).
#define PVP_TARGET(name, slot)                                                              \
  __attribute__((force_align_arg_pointer)) uint32_t __cdecl name(uint8_t* self, uint32_t*) { \
    Note(slot, {});                                                                         \
    Field<uint32_t>(self, 0x8C) |= 8;                                                           \
    return 10 + Bit27(self) + (Field<uint8_t>(self, 0x5E8) & 1 ? 0 : 4);                          \
  }
PVP_TARGET(Target435E20, kPvpTarget435E20)
PVP_TARGET(Target435F50, kPvpTarget435F50)
PVP_TARGET(Target439E40, kPvpTarget439E40)
PVP_TARGET(Target419020, kPvpTarget419020)
__attribute__((force_align_arg_pointer)) uint32_t __cdecl Target43E710(uint8_t* self, uint32_t*) {
  Note(kPvpTarget43E710, {});
  // The probe's players carry marker 99, so the extra 2 appears only if the marker reads 98 while
  // the call runs: 33 means marker 98 and bit 27 together, 30 neither.
  return 30 + Bit27(self) + (Field<uint16_t>(self, 0x7A) == 98 ? 2 : 0);
}
__attribute__((force_align_arg_pointer)) uint32_t __cdecl LockOn(uint8_t* self, uint32_t* target) {
  Note(kPvpLockOn, {});
  // None of the probe's players has hero type 3, so the 1 shows a type changed for the length of
  // the call, and the 2 shows bit 27. Only both together give 23, and only then is self written to
  // the target's 0xD4, which ProbePvp checks after the teams run.
  uint32_t r = 20 + (Field<uint16_t>(self, 0x78) == 3 ? 1 : 0) + Bit27(self) * 2;
  if (r == 23) Field<uint32_t>(reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(*target)), 0xD4) = Address(self);
  return r;
}
// Zero means no owner. ProbePvp sets it to player 1 just before the blow with a held object.
uint32_t g_owner = 0;
__attribute__((force_align_arg_pointer)) uint32_t __cdecl Owner(uint32_t) { return g_owner; }
__attribute__((force_align_arg_pointer)) uint32_t __cdecl Collision(uint32_t a, uint32_t b) {
  Note(kPvpCollision, {a, b});
  return g_collisionAnswer;
}
__attribute__((force_align_arg_pointer)) uint32_t __cdecl Collide(uint32_t a, uint32_t b) {
  Note(kPvpCollide, {a, b});
  return 1;
}
__attribute__((force_align_arg_pointer)) uint32_t __cdecl SpearHit(uint32_t a, uint32_t b) {
  Note(kPvpSpearHit, {a, b});
  return 40;
}
__attribute__((force_align_arg_pointer)) uint32_t __cdecl SpearState(uint32_t a, uint32_t b) {
  Note(kPvpSpearState, {a, b});
  return 41;
}
__attribute__((force_align_arg_pointer)) void __cdecl Fall(uint32_t a, uint32_t c, uint32_t b) { Note(kPvpFall, {a, c, b}); }
__attribute__((force_align_arg_pointer)) void __cdecl Update(uint32_t a, uint32_t c, float dt) {
  // The float is recorded by its bit pattern, not converted, so that 0.5 arrives as 3F000000
  // instead of being cut to 0.
  uint32_t bits;
  std::memcpy(&bits, &dt, 4);
  Note(kPvpUpdate, {a, c, bits});
}
__attribute__((force_align_arg_pointer)) uint32_t __cdecl Create(uint32_t d, uint32_t flag) {
  Note(kPvpCreate, {d, flag});
  // Adds before it returns, so the first object is 5B2810. A test that wants its own buffer handed
  // out sets g_created to the buffer's address less 0x10.
  return g_created += 0x10;
}
__attribute__((force_align_arg_pointer)) void __cdecl Audio(int32_t command, int32_t emitter, int32_t n, float a, float,
                                                           float) {
  // The first float is cut to a whole number and the last two are not recorded.
  Note(kPvpAudio, {static_cast<uint32_t>(command), static_cast<uint32_t>(emitter), static_cast<uint32_t>(n),
                   static_cast<uint32_t>(a)});
}
__attribute__((force_align_arg_pointer)) uint32_t __cdecl Bone(uint32_t instance, const char* name) {
  // Only the address of the name is kept, and ProbePvp prints through it later, so the string has
  // to outlive the call.
  Note(kPvpBone, {instance, Address(name)});
  // The model instance's first dword: a fault for an instance out of reach, as the game's own read.
  return instance ? Game<uint32_t>(instance) + 0x100 : 0;
}
char g_effectName[32];
__attribute__((force_align_arg_pointer)) void __cdecl Effect(const char* name, uint32_t bone, uint32_t c, uint32_t x) {
  Note(kPvpEffect, {bone, c, x});
  // The text itself is copied, cut to 31 characters and terminated, so it can be logged whatever
  // the caller does with its buffer. The name takes no column in g_args: the bone is column 0.
  lstrcpynA(g_effectName, name, sizeof g_effectName);
}
// Place, PlaceTwin, Move and Open answer with fixed, different numbers (7, 8, 77 and 55), so a
// logged result tells whether the game's function was reached or the mod answered for it.
__attribute__((force_align_arg_pointer)) uint32_t __cdecl Place(uint32_t place) {
  Note(kPvpPlace, {place});
  return 7;
}
__attribute__((force_align_arg_pointer)) uint32_t __cdecl PlaceTwin(uint32_t place, uint32_t second) {
  Note(kPvpPlaceTwin, {place, second});
  return 8;
}
__attribute__((force_align_arg_pointer)) uint32_t __cdecl Move(uint32_t direction) {
  Note(kPvpMove, {direction});
  return 77;
}
__attribute__((force_align_arg_pointer)) void __cdecl Refresh() { Note(kPvpRefresh, {}); }
__attribute__((force_align_arg_pointer)) uint32_t __cdecl Open() {
  Note(kPvpOpen, {});
  return 55;
}
// The three map functions append to this one string, so it shows the order of the calls as well as
// their arguments. It is not emptied between calls.
char g_mapCalls[512];
__attribute__((force_align_arg_pointer)) void __cdecl Map6990(uint32_t a, uint32_t b, uint32_t c) {
  std::snprintf(g_mapCalls + std::strlen(g_mapCalls), 64, " 4F6990(%u, %X, %u)", a, b, c);
}
__attribute__((force_align_arg_pointer)) void __cdecl Map69B0(uint32_t a, uint32_t b, uint32_t c) {
  std::snprintf(g_mapCalls + std::strlen(g_mapCalls), 64, " 4F69B0(%u, %X, %u)", a, b, c);
}
__attribute__((force_align_arg_pointer)) void __cdecl Map6A90(uint32_t a, uint32_t b, uint32_t c) {
  std::snprintf(g_mapCalls + std::strlen(g_mapCalls), 64, " 4F6A90(%u, %X, %u)", a, b, c);
}
}  // extern "C"

__attribute__((force_align_arg_pointer)) void __cdecl BoneName(char* buffer, const uint8_t* bone) {
  // The number is the first dword of the bone's record; the caller's buffer must hold 32 bytes.
  std::snprintf(buffer, 32, "bone_%u", Field<uint32_t>(const_cast<uint8_t*>(bone), 0));
}

// Writes the function's address into the 4-byte place of the slot in the table at kPvpSlots. The
// pointer type is lost here, so nothing checks that a function's signature suits its slot.
void Fill(PvpSlot slot, const void* function) {
  uint32_t value = Address(function);
  ModPatchWrite(kPvpSlots + 4 * slot, &value, 4);
}

void FillSlots() {
  Fill(kPvpTarget435E20, reinterpret_cast<const void*>(&Target435E20));
  Fill(kPvpTarget435F50, reinterpret_cast<const void*>(&Target435F50));
  Fill(kPvpTarget439E40, reinterpret_cast<const void*>(&Target439E40));
  Fill(kPvpTarget419020, reinterpret_cast<const void*>(&Target419020));
  Fill(kPvpTarget43E710, reinterpret_cast<const void*>(&Target43E710));
  Fill(kPvpLockOn, reinterpret_cast<const void*>(&LockOn));
  Fill(kPvpOwner, reinterpret_cast<const void*>(&Owner));
  Fill(kPvpCollision, reinterpret_cast<const void*>(&Collision));
  Fill(kPvpCollide, reinterpret_cast<const void*>(&Collide));
  Fill(kPvpSpearHit, reinterpret_cast<const void*>(&SpearHit));
  Fill(kPvpSpearState, reinterpret_cast<const void*>(&SpearState));
  Fill(kPvpFall, reinterpret_cast<const void*>(&Fall));
  Fill(kPvpUpdate, reinterpret_cast<const void*>(&Update));
  Fill(kPvpCreate, reinterpret_cast<const void*>(&Create));
  Fill(kPvpAudio, reinterpret_cast<const void*>(&Audio));
  Fill(kPvpBone, reinterpret_cast<const void*>(&Bone));
  Fill(kPvpEffect, reinterpret_cast<const void*>(&Effect));
  Fill(kPvpBoneName, reinterpret_cast<const void*>(&BoneName));
  Fill(kPvpPlace, reinterpret_cast<const void*>(&Place));
  Fill(kPvpPlaceTwin, reinterpret_cast<const void*>(&PlaceTwin));
  Fill(kPvpMove, reinterpret_cast<const void*>(&Move));
  Fill(kPvpRefresh, reinterpret_cast<const void*>(&Refresh));
  Fill(kPvpOpen, reinterpret_cast<const void*>(&Open));
  Fill(kPvpMap6990, reinterpret_cast<const void*>(&Map6990));
  Fill(kPvpMap69B0, reinterpret_cast<const void*>(&Map69B0));
  Fill(kPvpMap6A90, reinterpret_cast<const void*>(&Map6A90));
}

// Player characters: marker 99, the player index, a hero type and a full health of 300.
uint8_t g_one[0x800], g_two[0x800];
uint8_t g_health[4][0x80];
uint8_t* Player(int i) {
  // Players 3 and 4 live at fixed game addresses, 0x800 bytes each, and so end at 5B1000, below
  // the message data read at 5B2000 and the objects numbered from 5B2810.
  return i == 0 ? g_one : i == 1 ? g_two : reinterpret_cast<uint8_t*>(i == 2 ? 0x5B0000 : 0x5B0800);
}
// Resets just the fields below; whatever else earlier steps left in a character stays.
// CoopSwapPlayer then registers each character under its index.
void SetUpPlayers() {
  const uint16_t heroes[4] = {4, 8, 30, 34};
  for (int i = 0; i < 4; ++i) {
    uint8_t* c = Player(i);
    Field<uint16_t>(c, 0x7A) = 99;
    Field<uint16_t>(c, 0x78) = heroes[i];
    Field<int32_t>(c, 0x690) = i;
    Field<uint32_t>(c, 0x8C) = 0;
    Field<uint8_t>(c, 0x5E8) = 1;
    Field<uint32_t>(c, 0xD0) = Address(g_health[i]);
    // The full health is a 16-bit value in the separate health block, the current health a 32-bit
    // value in the character; both must be 300 for an unhurt player.
    Field<int16_t>(g_health[i], 0x48) = 300;
    Field<int32_t>(c, 0x90) = 300;
    Field<uint32_t>(c, 0x64) = 0;
    CoopSwapPlayer(i, Address(c));
  }
}

// The fifteen hit sites as the game reaches them, as one line.
std::string Hits(const char* what) {
  // Values are appended in a fixed order, so lines logged under different settings can be compared
  // place by place. The static records keep their contents between runs, which is why the fields
  // that matter are written again each time.
  uint8_t* p1 = Player(0);
  uint8_t* p2 = Player(1);
  uint8_t* p3 = Player(2);
  std::string line;
  char text[32];
  auto add = [&](uint32_t v) {
    std::snprintf(text, sizeof text, " %u", v);
    line += text;
  };
  // Melee on player 3 (an opponent) and player 2 (a team mate) by player 1, class 1.
  static uint8_t record[0x20];
  static uint32_t victim;
  Field<uint8_t>(record, 2) = 1;
  // The record points at a variable that holds the character's address, not at the character.
  // Changing victim is therefore enough to aim the same record at someone else.
  Field<uint32_t>(record, 0x10) = Address(&victim);
  for (uint8_t* v : {p3, p2}) {
    victim = Address(v);
    for (uint32_t entry : kPvpMeleeEntries) add(Game2(entry, Address(p1), Address(record)));
  }
  // The targeting functions through their pointer sites, self player 1 on player 3.
  uint32_t target = Address(p3);
  // The entries of the pointer sites lie 32 bytes apart: 0 to 6 are the targeting functions, 7 and
  // 8 the two collision sites and 9 the spear.
  for (int i = 0; i < 7; ++i) {
    Field<uint32_t>(p1, 0x8C) = 0;
    add(Game2(kPvpDwordEntries + 32 * i, Address(p1), Address(&target)));
    // A logged 8 means that bit 3 alone is left; 134217736 would mean that bit 27 had stayed set
    // as well.
    if (i == 0) add(Field<uint32_t>(p1, 0x8C));  // bit 27 given back, bit 3 of the function kept
  }
  // The finishing move on player 3 by player 1.
  uint32_t payload[8] = {1, 9999, 0, 0, 0, 0, 0, 0};
  // The message value is read before the call and logged as a difference, since runs before this
  // one may have changed it already.
  int before = Game<int32_t>(0x5B2004);
  // The victim comes first and the attacker last. payload[1] goes in as 9999 and is logged
  // afterwards, so any change made to it on the way shows.
  reinterpret_cast<Call5>(static_cast<uintptr_t>(kPvpExecutionEntry))(Address(p3), 77, Address(payload), 0, Address(p1));
  add(payload[1]);
  add(static_cast<uint32_t>(Game<int32_t>(0x5B2004) - before));
  // Projectiles of player 1 on player 3 and on player 2, sides equal.
  add(reinterpret_cast<Call4>(static_cast<uintptr_t>(kPvpProjectileEntry))(Address(p1), Address(p3), 1, 1));
  add(reinterpret_cast<Call4>(static_cast<uintptr_t>(kPvpProjectileEntry))(Address(p1), Address(p2), 1, 1));
  // The same pair as the first projectile but with sides 1 and 2, which shows what the answer is
  // when the sides already differ.
  add(reinterpret_cast<Call4>(static_cast<uintptr_t>(kPvpProjectileEntry))(Address(p1), Address(p3), 1, 2));
  // A projectile of player 1 touching player 3, through both collision sites.
  static uint8_t shot[0x200], contact1[0x20], contact2[0x20];
  static uint32_t shotHolder, hitHolder;
  // The projectile carries its shooter at 0x130; the contact records lead only to the shot and to
  // the character it touched, each again through a holder variable.
  Field<uint32_t>(shot, 0x130) = Address(p1);
  Field<uint32_t>(shot, 0x1F4) = 5;
  Game<uint32_t>(0x99CE48) = 100;
  shotHolder = Address(shot);
  hitHolder = Address(p3);
  Field<uint32_t>(contact1, 0x10) = Address(&shotHolder);
  Field<uint32_t>(contact2, 0x10) = Address(&hitHolder);
  for (int i = 7; i < 9; ++i) add(Game2(kPvpDwordEntries + 32 * i, Address(contact1), Address(contact2)));
  // A spear of player 1 aimed at player 3 reaching player 3.
  static uint8_t spear[0x200], spearContact[0x20], spearTarget[0x20];
  static uint32_t spearHolder, spearHit;
  // Set to 1 again on each run, because the byte is logged after the hit and must show what this
  // run did to it, not an earlier one.
  Field<uint8_t>(spear, 0x178) = 1;
  // The spear's target at 0x180 and the character it reaches are both player 3; its thrower at
  // 0x188 is player 1.
  Field<uint32_t>(spear, 0x180) = Address(p3);
  Field<uint32_t>(spear, 0x184) = 9;
  Field<uint32_t>(spear, 0x188) = Address(p1);
  Field<float>(spear, 0x160) = 2.0f;
  Field<float>(spear, 0x164) = 1.0f;
  spearHolder = Address(spear);
  spearHit = Address(p3);
  Field<uint32_t>(spearContact, 0x10) = Address(&spearHolder);
  Field<uint32_t>(spearTarget, 0x10) = Address(&spearHit);
  Field<uint8_t>(spearTarget, 2) = 1;
  add(Game2(kPvpDwordEntries + 32 * 9, Address(spearContact), Address(spearTarget)));
  add(Field<uint8_t>(spear, 0x178));
  ModLog("probe: pvp %s:%s", what, line.c_str());
  return line;
}

// Runs one frame of the versus code with the screen-mode variable at 0, the value it has while a
// level is played.
void Frame0() {
  Game<int32_t>(0x562AC0) = 0;
  VersusFrame();
}

}  // namespace

void ProbePvp() {
  // The clock is replaced before anything of the versus code runs, so the times that code notes
  // all come from g_tick and the limits below can be met to the millisecond.
  UseProbeClock();
  g_tick = 1000000;
  FillSlots();
  Game<int32_t>(0x562A98) = 1;
  Game<int32_t>(0x562AC0) = 0;
  VersusInstall();
  SetUpPlayers();

  // Versus off, then on without the two-player mode: the game's answers.
  Versus& v = VersusGame();
  v.SetMode(false);
  Hits("off");
  MultiplayerChoice teams = {4, true, true, 2, false, 3, 1, 12, true};
  v.ApplyChoice(teams);
  v.SetMode(true);
  // Zero here takes the two-player mode away while versus stays on; it is put back to 1 before the
  // teams run.
  Game<int32_t>(0x562A98) = 0;
  Hits("one player");
  Game<int32_t>(0x562A98) = 1;
  Frame0();
  Hits("teams");
  uint8_t* p1 = Player(0);
  uint8_t* p3 = Player(2);
  // Both values are what the teams run of Hits left behind, so this has to come before any step
  // that changes them. The lock-on reads 1 only if LockOn has answered 23 for player 1.
  ModLog("probe: pvp the spear's message %d (id %u), lock-on of player 3 %d", Game<int32_t>(0x5B2004),
         Game<uint32_t>(0x5B2000), Field<uint32_t>(p3, 0xD4) == Address(p1) ? 1 : 0);
  // A blow with an object that player 1 holds.
  static uint8_t stick[0x800], record[0x20];
  static uint32_t victim;
  g_owner = Address(p1);
  victim = Address(p3);
  Field<uint8_t>(record, 2) = 1;
  Field<uint32_t>(record, 0x10) = Address(&victim);
  ModLog("probe: pvp blow with an object: class %u", Game2(kPvpMeleeEntries[0], Address(stick), Address(record)));

  // Falls: outside versus the fall reaches the statistics and the game; in versus a life.
  v.SetMode(false);
  // Starting from 3 makes a life taken from the shared count visible: it would read 2.
  Game<int32_t>(0x579B28) = 3;
  Game3(kPvpFallEntry, 1, Address(Player(1)), 2);
  ModLog("probe: fall outside versus: the game's method %d (%u %08X %u), shared lives %d", g_calls[kPvpFall],
         g_args[kPvpFall][0], g_args[kPvpFall][1], g_args[kPvpFall][2], Game<int32_t>(0x579B28));
  v.SetMode(true);
  Frame0();
  Game3(kPvpFallEntry, 1, Address(Player(1)), 2);
  ModLog("probe: fall in versus: the game's method %d, shared lives %d, falls of player 2 %d", g_calls[kPvpFall],
         Game<int32_t>(0x579B28), v.State().falls[1]);
  // A fall of a character already freed, and of one out of reach: the game's method alone.
  static uint8_t freed[0x800];
  // An all-zero character has no marker 99 and was never registered with CoopSwapPlayer.
  Game3(kPvpFallEntry, 1, Address(freed), 2);
  // 0x10 lies in the lowest page, which Windows keeps unmapped, so reading a field of this
  // character without a check would fault.
  Game3(kPvpFallEntry, 1, 0x10, 2);
  ModLog("probe: falls of freed characters: the game's method %d, falls of player 2 %d", g_calls[kPvpFall],
         v.State().falls[1]);
  float dt = 0.5f;
  uint32_t bits;
  std::memcpy(&bits, &dt, 4);
  // The float goes through Game3 as its raw bits; on the cdecl stack a float takes the same 4
  // bytes as an integer, so the game's method receives 0.5.
  Game3(kPvpUpdateEntry, 1, Address(Player(1)), bits);
  ModLog("probe: update in versus: the game's method %d", g_calls[kPvpUpdate]);
  // Player 2's second fall puts it out; 4 s later its character update is held, as it lay.
  Game3(kPvpFallEntry, 1, Address(Player(1)), 2);
  g_tick += 4000;
  Game3(kPvpUpdateEntry, 1, Address(Player(1)), bits);
  int at4000 = g_calls[kPvpUpdate];
  // The two times lie on either side of the limit. If the update still runs at exactly 4000 ms and
  // is held at 4001, the second count is just one higher than the first, and that one is player
  // 1's.
  g_tick += 1;
  Game3(kPvpUpdateEntry, 1, Address(Player(1)), bits);
  Game3(kPvpUpdateEntry, 1, Address(Player(0)), bits);
  ModLog("probe: update of player 2 out: the game's method %d after 4000 ms, %d after 4001 ms and player 1's", at4000,
         g_calls[kPvpUpdate]);
  v.NewGame();

  // Audio: the last gate's level without a Cheer_irn01: ten commands a knock-down.
  static char codes[3][8] = {"ASH01", "IRN01", "BRB01"};
  // The table at 562400 holds a 4-byte pointer to the code of each level, and 562A54 is the index
  // of the current one: index 7 gives IRN01, index 9 BRB01. The codes are static because the table
  // keeps pointing at them.
  Game<uint32_t>(0x562400 + 4 * 3) = Address(codes[0]);
  Game<uint32_t>(0x562400 + 4 * 7) = Address(codes[1]);
  Game<uint32_t>(0x562400 + 4 * 9) = Address(codes[2]);
  Game<int32_t>(0x562A54) = 7;
  int audio = g_calls[kPvpAudio];
  v.NoteHit(0, 2, true);
  // The two knock-downs are put 2 s apart on the probe's clock, with the roles of players 1 and 3
  // exchanged.
  g_tick += 2000;
  v.NoteHit(2, 0, true);
  ModLog("probe: audio on %s: %d calls for two knock-downs, the first command %u on emitter %u", VersusLevelCode().c_str(),
         g_calls[kPvpAudio] - audio, g_args[kPvpAudio][0], g_args[kPvpAudio][1]);
  Game<int32_t>(0x562A54) = 9;
  // Two consecutive ticks, to show whether the chosen command changes with the clock.
  for (DWORD tick : {100u, 101u}) {
    g_tick = tick;
    VersusAudioCommands("Cheer_" + VersusLevelCode());
    ModLog("probe: audio Cheer_brb01 at tick %lu: command %u", tick, g_args[kPvpAudio][0]);
  }
  audio = g_calls[kPvpAudio];
  VersusAudioCommands("Music_brb01");
  ModLog("probe: audio Music_brb01: %d calls", g_calls[kPvpAudio] - audio);
  // Counted from 0, 16 is the last index of 17 alternatives, so the end of the list is what this
  // tick tries.
  g_tick = 16;
  VersusAudioCommands("Cheer_many");
  ModLog("probe: audio of 17 alternatives at tick 16: command %u", g_args[kPvpAudio][0]);
  audio = g_calls[kPvpAudio];
  VersusAudioCommands("Cheer_nan");
  ModLog("probe: audio of numbers that are none: %d calls", g_calls[kPvpAudio] - audio);
  audio = g_calls[kPvpAudio];
  VersusAudioCommands("Cheer_long");
  ModLog("probe: audio of 5000 characters: %d calls", g_calls[kPvpAudio] - audio);
  Game<int32_t>(0x562A54) = 18;
  ModLog("probe: level code of index 18 \"%s\"", VersusLevelCode().c_str());
  // The audio steps turned the clock back as far as 16. Moving it above all earlier ticks keeps
  // unsigned differences to times noted near 1000000 from wrapping.
  g_tick = 2000000;

  // The arenas-only map in a versus game.
  Game<int32_t>(0x8E57B4) = 0;
  uint32_t opened = ModCallGame(kPvpOpenSite, 0, 0);
  ModLog("probe: map opened: %u, place %d, calls%s, value %u", opened, Game<int32_t>(0x8E57B4), g_mapCalls,
         Game<uint32_t>(0x8E2F70));
  std::string places;
  for (int p = 0; p < 10; ++p) places += std::to_string(ModCallGame(kPvpPlaceSites[p % 4] - 4, static_cast<uint32_t>(p), 0));
  places += " ";
  for (int p = 0; p < 10; ++p) places += std::to_string(Game2(kPvpTwinSites[p % 3] - 8, static_cast<uint32_t>(p), 1));
  ModLog("probe: map places available %s", places.c_str());
  struct Move {
    int from;
    uint32_t direction;
  } moves[] = {{3, 512}, {5, 512}, {8, 512}, {3, 64}, {3, 256}, {6, 256}, {3, 1}};
  for (const Move& m : moves) {
    // The starting place is set anew for each case because a move may have changed it; the refresh
    // count is taken here so that the log shows this move's refreshes alone.
    Game<int32_t>(0x8E57B4) = m.from;
    int refreshes = g_calls[kPvpRefresh];
    // Read as signed, so that a negative answer is logged as such and not as a number above four
    // billion.
    int32_t r = static_cast<int32_t>(ModCallGame(kPvpMoveSite - 4, m.direction, 0));
    ModLog("probe: map from %d direction %u: %d, place %d, refreshed %d", m.from, m.direction, r, Game<int32_t>(0x8E57B4),
           g_calls[kPvpRefresh] - refreshes);
  }
  Game<int32_t>(0x8E57B4) = 3;
  PagesGamePages().State().lastGameShown = true;
  ModLog("probe: map move while the last game is shown: %d", static_cast<int32_t>(ModCallGame(kPvpMoveSite - 4, 512, 0)));
  // Put back at once, or the moves timed below would be judged with the last game still shown.
  PagesGamePages().State().lastGameShown = false;
  MenuNoteLastGameInput();
  // This call and the next stand at 499 and 500 ms after the input, one on each side of the limit.
  g_tick += 499;
  ModLog("probe: map move 499 ms after the last game took an input: %d",
         static_cast<int32_t>(ModCallGame(kPvpMoveSite - 4, 512, 0)));
  g_tick += 1;
  ModLog("probe: map move 500 ms after: %d", static_cast<int32_t>(ModCallGame(kPvpMoveSite - 4, 512, 0)));
  ModIniSetInt("PvP", "ArenasOnly", 0);
  // The value written to the ini reaches the running game through ReadSettings. The same pair of
  // calls further down puts 1 back for the steps that follow.
  v.ReadSettings();
  places.clear();
  for (int p = 0; p < 10; ++p) places += std::to_string(ModCallGame(kPvpPlaceSites[p % 4] - 4, static_cast<uint32_t>(p), 0));
  ModLog("probe: map places with ArenasOnly=0 %s", places.c_str());
  ModIniSetInt("PvP", "ArenasOnly", 1);
  v.ReadSettings();

  // Heroes only on the last gate's level: enemies refused, allies and other objects created, the
  // boss once for its scene.
  // The game's object types 0x10, 18 and 0x53 describe characters (the table is read-only data).
  for (uint32_t type : {0x10u, 18u, 0x53u}) {
    const uint32_t character = 0x417760;
    // The records of the object types are 56 bytes long, so type 0x10 has its entry at 55B148.
    // ModPatchWrite is used since a plain write to read-only data would fault.
    ModPatchWrite(0x55ADC8 + type * 56, &character, 4);
  }
  MultiplayerChoice heroes = {2, false, false, 2, false, 3, 1, 12, true};
  v.ApplyChoice(heroes);
  v.SetMode(true);
  Game<int32_t>(0x562A54) = 7;
  Frame0();
  static uint8_t records[5][8];
  static uint8_t definitions[5][8];
  const int32_t types[5] = {0x10, 0x20, 18, 0x53, 8};
  for (int i = 0; i < 5; ++i) {
    // The type is reached in two steps: the definition's dword at 4 points at the record, and the
    // record's dword at 4 is the type.
    Field<int32_t>(records[i], 4) = types[i];
    Field<uint32_t>(definitions[i], 4) = Address(records[i]);
  }
  auto create = [&](int site, int which, uint32_t flag) {
    int before = g_calls[kPvpCreate];
    uint32_t r = Game2(kPvpCreateSites[site] - 8, Address(definitions[which]), flag);
    ModLog("probe: create type %X at site %d flag %u: %s", static_cast<unsigned>(types[which]), site, flag,
           g_calls[kPvpCreate] != before && r ? "created" : r ? "??" : "refused");
    return r;
  };
  create(0, 0, 0);
  create(1, 0, 1);
  create(2, 1, 0);
  create(3, 2, 0);
  create(4, 4, 0);
  uint32_t boss = create(0, 3, 0);
  // The same boss asked for a second time, at another site, to show that one scene creates it
  // once.
  create(1, 3, 0);
  static uint8_t bossObject[0x200];
  (void)boss;
  // The game's object is the probe's, so that its removal can be seen.
  // (The created pointer is a number; the scene boss is given a real object here.)
  Game<int32_t>(0x562A54) = 13;
  // The same enemy type and flag as the first request, on level index 13, so only the level
  // differs.
  create(2, 0, 0);
  Game<int32_t>(0x562A54) = 7;
  ModIniSetInt("PvP", "BossScene", 0);
  v.ReadSettings();
  // The boss created above has to be forgotten first; otherwise a refusal could come from the
  // once-only rule and not from BossScene=0.
  VersusForgetBoss();
  create(3, 3, 0);
  ModIniSetInt("PvP", "BossScene", 1);
  v.ReadSettings();
  // A scene boss taken away once the HUD was drawn again within 250 ms.
  VersusForgetBoss();
  uint32_t saved = g_created;
  // Create adds 0x10 before it returns, so the boss handed out is bossObject itself, whose fields
  // can be read afterwards. The old counter is restored right after the call.
  g_created = Address(bossObject) - 0x10;
  // A value other than zero, so that a later change of the field by the boss's removal can be seen
  // in the log.
  Field<int32_t>(bossObject, 0x70) = 5;
  Field<uint32_t>(bossObject, 0x8C) = 0x40000001;
  create(4, 3, 0);
  g_created = saved;
  g_tick += 2500;
  // Run 2.5 s after the creation but with no HUD drawn since; the next log line gives the state to
  // compare with the one after the HUD frame.
  VersusBossWork(g_tick);
  ModLog("probe: the boss before a HUD frame: +0x70 %d", Field<int32_t>(bossObject, 0x70));
  uint32_t root = Game<uint32_t>(0x8E2A14);
  if (root) ModCallGame(0x4FD590, root, 0);
  // 100 ms keeps the HUD's last drawing inside the 250 ms window when the frame runs.
  g_tick += 100;
  Frame0();
  ModLog("probe: the boss after a HUD frame: +0x70 %d, flags %08X", Field<int32_t>(bossObject, 0x70),
         Field<uint32_t>(bossObject, 0x8C));

  // The winners' effect: player 1's model pointer out of reach, player 2's a model instance.
  static uint8_t model[8], instance[8];
  Field<uint8_t>(model, 0) = 1;
  Field<uint32_t>(model, 4) = Address(instance);
  Field<uint32_t>(instance, 0) = 0x5000;
  // Not null but unreadable: a check for zero alone would let this pointer through.
  Field<uint32_t>(Player(0), 0x64) = 0x10;
  Field<uint32_t>(Player(1), 0x64) = Address(model);
  int effects = g_calls[kPvpEffect];
  VersusLevelUpEffect(Address(Player(0)));
  VersusLevelUpEffect(Address(Player(1)));
  ModLog("probe: effects %d, \"%s\" at bone %08X (\"%s\" of instance %s) of %s", g_calls[kPvpEffect] - effects,
         g_effectName, g_args[kPvpEffect][0], reinterpret_cast<const char*>(static_cast<uintptr_t>(g_args[kPvpBone][1])),
         g_args[kPvpBone][0] == Address(instance) ? "2" : "?", g_args[kPvpEffect][1] == Address(Player(1)) ? "player 2" : "?");
  // The unreadable pointer must be gone before the HUD probe and later code use the same
  // characters.
  Field<uint32_t>(Player(0), 0x64) = 0;
  Field<uint32_t>(Player(1), 0x64) = 0;

  ProbeVersusHud();
  v.SetMode(false);
}

// [Diag] BossBones: the boss created in a heroes-only game all the same, its bones and those of
// the players in the log, its state once a second at most.
void ProbePvpBones() {
  UseProbeClock();
  g_tick = 3000000;
  FillSlots();
  Game<int32_t>(0x562A98) = 1;
  Game<int32_t>(0x562AC0) = 0;
  VersusInstall();
  SetUpPlayers();
  const uint32_t character = 0x417760;
  ModPatchWrite(0x55ADC8 + 0x53 * 56, &character, 4);
  Versus& v = VersusGame();
  MultiplayerChoice heroes = {2, false, false, 2, false, 3, 1, 12, true};
  v.ApplyChoice(heroes);
  v.SetMode(true);
  // The boss's model: a definition of two parts, the first with 3 bones, the second with 40.
  static uint8_t boss[0x200], model[8], part[16], def[0x50], entries[2][24];
  static uint32_t bones[2][40][5];
  // The chain to the bones is built link by link: boss at 0x64 to model, model at 4 to part, part
  // at 4 to def, def at 0x1C to the two entries, and each entry at 20 to its bones.
  Field<uint32_t>(model, 0) = 1;
  Field<uint32_t>(model, 4) = Address(part);
  Field<uint32_t>(part, 4) = Address(def);
  Field<int32_t>(part, 8) = 1;
  Field<int32_t>(def, 0x18) = 2;
  // The total over both parts, 3 + 40; it has to be changed together with counts.
  Field<int32_t>(def, 0x44) = 43;
  Field<float>(def, 0x48) = 1.5f;
  Field<uint32_t>(def, 0x1C) = Address(entries);
  const int counts[2] = {3, 40};
  for (int k = 0; k < 2; ++k) {
    Field<int32_t>(entries[k], 0) = counts[k];
    Field<uint32_t>(entries[k], 20) = Address(bones[k]);
    for (int b = 0; b < counts[k]; ++b) {
      // Numbers from 0 to 2 in the first part and from 100 to 139 in the second, so a name such as
      // bone_102 tells its part and its place there.
      bones[k][b][0] = static_cast<uint32_t>(100 * k + b);
      bones[k][b][4] = static_cast<uint32_t>(b * 2);
    }
  }
  Field<uint32_t>(boss, 0x64) = Address(model);
  Field<float>(boss, 0x30) = 1.0f;
  Field<float>(boss, 0x34) = 2.0f;
  Field<float>(boss, 0x38) = 3.0f;
  static uint8_t record[8], definition[8];
  Field<int32_t>(record, 4) = 0x53;
  Field<uint32_t>(definition, 4) = Address(record);
  // Makes Create return the prepared boss, so the mod's boss code finds the model built above.
  g_created = Address(boss) - 0x10;
  Game2(kPvpCreateSites[0] - 8, Address(definition), 0);
  for (int i = 0; i < 3; ++i) {
    VersusBossWork(g_tick);
    // The three calls come at 0, 600 and 1200 ms; with the state logged at most once a second, no
    // more than two of them can write it.
    g_tick += 600;
  }
  ModLog("probe: bones done");
}
