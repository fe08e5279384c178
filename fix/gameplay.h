// Gameplay patches: every hit of the game through the fix's hook (mods' filters, the player's
// damage settings and the launcher's rewards, the co-op bonus, defeated enemies counted), every
// hero offered in completed levels, and every level and character unlocked.
#pragma once

#include <cstdint>

#include "settings.h"

// The game's damage routine, its character-select rule and its unlock switch.
constexpr uintptr_t kGameDamage = 0x40CF80;
constexpr uint8_t kGameDamageBytes[8] = {0x83, 0xEC, 0x08, 0x56, 0x8B, 0x74, 0x24, 0x10};
constexpr uintptr_t kGameDamageMarkerTest = 0x40CF9A;
constexpr uint8_t kGameDamageMarkerTestBytes[5] = {0x66, 0x83, 0x7E, 0x7A, 0x63};
constexpr uintptr_t kGameHeroSelect = 0x482530;
constexpr uint8_t kGameHeroSelectBytes[15] = {0xE8, 0x2B, 0x4A, 0x07, 0x00, 0x84, 0xC0, 0x74,
                                              0x06, 0xB8, 0x02, 0x00, 0x00, 0x00, 0xC3};
constexpr uintptr_t kGameHeroSelectRule = 0x48253F;  // past the unlock short-cut
constexpr uintptr_t kGameUnlockSwitch = 0x4F6F60;
constexpr uint8_t kGameUnlockSwitchBytes[6] = {0xA0, 0x80, 0x57, 0x8E, 0x00, 0xC3};

// The launcher's rewards (LANTHORN_VIRTUES, "%u,%u": extra enemy-damage and extra player-damage
// percent) applied to the damage settings.
void GameplayApplyVirtues(const char* virtues, Settings* settings);

// The damage a hit deals at `percent`: rounded, never below 1 for a positive hit.
int GameplayScale(int damage, int percent);

// At the end of the start-up patches.
void GameplayInstall();

extern "C" {
int __cdecl GameplayHitHook(void* victim, int damage, void* attacker);
int __cdecl GameplayHeroOffer(int hero, int level, int flag);
}
