// The selection turns of players three and four, the screen changes and the menus' filters
// against screen-mode variables of the test's own, with a clock of the test's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "screens_rules.h"

namespace {

struct Game : ScreensGame {
  uint32_t now = 50001;
  int32_t mode = 0, previous = -1, hero[2] = {2, 1};
  uint8_t byte9C = 7;
  bool coop = true, coopMode = true, versus = false, skip = false, lastGame = false;
  int players = 3;
  bool pads[4] = {true, true, false, false};
  std::vector<std::string> log;
  std::vector<int32_t> modesSet;
  std::vector<int> levelEnds;  // 1 won, 0 not
  int lastGameShown = 0, resultCalls = 0, labels = 0;
  int32_t notedChoice[4] = {-1, -1, -1, -1};

  uint32_t Now() override { return now; }
  int32_t Mode() override { return mode; }
  int32_t PreviousMode() override { return previous; }
  uint32_t SetModeDirect(int32_t m) override {
    previous = mode;
    mode = m;
    modesSet.push_back(m);
    return 0;
  }
  int32_t Hero(int p) override { return hero[p]; }
  void SetHero(int p, int32_t h) override { hero[p] = h; }
  uint8_t ResultByte() override { return byte9C; }
  void SetResultByte(uint8_t v) override { byte9C = v; }
  bool CoopEnabled() override { return coop; }
  bool CoopMode() override { return coopMode; }
  int Players() override { return players; }
  bool VersusOn() override { return versus; }
  bool SkipScoreScreens() override { return skip; }
  bool ShowLastGame() override { return lastGame; }
  void ShowLastGameOverMap() override { ++lastGameShown; }
  void WriteLevelEnd(bool won) override { levelEnds.push_back(won ? 1 : 0); }
  bool PadActive(int p) override { return pads[p]; }
  void Snapshot(const char*) override {}
  void LeaveLog(int32_t) override {}
  std::string SelectedName() override { return "-"; }
  void ShowTurnNumber(int) override {}
  bool ReplaceTurnLabel(int) override { return ++labels, true; }
  void EndTurnLabels() override {}
  void RestoreLabels() override {}
  void NoteChoice(int p, int32_t h) override { notedChoice[p] = h; }
  void ResultScreenCalls(bool) override { ++resultCalls; }
  void Log(const std::string& line) override { log.push_back(line); }
  bool Logged(const std::string& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }
};

struct Fixture {
  Game game;
  MenuScreens screens{game};
  // The game's own change of mode, through the replaced function.
  void Set(int32_t m) { screens.SetMode(m); }
  void Frame(MenuFrameFacts facts = {}) {
    screens.FrameStart(facts);
    screens.FrameEnd();
  }
  // Players one and two chose; the game asks for loading.
  void ToExtraTurns() {
    game.mode = 17;
    Set(1);
    Set(14);
  }
};

}  // namespace

TEST(Screens, SelectionTurnsOfPlayersThreeAndFour) {
  Fixture f;
  f.game.players = 4;
  f.ToExtraTurns();
  ASSERT_TRUE(f.screens.TurnRunning());
  EXPECT_EQ(f.game.mode, 1);
  EXPECT_TRUE(f.game.Logged("selection: turn of player 3 (players 1 and 2: heroes 2 and 1, third player -1), pad "
                            "any player's (pad not connected)"));
  // Player one's hero is taken: the answer 4, and a choice of it repeats the turn.
  EXPECT_EQ(f.screens.HeroState(2), 4);
  EXPECT_EQ(f.screens.HeroState(5), -1);
  f.game.modesSet.clear();
  EXPECT_TRUE(f.screens.HeroChosen(1, 2));
  EXPECT_TRUE(f.game.Logged("selection: player 3 chose hero 2, already taken: the turn is repeated"));
  EXPECT_EQ(f.game.modesSet, std::vector<int32_t>{1});
  EXPECT_TRUE(f.screens.TurnRunning());
  // A free hero: taken, the heroes of players one and two given back; a second choice within the
  // 3.1 s is dropped; player two's choices never count.
  f.game.hero[0] = 5;  // the game's choice path wrote it into player one's place
  EXPECT_TRUE(f.screens.HeroChosen(1, 5));
  EXPECT_EQ(f.game.hero[0], 2);
  EXPECT_EQ(f.screens.Choice(2), 5);
  EXPECT_EQ(f.game.notedChoice[2], 5);
  EXPECT_TRUE(f.game.Logged("selection: player 3 plays 5, next step in 3.1 seconds"));
  f.game.now += 1000;
  EXPECT_TRUE(f.screens.HeroChosen(1, 6));
  EXPECT_EQ(f.screens.Choice(2), 5);
  f.game.now += 2099;
  f.Frame();
  EXPECT_EQ(f.screens.TurnPlayer(), 2);
  f.game.now += 1;
  f.Frame();
  // Player four's turn: player three's hero refused.
  EXPECT_EQ(f.screens.TurnPlayer(), 3);
  EXPECT_EQ(f.game.mode, 1);
  EXPECT_EQ(f.screens.HeroState(5), 4);
  EXPECT_TRUE(f.screens.HeroChosen(1, 5));
  EXPECT_TRUE(f.game.Logged("selection: player 4 chose hero 5, already taken: the turn is repeated"));
  EXPECT_TRUE(f.screens.HeroChosen(2, 7));
  EXPECT_EQ(f.screens.Choice(3), -1);
  EXPECT_TRUE(f.screens.HeroChosen(1, 7));
  f.game.now += 3100;
  f.Frame();
  EXPECT_EQ(f.game.mode, 14);
  EXPECT_FALSE(f.screens.TurnRunning());
  EXPECT_TRUE(f.game.Logged("selection: loading after the last extra player's choice"));
  EXPECT_EQ(f.screens.Choice(3), 7);
  // Outside the selection the game's own handling goes on.
  EXPECT_FALSE(f.screens.HeroChosen(1, 3));
}

