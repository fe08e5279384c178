// What the end of a counted level writes: each named player's statistics keys, the rows of the
// last game and the [LastGame] section, and that section read back. Plain C++: the counters,
// the stored statistics and the game's result record come in as arguments, tested on Linux.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "level_stats.h"
#include "players_rules.h"

// "PvpDown." and the other player's name with controls, ";", "=", "[" and "]" made "_" and the
// characters below 128 lower-cased.
std::string StatsVersusDownKey(const std::string& name);

// The game's result record of the player's hero for the level.
struct LevelResultRecord {
  bool readable = false;
  float experience = 0;
  int32_t perfect = 0, excellent = 0, good = 0, fair = 0;
};

// One player's level as the end of the level takes it.
struct LevelEndPlayer {
  const PlayerLevelStats* counts = nullptr;
  std::map<int, int32_t> foeKills;  // enemy type id -> kills
  std::map<int, int32_t> combos;    // combo state id -> count
  LevelResultRecord result;
};

struct LevelEndGame {
  const LevelRunState* run = nullptr;
  bool won = false;
  uint32_t elapsedMs = 0;
  std::string names[4];  // empty: a guest
};

// Applies the level's keys of player `player` (0..3) to `stats`, in the order of the keys; the
// log lines of the player's counts go to `log`.
void StatsApplyLevelEnd(PlayerStats& stats, const LevelEndGame& game, const LevelEndPlayer& player, int index,
                        const std::string& shownName, const std::function<void(const std::string&)>& log);

struct LastGameRow {
  std::string name;
  int32_t hero = -1, first = 0, assists = 0, third = 0, team = -1;
  bool won = false;
  int32_t roundsWon = 0, kicks = 0;
};

struct LastGame {
  int32_t kind = 0;  // 1 level won, 2 level left, 3 versus game
  std::string level, mode, result;
  bool tournament = false;
  std::vector<LastGameRow> rows;
};

LastGameRow StatsLastGameRow(const LevelEndGame& game, const PlayerLevelStats& counts, int index,
                             const std::string& shownName);
SectionPairs StatsLastGamePairs(const LastGame& last);
LastGame StatsParseLastGame(const SectionPairs& pairs);
