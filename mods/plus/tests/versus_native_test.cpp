// Versus settings, modes, teams and the round engine, with a clock and a HUD of the test's own.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "lang_table.h"
#include "versus_rules.h"

namespace {

struct FakeIni : VersusIni {
  std::map<std::string, int> values;
  int GetInt(const char* section, const char* key, int defaultValue) override {
    auto it = values.find(std::string(section) + "." + key);
    return it == values.end() ? defaultValue : it->second;
  }
  bool SetInt(const char* section, const char* key, int value) override {
    values[std::string(section) + "." + key] = value;
    return true;
  }
};

struct FakeGame : VersusIo {
  uint32_t now = 100000;
  int screen = 0;
  bool twoPlayer = true;
  uintptr_t players[4] = {0x1000, 0x2000, 0, 0};
  uint32_t hudDrawn = 0;  // 0: the HUD is drawn every frame
  bool hudStale = false;
  std::vector<std::string> log, banners, feed;
  std::vector<uint32_t> rounds;
  std::vector<int> results;
  int levelEnds = 0;
  std::string clock;

  uint32_t Now() override { return now; }
  int Screen() override { return screen; }
  bool TwoPlayerMode() override { return twoPlayer; }
  void Players(uintptr_t out[4]) override {
    for (int i = 0; i < 4; ++i) out[i] = players[i];
  }
  void Log(const char* line) override { log.push_back(line); }
  std::string Text(TextKey key, int n, const char* hero, const char* label) override {
    return LangFill(LangBuiltInText("en", key), n, hero, label);
  }
  std::string PlayerName(int player) override { return "P" + std::to_string(player + 1); }
  bool MultiplayerPageOn() override { return true; }
  uint32_t HudLastDrawTick() override { return hudStale ? hudDrawn : now; }
  bool HudBannerActive() override { return false; }
  void HudShowBanner(const std::string& text, uint32_t, bool) override { banners.push_back(text); }
  void HudPushFeedLine(const std::string& text, int) override { feed.push_back(text); }
  void HudClearFeed() override {}
  void HudSetScoreRows(int, const std::string*, const int*) override {}
  void HudSetClockText(const char* text) override { clock = text ? text : ""; }
  void HudSetRoundText(const char*) override {}
  void HudSetBoxLabel(int, const char*, int, int) override {}
  bool HealPlayer(uintptr_t) override { return true; }
  void AudioCommands(const std::string&) override {}
  std::string LevelCode() override { return "ash01"; }
  void CountVersusRound(uint32_t mask) override { rounds.push_back(mask); }
  void GameResult(int winner, uint32_t, const std::string&, bool) override { results.push_back(winner); }
  std::string WinnerText(int player) override { return "P" + std::to_string(player + 1) + " wins"; }
  void LevelEndRequest() override { ++levelEnds; }

  bool Logged(const std::string& line) const {
    for (const auto& l : log)
      if (l == line) return true;
    return false;
  }
  int CountLines(const std::string& start) const {
    int n = 0;
    for (const auto& l : log) n += l.rfind(start, 0) == 0 ? 1 : 0;
    return n;
  }
};

struct Engine {
  FakeGame game;
  FakeIni ini;
  Versus versus{game, ini};
  explicit Engine(std::map<std::string, int> settings, int players = 2) {
    ini.values = std::move(settings);
    for (int i = 2; i < players; ++i) game.players[i] = 0x3000 + 0x1000 * i;
    versus.ReadSettings();
    versus.SetMode(true);
    versus.Frame();  // the new game
  }
  // Frames of 16 ms for `ms` milliseconds.
  void Run(uint32_t ms) {
    for (uint32_t t = 0; t < ms; t += 16) {
      game.now += 16;
      versus.Frame();
    }
  }
};

}  // namespace

TEST(VersusSettings, KeptRanges) {
  struct Case {
    std::map<std::string, int> ini;
    int lives, minutes, rounds, respawn;
    float factor;
  } cases[] = {
      {{}, 2, 3, 1, 5, 2.0f},
      {{{"PvP.Rounds", 2}, {"PvP.Time", 0}, {"PvP.Lives", 0}, {"PvP.TimedRespawn", 0}}, 1, 3, 1, 5, 2.0f},
      {{{"PvP.Rounds", 4}, {"PvP.Time", 31}, {"PvP.Lives", -5}, {"PvP.TimedRespawn", 11}}, 1, 3, 1, 5, 2.0f},
      {{{"PvP.Rounds", 5}, {"PvP.Time", 30}, {"PvP.Lives", 7}, {"PvP.TimedRespawn", 4}}, 7, 30, 5, 4, 2.5f},
      // Text reads as 0, a number past 2^31 as the profile functions give it.
      {{{"PvP.Rounds", INT32_MIN}, {"PvP.Time", INT32_MIN}, {"PvP.Lives", INT32_MIN}, {"PvP.TimedRespawn", INT32_MAX}},
       1, 3, 1, 5, 2.0f},
  };
  for (const auto& c : cases) {
    FakeIni ini;
    ini.values = c.ini;
    VersusSettings s = VersusReadSettings(ini);
    EXPECT_EQ(s.lives, c.lives);
    EXPECT_EQ(s.minutes, c.minutes);
    EXPECT_EQ(s.rounds, c.rounds);
    EXPECT_EQ(s.timedRespawn, c.respawn);
    EXPECT_FLOAT_EQ(s.getUpFactor, c.factor);
  }
  FakeIni timed;
  timed.values = {{"PvP.Rule", 2}};
  EXPECT_FALSE(VersusReadSettings(timed).timed);
  timed.values = {{"PvP.Rule", 1}};
  EXPECT_TRUE(VersusReadSettings(timed).timed);
}

