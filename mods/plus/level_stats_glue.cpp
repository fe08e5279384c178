/*
 * Ties the level counters to the running game. GameEnv answers LevelStats from game memory, the
 * versus code and the log, and the free functions forward to the one LevelStats object that
 * PlayersLevelStats owns. StatsNoteHeroes and StatsCountFall first turn the co-op characters into
 * slots.
 */
#include "level_stats_glue.h"

#include <windows.h>

#include "coop.h"
#include "mod_ini.h"
#include "mod_log.h"
#include "stats_hooks.h"
#include "versus.h"

namespace {

constexpr uintptr_t kHeroP1 = 0x562A84, kHeroP2 = 0x562A88, kTwoPlayerFlag = 0x562A98;

int32_t GameInt(uintptr_t address) { return *reinterpret_cast<const int32_t*>(address); }

struct GameEnv : LevelStatsEnv {
  bool PlayersEnabled() override { return ::PlayersEnabled(); }
  bool VersusIsOn() override { return ::VersusIsOn(); }
  int TwoPlayerFlag() override { return GameInt(kTwoPlayerFlag); }
  uint32_t Now() override { return GetTickCount(); }
  std::string PlayerName(int) override { return std::string(); }
  int VersusTeamOf(int player) override { return ::VersusTeamOf(player); }
  void ResetLevelTables(bool recentHitsOnly) override { StatsResetLevelTables(recentHitsOnly); }
  void Log(const char* line) override { ModLog("%s", line); }
};

}  // namespace

// Both objects are built on the first call, env first, because stats keeps a reference to it for
// the rest of the process.
LevelStats& PlayersLevelStats() {
  static GameEnv env;
  static LevelStats stats(env);
  return stats;
}

bool PlayersEnabled() {
  // -1 means not read yet. The setting is read once, so a change to it counts from the next run of
  // the game; a missing key counts as on.
  static int enabled = -1;
  if (enabled < 0) enabled = ModIniGetInt("Players", "Enabled", 1) != 0 ? 1 : 0;
  return enabled == 1;
}

void StatsLevelStart(const char* levelId) { PlayersLevelStats().LevelStart(levelId); }
void StatsNoteF9End() { PlayersLevelStats().NoteF9End(); }

void StatsNoteHeroes() {
  bool present[4];
  for (int i = 0; i < 4; ++i) present[i] = CoopPlayer(i) != 0;
  PlayersLevelStats().NoteHeroes(GameInt(kHeroP1), GameInt(kHeroP2), GameInt(kTwoPlayerFlag), CoopPlayerHero(2),
                                 CoopPlayerHero(3), present);
}

void StatsCountFall(const void* character) {
  int slot = -1;
  // A null character skips the loop, and slot stays -1, which CountFall ignores. This also keeps
  // null from matching an empty co-op slot.
  for (int i = 0; i < 4 && character; ++i)
    if (CoopPlayer(i) == reinterpret_cast<uintptr_t>(character)) slot = i;
  PlayersLevelStats().CountFall(slot);
}

void StatsCountVersusRound(uint32_t winnerMask) { PlayersLevelStats().CountVersusRound(winnerMask); }
void StatsCountVersusElimination(int player) { PlayersLevelStats().CountVersusElimination(player); }
void StatsNoteVersusResult(const VersusResult& result) { PlayersLevelStats().NoteVersusResult(result); }