TEST(Screens, ThreePlayersLoadAfterPlayerThree) {
  Fixture f;
  f.ToExtraTurns();
  EXPECT_TRUE(f.screens.HeroChosen(1, 4));
  f.game.now += 3099;
  f.Frame();
  EXPECT_EQ(f.game.mode, 1);
  f.game.now += 1;
  f.Frame();
  EXPECT_EQ(f.game.mode, 14);
  // Two players, or the campaign alone: no extra turn.
  Fixture two;
  two.game.players = 2;
  two.ToExtraTurns();
  EXPECT_FALSE(two.screens.TurnRunning());
  EXPECT_EQ(two.game.mode, 14);
  // Leaving the selection otherwise ends the turn and gives the heroes back.
  Fixture back;
  back.ToExtraTurns();
  back.game.hero[1] = 8;
  back.Set(17);
  EXPECT_FALSE(back.screens.TurnRunning());
  EXPECT_EQ(back.game.hero[1], 1);
  EXPECT_TRUE(back.game.Logged("selection: end of player 3's turn (left the selection)"));
}

TEST(Screens, LevelEndsAndResultScreens) {
  // 0 -> 4 not won, 0 -> 2 won.
  Fixture f;
  f.Set(4);
  f.game.mode = 0;
  f.Set(2);
  EXPECT_EQ(f.game.levelEnds, (std::vector<int>{0, 1}));
  // Result screen 2 once more with player three's hero in player two's place, then on.
  Fixture r;
  r.screens.SetScreenHeroes(6, -1);
  r.Set(2);
  r.Set(2);  // the game's screen sets itself again
  r.game.modesSet.clear();
  r.Set(3);
  EXPECT_EQ(r.game.modesSet, std::vector<int32_t>{2});
  EXPECT_EQ(r.game.hero[1], 6);
  EXPECT_EQ(r.game.byte9C, 0);
  EXPECT_TRUE(r.game.Logged("screens: turn of player 3 (hero 6) in mode 2, pad player 2's (pad not connected)"));
  r.Set(3);
  EXPECT_EQ(r.game.mode, 3);
  EXPECT_EQ(r.game.hero[1], 1);
  EXPECT_EQ(r.game.byte9C, 7);
  // The done table: mode 2 again gives no second turn.
  r.game.mode = 2;
  r.game.previous = 2;
  r.Set(4);
  EXPECT_EQ(r.game.mode, 4);
  EXPECT_EQ(r.game.hero[1], 1);
  // The step of result screen 3: an extra turn there too, once.
  Fixture s;
  s.screens.SetScreenHeroes(6, 0);
  s.game.mode = s.game.previous = 3;
  EXPECT_TRUE(s.screens.ResultScreenStep(4));
  EXPECT_EQ(s.game.hero[1], 6);
  s.game.previous = 3;
  EXPECT_TRUE(s.screens.ResultScreenStep(4));
  EXPECT_EQ(s.game.hero[1], 0);
  s.game.previous = 3;
  EXPECT_FALSE(s.screens.ResultScreenStep(4));
  EXPECT_FALSE(s.screens.ResultScreenStep(3));
  EXPECT_EQ(s.game.resultCalls, 2);
}

TEST(Screens, VersusStraightToTheMap) {
  Fixture f;
  f.game.versus = f.game.skip = f.game.lastGame = true;
  f.screens.SetScreenHeroes(6, -1);
  f.Set(2);
  EXPECT_EQ(f.game.mode, 4);
  EXPECT_EQ(f.game.levelEnds, std::vector<int>{1});
  EXPECT_EQ(f.game.lastGameShown, 1);
  EXPECT_TRUE(f.game.Logged("pvp: versus game over, straight to the map (no score screens)"));
  // A result screen reached without the function: caught by the frame step.
  Fixture g;
  g.game.versus = g.game.skip = true;
  g.Frame();
  g.game.mode = 2;
  g.Frame();
  EXPECT_EQ(g.game.mode, 4);
  EXPECT_TRUE(g.game.Logged(
      "pvp: versus game over, straight to the map (no score screens, the score screen came from mode 0)"));
}

