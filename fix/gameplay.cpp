/*
 * Routes the game's damage routine and its character-select rule through functions here, which
 * scale hits, run hit filters, notice kills and offer heroes in completed levels. GameplayInstall
 * checks and redirects each site separately, so one unrecognised site doesn't stop the others.
 * Each redirected routine stays callable through a small block of code, held in g_gameDamage or
 * g_gameRule and set before the jump to the hook is written, because the hook may run as soon as
 * that jump exists. The damage percentages are read from g_settings at each hit;
 * GameplayApplyVirtues adjusts the same fields in the Settings object it is given.
 */
#include "gameplay.h"

#include <windows.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "achievements.h"
#include "fix.h"
#include "log.h"
#include "mod_api.h"
#include "patch.h"
#include "x86_code.h"

namespace {

using DamageFn = int(__cdecl*)(void*, int, void*);
using RuleFn = int(__cdecl*)(int, int, int);

DamageFn g_gameDamage = nullptr;  // the trampoline
RuleFn g_gameRule = nullptr;      // the cave: the game's whole rule

constexpr uint32_t kMarker = 0x7A, kHealth = 0x90;  // 16-bit player marker, 32-bit health
constexpr uint16_t kPlayerMarker = 99;
constexpr DWORD kCoopWindowMs = 4999;

struct CoopSlot {
  void* attacker;
  DWORD tick;
};
// The last two different attackers and the time of their latest hit; a null attacker marks an
// unused slot.
CoopSlot g_coop[2] = {};
int g_covenry = -1;  // -1: not read yet
bool g_firstOnPlayerTold = false, g_firstByPlayerTold = false;
int g_heroLines = 0;

// The environment is read once, at the first call, and the answer is kept. Just the first
// character counts, so "1" and "10" both turn the bonus on.
bool CoopBonus() {
  if (g_covenry < 0) {
    const char* value = std::getenv("LANTHORN_COVENRY");
    g_covenry = value && value[0] == '1' ? 1 : 0;
  }
  return g_covenry == 1;
}

// Leaves *health alone and returns false when the memory can't be read, which the hook relies on
// after a hit, when the character may be gone.
bool Health(void* character, int* health) {
  auto* at = static_cast<const uint8_t*>(character) + kHealth;
  if (!PatchIsReadable(at, 4)) return false;
  std::memcpy(health, at, 4);
  return true;
}

// The percentage after the co-op bonus, for a player's hit on an enemy.
int WithCoopBonus(void* attacker, int percent) {
  // The attacker reuses its own slot; a new one takes the slot with the older hit. On a tie, as at
  // the start, that is slot 1.
  DWORD now = GetTickCount();
  int slot;
  if (g_coop[0].attacker == attacker)
    slot = 0;
  else if (g_coop[1].attacker == attacker)
    slot = 1;
  else
    slot = now - g_coop[0].tick > now - g_coop[1].tick ? 0 : 1;
  // Recorded before the test, so the second player's first hit within the window already earns the
  // bonus. Integer division rounds down: 100 becomes 110, 75 becomes 82.
  g_coop[slot] = {attacker, now};
  if (g_coop[0].attacker && g_coop[1].attacker && g_coop[0].attacker != g_coop[1].attacker &&
      now - g_coop[0].tick <= kCoopWindowMs && now - g_coop[1].tick <= kCoopWindowMs)
    percent = percent * 110 / 100;
  return percent;
}

void* NewCave(size_t size) { return PatchAllocCode(size); }

// Installed even when both percentages are 100, since filters and kill detection need the hook as
// well.
void InstallDamage() {
  uint8_t* trampoline = nullptr;
  if (PatchIsReadable(kGameDamage, 32) && PatchMatches(kGameDamage, kGameDamageBytes, sizeof kGameDamageBytes) &&
      PatchMatches(kGameDamageMarkerTest, kGameDamageMarkerTestBytes, sizeof kGameDamageMarkerTestBytes))
    trampoline = static_cast<uint8_t*>(NewCave(16));
  bool written = false;
  if (trampoline) {
    X86Writer w(trampoline, 16, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(trampoline)));
    // The trampoline runs the bytes the jump overwrites, then continues behind them in the game's
    // routine.
    w.Bytes(kGameDamageBytes, sizeof kGameDamageBytes);
    w.Branch(kX86Jump, static_cast<uint32_t>(kGameDamage + sizeof kGameDamageBytes));
    g_gameDamage = reinterpret_cast<DamageFn>(trampoline);
    written = w.ok && PatchJump(kGameDamage, kGameDamageBytes, sizeof kGameDamageBytes,
                                reinterpret_cast<const void*>(&GameplayHitHook));
  }
  if (!written) {
    g_gameDamage = nullptr;
    LogPrint("gameplay: damage code not recognised; damage left as the game's");
    return;
  }
  // Mods get the trampoline, so a call through it reaches the game's routine without passing
  // GameplayHitHook.
  ModApiSetDamageRoutine(g_gameDamage);
  if (g_settings.damageTaken == 100 && g_settings.enemyDamage == 100)
    LogPrint("gameplay: hits followed for the achievements (damage as the game's)");
  else
    LogPrint("gameplay: damage taken %d%%, damage enemies take %d%%", g_settings.damageTaken, g_settings.enemyDamage);
}

