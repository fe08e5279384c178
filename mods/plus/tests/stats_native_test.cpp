// Kills, assists, blows and moves of the four players against objects of the test's own, with a
// clock of the test's own.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "level_stats.h"
#include "stats_rules.h"

namespace {

struct Object {
  int32_t life = 100, type = 3, marker = 0;
  uintptr_t owner = 0;
  bool readable = true;
};

struct Game : StatsGame, LevelStatsEnv {
  // Odd, as the mod's stored ticks are: a gap of n ms reads as n.
  uint32_t now = 100001;
  bool counting = true, versus = false, detail = false;
  int traceLeft = 1000;
  uintptr_t characters[4] = {0x1000, 0x2000, 0x3000, 0};
  std::map<uintptr_t, Object> objects;
  int32_t states[4] = {0, 0, 0, 0};
  std::vector<std::string> log;
  std::vector<std::string> versusHits;

  uint32_t Now() override { return now; }
  bool Counting() override { return counting; }
  bool VersusLevel() override { return versus; }
  bool Detail() override { return detail; }
  bool TraceAllows() override { return traceLeft-- > 0; }
  uintptr_t PlayerCharacter(int slot) override { return characters[slot]; }
  const Object* Find(uintptr_t o) {
    auto it = objects.find(o);
    return it == objects.end() || !it->second.readable ? nullptr : &it->second;
  }
  bool ReadLife(uintptr_t o, int32_t* life) override { return Find(o) && (*life = Find(o)->life, true); }
  bool ReadType(uintptr_t o, int32_t* type) override { return Find(o) && (*type = Find(o)->type, true); }
  bool ReadMarker(uintptr_t o, int32_t* marker) override { return Find(o) && (*marker = Find(o)->marker, true); }
  uintptr_t OwnerOf(uintptr_t o) override { return Find(o) ? Find(o)->owner : 0; }
  int32_t StateOf(int slot) override { return states[slot]; }
  std::string StateName(int32_t s) override { return s == 20 ? "Combo1" : s == 21 ? "Combo2" : ""; }
  std::string HeroName(int slot) override { return slot == 0 ? "Korrin" : ""; }
  std::string PlayerName(int slot) override { return "P" + std::to_string(slot + 1); }
  void VersusNoteHit(int a, int t, bool knocked) override {
    versusHits.push_back(std::to_string(a) + ">" + std::to_string(t) + (knocked ? " down" : ""));
  }
  void TraceEnemyType(uintptr_t, int32_t, int32_t) override {}
  void Log(const std::string& line) override { log.push_back(line); }
  // LevelStatsEnv
  bool PlayersEnabled() override { return true; }
  bool VersusIsOn() override { return versus; }
  int TwoPlayerFlag() override { return 1; }
  int VersusTeamOf(int) override { return -1; }
  void ResetLevelTables(bool) override {}
  void Log(const char* line) override { log.push_back(line); }
};

struct Fixture {
  Game game;
  LevelStats level{game};
  StatsRecords stats{game, level};
  Fixture() { level.LevelStart("ash01"); }
  const PlayerLevelStats& P(int i) { return level.Player(i); }
  // A hit of `attacker` on `target` for `damage`, the target's life going down by it.
  void Hit(uintptr_t target, uintptr_t attacker, int32_t damage, int32_t kind = -1) {
    if (kind >= 0) stats.SetPendingAttack(attacker, kind);
    Object& o = game.objects[target];
    int32_t before = o.life;
    o.life -= damage;
    stats.Damage(target, damage, attacker, o.readable, before, o.readable, o.life);
  }
  int Count(const std::string& line) {
    int n = 0;
    for (const std::string& l : game.log) n += l == line;
    return n;
  }
};

constexpr uintptr_t kP1 = 0x1000, kP2 = 0x2000, kP3 = 0x3000;

}  // namespace

TEST(Stats, AssistsWithinFifteenSeconds) {
  for (uint32_t gap : {15000u, 15001u}) {
    Fixture f;
    f.game.objects[0x9000] = {};
    f.Hit(0x9000, kP2, 10);
    EXPECT_EQ(f.P(1).kills, 0);
    f.game.now += gap;
    f.Hit(0x9000, kP1, 200);
    EXPECT_EQ(f.P(0).kills, 1) << gap;
    EXPECT_EQ(f.P(1).assists, gap <= 15000 ? 1 : 0) << gap;
    EXPECT_EQ(f.P(0).assists, 0);
    EXPECT_EQ(f.stats.RecentHitsSize(), 0u);
  }
}

