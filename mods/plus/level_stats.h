// What each of the four players did in the running level: the records, the level-run state
// beside them, the start of a level with its retry rule, who took part with which hero, and the
// versus counters. Plain C++: the game's values come in as arguments, tested on Linux.
#pragma once

#include <cstdint>
#include <string>

// The result of a versus game as the statistics keep it.
struct VersusResult {
  uint32_t winners = 0;
  uint8_t teams = 0;
  uint8_t heroesOnly = 0;
  uint8_t timed = 0;
  int32_t lives = 0;
  int32_t minutes = 0;
  int32_t rounds = 1;
  std::string text;
};

struct PlayerLevelStats {
  uint8_t tookPart;
  int32_t hero;
  int32_t kills, assists, deaths, pvpKills, pvpFalls, rangedKills, killingMoves, blowRun, bestBlow;
  uint32_t lastKillTick;
  int32_t pvpElims, pvpRounds, pvpRoundWins, spearKills, parriedHits;
  int32_t pickUps[9];  // by pick-up type 1..8
  int32_t ladders, burned;
  uint32_t lastSpearThrowTick;
  int32_t kicks, kicksLanded, pvpKicks;
  uint32_t lastKickHitTick;
  int32_t speedHits, fierceHits, shieldsBroken;
  uint32_t lastCountedSwing;
  int32_t downsOf[4];
};

struct LevelRunState {
  std::string levelId;
  bool running = false;
  bool versus = false;
  bool single = false;
  uint32_t startTick = 0;
  bool seenInPlay = false;
  bool endedByF9 = false;
  uint32_t swingToken[4] = {};
  const void* pendingAttack = nullptr;
  uint32_t winnersMask = 0;
  bool tournament = false;
  bool timedGame = false, teamGame = false;
  int32_t resultMarker = -2;
  int32_t teams[4] = {-1, -1, -1, -1};
  VersusResult result;
};

// What a level start asks of the rest of the mod.
struct LevelStatsEnv {
  virtual ~LevelStatsEnv() = default;
  virtual bool PlayersEnabled() = 0;
  virtual bool VersusIsOn() = 0;
  virtual int TwoPlayerFlag() = 0;
  virtual uint32_t Now() = 0;
  virtual std::string PlayerName(int player) = 0;
  virtual int VersusTeamOf(int player) = 0;
  // The per-level tables of the kill, move and trace counting: all of them, or the recent hits only.
  virtual void ResetLevelTables(bool recentHitsOnly) = 0;
  virtual void Log(const char* line) = 0;
};

class LevelStats {
 public:
  explicit LevelStats(LevelStatsEnv& env) : env_(env) { ResetRecords(); }

  void LevelStart(const char* levelId);
  void NoteF9End();
  // The game's player heroes and two-player flag, the extra heroes, and which co-op slots hold
  // a character.
  void NoteHeroes(int heroP1, int heroP2, int twoPlayerFlag, int heroP3, int heroP4, const bool present[4]);
  // The fall of the player in co-op slot `slot` (0..3), -1 when the character is none of them.
  void CountFall(int slot);
  void CountVersusRound(uint32_t winnerMask);
  void CountVersusElimination(int player);
  void NoteVersusResult(const VersusResult& result);
  void LevelEnd() { run_.running = false; }
  void NoteInPlay() { run_.seenInPlay = true; }

  const PlayerLevelStats& Player(int i) const { return players_[i]; }
  PlayerLevelStats& MutablePlayer(int i) { return players_[i]; }
  const LevelRunState& Run() const { return run_; }
  LevelRunState& MutableRun() { return run_; }

 private:
  bool Counting() { return env_.PlayersEnabled() && run_.running; }
  void ResetRecords();

  LevelStatsEnv& env_;
  PlayerLevelStats players_[4];
  LevelRunState run_;
};
