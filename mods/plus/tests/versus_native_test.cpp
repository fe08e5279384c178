// Versus settings, modes, teams and the round engine, with a clock and a HUD of the test's own.
#include <gtest/gtest.h>

#include <algorithm>

#include <map>
#include <string>
#include <vector>

#include "lang_table.h"
#include "versus_rules.h"

namespace {

// Settings are kept under "section.key", for example "PvP.Rounds". A missing key gives the
// caller's default, so an empty map tests the defaults, and SetInt writes into the same map, so a
// later read finds what was written.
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

// The engine's whole outside world. The test moves the clock by hand, and the calls of interest
// are kept in lists so that their order and number can be compared. A character of 0 in players
// stands for an absent player.
struct FakeGame : VersusIo {
  uint32_t now = 100000;
  int screen = 0;
  bool twoPlayer = true;
  uintptr_t players[4] = {0x1000, 0x2000, 0, 0};
  uint32_t hudDrawn = 0;  // 0: the HUD is drawn every frame
  bool hudStale = false;
  std::vector<std::string> log, banners, feed, audio;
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
  // banners keeps each text, but bannerMs and bannerBadge hold the values of the last banner only,
  // so they have to be checked before another one is shown.
  void HudShowBanner(const std::string& text, uint32_t ms, bool badge) override {
    banners.push_back(text);
    bannerMs = ms;
    bannerBadge = badge;
  }
  uint32_t bannerMs = 0;
  bool bannerBadge = false;
  void HudPushFeedLine(const std::string& text, int colour) override {
    feed.push_back(text);
    feedColours.push_back(colour);
  }
  void HudClearFeed() override {}
  void HudSetScoreRows(int, const std::string*, const int*) override {}
  void HudSetClockText(const char* text) override { clock = text ? text : ""; }
  void HudSetRoundText(const char*) override {}
  void HudSetBoxLabel(int, const char*, int, int) override {}
  bool HealPlayer(uintptr_t) override { return true; }
  bool AudioCommands(const std::string& key) override {
    audio.push_back(key);
    return true;
  }
  std::string LevelCode() override { return "ash01"; }
  void CountVersusRound(uint32_t mask) override { rounds.push_back(mask); }
  void GameResult(int winner, uint32_t mask, const std::string& text, bool cup) override {
    results.push_back(winner);
    resultMask = mask;
    resultText = text;
    resultCup = cup;
  }
  // Starts with all bits set so that a reported mask of 0, as a draw gives, differs from no report
  // at all.
  uint32_t resultMask = 0xFFFFFFFF;
  std::string resultText;
  bool resultCup = false;
  std::string WinnerText(int player) override { return "P" + std::to_string(player + 1) + " wins"; }
  void LevelEndRequest() override { ++levelEnds; }
  void LevelUpEffect(int player) override { effects.push_back(player); }
  void CountVersusElimination(int player) override { eliminations.push_back(player); }
  bool PlayerHasName(int player) override { return named[player]; }
  std::string HeroName(int player) override { return heroes[player]; }
  std::vector<int> effects, eliminations, feedColours;
  bool named[4] = {true, true, true, true};
  std::string heroes[4] = {"Caspel", "Vaskel", "Pellam", "Korrin"};

