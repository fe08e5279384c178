// The players' level counters: start and retry, who took part, the versus counters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "level_stats.h"

namespace {

// Plays LevelStats through starts, retries and versus rounds with Env in place of the game. A test
// sets Env's fields, which LevelStats reads through the overrides; resets and log lines are
// recorded for checking. The usual order is LevelStart, NoteHeroes, the counting calls, then
// LevelEnd, and calls that come too early are expected to leave no trace.
struct Env : LevelStatsEnv {
  bool enabled = true, versusOn = false;
  int twoPlayer = 1;
  uint32_t now = 4242;
  int fullResets = 0, hitResets = 0;
  std::vector<std::string> log;
  bool PlayersEnabled() override { return enabled; }
  bool VersusIsOn() override { return versusOn; }
  int TwoPlayerFlag() override { return twoPlayer; }
  uint32_t Now() override { return now; }
  // Player 0 alone has a name, so the start line shows "Ann" followed by three blanks.
  std::string PlayerName(int player) override { return player == 0 ? "Ann" : ""; }
  // Players 0 and 1 form team 0, players 2 and 3 team 1.
  int VersusTeamOf(int player) override { return player / 2; }
  // The flag picks which of the two counts goes up, so a test can tell a retry's small reset from
  // a full one.
  void ResetLevelTables(bool recentHitsOnly) override { ++(recentHitsOnly ? hitResets : fullResets); }
  void Log(const char* line) override { log.push_back(line); }
};

const bool kAll[4] = {true, true, true, true};

}  // namespace

TEST(LevelStats, StartRetryAndRestart) {
  Env env;
  LevelStats stats(env);
  stats.LevelStart("ash01");
  EXPECT_EQ(env.log.back(), "players: level start ash01 (co-op), names Ann /  /  / ");
  // A marker of -2 means that no result is noted yet; the versus test below gets -1 for a draw and
  // 99 for a winner.
  EXPECT_EQ(stats.Run().resultMarker, -2);
  EXPECT_EQ(stats.Run().startTick, 4242u);
  stats.MutablePlayer(0).kills = 5;
  stats.NoteInPlay();
  env.now = 9000;
  // No LevelEnd came before this start of the same level, so it is a retry: the kills and the
  // start tick of 4242 stay although the clock says 9000, and just the recent hits are reset.
  stats.LevelStart("ash01");
  EXPECT_EQ(env.log.back(), "players: level loaded again (retry), the counters go on");
  EXPECT_EQ(stats.Player(0).kills, 5);
  EXPECT_FALSE(stats.Run().seenInPlay);
  EXPECT_EQ(stats.Run().startTick, 4242u);
  EXPECT_EQ(env.hitResets, 1);
  stats.LevelEnd();
  // After LevelEnd the same id is a new level, with counters and heroes cleared. Together with the
  // first start that makes two full resets.
  stats.LevelStart("ash01");
  EXPECT_EQ(stats.Player(0).kills, 0);
  EXPECT_EQ(stats.Player(0).hero, -1);
  EXPECT_EQ(env.fullResets, 2);
  // A null id is an empty name; the feature off does nothing at all.
  stats.LevelEnd();
  stats.LevelStart(nullptr);
  EXPECT_EQ(stats.Run().levelId, "");
  env.enabled = false;
  stats.LevelEnd();
  // The line count is taken after LevelEnd, so whatever that call logs can't disturb the check of
  // the start.
  size_t lines = env.log.size();
  stats.LevelStart("irn01");
  EXPECT_EQ(env.log.size(), lines);
  EXPECT_FALSE(stats.Run().running);
}

TEST(LevelStats, ModeWords) {
  struct Case {
    bool versusOn;
    int twoPlayer;
    const char* word;
  } cases[] = {{false, 1, "co-op"}, {true, 1, "versus"}, {true, 0, "single"}, {false, 0, "single"}};
  // The two-player flag goes before versus: with the flag at 0 the word is "single" even when
  // versus is on.
  for (const auto& c : cases) {
    Env env;
    env.versusOn = c.versusOn;
    env.twoPlayer = c.twoPlayer;
    LevelStats stats(env);
    stats.LevelStart("brb01");
    // The brackets are part of the search, so the whole mode word has to match.
    EXPECT_NE(env.log.back().find(std::string("(") + c.word + ")"), std::string::npos) << c.word;
    EXPECT_EQ(stats.Run().single, c.twoPlayer != 1);
  }
}

