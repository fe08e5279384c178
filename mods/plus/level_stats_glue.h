// The players' level counters in the game: one set of records for the process.
#pragma once

#include "level_stats.h"

LevelStats& PlayersLevelStats();
bool PlayersEnabled();
void StatsLevelStart(const char* levelId);
void StatsNoteF9End();
void StatsNoteHeroes();
void StatsCountFall(const void* character);
void StatsCountVersusRound(uint32_t winnerMask);
void StatsCountVersusElimination(int player);
void StatsNoteVersusResult(const VersusResult& result);