TEST(VersusSettings, TeamCodes) {
  struct Case {
    int code;
    bool valid;
    int teams[4];
  } cases[] = {
      {12, true, {0, 0, 1, 1}}, {21, true, {0, 0, 1, 1}}, {34, true, {1, 1, 0, 0}}, {14, true, {0, 1, 1, 0}},
      {43, true, {1, 1, 0, 0}}, {15, false, {0, 0, 1, 1}}, {20, false, {0, 0, 1, 1}}, {44, false, {0, 0, 1, 1}},
      {11, false, {0, 0, 1, 1}}, {-12, false, {0, 0, 1, 1}},
  };
  for (const auto& c : cases) {
    int teams[4] = {9, 9, 9, 9};
    EXPECT_EQ(VersusTeamsFromCode(c.code, teams), c.valid) << c.code;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(teams[i], c.teams[i]) << c.code;
  }
  FakeGame game;
  FakeIni ini;
  ini.values = {{"PvP.Team1", 15}};
  Versus versus(game, ini);
  versus.ReadSettings();
  EXPECT_TRUE(game.Logged("pvp: [PvP] Team1=15 is not two players (12, 13, 14...): players 1 and 2 are team 1"));
}

TEST(VersusModes, FromSettingsCyclingAndLabels) {
  struct Case {
    std::map<std::string, int> ini;
    int row;
  } cases[] = {
      {{}, 0},
      {{{"PvP.Players", 3}, {"PvP.Teams", 1}}, 3},
      {{{"PvP.Players", 5}}, 0},
      {{{"PvP.Players", 3}, {"PvP.Enemies", 0}}, 5},
      {{{"PvP.Players", 4}, {"PvP.Teams", 1}, {"PvP.Enemies", 0}}, 7},
  };
  for (const auto& c : cases) {
    FakeGame game;
    FakeIni ini;
    ini.values = c.ini;
    Versus versus(game, ini);
    EXPECT_EQ(versus.ModeFromSettings(), c.row);
  }
  FakeGame game;
  FakeIni ini;
  Versus versus(game, ini);
  EXPECT_EQ(versus.ModePlayers(), 2);
  versus.CycleMode(-1);
  EXPECT_EQ(versus.ModeIndex(), 7);
  EXPECT_EQ(ini.values["PvP.Players"], 4);
  EXPECT_EQ(ini.values["PvP.Teams"], 1);
  EXPECT_EQ(ini.values["PvP.Enemies"], 0);
  EXPECT_EQ(versus.ModeLabel("Versus"), "Versus: 2 vs 2, heroes only");
  versus.CycleMode(1);
  versus.CycleMode(1);
  EXPECT_EQ(versus.ModeIndex(), 1);
  EXPECT_EQ(versus.ModeLabel("Versus"), "Versus: 3 players");
  // The written row is the one read back.
  Versus again(game, ini);
  EXPECT_EQ(again.ModeFromSettings(), 1);
}

TEST(VersusModes, SwitchingOffTwiceLogsOnce) {
  FakeGame game;
  FakeIni ini;
  Versus versus(game, ini);
  versus.SetMode(false);
  EXPECT_TRUE(game.log.empty());
  versus.SetMode(true);
  versus.SetMode(false);
  versus.SetMode(false);
  EXPECT_EQ(game.CountLines("pvp: versus mode off"), 1);
}

TEST(VersusCount, MarkerReplaced) {
  EXPECT_EQ(VersusCountText(1, "1 life", "1234567 lives"), "1 life");
  EXPECT_EQ(VersusCountText(0, "1 life", "1234567 lives"), "0 lives");
  EXPECT_EQ(VersusCountText(-3, "1 life", "lives: 1234567 (1234567)"), "lives: -3 (1234567)");
  EXPECT_EQ(VersusCountText(5, "1 life", "lives"), "lives");
}

TEST(VersusRounds, BestOfThreeOverAfterTwoWins) {
  Engine e({{"PvP.Rounds", 3}});
  EXPECT_TRUE(e.game.banners.empty());  // no banner for round 1
  e.versus.EndRound(0);
  EXPECT_EQ(e.game.banners.back(), "@Round 1: P1 wins");
  size_t shown = e.game.banners.size();
  e.Run(4984);
  EXPECT_EQ(e.game.banners.size(), shown);
  EXPECT_EQ(e.versus.State().round, 1);
  e.Run(32);
  EXPECT_EQ(e.versus.State().round, 2);
  EXPECT_EQ(e.game.banners.back(), "@Round 2");
  EXPECT_EQ(e.game.feed.back(), "P1 1 - P2 0");
  e.versus.EndRound(0);
  EXPECT_TRUE(e.versus.State().gameOver);
  EXPECT_EQ(e.game.results, std::vector<int>{0});
  EXPECT_EQ(e.game.rounds, (std::vector<uint32_t>{1, 1}));
  e.Run(5990);
  EXPECT_EQ(e.game.levelEnds, 0);
  e.Run(2100);
  EXPECT_EQ(e.game.levelEnds, 1);
}