TEST(Stats, KillCreditedByTheGameAfterTheDetour) {
  // Credited again 2 s after the detour's kill: once; 3.5 s after: twice.
  for (auto [gap, kills] : {std::pair<uint32_t, int>{2000, 1}, {3500, 2}}) {
    Fixture f;
    f.game.objects[0x9000] = {};
    f.Hit(0x9000, kP1, 200);
    f.game.now += gap;
    f.stats.CreditKill(0, 0x9000);
    EXPECT_EQ(f.P(0).kills, kills) << gap;
  }
  // A living enemy, a player's character or one that can't be read: nothing.
  Fixture f;
  f.game.objects[0x9000] = {};
  f.game.objects[0x9100] = {0, 3, 0, 0, false};
  f.stats.CreditKill(0, 0x9000);
  f.stats.CreditKill(0, 0x9100);
  f.stats.CreditKill(0, kP2);
  f.stats.CreditKill(4, 0x9000);
  EXPECT_EQ(f.P(0).kills, 0);
}

TEST(Stats, SpearThrowBeforeTheGamesCredit) {
  for (auto [gap, spear] : {std::pair<uint32_t, int>{3000, 1}, {4000, 0}}) {
    Fixture f;
    f.game.states[0] = 68;
    f.stats.PollStates();
    f.game.now += gap;
    f.game.objects[0x9000] = {0, 0x15};
    f.stats.CreditKill(0, 0x9000);
    EXPECT_EQ(f.P(0).kills, 1);
    EXPECT_EQ(f.P(0).rangedKills, spear) << gap;
    EXPECT_EQ(f.P(0).spearKills, spear) << gap;
    EXPECT_EQ(f.stats.KillsByType(0).at(0x15), 1);
  }
}

TEST(Stats, OneBlowChains) {
  Fixture f;
  for (uint32_t at : {0u, 350u, 700u}) {
    uintptr_t enemy = 0x9000 + at;
    f.game.objects[enemy] = {};
    f.game.now = 200001 + at;
    f.Hit(enemy, kP1, 500);
  }
  EXPECT_EQ(f.P(0).blowRun, 3);
  EXPECT_EQ(f.Count("players: player 1 fells 3 or more enemies in one blow"), 1);
  f.game.objects[0xA000] = {};
  f.game.now = 201201;
  f.Hit(0xA000, kP1, 500);
  EXPECT_EQ(f.P(0).blowRun, 1);
  EXPECT_EQ(f.P(0).bestBlow, 3);
  EXPECT_EQ(f.Count("players: player 1 fells 3 or more enemies in one blow"), 1);
}

TEST(Stats, SortsOfKills) {
  struct Case {
    const char* what;
    int32_t kind, damage;
    bool thrown;  // by an object the player owns
    int ranged, spear, killingMoves;
  } cases[] = {
      {"arrow", 16, 200, false, 1, 0, 0},      {"spear 18", 18, 200, false, 1, 1, 0},
      {"spear 20", 20, 200, false, 1, 1, 0},   {"killing move", 13, 200, false, 0, 0, 1},
      {"huge blow", -1, 9999, false, 0, 0, 1}, {"melee", 2, 200, false, 0, 0, 0},
      {"weapon, kind 13", 13, 200, true, 1, 0, 0},
  };
  for (const Case& c : cases) {
    Fixture f;
    uintptr_t attacker = kP1;
    if (c.thrown) {
      attacker = 0x7000;
      f.game.objects[0x7000] = {1, -1, 5, kP1};
    }
    f.game.objects[0x9000] = {};
    f.game.objects[0x9000].life = c.damage;
    f.Hit(0x9000, attacker, c.damage, c.kind);
    EXPECT_EQ(f.P(0).kills, 1) << c.what;
    EXPECT_EQ(f.P(0).rangedKills, c.ranged) << c.what;
    EXPECT_EQ(f.P(0).spearKills, c.spear) << c.what;
    EXPECT_EQ(f.P(0).killingMoves, c.killingMoves) << c.what;
  }
  // The pending kind belongs to its own attacker only.
  Fixture f;
  f.game.objects[0x9000] = {};
  f.stats.SetPendingAttack(kP2, 16);
  f.Hit(0x9000, kP1, 200);
  EXPECT_EQ(f.P(0).rangedKills, 0);
}

