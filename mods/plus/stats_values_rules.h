// The statistics records the pages browse and the value text of each statistics row. Plain C++,
// tested on Linux.
#pragma once

#include <string>
#include <vector>

#include "page_text_rules.h"
#include "players_rules.h"

// The names of the records in their order: the players' names (1..4) the list holds, in the
// slots' spelling, then every other name of the sorted list.
std::vector<std::string> StatsRecordOrder(const std::vector<std::string>& listed, const std::string players[4]);
// "Hero<hero><suffix>".
std::string StatsHeroKey(int hero, const char* suffix);
// The hero 0..8 played most in levels and versus games together (the lower on a tie), or -1.
int StatsFavouriteHero(const PlayerStats& stats);
// The value text of a row id: a page text row, 3000 + level index, 4000 + enemy group; `heroes`
// are the heroes' names, `separator` the thousands separator.
std::string StatsValueText(const PlayerStats& stats, int row, const std::string& separator,
                           const std::vector<std::string>& heroes);
// The level codes in the pages' order.
extern const char* const kStatsLevelCodes[15];
// The three records of [Debug] StatsTest.
std::vector<std::pair<std::string, PlayerStats>> StatsTestRecords();