TEST(VersusRounds, DrawnRoundsEndByTheLastAllowedRound) {
  struct Case {
    std::vector<int> winners;  // -1 a drawn round
    int result;
  } cases[] = {
      {{-1, -1, -1, -1, -1, -1}, -1},
      {{-1, 1, -1, -1, -1, -1}, 1},
      {{0, 1, -1, -1, -1, -1}, -1},
  };
  for (const auto& c : cases) {
    Engine e({{"PvP.Rounds", 3}});
    for (size_t i = 0; i < c.winners.size(); ++i) {
      EXPECT_FALSE(e.versus.State().gameOver) << i;
      e.versus.EndRound(c.winners[i]);
      e.Run(5100);
    }
    EXPECT_TRUE(e.versus.State().gameOver);
    EXPECT_EQ(e.versus.State().round, 6);
    EXPECT_EQ(e.game.results, std::vector<int>{c.result});
  }
}

TEST(VersusRounds, OneRoundEndsAtOnceUncounted) {
  Engine e({});
  e.versus.EndRound(1);
  EXPECT_TRUE(e.versus.State().gameOver);
  EXPECT_EQ(e.game.results, std::vector<int>{1});
  EXPECT_TRUE(e.game.rounds.empty());
  EXPECT_EQ(e.game.banners.back(), "@P2 wins");
}

TEST(VersusClock, TimeUpLeadersAndSuddenDeath) {
  struct Case {
    int players;
    std::vector<int> points;
    bool suddenDeath;
    int winner;  // after the time; -2 still in sudden death
  } cases[] = {
      {3, {2, 2, 1}, true, -2},
      {3, {2, 2, 1}, false, -1},
      {4, {1, 2, 2, 3}, true, 3},
      {2, {0, 4}, true, 1},
  };
  for (const auto& c : cases) {
    Engine e({{"PvP.Rule", 1}, {"PvP.Time", 1}, {"PvP.SuddenDeath", c.suddenDeath ? 1 : 0}}, c.players);
    for (size_t i = 0; i < c.points.size(); ++i) const_cast<int&>(e.versus.State().points[i]) = c.points[i];
    e.Run(60100);
    if (c.winner == -2) {
      EXPECT_TRUE(e.versus.State().suddenDeath);
      EXPECT_FALSE(e.versus.State().gameOver);
      EXPECT_TRUE(e.game.Logged("pvp: time is up with a tie: sudden death"));
      e.Run(119000);
      EXPECT_FALSE(e.versus.State().gameOver);
      e.Run(1100);
      EXPECT_TRUE(e.game.Logged("pvp: sudden death: nobody ahead after two minutes, a draw"));
      EXPECT_EQ(e.game.results, std::vector<int>{-1});
    } else {
      EXPECT_EQ(e.game.results, std::vector<int>{c.winner});
    }
  }
}

TEST(VersusClock, StandsStillWithoutTheHud) {
  Engine e({{"PvP.Rule", 1}, {"PvP.Time", 2}});
  e.Run(10000);
  EXPECT_EQ(e.game.clock, "1:50");
  uint32_t played = e.versus.State().playedMs;
  e.game.hudStale = true;
  e.game.hudDrawn = e.game.now - 1000;  // a pause: the last HUD frame lies behind
  e.Run(5000);
  EXPECT_EQ(e.versus.State().playedMs, played);
  e.game.hudStale = false;
  e.Run(32);
  EXPECT_LE(e.versus.State().playedMs, played + 48);
  EXPECT_EQ(e.game.CountLines("pvp: no HUD for 5.0 s in round 1 (the clock stood still at 10 s played)"), 1);
  EXPECT_EQ(e.game.CountLines("pvp: no HUD"), 1);
  // A short gap writes nothing.
  e.game.hudStale = true;
  e.Run(500);
  e.game.hudStale = false;
  e.Run(32);
  EXPECT_EQ(e.game.CountLines("pvp: no HUD"), 1);
}

TEST(VersusFrame, NewGameWhenTheCharactersChange) {
  Engine e({{"PvP.Rounds", 3}});
  e.versus.EndRound(0);
  e.Run(5100);
  EXPECT_EQ(e.versus.State().round, 2);
  e.game.players[1] = 0x9000;
  e.Run(16);
  EXPECT_EQ(e.versus.State().round, 1);
  EXPECT_EQ(e.versus.State().roundWins[0], 0);
  EXPECT_EQ(e.game.CountLines("pvp: versus game on ash01: everybody against everybody, with the enemies, lives, best of 3"), 2);
}