TEST(Stats, PlayersHittingPlayers) {
  // Self-damage and co-op knock-downs count nothing; versus knock-downs count.
  Fixture f;
  f.game.objects[kP1] = {};
  f.game.objects[kP2] = {};
  f.Hit(kP1, kP1, 200);
  f.Hit(kP2, kP1, 200);
  EXPECT_EQ(f.P(0).kills + f.P(0).pvpKills, 0);
  EXPECT_TRUE(f.game.versusHits.empty());
  EXPECT_EQ(f.stats.RecentHitsSize(), 0u);
  f.game.versus = true;
  f.game.objects[kP3] = {};
  f.Hit(kP3, kP1, 40);
  f.Hit(kP3, kP1, 80);
  EXPECT_EQ(f.P(0).pvpKills, 1);
  EXPECT_EQ(f.P(0).downsOf[2], 1);
  EXPECT_EQ(f.Count("players: P1 knocks down P3"), 1);
  EXPECT_EQ(f.game.versusHits, (std::vector<std::string>{"0>2", "0>2 down"}));
}

TEST(Stats, KillsOfKind) {
  PlayerStats s = {{"Foe03", 2}, {"Foe1A", 3}, {"Foe99", 4}, {"Foe", 50}, {"Foe7F", 5}, {"Foe53", 7}, {"Kills", 9}};
  EXPECT_EQ(StatsKillsOfKind(s, 40), 5);
  EXPECT_EQ(StatsKillsOfKind(s, 74), 7);
  EXPECT_EQ(StatsKillsOfKind(s, kFoeOtherKind), 9);
  EXPECT_EQ(StatsKillsOfKind(s, 41), 0);
}

TEST(Stats, BadInputCountsNothing) {
  Fixture f;
  // A target that faults before or after the hit, or whose life was 0 already.
  f.game.objects[0x9000] = {0, 3, 0, 0, false};
  f.Hit(0x9000, kP1, 200);
  f.game.objects[0x9100] = {0};
  f.Hit(0x9100, kP1, 200);
  f.stats.Damage(0x9200, 200, kP1, true, 100, false, 0);
  f.stats.Damage(0, 200, kP1, true, 100, true, 0);
  f.stats.Damage(0x9300, 200, 0, true, 100, true, 0);
  // An attacker that faults or belongs to nobody.
  f.game.objects[0x7000] = {1, -1, 5, 0x4444, false};
  f.game.objects[0x9400] = {};
  f.Hit(0x9400, 0x7000, 200);
  f.game.objects[0x7100] = {1, -1, 99, kP1};
  f.game.objects[0x9500] = {};
  f.Hit(0x9500, 0x7100, 200);
  // Pick-ups of no number.
  float nan = std::numeric_limits<float>::quiet_NaN();
  f.stats.PickUp(kP1, nan, 1.0f, -1, 1, 1, 1, 1);
  f.stats.PickUp(kP1, 2.0f, nan, -1, 1, 1, 1, 1);
  f.stats.PickUp(kP1, std::numeric_limits<float>::infinity(), 1.0f, -1, 1, 1, 1, 1);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(f.P(i).kills, 0);
    EXPECT_EQ(f.P(i).rangedKills, 0);
    for (int t = 0; t < 9; ++t) EXPECT_EQ(f.P(i).pickUps[t], 0);
  }
  // Hits on 100,000 distinct enemies, 2 ms apart (30,000 a minute): the table holds at most twice
  // the enemies hit within the last minute.
  size_t largest = 0;
  for (uintptr_t e = 0; e < 100000; ++e) {
    f.game.now += 2;
    f.game.objects[0x100000 + e] = {};
    f.Hit(0x100000 + e, kP1, 1);
    largest = std::max(largest, f.stats.RecentHitsSize());
  }
  EXPECT_LE(largest, 2u * 30001u + 1u);
  EXPECT_GT(largest, 30000u);
  // The kills table is emptied above 512.
  for (uintptr_t e = 0; e < 2000; ++e) {
    f.game.objects[0x900000 + e] = {};
    f.Hit(0x900000 + e, kP1, 500);
    EXPECT_LE(f.stats.RecentKillsSize(), StatsRecords::kKillsKept + 1);
  }
}

