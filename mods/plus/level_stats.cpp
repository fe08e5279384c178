/*
 * Keeps the four players' counters for one level at a time. LevelStart opens a run, and the note
 * and count calls change it only while it is running. A start that arrives during a run is taken
 * as a retry and keeps the counters, so LevelEnd has to come before a start that should begin from
 * zero. NoteHeroes has to come before CountVersusRound, which skips players not yet marked as
 * taking part.
 */
#include "level_stats.h"

#include <cstdio>
#include <cstring>

// The memset relies on PlayerLevelStats staying plain data, without strings or other owning
// members. Hero is then set to -1 because 0 is a valid hero number.
void LevelStats::ResetRecords() {
  for (PlayerLevelStats& p : players_) {
    std::memset(&p, 0, sizeof p);
    p.hero = -1;
  }
}

void LevelStats::LevelStart(const char* levelId) {
  if (!env_.PlayersEnabled()) return;
  if (run_.running) {
    run_.seenInPlay = false;
    env_.ResetLevelTables(true);
    env_.Log("players: level loaded again (retry), the counters go on");
    return;
  }
  ResetRecords();
  env_.ResetLevelTables(false);
  run_ = LevelRunState();
  run_.levelId = levelId ? levelId : "";
  run_.running = true;
  int twoPlayer = env_.TwoPlayerFlag();
  // Flag 1 gives versus when versus is on and co-op when it is off. With another flag the run is
  // single, even if versus is on.
  run_.versus = env_.VersusIsOn() && twoPlayer == 1;
  run_.single = twoPlayer != 1;
  run_.startTick = env_.Now();
  const char* mode = run_.versus ? "versus" : run_.single ? "single" : "co-op";
  char line[1024];
  std::snprintf(line, sizeof line, "players: level start %s (%s), names %s / %s / %s / %s", run_.levelId.c_str(), mode,
                env_.PlayerName(0).c_str(), env_.PlayerName(1).c_str(), env_.PlayerName(2).c_str(),
                env_.PlayerName(3).c_str());
  env_.Log(line);
}

void LevelStats::NoteF9End() {
  if (!run_.running) return;
  run_.endedByF9 = true;
  char line[512];
  std::snprintf(line, sizeof line, "players: level %s ended with F9 (not counted as completed)", run_.levelId.c_str());
  env_.Log(line);
}

void LevelStats::NoteHeroes(int heroP1, int heroP2, int twoPlayerFlag, int heroP3, int heroP4, const bool present[4]) {
  if (!Counting()) return;
  auto known = [](int hero) { return hero >= 0 && hero <= 8 ? hero : -1; };
  int heroes[4] = {known(heroP1), twoPlayerFlag == 1 ? known(heroP2) : -1, known(heroP3), known(heroP4)};
  for (int i = 0; i < 4; ++i) {
    // A skipped player keeps the hero and mark from an earlier call. Player 0 needs no present
    // slot.
    if (heroes[i] < 0 || (i > 0 && !present[i])) continue;
    players_[i].tookPart = 1;
    players_[i].hero = heroes[i];
  }
}

void LevelStats::CountFall(int slot) {
  if (!Counting() || slot < 0 || slot > 3) return;
  if (run_.versus)
    players_[slot].pvpFalls += 1;
  else
    players_[slot].deaths += 1;
}

void LevelStats::CountVersusRound(uint32_t winnerMask) {
  if (!Counting() || !run_.versus) return;
  for (int i = 0; i < 4; ++i) {
    if (!players_[i].tookPart) continue;
    players_[i].pvpRounds += 1;
    // Bit i stands for player i: mask 5 gives a win to players 0 and 2.
    if (winnerMask & (1u << i)) players_[i].pvpRoundWins += 1;
  }
}

void LevelStats::CountVersusElimination(int player) {
  if (!Counting() || !run_.versus || player < 0 || player > 3) return;
  players_[player].pvpElims += 1;
}

void LevelStats::NoteVersusResult(const VersusResult& result) {
  if (!run_.running || !run_.versus) return;
  run_.winnersMask = result.winners;
  // The initial -2 stays until a result is noted, so "no winner" (-1) differs from "no result
  // yet".
  run_.resultMarker = result.winners != 0 ? 99 : -1;
  run_.timedGame = result.timed != 0;
  run_.teamGame = result.teams != 0;
  run_.tournament = result.rounds > 1;
  run_.result = result;
  for (int i = 0; i < 4; ++i) run_.teams[i] = env_.VersusTeamOf(i);
}