void InstallHeroSelect() {
  uint8_t* cave = nullptr;
  if (PatchMatches(kGameHeroSelect, kGameHeroSelectBytes, sizeof kGameHeroSelectBytes))
    cave = static_cast<uint8_t*>(NewCave(16));
  bool written = false;
  if (cave) {
    X86Writer w(cave, 16, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(cave)));
    // Replaces the five overwritten bytes: the call to the unlock switch is encoded anew because
    // its displacement depends on where it stands. The jump then resumes the game's rule behind
    // them.
    w.Branch(kX86Call, static_cast<uint32_t>(kGameUnlockSwitch));
    w.Branch(kX86Jump, static_cast<uint32_t>(kGameHeroSelect + 5));
    g_gameRule = reinterpret_cast<RuleFn>(cave);
    written = w.ok && PatchJump(kGameHeroSelect, kGameHeroSelectBytes, 5,
                                reinterpret_cast<const void*>(&GameplayHeroOffer));
  }
  if (!written) {
    g_gameRule = nullptr;
    LogPrint("gameplay: character select not recognised; heroes as the game has them");
    return;
  }
  if (g_settings.allHeroes) LogPrint("gameplay: every hero offered in completed levels (AllHeroes)");
}

// The cave in g_gameRule calls this same switch, so the rule behind GameplayHeroOffer sees
// everything unlocked too.
void InstallUnlockAll() {
  const uint8_t always[3] = {0xB0, 0x01, 0xC3};  // mov al,1; ret
  if (PatchChecked(kGameUnlockSwitch, kGameUnlockSwitchBytes, sizeof kGameUnlockSwitchBytes, 0, always,
                   sizeof always))
    LogPrint("gameplay: every level and character unlocked (UnlockAll)");
  else
    LogPrint("gameplay: unlock switch not recognised; levels stay as earned");
}

}  // namespace

// Expects exactly "enemy,player". The extra %c catches trailing text, which makes the count 3 and
// leaves the settings unchanged, as do null or incomplete input.
void GameplayApplyVirtues(const char* virtues, Settings* s) {
  if (!virtues) return;
  unsigned enemy = 0, player = 0;
  char rest = 0;
  if (std::sscanf(virtues, "%u,%u%c", &enemy, &player, &rest) != 2) return;
  auto clamp = [](long long v, long long lo, long long hi) { return static_cast<int>(v < lo ? lo : v > hi ? hi : v); };
  // The factor is limited to 25..300 and the result to 10..500. "150,80" on settings of 100 gives
  // 150 and 80; a setting of 400 with factor 300 would be 1200 and becomes 500.
  s->enemyDamage = clamp(static_cast<long long>(s->enemyDamage) * clamp(enemy, 25, 300) / 100, 10, 500);
  s->damageTaken = clamp(static_cast<long long>(s->damageTaken) * clamp(player, 25, 300) / 100, 10, 500);
}

// Rounds to the nearest whole number but never below 1, so scaling can't cancel a hit: 3 at 75% is
// 225 and gives 2, while 4 at 10% is 40 and gives 1. The 64-bit product prevents overflow before
// the cap.
int GameplayScale(int damage, int percent) {
  long long product = static_cast<long long>(damage) * percent;
  if (product < 50) return 1;
  long long scaled = (product + 50) / 100;
  return scaled > INT_MAX ? INT_MAX : static_cast<int>(scaled);
}

void GameplayInstall() {
  InstallDamage();
  InstallHeroSelect();
  if (g_settings.unlockAll) InstallUnlockAll();
}