TEST(Screens, ConfirmFilters) {
  Fixture f;
  f.Frame();
  f.game.now += 1000;
  // Slots 3 and 1, 100 ms apart: once.
  EXPECT_EQ(f.screens.Click(7, 3, false, false, false, false), ClickVerdict::Pass);
  f.game.now += 100;
  EXPECT_EQ(f.screens.Click(7, 1, false, false, false, false), ClickVerdict::Drop);
  EXPECT_TRUE(f.game.Logged("menu: second confirm of one click dropped (slots 3 and 1, mode 0)"));
  // Slots 0 and 1 are two players.
  f.game.now += 1000;
  EXPECT_EQ(f.screens.Click(7, 0, false, false, false, false), ClickVerdict::Pass);
  f.game.now += 100;
  EXPECT_EQ(f.screens.Click(7, 1, false, false, false, false), ClickVerdict::Pass);
  // After a change of screen: 100 ms dropped, 200 ms passes.
  for (auto [after, verdict] : {std::pair<uint32_t, ClickVerdict>{100, ClickVerdict::Drop}, {200, ClickVerdict::Pass}}) {
    f.game.now += 5000;
    f.Set(f.game.mode == 17 ? 1 : 17);
    f.game.now += after;
    EXPECT_EQ(f.screens.Click(7, 0, false, false, false, false), verdict) << after;
  }
  // A mouse press made a confirm of slot 0: dropped, unless Enter or Space is down or a page is open.
  f.game.now += 5000;
  MenuFrameFacts down;
  down.leftDown = true;
  f.Frame(down);
  f.game.now += 50;
  EXPECT_EQ(f.screens.Click(7, 0, true, false, false, false), ClickVerdict::Drop);
  EXPECT_EQ(f.screens.Click(7, 0, true, true, false, false), ClickVerdict::Pass);
  f.game.now += 300;
  EXPECT_EQ(f.screens.Click(7, 0, true, false, false, false), ClickVerdict::Pass);
  // Other actions pass; with the last game over the map they go to it.
  EXPECT_EQ(f.screens.Click(4, 3, false, false, false, false), ClickVerdict::Pass);
  EXPECT_EQ(f.screens.Click(4, 3, false, false, false, true), ClickVerdict::LastGame);
}

TEST(Screens, PadFilterAndClickLog) {
  Fixture f;
  f.game.pads[2] = true;  // player three's pad
  f.ToExtraTurns();
  f.Frame();
  EXPECT_EQ(f.screens.PadFilter(), 0x82);
  for (uint8_t slot = 0; slot < 4; ++slot) EXPECT_EQ(MenuPadPasses(f.screens.PadFilter(), slot), slot == 2);
  EXPECT_TRUE(f.game.Logged("menu: only slot 2 (mode 1)"));
  // Without its pad any pad drives player three's turn.
  f.game.pads[2] = false;
  f.game.pads[3] = true;
  f.Frame();
  EXPECT_EQ(f.screens.PadFilter(), kAnyPad);
  // Before the turns: all but slots 2 and 3 until the selection record says otherwise.
  Fixture g;
  g.game.pads[2] = true;
  g.game.mode = 1;
  g.Frame();
  EXPECT_EQ(g.screens.PadFilter(), kFirstTwoPads);
  EXPECT_TRUE(MenuPadPasses(kFirstTwoPads, 1));
  EXPECT_FALSE(MenuPadPasses(kFirstTwoPads, 2));
  MenuFrameFacts record;
  record.selectionRecord = true;
  record.record254 = record.record258 = 0;
  g.Frame(record);
  EXPECT_EQ(g.screens.PadFilter(), kAnyPad);

  // The click log keeps to 400 lines.
  Fixture c;
  c.screens.SetClickLog(true);
  MenuFrameFacts facts;
  for (int i = 0; i < 500; ++i) {
    facts.leftDown = !facts.leftDown;
    c.Frame(facts);
  }
  size_t lines = std::count_if(c.game.log.begin(), c.game.log.end(),
                               [](const std::string& l) { return l.rfind("click log: ", 0) == 0; });
  EXPECT_EQ(lines, 400u);
}

TEST(Screens, AttractHoldAndLabels) {
  struct Case {
    float at78;
    uint32_t at84;
    bool held;
  } cases[] = {{500, 1, true}, {1000, 1, false}, {1, 1, false}, {1.5f, 1, true}, {500, 0, false}, {999.9f, 3, true}};
  for (const Case& c : cases) EXPECT_EQ(MenuAttractHoldApplies(c.at78, c.at84), c.held) << c.at78 << " " << c.at84;
  EXPECT_EQ(SelectionLiteralLabel("@Player 1", '3'), "@Player 3");
  EXPECT_EQ(SelectionLiteralLabel("@P1 of 10", '4'), "@P1 of 40");
  EXPECT_EQ(SelectionLabelText(2, "Player 1", "Ann", "choose!"), "@Player 3 - Ann, choose!");
  EXPECT_EQ(SelectionLabelText(2, "1st", "Ann", "x"), "");
  EXPECT_EQ(SelectionLabelText(2, "Player", "Ann", "x"), "");
}
