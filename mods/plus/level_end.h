// The end of a counted level in the game: each named player's statistics, the records and the
// last game written to the players file, and the last game read back. Game thread only.
#pragma once

#include "level_end_rules.h"

void StatsWriteLevelEnd(bool won);
void StatsReadLastGame();
const LastGame& StatsLastGame();
bool StatsLastLevelWon();
// The score summary of the level just ended waits for the screen after the level.
bool StatsSummaryPending();
void StatsDropSummary();