extern "C" __attribute__((force_align_arg_pointer)) int __cdecl GameplayHitHook(void* victim, int damage,
                                                                                  void* attacker) {
  // The victim's marker and health in one look where both are readable (the usual case).
  bool victimReadable, victimPlayer, healthReadable;
  int health = 0;
  auto* fields = static_cast<const uint8_t*>(victim) + kMarker;
  // The range runs from the marker to the end of the health field, 26 bytes, so a single check
  // covers both reads. The branch below handles a null victim or one readable only in part.
  if (victim && PatchIsReadable(fields, kHealth + 4 - kMarker)) {
    uint16_t marker;
    std::memcpy(&marker, fields, 2);
    std::memcpy(&health, fields + (kHealth - kMarker), 4);
    victimReadable = healthReadable = true;
    victimPlayer = marker == kPlayerMarker;
  } else {
    victimPlayer = QF_IsPlayer(victim) != 0;
    victimReadable = victim && PatchIsReadable(fields, 2);
    healthReadable = victim && Health(victim, &health);
  }
  bool attackerPlayer = QF_IsPlayer(attacker) != 0;
  // Decided before the hit: health must still be above 0 now, or striking an already dead enemy
  // would count as another kill.
  bool mayKill = victimReadable && !victimPlayer && attackerPlayer && healthReadable && health > 0;
  if (victim && damage > 0) {
    // Filters run first and may change damage or cancel the hit, in which case the game's routine
    // is not called. Scaling then applies to their value, hence the second test of damage below.
    if (!RunHitFilters(victim, &damage, attacker)) return 0;
    int percent = 100;
    bool onPlayer = false, byPlayer = false;
    // The victim is tested first, so a player hit by a player is scaled as damage taken and gets
    // no co-op bonus.
    if (victimPlayer) {
      percent = g_settings.damageTaken;
      onPlayer = true;
    } else if (attackerPlayer) {
      percent = g_settings.enemyDamage;
      byPlayer = true;
    }
    bool bonus = CoopBonus();
    if (bonus && byPlayer) percent = WithCoopBonus(attacker, percent);
    if (percent != 100 && damage > 0) {
      int scaled = GameplayScale(damage, percent);
      bool& told = onPlayer ? g_firstOnPlayerTold : g_firstByPlayerTold;
      if ((onPlayer || byPlayer) && !told) {
        told = true;
        LogPrint("gameplay: first %s %d scaled to %d", onPlayer ? "hit on a player" : "hit by a player", damage,
                 scaled);
      }
      damage = scaled;
    }
  }
  int result = g_gameDamage(victim, damage, attacker);
  // Health is read again after the game has applied the hit; a victim no longer readable is not
  // counted.
  if (mayKill && Health(victim, &health) && health <= 0) AchievementsOnKill();
  return result;
}

// Answers for the game's rule, where 2 means the hero is offered. The game is asked first, and
// AllHeroes can only raise its answer, never lower it.
extern "C" __attribute__((force_align_arg_pointer)) int __cdecl GameplayHeroOffer(int hero, int level, int flag) {
  // Level 0 bypasses the cave and uses a different game rule; hero 2 is refused there whatever
  // that rule says.
  if (level == 0) {
    int answer = reinterpret_cast<RuleFn>(kGameHeroSelectRule)(hero, 0, flag);
    return hero == 2 ? 0 : answer;
  }
  int answer = g_gameRule(hero, level, flag);
  if (answer == 2 || !g_settings.allHeroes) return answer;
  if (hero < 0 || hero > 8 || level <= 0 || (flag && level > 8)) return answer;
  if (!PatchIsReadable(kGameProgressStart, kGameProgressEnd - kGameProgressStart)) return answer;
  // Completion is pooled: a level finished by any hero, solo or co-op, counts for all of them.
  uint32_t done = 0;
  for (int h = 0; h < kGameHeroes; ++h) {
    const uint8_t* entry = reinterpret_cast<const uint8_t*>(kGameHeroEntries + h * kGameHeroEntrySize);
    uint32_t solo, coop;
    std::memcpy(&solo, entry, 4);
    std::memcpy(&coop, entry + kHeroCoopMask, 4);
    done |= solo | coop;
  }
  // Each level up to 12 has its own bit, so level 3 tests 0x8. Higher levels require every bit of
  // kAllLevels.
  bool completed = level > 12 ? (done & kAllLevels) == kAllLevels : (done & (1u << level)) != 0;
  if (!completed) return answer;
  // Caps the log at 20 lines; the offer itself is not limited.
  if (g_heroLines < 20) {
    ++g_heroLines;
    LogPrint("gameplay: hero %d offered for level %d (AllHeroes; the game said %d)", hero, level, answer);
  }
  return 2;
}
