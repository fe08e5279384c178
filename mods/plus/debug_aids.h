// Aids for playing and testing the extra players, and the hooks the game's hero choices pass
// through: the hero-choice functions routed through the selection turns, the level-script hook,
// the level-end request and F9, and with [Log] Detail the players' snapshots. Game thread only.
#pragma once

#include <cstdint>
#include <string>

// Keyboard-simulated pads for players 2, 3 and 4 ([Debug] SimPads).
bool SimPadsInstall(bool on);
bool SimPadsActive();
// Once a frame from the pads' poll hook; `hasPad` tells which players have a pad of their own.
void SimPadsPoll(bool (*hasPad)(int playerIndex));

// The hero-choice replacements and the level-script detour; F9 ends a level when `victoryKey`.
bool HeroChoiceInstall(bool victoryKey);
// Once a frame from the pads' poll hook.
void DebugFrame();
// With [Log] Detail: the game's per-hero level records, "unchanged" for a snapshot equal to the last.
void StatsSnapshot(const char* label);

// The snapshot's text of the heroes' records: one line per hero whose fifteen words are not all 0.
std::string StatsSnapshotText(const uint32_t records[9][15]);

extern "C" {
uint32_t __cdecl HeroChoiceP1(int32_t hero);
uint32_t __cdecl HeroChoiceP2(int32_t hero);
}