TEST(Stats, KicksSwingsAndStates) {
  Fixture f;
  f.game.objects[0x9000] = {};
  // One kick on three enemies; a second kick 401 ms after the last hit.
  for (int i = 0; i < 3; ++i) f.stats.AttackHit(0x9000 + i, false, true, {kP1, 6, 5});
  EXPECT_EQ(f.P(0).kicksLanded, 1);
  f.game.now += 401;
  f.stats.AttackHit(0x9000, false, true, {kP1, 6, 5});
  EXPECT_EQ(f.P(0).kicksLanded, 2);
  // A kick on another player: only in versus, and then it is a versus kick too.
  f.game.now += 1000;
  f.stats.AttackHit(kP2, false, true, {kP1, 6, 5});
  EXPECT_EQ(f.P(0).kicksLanded, 2);
  f.game.versus = true;
  f.stats.AttackHit(kP2, false, true, {kP1, 6, 5});
  EXPECT_EQ(f.P(0).kicksLanded, 3);
  EXPECT_EQ(f.P(0).pvpKicks, 1);
  // A speed swing on two enemies counts once; the same attack entered again counts again.
  f.game.states[0] = 9;
  f.stats.AttackHit(0x9000, false, true, {kP1, 1, 5});
  f.stats.AttackHit(0x9001, false, true, {kP1, 1, 5});
  EXPECT_EQ(f.P(0).speedHits, 1);
  f.game.now += 100;
  f.game.states[0] = 0;
  f.stats.PollStates();
  f.game.now += 100;
  f.game.states[0] = 9;
  f.stats.AttackHit(0x9000, false, true, {kP1, 1, 5});
  EXPECT_EQ(f.P(0).speedHits, 2);
  // Ignored hits: a zero flag, a dead receiver.
  f.game.states[0] = 15;
  f.stats.AttackHit(0x9000, true, true, {kP1, 1, 5});
  f.stats.AttackHit(0x9000, false, false, {kP1, 1, 5});
  EXPECT_EQ(f.P(0).fierceHits, 0);
  // Combo states: entered counts and the recent states in the line.
  f.game.states[0] = 0;
  f.stats.PollStates();
  f.game.states[0] = 20;
  f.stats.PollStates();
  f.game.states[0] = 21;
  f.stats.PollStates();
  EXPECT_EQ(f.stats.CombosByState(0).at(20), 1);
  EXPECT_EQ(f.Count("players: combo state 15 by player 1 (Korrin): Combo1 > Combo2"), 1);
  EXPECT_EQ(f.stats.RecentStatesText(0), "Combo1 > Combo2 > ");
}

TEST(Stats, PickUpsLaddersAndFire) {
  Fixture f;
  // Type 2 from one source 2 s apart: once; from no source 301 ms apart: twice.
  f.stats.PickUp(kP1, 1.6f, 1.0f, 7, 1, 2, 0, 0);
  f.game.now += 2000;
  f.stats.PickUp(kP2, 2.2f, 1.0f, 7, 1, 2, 0, 0);
  EXPECT_EQ(f.P(0).pickUps[2] + f.P(1).pickUps[2], 1);
  f.stats.PickUp(kP1, 2.0f, 1.0f, -1, 1, 2, 0, 0);
  f.game.now += 301;
  f.stats.PickUp(kP1, 2.0f, 1.0f, -1, 1, 2, 0, 0);
  EXPECT_EQ(f.P(0).pickUps[2], 3);
  // Amount 0.5: nothing counted, at most five lines.
  for (int i = 0; i < 8; ++i) f.stats.PickUp(kP1, 3.0f, 0.5f, 9, 1, 1, 0, 0);
  EXPECT_EQ(f.P(0).pickUps[3], 0);
  EXPECT_EQ(f.Count("players: player 1 picks up type 3 from 9 (no effect), life 1 -> 1, shots 0 -> 0"), 5);
  // Many sources: the table stays within its budget.
  for (int s = 0; s < 1000; ++s) f.stats.PickUp(kP1, 1.0f, 1.0f, 100 + s, 1, 1, 0, 0);
  EXPECT_LE(f.stats.PickUpTimesSize(), StatsRecords::kPickUpsKept + 1);

  // The same ladder twice within 3 s counts once, for the nearest player.
  const float at[3] = {0, 0, 0};
  const float where[4][3] = {{5, 0, 0}, {1, 1, 0}, {1, 1, 0}, {0, 0, 0}};
  const bool present[4] = {true, true, true, false};
  f.stats.Ladder(0x5000, at, where, present);
  f.game.now += 2999;
  f.stats.Ladder(0x5000, at, where, present);
  EXPECT_EQ(f.P(1).ladders, 1);
  EXPECT_EQ(f.P(2).ladders, 0);
  const bool nobody[4] = {};
  f.game.now += 5000;
  f.stats.Ladder(0x5000, at, where, nobody);
  EXPECT_EQ(f.P(0).ladders + f.P(1).ladders + f.P(2).ladders, 1);

  // One enemy set on fire twice within 30 s by the same player counts once.
  f.game.objects[0x9000] = {};
  f.stats.Burn(0x9000, 3, kP1);
  f.game.now += 29000;
  f.stats.Burn(0x9000, 3, kP1);
  EXPECT_EQ(f.P(0).burned, 1);
  for (uintptr_t e = 0; e < 2000; ++e) f.stats.Burn(0x200000 + e, 3, kP1);
  EXPECT_LE(f.stats.BurnTimesSize(), StatsRecords::kBurnsKept + 1);
}