  bool Logged(const std::string& line) const {
    for (const auto& l : log)
      if (l == line) return true;
    return false;
  }
  // Counts lines by their beginning, unlike Logged, which wants the whole line; use it where a
  // line ends in a time or another changing part.
  int CountLines(const std::string& start) const {
    int n = 0;
    for (const auto& l : log) n += l.rfind(start, 0) == 0 ? 1 : 0;
    return n;
  }
};

// A versus game already running. game and ini are declared before versus because it is built from
// references to them, and for the same reason an Engine must not be copied.
struct Engine {
  FakeGame game;
  FakeIni ini;
  Versus versus{game, ini};
  explicit Engine(std::map<std::string, int> settings, int players = 2) {
    ini.values = std::move(settings);
    // Players one and two are there by default; this adds the others, 0x5000 for the third and
    // 0x6000 for the fourth. It has to happen before the first Frame, because a change of
    // characters later on starts a new game.
    for (int i = 2; i < players; ++i) game.players[i] = 0x3000 + 0x1000 * i;
    versus.ReadSettings();
    versus.SetMode(true);
    versus.Frame();  // the new game
  }
  // Frames of 16 ms for `ms` milliseconds.
  void Run(uint32_t ms) {
    // Time moves in whole frames, so the span is rounded up to a multiple of 16: Run(5100) makes
    // 319 frames and moves the clock by 5104 ms. Limits in the tests have to be bracketed with
    // that in mind.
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

// The two digits name the players of the first team in either order, and the other two form the
// second: 14 puts players 1 and 4 in team 0 and players 2 and 3 in team 1. A digit outside 1 to 4,
// the same digit twice or a negative code is refused, and the teams are then set as for 12.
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
    // Filled with 9, which is no team, so that an entry left unwritten shows up, also when the
    // code is refused.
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
  // Rows 4 to 7 repeat rows 0 to 3 without the enemies: three players are row 1, or row 5 with
  // Enemies=0. Teams=1 means two against two whatever Players says, so Players=3 with teams gives
  // row 3. A player count of 5 gives row 0.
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
  // The modes form a ring of eight, so one step back from row 0 lands on row 7, and the two steps
  // forward below pass row 0 to reach row 1. Each step also writes its row to the settings, which
  // is how a second Versus on the same ini finds it.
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

// 1234567 marks the place of the number in the plural text. Only its first occurrence is replaced,
// a text without it comes back unchanged, and the singular text is used for exactly 1, so 0 and
// negative counts take the plural.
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
  // The next round starts 5 s after the last one ended. This run makes 312 frames, 4992 ms, and
  // still finds round 1; the two frames below bring it to 5024 ms and round 2.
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
  // A won series holds its result for 8 s, not the 6 s of a single round. This run ends at 6000 ms
  // without a level end, and the next one goes past 8000 ms.
  e.Run(5990);
  EXPECT_EQ(e.game.levelEnds, 0);
  e.Run(2100);
  EXPECT_EQ(e.game.levelEnds, 1);
}

// Drawn rounds bring nobody closer to two wins, so a best of three stops after six rounds at the
// latest. The leader in wins then takes the game: one win and five draws are enough for player 2,
// while one win each is a draw, -1.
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

// When the time is up, a single leader wins at once. A tie at the top goes into sudden death if
// that is switched on and is a draw if not; points 2, 2, 1 show both.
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
    // State() only gives read access, so the cast sets the points directly instead of playing out
    // the knock-downs that would earn them.
    for (size_t i = 0; i < c.points.size(); ++i) const_cast<int&>(e.versus.State().points[i]) = c.points[i];
    e.Run(60100);
    if (c.winner == -2) {
      EXPECT_TRUE(e.versus.State().suddenDeath);
      EXPECT_FALSE(e.versus.State().gameOver);
      EXPECT_TRUE(e.game.Logged("pvp: time is up with a tie: sudden death"));
      // Sudden death lasts two minutes at most. About 119 s in, the game must still be open, and
      // the next 1.1 s take it past 120 s and into the draw.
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
  // From here HudLastDrawTick gives a fixed tick while the clock runs on, and the engine takes
  // that as a pause. The played time must stand still and must not catch up afterwards: after two
  // drawn frames it may be at most 48 ms further, not 5 s.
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
  // Another character in the same place is the sign of a new game. Round and wins start again and
  // the line about the game is written a second time, the first having come from Engine's
  // constructor.
  e.game.players[1] = 0x9000;
  e.Run(16);
  EXPECT_EQ(e.versus.State().round, 1);
  EXPECT_EQ(e.versus.State().roundWins[0], 0);
  EXPECT_EQ(e.game.CountLines("pvp: versus game on ash01: everybody against everybody, with the enemies, lives, best of 3"), 2);
}

namespace {

// A versus script: at `at` ms after the game started (frames of 16 ms between events), a hit
// of a on v (a knock-down when kd), or a fall of v (a = -1).
struct Event {
  uint32_t at;
  int a, v;
  bool kd;
};
constexpr int kFall = -1;

// Plays the events in the order of the list, so they must be sorted by time: a later entry waits
// for the one before it. An event falls on the first frame step at or after its time, 1000
// becoming 1008, and is handed over before that step's clock change and Frame.
void Play(Engine& e, const std::vector<Event>& events, uint32_t until) {
  uint32_t start = e.game.now, t = 0;
  size_t next = 0;
  while (t <= until) {
    while (next < events.size() && events[next].at <= t) {
      const Event& ev = events[next++];
      if (ev.a == kFall)
        e.versus.Fall(ev.v);
      else
        e.versus.NoteHit(ev.a, ev.v, ev.kd);
    }
    t += 16;
    e.game.now = start + t;
    e.versus.Frame();
  }
}

}  // namespace

// A fall is credited to a recent knock-down: 1 s after it counts, 2.5 s after doesn't. An
// uncredited elimination waits 300 ms before "is out" is written, so a knock-down 200 ms after the
// fall still turns the line into "P3 knocks out P2" and earns the credit. On a last life the
// knock-down itself already reads as a knock-out.
TEST(VersusFalls, KnockDownsFallsAndEliminations) {
  struct Case {
    const char* what;
    std::map<std::string, int> ini;
    int players;
    std::vector<Event> events;
    std::vector<std::string> feed;  // the lines after the new game's
    std::vector<int> falls;
    std::vector<int> eliminated;
    std::vector<int> credited;  // eliminations counted for these attackers
    // The winner's index, or the team's index in a team game: the last case gives 1 because team
    // 0, players 1 and 2, has nobody left. It stays empty while the round goes on.
    std::vector<int> results;   // round ends of a one-round game
  } cases[] = {
      {"a second knock-down within 1.5 s is not credited",
       {{"PvP.Players", 3}}, 3,
       {{0, 0, 1, true}, {1000, 2, 1, true}},
       {"P1 downs P2"}, {0, 0, 0}, {0, 0, 0}, {}, {}},
      {"the fall 1 s after a knock-down belongs to it and eliminates for the attacker",
       {{"PvP.Lives", 1}}, 2,
       {{0, 0, 1, true}, {1000, kFall, 1, false}},
       {"P1 knocks out P2"}, {0, 1}, {0, 1}, {0}, {0}},
      {"a ledge fall 2.5 s after a knock-down has its line after 300 ms",
       {{"PvP.Lives", 1}, {"PvP.Players", 3}}, 3,
       {{0, 0, 1, true}, {2500, kFall, 1, false}},
       {"P1 knocks out P2", "P2 is out"}, {0, 1, 0}, {0, 1, 0}, {}, {}},
      {"a knock-down within 600 ms of an uncredited elimination credits it",
       {{"PvP.Lives", 1}, {"PvP.Players", 3}}, 3,
       {{0, 0, 1, true}, {2500, kFall, 1, false}, {2700, 2, 1, true}},
       {"P1 knocks out P2", "P3 knocks out P2"}, {0, 1, 0}, {0, 1, 0}, {2}, {}},
      {"with lives 2 the second fall eliminates, its knock-down read as a knock-out",
       {{"PvP.Lives", 2}}, 2,
       {{0, 0, 1, true}, {1000, kFall, 1, false}, {3000, 0, 1, true}, {3500, kFall, 1, false}},
       {"P1 downs P2", "P1 knocks out P2"}, {0, 2}, {0, 1}, {0}, {0}},
      {"three players: the second out gives the round to the one left",
       {{"PvP.Lives", 1}, {"PvP.Players", 3}}, 3,
       {{0, kFall, 0, false}, {1000, kFall, 2, false}},
       {"P1 is out", "P3 is out"}, {1, 0, 1}, {1, 0, 1}, {}, {1}},
      {"teams: the round ends when one team has nobody left",
       {{"PvP.Lives", 1}, {"PvP.Teams", 1}}, 4,
       {{0, kFall, 0, false}, {500, 2, 1, true}, {1000, kFall, 1, false}},
       {"P1 is out", "P3 knocks out P2"}, {1, 1, 0, 0}, {1, 1, 0, 0}, {2}, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Engine e(c.ini, c.players);
    size_t before = e.game.feed.size();
    // The last event comes at 3500 ms, which leaves time for a delayed "is out" line to be written
    // before the feed is compared.
    Play(e, c.events, 4500);
    std::vector<std::string> feed(e.game.feed.begin() + static_cast<long>(before), e.game.feed.end());
    EXPECT_EQ(feed, c.feed);
    for (size_t i = 0; i < c.falls.size(); ++i) {
      EXPECT_EQ(e.versus.State().falls[i], c.falls[i]) << i;
      EXPECT_EQ(e.versus.State().eliminated[i], c.eliminated[i]) << i;
    }
    EXPECT_EQ(e.game.eliminations, c.credited);
    EXPECT_EQ(e.game.results, c.results);
  }
}

// The colour is the attacker's team number plus one, not the player's: player 3 of team 1 gives 2
// and player 1 of team 0 gives 1.
TEST(VersusFalls, TeamKnockDownsInTheAttackersColour) {
  Engine e({{"PvP.Teams", 1}}, 4);
  size_t before = e.game.feedColours.size();
  e.versus.NoteHit(2, 0, true);
  e.versus.NoteHit(0, 3, true);
  ASSERT_EQ(e.game.feedColours.size(), before + 2);
  EXPECT_EQ(e.game.feedColours[before], 2);
  EXPECT_EQ(e.game.feedColours[before + 1], 1);
}

TEST(VersusFalls, CheersNoMoreOftenThanCheerEvery) {
  Engine e({});
  // Drops the sounds of the game's start, so that only those caused by the hits are counted.
  e.game.audio.clear();
  // Plain hits at 0, 500, 1000 and 1600 ms, a knock-down at 1700 ms.
  Play(e, {{0, 0, 1, false}, {500, 0, 1, false}, {1000, 1, 0, false}, {1600, 0, 1, false}, {1700, 1, 0, true}}, 1800);
  auto cheers = [&e] { return std::count(e.game.audio.begin(), e.game.audio.end(), "Cheer_ash01"); };
  EXPECT_EQ(cheers(), 3);
  // Hits of a player on itself, or of indexes beyond 3, do nothing.
  e.versus.NoteHit(1, 1, true);
  e.versus.NoteHit(4, 1, true);
  e.versus.NoteHit(0, -1, true);
  EXPECT_EQ(cheers(), 3);
}

// Nobody has a point after the minute, so the tie leads to sudden death, and the first knock-down
// gives player 2 both the point and the game.
TEST(VersusFalls, SuddenDeathDecidedByAKnockDown) {
  Engine e({{"PvP.Rule", 1}, {"PvP.Time", 1}});
  e.Run(60100);
  ASSERT_TRUE(e.versus.State().suddenDeath);
  EXPECT_TRUE(e.game.results.empty());
  e.versus.NoteHit(1, 0, true);
  EXPECT_EQ(e.game.results, std::vector<int>{1});
  EXPECT_EQ(e.game.CountLines("pvp: sudden death decided after "), 1);
  // A timed round counts points, never lives.
  EXPECT_EQ(e.versus.State().points[1], 1);
  EXPECT_EQ(e.versus.State().falls[0], 0);
}

// Three players are needed here, as with two the first elimination would end the round. An
// eliminated player is held only after 4 s, and only while the given character is the one it began
// the game with.
TEST(VersusFalls, EliminatedPlayersHeldStillAfterFourSeconds) {
  Engine e({{"PvP.Lives", 1}, {"PvP.Players", 3}}, 3);
  e.versus.Fall(1);
  EXPECT_FALSE(e.versus.HoldStill(1, 0x2000));
  e.Run(4016);
  EXPECT_TRUE(e.versus.HoldStill(1, 0x2000));
  EXPECT_FALSE(e.versus.HoldStill(1, 0x9000));  // not the character it started with
  EXPECT_FALSE(e.versus.HoldStill(0, 0x1000));
}

TEST(VersusResult, WinnersTextsAndEffects) {
  struct Case {
    const char* what;
    std::map<std::string, int> ini;
    int players;
    bool named;
    std::vector<int> roundWinners;  // the rounds' winners in order
    std::string banner, result;
    bool cup;
    // One bit for each winning player, player 1 being the lowest: 2 is player 2 alone, 0xC players
    // 3 and 4 together, 0 nobody.
    uint32_t mask;
    // How long the final banner stays, in milliseconds: 8000 for a won series and 6000 for a
    // single round or a draw, matching the wait before the level ends.
    uint32_t delay;
    std::vector<int> effects;
  } cases[] = {
      {"one round won by unnamed player 2 with Vaskel", {}, 2, false, {1}, "@Player 2 wins: Vaskel",
       "Player 2 wins: Vaskel", false, 2, 6000, {1}},
      {"best of 5 won 3 to 1 by the second team", {{"PvP.Rounds", 5}, {"PvP.Teams", 1}}, 4, true, {1, 0, 1, 1},
       "@Team of the Moon wins the Cup!", "Team of the Moon wins the Cup! (3 - 1)", true, 0xC, 8000, {2, 3}},
      {"a drawn cup", {{"PvP.Rounds", 3}}, 2, true, {-1, -1, -1, -1, -1, -1}, "@Draw", "Draw", false, 0, 6000, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Engine e(c.ini, c.players);
    for (int i = 0; i < 4; ++i) e.game.named[i] = c.named;
    // The constructor has already started the game with four named players, so the texts are taken
    // again after the flags change and before a round ends. Without a name the winner is called by
    // number and hero, "Player 2 wins: Vaskel".
    e.versus.CacheTexts();
    for (int w : c.roundWinners) {
      e.versus.EndRound(w);
      e.Run(5100);
    }
    ASSERT_EQ(e.game.results.size(), 1u);
    EXPECT_EQ(e.game.resultText, c.result);
    EXPECT_EQ(e.game.resultCup, c.cup);
    EXPECT_EQ(e.game.resultMask, c.mask);
    EXPECT_EQ(e.game.effects, c.effects);
    ASSERT_FALSE(e.game.banners.empty());
    EXPECT_EQ(e.game.banners.back(), c.banner);
    EXPECT_EQ(e.game.bannerMs, c.delay);
    EXPECT_EQ(e.game.bannerBadge, c.cup);
  }
  // The level ends 6 s after a single round's result, not at once.
  Engine e({});
  e.versus.EndRound(0);
  // 374 frames make exactly 5984 ms, just short of the 6 s; the two frames below reach 6016 ms.
  e.Run(5984);
  EXPECT_EQ(e.game.levelEnds, 0);
  e.Run(32);
  EXPECT_EQ(e.game.levelEnds, 1);
}

// The result's mask names the whole winning team, 3 for players 1 and 2, though player 1 was
// already out. The effect goes only to winners still in the round, here player 2, index 1.
TEST(VersusResult, EliminatedWinnerGetsNoEffect) {
  Engine e({{"PvP.Lives", 1}, {"PvP.Teams", 1}}, 4);
  e.versus.Fall(0);  // player 1 out; the second team goes out next
  e.versus.Fall(2);
  e.versus.Fall(3);
  ASSERT_EQ(e.game.results, std::vector<int>{0});
  EXPECT_EQ(e.game.resultMask, 3u);
  EXPECT_EQ(e.game.effects, std::vector<int>{1});
}