TEST(LevelStats, WhoTookPart) {
  Env env;
  LevelStats stats(env);
  stats.LevelStart("ash01");
  const bool onlyTwo[4] = {true, true, false, true};
  // The third argument is the two-player flag, the other numbers are the heroes of players 0 to 3.
  // Hero 9 is refused even though its character is there.
  stats.NoteHeroes(9, 1, 1, 3, 4, onlyTwo);
  EXPECT_FALSE(stats.Player(0).tookPart);
  EXPECT_EQ(stats.Player(0).hero, -1);
  EXPECT_EQ(stats.Player(1).hero, 1);
  EXPECT_FALSE(stats.Player(2).tookPart);  // a hero without a character
  EXPECT_EQ(stats.Player(3).hero, 4);
  // Player two's hero counts only in a two-player game.
  Env single;
  single.twoPlayer = 0;
  LevelStats alone(single);
  alone.LevelStart("ash01");
  alone.NoteHeroes(2, 1, 0, -1, -1, kAll);
  EXPECT_EQ(alone.Player(0).hero, 2);
  EXPECT_FALSE(alone.Player(1).tookPart);
}

TEST(LevelStats, VersusCounters) {
  Env env;
  env.versusOn = true;
  LevelStats stats(env);
  // A round before the level runs, and one before anybody took part, count for nobody.
  stats.CountVersusRound(1);
  stats.LevelStart("ash01");
  stats.CountVersusRound(1);
  EXPECT_EQ(stats.Player(0).pvpRounds, 0);
  stats.NoteHeroes(0, 1, 1, -1, -1, kAll);
  // The argument is a mask of winners: 2 is player 1, 3 is both. After the two rounds player 0 has
  // one win and player 1 has two.
  stats.CountVersusRound(2);
  stats.CountVersusRound(3);
  EXPECT_EQ(stats.Player(0).pvpRounds, 2);
  EXPECT_EQ(stats.Player(0).pvpRoundWins, 1);
  EXPECT_EQ(stats.Player(1).pvpRoundWins, 2);
  stats.CountFall(1);
  // Players run from 0 to 3, so 7 here and 4 below name nobody, and the counts of players 1 and 0
  // must stay at one.
  stats.CountFall(7);
  stats.CountVersusElimination(0);
  stats.CountVersusElimination(4);
  EXPECT_EQ(stats.Player(1).pvpFalls, 1);
  EXPECT_EQ(stats.Player(1).deaths, 0);
  EXPECT_EQ(stats.Player(0).pvpElims, 1);
  EXPECT_EQ(stats.Run().resultMarker, -2);
  // No winner is set, which makes it a draw; the three rounds make it a tournament.
  VersusResult drawn;
  drawn.rounds = 3;
  drawn.text = "Draw";
  stats.NoteVersusResult(drawn);
  EXPECT_EQ(stats.Run().resultMarker, -1);
  EXPECT_TRUE(stats.Run().tournament);
  VersusResult won;
  won.winners = 2;
  won.timed = 1;
  won.text = "P2 wins";
  // A later result replaces the noted one, marker and text alike.
  stats.NoteVersusResult(won);
  EXPECT_EQ(stats.Run().resultMarker, 99);
  EXPECT_EQ(stats.Run().result.text, "P2 wins");
  EXPECT_TRUE(stats.Run().timedGame);
  EXPECT_EQ(stats.Run().teams[3], 1);
  // Outside versus a fall is a death.
  Env coop;
  LevelStats other(coop);
  other.LevelStart("ash01");
  other.CountFall(0);
  other.CountVersusElimination(0);
  // The result with a winner is refused outside versus, so the marker stays at -2.
  other.NoteVersusResult(won);
  EXPECT_EQ(other.Player(0).deaths, 1);
  EXPECT_EQ(other.Player(0).pvpFalls, 0);
  EXPECT_EQ(other.Player(0).pvpElims, 0);
  EXPECT_EQ(other.Run().resultMarker, -2);
}

TEST(LevelStats, F9End) {
  Env env;
  LevelStats stats(env);
  // Before a level runs there is nothing to end, so the flag must stay off.
  stats.NoteF9End();
  EXPECT_FALSE(stats.Run().endedByF9);
  stats.LevelStart("irn01");
  stats.NoteF9End();
  EXPECT_TRUE(stats.Run().endedByF9);
  EXPECT_EQ(env.log.back(), "players: level irn01 ended with F9 (not counted as completed)");
}
