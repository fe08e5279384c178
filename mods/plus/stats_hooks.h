// The players' records in the game: the [Players] settings, the patches through which the game's
// damage, messages, pick-ups, shields, ladders and fire reach the counters, and the counters'
// per-level tables. Game thread only.
#pragma once

#include <cstdint>
#include <map>

#include "stats_rules.h"

struct PlayersSettings {
  bool enabled = true;
  float textScale = 0.8f, tableScale = 0.6f, nameScale = 0.8f, summaryScale = 0.8f, summaryY = 0.02f, shade = 0.55f;
  bool headNames = true, hudNames = false, scoreSummary = false, askWhoPlays = true, multiplayerPage = true;
};
// As PlayersInstall read them (the defaults before it ran).
const PlayersSettings& PlayersGetSettings();
// The settings from QuennetPlus.ini, each out of range replaced by its default.
PlayersSettings PlayersReadSettings();

StatsRecords& PlayersRecords();
// The level's tables: all of them, or (a retry) the recent hits only; the trace budget restarts.
void StatsResetLevelTables(bool recentHitsOnly);
// One detail line of the level's 40,000: true when it may be written.
bool TraceBudget();
// The level's script calls and tags, first thing at the level's end.
void TraceLevelSummary();
// A level-script command the game ran: its number, data and a pointer to its position.
void TraceScript(uint32_t command, uint32_t address, uint32_t position);
void StatsPollStates();
const std::map<int32_t, int32_t>& StatsKillsByType(int player);
const std::map<int32_t, int32_t>& StatsCombosByState(int player);

extern "C" {
uint32_t __cdecl StatsDamageHook(uint32_t target, uint32_t damage, uint32_t attacker);
void __cdecl StatsCreditKill(uint32_t player, uint32_t enemy);
}
