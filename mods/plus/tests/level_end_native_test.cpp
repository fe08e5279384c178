// The end of a counted level from synthetic counters: the statistics keys and their conditions,
// the rows of the last game, and [LastGame] written and read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "level_end_rules.h"

namespace {

// Takes a finished level made of hand-set counters through StatsApplyLevelEnd and compares the
// key-to-number map that comes back. Level owns the run, the counters and the views that point
// into them, so a case changes the fields first and calls Apply last; the log lines of the rules
// gather in lines. The last test leaves the map aside and sends rows through StatsLastGameRow and
// StatsLastGamePairs, then back through StatsParseLastGame.
struct Level {
  LevelRunState run;
  PlayerLevelStats counts[4] = {};
  LevelEndGame game;
  LevelEndPlayer players[4];
  std::vector<std::string> lines;
  Level(bool versus, uint32_t ms, bool won) {
    run.levelId = "had01";
    run.versus = versus;
    // game and players hold pointers into this same object, so a Level must not be copied: the
    // copy would go on reading the original's run and counters.
    game.run = &run;
    game.won = won;
    game.elapsedMs = ms;
    for (int i = 0; i < 4; ++i) {
      counts[i].tookPart = 1;
      // Player i plays hero i, which is why the keys of player 1 below start with Hero1.
      counts[i].hero = i;
      players[i].counts = &counts[i];
      players[i].result.readable = true;
    }
  }
  // The statistics come in by value, so the map a test passes stays as it was. An empty name falls
  // back to "Player", the name seen in the expected log lines.
  PlayerStats Apply(int i, PlayerStats stats = {}) {
    StatsApplyLevelEnd(stats, game, players[i], i, game.names[i].empty() ? "Player" : game.names[i],
                       [&](const std::string& l) { lines.push_back(l); });
    return stats;
  }
};

TEST(LevelEnd, SecondsAboveOneSecondOnly) {
  struct {
    uint32_t ms;
    int32_t seconds;
  } cases[] = {{999, 0}, {1000, 1}, {61999, 61}};
  // Milliseconds are cut to whole seconds, not rounded: 61999 gives 61, and 999 gives nothing.
  for (const auto& c : cases) {
    Level l(false, c.ms, false);
    PlayerStats s = l.Apply(0);
    EXPECT_EQ(StatsGet(s, "Seconds"), c.seconds) << c.ms;
    // StatsGet also answers 0 for a missing key, so count is needed to tell that no key was
    // written.
    EXPECT_EQ(s.count("Seconds"), c.seconds ? 1u : 0u) << "no key for nothing";
    EXPECT_EQ(StatsGet(s, "Hero0"), 1);
    EXPECT_EQ(StatsGet(s, "Levels"), 1);
    EXPECT_EQ(s.count("Wins"), 0u) << "a level left";
  }
}

TEST(LevelEnd, CountsOfALevelWon) {
  Level l(false, 5000, true);
  PlayerLevelStats& p = l.counts[1];
  p.kills = 12;
  p.assists = 3;
  p.deaths = 1;
  p.bestBlow = 4;
  p.pickUps[2] = 5;
  p.kicks = 7;
  p.kicksLanded = 2;
  l.run.single = true;
  // The types are put in falling order on purpose: the log line further down expects them sorted,
  // 05 before 1A, as two hex digits.
  l.players[1].foeKills = {{0x1A, 3}, {0x05, 9}};
  // The experience is cut as well, 37.9 to 37; the 2 and the 1 after it come back as Perfect and
  // Excellent.
  l.players[1].result = {true, 37.9f, 2, 1, 0, 0};
  // Sums grow and bests are replaced by a higher value: Kills goes from 100 to 112, BestMulti from
  // 2 to 4, while BestKills keeps its 20 against 12.
  PlayerStats before = {{"BestKills", 20}, {"BestMulti", 2}, {"Kills", 100}};
  PlayerStats s = l.Apply(1, before);
  struct {
    const char* key;
    int32_t value;
  } expected[] = {{"Kills", 112},     {"Hero1Kills", 12}, {"SoloKills", 12},  {"BestKills", 20}, {"BestMulti", 4},
                  {"BestAssists", 3}, {"Pick2", 5},       {"Foe05", 9},       {"Foe1A", 3},      {"Wins", 1},
                  {"Hero1Wins", 1},   {"Won_had01", 1},   {"Experience", 37}, {"Perfect", 2},    {"BestPerfect", 2},
                  {"Excellent", 1},   {"Deaths", 1},      {"Hero1Deaths", 1}, {"Kicks", 7},      {"KicksHit", 2}};
  for (const auto& e : expected) EXPECT_EQ(StatsGet(s, e.key), e.value) << e.key;
  // Counters left at zero must add no key, nor may a level outside versus add a versus key.
  EXPECT_EQ(s.count("Good"), 0u);
  EXPECT_EQ(s.count("Pick1"), 0u);
  EXPECT_EQ(s.count("PvpKills"), 0u);
  EXPECT_NE(std::find(l.lines.begin(), l.lines.end(), "players: Player, kills by enemy type: 05x9 1Ax3"),
            l.lines.end());
  EXPECT_NE(std::find(l.lines.begin(), l.lines.end(),
                      "players: Player, spear kills 0, parried 0 blows and 0 arrows, ladders 0, set on fire 0, picked "
                      "up: 2x5"),
            l.lines.end());

  // F9 counts the win but not the level; an unreadable result record none of the won keys.
  Level f9(false, 5000, true);
  f9.run.endedByF9 = true;
  PlayerStats s9 = f9.Apply(0);
  EXPECT_EQ(StatsGet(s9, "Wins"), 1);
  EXPECT_EQ(s9.count("Won_had01"), 0u);
  Level bad(false, 5000, true);
  bad.players[0].result.readable = false;
  PlayerStats sb = bad.Apply(0);
  EXPECT_EQ(sb.count("Wins"), 0u);
  // The level is still counted although its result record can't be read.
  EXPECT_EQ(StatsGet(sb, "Levels"), 1);
}

TEST(LevelEnd, VersusKeys) {
  struct {
    bool tournament, timed;
    int32_t stored, expected;
  } fastest[] = {{false, false, 50, 45}, {false, false, 40, 40}, {false, false, 0, 45},
                 {true, false, 50, 50},  {false, true, 50, 50}};
  // The game lasts 45500 ms, so 45 seconds. That beats a stored 50, loses to 40 and is taken when
  // nothing is stored; a tournament or a timed game leaves the 50 alone.
  for (const auto& c : fastest) {
    Level l(true, 45500, true);
    l.run.resultMarker = 0;
    // The mask has one bit a player, so 1 makes player 0 the winner.
    l.run.winnersMask = 1;
    l.run.tournament = c.tournament;
    l.run.timedGame = c.timed;
    PlayerStats before;
    // A stored 0 means no key in the map, as before a first win.
    if (c.stored) before["FastestPvpWin"] = c.stored;
    PlayerStats s = l.Apply(0, before);
    EXPECT_EQ(StatsGet(s, "FastestPvpWin"), c.expected) << c.stored << c.tournament << c.timed;
    EXPECT_EQ(StatsGet(s, "PvpWins"), 1);
    EXPECT_EQ(StatsGet(s, "PvpCups"), c.tournament ? 1 : 0);
    EXPECT_EQ(StatsGet(s, "Hero0Pvp"), 1);
    // A versus level counts its hero under Hero0Pvp, so the plain hero and level keys must stay
    // absent.
    EXPECT_EQ(s.count("Hero0"), 0u);
    EXPECT_EQ(s.count("Levels"), 0u);
  }
  // Without a noted result: the counts but no game.
  Level l(true, 30000, false);
  // The names become parts of keys: "A;B" turns into a_b, and ANNA equals player 0's own name once
  // case is ignored.
  l.game.names[0] = "Anna";
  l.game.names[1] = "A;B";
  l.game.names[2] = "ANNA";
  l.game.names[3] = "";
  PlayerLevelStats& p = l.counts[0];
  p.pvpKills = 4;
  p.pvpFalls = 2;
  p.pvpKicks = 1;
  p.downsOf[1] = 3;
  p.downsOf[2] = 1;
  p.downsOf[3] = 2;
  PlayerStats s = l.Apply(0);
  EXPECT_EQ(s.count("PvpGames"), 0u);
  EXPECT_EQ(StatsGet(s, "PvpKills"), 4);
  EXPECT_EQ(StatsGet(s, "Hero0PvpFalls"), 2);
  EXPECT_EQ(StatsGet(s, "PvpKicks"), 1);
  EXPECT_EQ(StatsGet(s, "PvpDown.a_b"), 3);
  EXPECT_EQ(s.count("PvpDown.anna"), 0u) << "the player's own name in another case";
  // Brackets, the equals sign and the control byte become one underscore apiece, letters go to
  // lower case and the byte 0xC9 is kept.
  EXPECT_EQ(StatsVersusDownKey("X[y]=z\x01\xC9"), "PvpDown.x_y__z_\xC9");
}

TEST(LevelEnd, LastGameWrittenAndRead) {
  Level l(true, 30000, false);
  // Bit 1 is player 1, so Bob's row carries the won flag and Anna's does not.
  l.run.winnersMask = 2;
  l.run.teams[1] = 1;
  l.counts[1].pvpKills = 5;
  l.counts[1].pvpRoundWins = 2;
  LastGame last;
  last.kind = 3;
  last.level = "had01";
  last.tournament = true;
  last.result = "Bob wins";
  last.rows = {StatsLastGameRow(l.game, l.counts[0], 0, "Anna"), StatsLastGameRow(l.game, l.counts[1], 1, "Bob")};
  SectionPairs pairs = StatsLastGamePairs(last);
  // A row is the name, hero, three counts, team, won flag, rounds won and one more number. Bob's
  // reads hero 1, 5 kills, team 1, won, 2 rounds; Anna has no team, hence -1.
  const SectionPairs expected = {{"Kind", "3"},       {"Level", "had01"},          {"Count", "2"},
                                 {"Result", "Bob wins"}, {"Tournament", "1"},      {"R0", "Anna|0|0|0|0|-1|0|0|0"},
                                 {"R1", "Bob|1|5|0|0|1|1|2|0"}};
  EXPECT_EQ(pairs, expected);
  LastGame back = StatsParseLastGame(pairs);
  ASSERT_EQ(back.rows.size(), 2u);
  EXPECT_EQ(back.rows[1].team, 1);
  EXPECT_TRUE(back.rows[1].won);
  EXPECT_EQ(back.rows[1].roundsWon, 2);
  EXPECT_TRUE(back.tournament);

  // Two rows survive: R0 with its five fields and R2. R1 has an empty hero field, "R" has no
  // number and "r3" is in the wrong case. For the tournament flag, "yes" does not count as true.
  LastGame read = StatsParseLastGame({{"Kind", "1"},
                                      {"R0", "Anna|2|10|3|1"},
                                      {"R1", "Anna||10|3|1"},
                                      {"R2", "Bea|1|2|3|4|5|6|7"},
                                      {"Tournament", "yes"},
                                      {"R", "x|1|2|3|4"},
                                      {"r3", "x|1|2|3|4"}});
  EXPECT_EQ(read.kind, 1);
  EXPECT_FALSE(read.tournament);
  ASSERT_EQ(read.rows.size(), 2u);
  EXPECT_EQ(read.rows[0].name, "Anna");
  EXPECT_EQ(read.rows[0].hero, 2);
  EXPECT_EQ(read.rows[0].first, 10);
  EXPECT_EQ(read.rows[0].assists, 3);
  EXPECT_EQ(read.rows[0].third, 1);
  EXPECT_EQ(read.rows[0].team, -1);
  EXPECT_FALSE(read.rows[0].won);
  EXPECT_EQ(read.rows[1].name, "Bea");
  EXPECT_EQ(read.rows[1].team, -1) << "eight fields: the versus fields stay unread";
}

}  // namespace
