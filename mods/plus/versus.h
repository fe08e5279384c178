// Versus mode in the game: the settings read at start-up, the round engine of the process, and
// the hooks in the game's code that turn falls, hits, the map, object creation and audio into
// the versus rules.
#pragma once

#include <cstdint>
#include <string>

#include "versus_rules.h"

Versus& VersusGame();
void VersusInstall();
bool VersusIsOn();
int VersusTeamOf(int player);
// Versus on and the game in its two-player mode; and with heroes only.
bool VersusActive();
bool VersusHeroesOnlyActive();
// A player's character (marker 99) out of the running versus game, the very one it started with.
bool VersusIsEliminatedCharacter(uintptr_t character);
// Two player characters of the same team in a team game.
bool VersusSameTeam(uintptr_t a, uintptr_t b);
// The round engine, once a game frame.
void VersusFrame();
// A damaging hit of one player (0..3) on another in a versus level.
void VersusNoteHit(int attacker, int victim, bool knockDown);
// The current level's scene code in lower case; empty from level index 18.
std::string VersusLevelCode();
// The [PvP] key's audio commands; true when one of them ran.
bool VersusAudioCommands(const std::string& key);
// The hero's name of a character by its type; "?" for any other.
const char* VersusHeroName(uintptr_t character);

// The installers of VersusInstall's steps (versus_hooks.cpp), each true when every patch of its
// step was made.
bool VersusInstallFallHooks();
bool VersusInstallHits();
bool VersusInstallMap();
bool VersusInstallHeroesOnly();
// The boss objects of the level forgotten at a loading screen; the boss work of a frame.
void VersusForgetBoss();
void VersusBossWork(uint32_t now);
void VersusResetEnemyLogs();
// The winner's level-up effect at the bone "JO_root" of its model, under guarded calls.
void VersusLevelUpEffect(uintptr_t character);

extern "C" {
void __cdecl VersusFallHook(uint32_t a, uintptr_t character, uint32_t b);
void __cdecl VersusCharacterUpdateHook(uint32_t a, uintptr_t character, float dt);
uint8_t __cdecl VersusMeleeHitHook(uintptr_t record, uintptr_t attacker);
uint32_t __cdecl VersusProjectileHitHook(uintptr_t shooter, uintptr_t target);
uint32_t __cdecl VersusProjectileCollisionHook(uintptr_t o1, uintptr_t o2);
uint32_t __cdecl VersusSpearHitHook(uintptr_t o1, uintptr_t o2);
uint32_t __cdecl VersusExecutionHook(uintptr_t receiver, uint32_t id, uint32_t* payload, uint32_t x, uintptr_t sender);
uint32_t __cdecl VersusLockOnHook(uintptr_t self, uintptr_t* target);
int32_t __cdecl VersusPlaceAvailableHook(int32_t place);
int32_t __cdecl VersusPlaceAvailableTwinHook(int32_t place, uint32_t second);
int32_t __cdecl VersusMapMoveHook(int32_t direction);
uint32_t __cdecl VersusMapOpenHook();
uintptr_t __cdecl VersusCreateObjectHook(uintptr_t definition, uint32_t flag);
}
