// The pages' state against a game of the test's own: opening and closing, the debounces of the
// game's repeats and of clicks, the players list's name cycling, the keyboard, the names manager,
// profiles and what the game's screen mode closes.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "pages_rules.h"
#include "stats_values_rules.h"

namespace {

struct FakeGame : PagesGame {
  uint32_t now = 10000;
  bool enabled = true;
  std::vector<std::string> lines;
  std::string slots[4];
  std::vector<std::string> known{"Anna", "Bert", "Carl"};
  std::vector<PageRecord> records;
  bool cursorOk = true;
  float cx = 0.5f, cy = 0.5f;
  int finished = 0, abandoned = 0, saved = 0;
  std::vector<std::pair<int, int>> cycled;
  std::vector<std::string> deleted;
  uint8_t keys[256] = {};

  uint32_t Now() override { return now; }
  bool PlayersEnabled() override { return enabled; }
  bool DetailLog() override { return false; }
  void Log(const std::string& line) override { lines.push_back(line); }
  void ReloadNames() override {}
  void ForgetTexts() override {}
  std::vector<PageRecord> LoadRecords() override { return records; }
  void ReadLastGame() override {}
  std::string SlotName(int slot) override { return slots[slot]; }
  void SetSlotName(int slot, const std::string& name) override { slots[slot] = name; }
  std::vector<std::string> KnownNames() override { return known; }
  std::vector<std::string> AllNames() override { return known; }
  void KeyStates(uint8_t* table) override { for (int i = 0; i < 256; ++i) table[i] = keys[i]; }
  void FinishNameEntry(bool confirmed) override { ++(confirmed ? finished : abandoned); }
  void ResetAttractTimer() override {}
  void DeleteName(const std::string& name) override { deleted.push_back(name); }
  void MergeName(const std::string&, const std::string&) override {}
  void CycleLineupName(int row, int step) override { cycled.push_back({row, step}); }
  void SaveLineup() override { ++saved; }
  bool counted = false, played = false;
  int inPlay = 0, dropped = 0;
  std::vector<bool> levelEnds;
  bool LevelCounted() override { return counted; }
  bool LevelPlayed() override { return played; }
  void NoteInPlay() override {
    ++inPlay;
    played = true;
  }
  void WriteLevelEnd(bool won) override {
    levelEnds.push_back(won);
    counted = false;
  }
  void DropPendingSummary() override { ++dropped; }
  char KeyChar(int vk) override { return vk >= 'A' && vk <= 'Z' ? static_cast<char>(vk - 'A' + 'a') : 0; }
  std::vector<std::pair<int, int>> filled;
  void FillLineup(int from, int to) override { filled.push_back({from, to}); }
  bool Cursor(float* x, float* y) override {
    *x = cx;
    *y = cy;
    return cursorOk;
  }
};

struct PagesTest : ::testing::Test {
  FakeGame game;
  Pages pages{game};
  PagesInputFacts keys;  // a confirm from the keys: nothing of the mouse
  PagesTest() { keys.enterOrSpaceHeld = true; }

  bool Input(int action, bool onPlayers = false, int slot = 0) {
    return pages.OnMenuInput(action, onPlayers, slot, keys);
  }
  void Open() {
    ASSERT_TRUE(Input(kActConfirm, true));
    game.now += 400;
  }
  // One action with the debounce of the one before already past.
  void Act(int action, int slot = 0) {
    pages.OnMenuInput(action, false, slot, keys);
    game.now += 400;
  }
};

TEST_F(PagesTest, OpensOnlyByConfirmOnThePlayersEntryAndSwallowsTheRepeatOfTheClosingConfirm) {
  game.enabled = false;
  EXPECT_FALSE(Input(kActConfirm, true));
  game.enabled = true;
  EXPECT_FALSE(Input(kActConfirm, false));
  EXPECT_FALSE(Input(kActDown, true));
  Open();
  EXPECT_EQ(pages.State().state, kPagePlayersList);
  EXPECT_EQ(game.lines.back(), "players: page opened");
  // The back entry closes; the game's own repeat 299 ms later does not reach the game, 300 ms does.
  pages.State().listEntry = 9;
  EXPECT_TRUE(Input(kActConfirm));
  EXPECT_EQ(pages.State().state, kPageClosed);
  EXPECT_EQ(game.lines.back(), "players: page closed");
  game.now += 299;
  EXPECT_TRUE(Input(kActConfirm));
  game.now += 1;
  EXPECT_FALSE(Input(kActConfirm));
}

TEST_F(PagesTest, ActionsWithin300MsOfOpeningDoNothing) {
  ASSERT_TRUE(Input(kActConfirm, true));
  game.now += 100;
  EXPECT_TRUE(Input(kActDown));
  EXPECT_EQ(pages.State().listEntry, 0);
  game.now += 200;
  EXPECT_TRUE(Input(kActDown));
  EXPECT_EQ(pages.State().listEntry, 1);
}

TEST_F(PagesTest, ClicksActOnceWithin250MsAndHeldButtonWithEnterConfirmsTheSelectedEntry) {
  Open();
  pages.Areas().Add(kClickEntry, 6, 0.4f, 0.4f, 0.6f, 0.6f);  // records under the pointer
  PagesInputFacts click;
  click.leftDown = click.leftWentDown = true;
  click.lastLeftPress = game.now;
  ASSERT_TRUE(pages.OnMenuInput(kActConfirm, false, 0, click));
  EXPECT_EQ(pages.State().state, kPageRecords);
  EXPECT_EQ(game.lines.back(), "players: click at 0.500 0.500 (on an entry)");
  // Back to the list by a key, then a second click 200 ms after the first does nothing.
  pages.State().state = kPagePlayersList;
  pages.State().actionStamp = 0;
  game.now += 200;
  click.lastLeftPress = game.now;
  EXPECT_TRUE(pages.OnMenuInput(kActConfirm, false, 0, click));
  EXPECT_EQ(pages.State().state, kPagePlayersList);
  // Held left button and Enter: the selected entry (statistics), not the one under the pointer.
  game.now += 400;
  pages.State().listEntry = 4;
  click.enterOrSpaceHeld = true;
  EXPECT_TRUE(pages.OnMenuInput(kActConfirm, false, 0, click));
  EXPECT_EQ(pages.State().state, kPageStatistics);
}

TEST_F(PagesTest, ClickOnNothingOrUnreadablePointerOnlyLogsThreeTimes) {
  Open();
  PagesInputFacts click;
  click.leftWentDown = true;
  game.cursorOk = false;
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(pages.OnMenuInput(kActConfirm, false, 0, click));
    game.now += 400;
  }
  EXPECT_EQ(pages.State().state, kPagePlayersList);
  int clickLines = 0;
  for (const auto& l : game.lines) clickLines += l.rfind("players: click at", 0) == 0;
  EXPECT_EQ(clickLines, 3);
}

TEST_F(PagesTest, RightClickGoesBackOnceThoughTheGameAlsoSendsBack) {
  Open();
  pages.State().state = kPageRecords;
  PagesInputFacts right;
  right.rightDown = right.rightWentDown = true;
  right.lastRightPress = game.now;
  EXPECT_TRUE(pages.OnMenuInput(kActBack, false, 0, right));
  EXPECT_EQ(pages.State().state, kPageRecords);  // the poll's own right click does it
  game.now += 499;
  right.rightWentDown = false;
  EXPECT_TRUE(pages.OnMenuInput(kActBack, false, 0, right));
  EXPECT_EQ(pages.State().state, kPageRecords);
  game.now += 1;
  right.rightDown = false;
  EXPECT_TRUE(pages.OnMenuInput(kActBack, false, 0, right));
  EXPECT_EQ(pages.State().state, kPagePlayersList);
}

TEST_F(PagesTest, SlotNamesNeverLandOnANameAnotherSlotHolds) {
  Open();
  game.slots[0] = "Anna";
  game.slots[1] = "bert";
  game.slots[2] = "CARL";
  // Slot 0 right: every other name taken, so the new-name entry; left from Anna: the empty entry.
  Act(kActRight);
  EXPECT_EQ(pages.State().newName[0], 1);
  EXPECT_EQ(game.slots[0], "Anna");
  Act(kActLeft);  // from the new-name entry back over Carl and Bert (taken) to Anna
  EXPECT_EQ(pages.State().newName[0], 0);
  EXPECT_EQ(game.slots[0], "Anna");
  Act(kActLeft);
  EXPECT_EQ(game.slots[0], "");
  // Slot 3 from no name: Anna (now free), then past the taken names to the new-name entry.
  game.slots[0] = "";
  pages.State().listEntry = 3;
  Act(kActRight);
  EXPECT_EQ(game.slots[3], "Anna");
  Act(kActRight);
  EXPECT_EQ(pages.State().newName[3], 1);
  // Moving the entry clears the flags; confirm on an empty slot opens the keyboard for it.
  Act(kActUp);
  EXPECT_EQ(pages.State().newName[3], 0);
  EXPECT_EQ(pages.State().listEntry, 2);
  pages.State().listEntry = 0;
  Act(kActConfirm);
  EXPECT_EQ(pages.State().state, kPageKeyboard);
  EXPECT_EQ(pages.State().typingTarget, 0);
}

TEST_F(PagesTest, KeyboardMovesTypesWordsWithCapitalsAndFinishes) {
  Open();
  game.keys[13] = 0x80;
  pages.OpenKeyboard(1, "");
  EXPECT_EQ(pages.Keys()[13], 0x80);  // Enter held when it opened does not type
  struct Step {
    int action;
    int row, column;
  };
  const Step moves[] = {{kActUp, 4, 0}, {kActLeft, 4, 2}, {kActRight, 4, 0}, {kActDown, 0, 0},
                        {kActLeft, 0, 9}, {kActDown, 1, 9}, {kActDown, 2, 9}, {kActDown, 3, 9},
                        {kActDown, 4, 2}, {kActUp, 3, 2}};
  for (const auto& m : moves) {
    pages.Action(m.action, 0);
    EXPECT_EQ(pages.State().keyRow, m.row);
    EXPECT_EQ(pages.State().keyColumn, m.column);
  }
  auto press = [&](int row, int column) {
    pages.State().keyRow = row;
    pages.State().keyColumn = column;
    pages.Action(kActConfirm, 0);
  };
  press(0, 0);  // A
  press(0, 1);  // b
  press(4, 0);  // space
  press(0, 2);  // C
  press(0, 3);  // d
  press(4, 1);  // delete
  EXPECT_EQ(pages.State().typed, "Ab C");
  for (int i = 0; i < 20; ++i) press(0, 4);
  EXPECT_EQ(pages.State().typed.size(), 12u);
  press(4, 2);
  EXPECT_EQ(game.finished, 1);
  pages.Action(kActBack, 0);
  EXPECT_EQ(game.abandoned, 1);
}

TEST_F(PagesTest, NamesManagerRenameMergeAndDeleteQuestion) {
  Open();
  pages.State().listEntry = 8;
  Act(kActConfirm);
  ASSERT_EQ(pages.State().state, kPageNames);
  Act(kActLeft);
  EXPECT_EQ(pages.State().namesSelection, 0);
  Act(kActRight);
  EXPECT_EQ(pages.State().namesSelection, 3);  // the add-a-name entry, not past it
  Act(kActConfirm);
  EXPECT_EQ(pages.State().state, kPageKeyboard);
  EXPECT_EQ(pages.State().typingTarget, kTypeAddName);
  pages.OpenNamesManager();
  pages.State().namesSelection = 1;
  Act(kActConfirm);
  ASSERT_EQ(pages.State().state, kPageNameActions);
  EXPECT_EQ(pages.State().actedOn, "Bert");
  Act(kActUp);
  EXPECT_EQ(pages.State().actionChoice, 3);
  Act(kActDown);
  Act(kActConfirm);  // rename
  EXPECT_EQ(pages.State().typed, "Bert");
  EXPECT_EQ(pages.State().typingTarget, kTypeRename);
  pages.State().state = kPageNameActions;
  pages.State().actionChoice = 1;  // merge: the other names only
  Act(kActConfirm);
  ASSERT_EQ(pages.State().state, kPageMergePick);
  EXPECT_EQ(pages.State().names, (std::vector<std::string>{"Anna", "Carl"}));
  Act(kActUp);
  EXPECT_EQ(pages.State().namesSelection, 1);
  Act(kActConfirm);
  EXPECT_EQ(pages.State().mergeTarget, "Carl");
  EXPECT_EQ(pages.State().state, kPageQuestion);
  EXPECT_EQ(pages.State().answer, 1);  // opens on no
  Act(kActBack);
  pages.State().actionChoice = 2;  // delete, answered no then yes
  Act(kActConfirm);
  Act(kActConfirm);
  EXPECT_TRUE(game.deleted.empty());
  EXPECT_EQ(pages.State().state, kPageNames);
  pages.State().state = kPageQuestion;
  Act(kActLeft);
  Act(kActConfirm);
  EXPECT_EQ(game.deleted, (std::vector<std::string>{"Bert"}));
  EXPECT_EQ(game.lines.back(), "players: \"Bert\" deleted with its statistics");
  Act(kActBack);
  EXPECT_EQ(pages.State().state, kPagePlayersList);
}

TEST_F(PagesTest, ProfilesStatisticsAndEmptyRecords) {
  game.records = {{"Anna", {}}, {"Bert", {}}};
  game.slots[0] = "bert";
  Open();
  Act(kActConfirm);  // slot 0's profile
  ASSERT_EQ(pages.State().state, kPageProfile);
  EXPECT_EQ(pages.State().selectedPlayer, 1);
  Act(kActRight);
  EXPECT_EQ(pages.State().selectedPlayer, 0);
  Act(kActConfirm);
  EXPECT_EQ(pages.State().state, kPageHeroes);
  Act(kActBack);
  Act(kActBack);
  EXPECT_EQ(pages.State().state, kPagePlayersList);
  // A name without a record gets an empty one; no records keep confirm and back only.
  game.records.clear();
  game.slots[1] = "Dora";
  pages.State().listEntry = 1;
  Act(kActConfirm);
  ASSERT_EQ(pages.State().state, kPageProfile);
  EXPECT_EQ(pages.State().records.back().name, "Dora");
  Act(kActBack);
  pages.State().listEntry = 4;
  Act(kActConfirm);
  ASSERT_EQ(pages.State().state, kPageStatistics);
  pages.State().lastScrollRow = 1;
  Act(kActDown);
  Act(kActDown);
  EXPECT_EQ(pages.State().scrollRow, 1);
  Act(kActLeft);
  EXPECT_EQ(pages.State().tab, 5);
  EXPECT_EQ(pages.State().scrollRow, 0);
  Act(kActConfirm);
  EXPECT_EQ(pages.State().state, kPagePlayersList);
}

TEST_F(PagesTest, WhoIsPlayingRowsAndOtherPadsOnlyCycleTheirOwnName) {
  Open();
  pages.State().state = kPageWhoIsPlaying;
  pages.State().whoCount = 2;
  Act(kActUp);
  EXPECT_EQ(pages.State().whoRow, 3);  // back
  Act(kActDown, 1);
  EXPECT_EQ(pages.State().whoRow, 3);
  Act(kActRight, 1);
  Act(kActRight, 2);  // not a player
  EXPECT_EQ(game.cycled, (std::vector<std::pair<int, int>>{{1, 1}}));
  Act(kActUp);
  Act(kActConfirm);
  EXPECT_EQ(game.saved, 1);
  pages.State().lineup[0] = kNewNameEntry;
  pages.State().whoRow = 0;
  Act(kActConfirm);
  EXPECT_EQ(pages.State().state, kPageKeyboard);
  EXPECT_TRUE(pages.State().typingForWhoIsPlaying);
}

TEST_F(PagesTest, LeavingTheMainMenuClosesAndTheLastGameSurvivesScreenModeFourOnly) {
  Open();
  pages.CheckScreen(17);
  EXPECT_TRUE(pages.IsOpen());
  pages.CheckScreen(0);
  EXPECT_FALSE(pages.IsOpen());
  EXPECT_EQ(game.lines.back(), "players: page closed by the game (screen mode 0)");
  auto showLastGame = [&] {
    pages.State().state = kPageLastGame;
    pages.State().lastGameShown = true;
    pages.State().lastGameDrawn = true;
    pages.State().lastGameShownAt = game.now;
  };
  showLastGame();
  pages.CheckScreen(4);
  EXPECT_EQ(pages.State().state, kPageLastGame);
  pages.CheckScreen(1);
  EXPECT_EQ(pages.State().state, kPageClosed);
  // Not drawn within 1.5 s: closed with its line.
  showLastGame();
  pages.State().lastGameDrawn = false;
  game.now += 1499;
  pages.CheckScreen(4);
  EXPECT_EQ(pages.State().state, kPageLastGame);
  game.now += 1;
  pages.CheckScreen(4);
  EXPECT_EQ(pages.State().state, kPageClosed);
  EXPECT_FALSE(pages.State().lastGameShown);
}

TEST_F(PagesTest, MultiplayerSettingsRowsValuesAndPlayerCount) {
  Open();
  auto& s = pages.State();
  s.state = kPageWhoIsPlaying;
  s.multiplayerShown = true;
  s.whoCount = 2;
  s.whoRow = 10;
  s.whoPlayersBox = false;
  // Co-op: only mode and players, then start and back.
  Act(kActDown);
  EXPECT_EQ(s.whoRow, 11);
  Act(kActDown);
  EXPECT_EQ(s.whoRow, 20);
  Act(kActRight);
  EXPECT_EQ(s.whoRow, 21);
  Act(kActDown);
  EXPECT_EQ(s.whoRow, 10);
  EXPECT_FALSE(s.whoPlayersBox);
  // Three players in co-op: the lineup grows; mode 2 takes four and the team split row.
  s.whoRow = 11;
  Act(kActRight);
  EXPECT_EQ(s.whoCount, 3);
  s.whoRow = 10;
  Act(kActLeft);
  EXPECT_EQ(s.multi.mode, 2);
  EXPECT_EQ(s.whoCount, 4);
  EXPECT_EQ(game.filled, (std::vector<std::pair<int, int>>{{2, 3}, {3, 4}}));
  EXPECT_EQ(pages.SettingRows(), (std::vector<int>{10, 12, 13, 14, 15, 17}));
  struct Case {
    int row, action, want;
    int PagesMultiplayer::*field;
  };
  const Case cases[] = {{15, kActLeft, 2, &PagesMultiplayer::lives}, {17, kActRight, 5, &PagesMultiplayer::rounds},
                        {17, kActRight, 1, &PagesMultiplayer::rounds}, {12, kActLeft, 2, &PagesMultiplayer::teamSplit}};
  for (const auto& c : cases) {
    s.whoRow = c.row;
    Act(c.action);
    EXPECT_EQ(s.multi.*(c.field), c.want) << c.row;
  }
  s.whoRow = 14;
  Act(kActRight);
  EXPECT_TRUE(s.multi.timed);
  EXPECT_EQ(pages.SettingRows()[4], 16);
  s.whoRow = 16;
  Act(kActLeft);
  EXPECT_EQ(s.multi.minutes, 2);
  Act(kActLeft);
  EXPECT_EQ(s.multi.minutes, 5);
  // Confirm on a setting saves; on back closes.
  Act(kActConfirm);
  EXPECT_EQ(game.saved, 1);
  s.whoRow = 21;
  Act(kActConfirm);
  EXPECT_EQ(s.state, kPageClosed);
}

struct PollTest : PagesTest {
  uint8_t keyStates[256] = {};
  PagesPollFacts facts;
  PollTest() { facts.keys = keyStates; }
  bool Poll() {
    bool release = pages.Tick(facts);
    game.now += 16;
    return release;
  }
  void Press(int vk) {
    keyStates[vk] = 0x80;
    Poll();
    keyStates[vk] = 0;
    Poll();
  }
};

TEST_F(PollTest, LevelEndWrittenOnceWhenPlayedAndSummaryDroppedOutsidePlay) {
  game.counted = true;
  facts.screen = 17;  // counted but not yet played: nothing written
  Poll();
  EXPECT_TRUE(game.levelEnds.empty());
  facts.screen = 0;
  Poll();
  Poll();
  EXPECT_EQ(game.inPlay, 2);
  EXPECT_EQ(game.dropped, 1);
  facts.screen = 2;
  Poll();
  facts.screen = 4;
  Poll();
  EXPECT_EQ(game.levelEnds, (std::vector<bool>{true}));
  // Screen mode 4 after play (a level left) is not won.
  game.counted = true;
  Poll();
  EXPECT_EQ(game.levelEnds, (std::vector<bool>{true, false}));
  EXPECT_EQ(game.dropped, 3);
}

TEST_F(PollTest, TypedKeysOnlyWithTheGameInFrontAndHeldKeysDoNotType) {
  Open();
  keyStates[0x41] = 0x80;  // held when the keyboard opens
  game.keys[0x41] = 0x80;
  pages.OpenKeyboard(0, "X");
  Poll();
  EXPECT_EQ(pages.State().typed, "X");
  keyStates[0x41] = 0;
  Poll();
  Press('B');
  EXPECT_EQ(pages.State().typed, "Xb");
  facts.foreground = false;
  Press('C');
  Press(0x08);
  EXPECT_EQ(pages.State().typed, "Xb");
  facts.foreground = true;
  Press(0x71);  // F2 types nothing
  Press(0x08);
  EXPECT_EQ(pages.State().typed, "X");
  Press(0x0D);
  EXPECT_EQ(game.finished, 1);
  Press(0x1B);
  EXPECT_EQ(game.abandoned, 1);
}

TEST_F(PollTest, PageKeysPadsAndShoulderStepsSelectPlayersAndSwitchBoxes) {
  game.records = {{"Anna", {}}, {"Bert", {}}, {"Carl", {}}};
  Open();
  pages.State().listEntry = 4;
  Act(kActConfirm);
  ASSERT_EQ(pages.State().state, kPageStatistics);
  Press(0x21);
  EXPECT_EQ(pages.State().selectedPlayer, 2);
  facts.foreground = false;
  Press(0x22);
  EXPECT_EQ(pages.State().selectedPlayer, 2);
  facts.foreground = true;
  facts.previousMask = 0x10;
  facts.nextMask = 0x20;
  facts.padButtons[3] = 0x20;  // any pad in the statistics
  Poll();
  Poll();  // held: once
  EXPECT_EQ(pages.State().selectedPlayer, 0);
  facts.padButtons[3] = 0;
  facts.extraPads = true;
  facts.shoulderStep = -1;
  Poll();
  EXPECT_EQ(pages.State().selectedPlayer, 2);
  // Who is playing with the settings: position kept, past the end the last row.
  facts.shoulderStep = 0;
  facts.extraPads = false;
  auto& s = pages.State();
  s.state = kPageWhoIsPlaying;
  s.multiplayerShown = true;
  s.multi.mode = 1;
  s.whoCount = 2;
  s.whoRow = 1;
  Press(0x09);
  EXPECT_EQ(s.whoRow, 11);
  s.whoRow = 17;
  Press(0x09);
  EXPECT_EQ(s.whoRow, 1);
  EXPECT_TRUE(s.whoPlayersBox);
  facts.padButtons[1] = 0x10;  // only the first pad switches boxes here
  Poll();
  EXPECT_TRUE(s.whoPlayersBox);
  facts.padButtons[0] = 0x10;
  Poll();
  EXPECT_FALSE(s.whoPlayersBox);
}

TEST_F(PollTest, HoverSelectsRightClickGoesBackAndTheMouseHoldIsLetGoWithButtonsUp) {
  Open();
  EXPECT_TRUE(Poll());  // opened since the last poll, buttons up
  EXPECT_FALSE(Poll());
  pages.Areas().Add(kClickEntry, 6, 0.4f, 0.4f, 0.6f, 0.6f);
  game.cx = game.cy = 0.1f;
  Poll();
  game.cx = game.cy = 0.5f;
  Poll();
  EXPECT_EQ(pages.State().listEntry, 6);
  facts.rightDown = true;
  Poll();
  EXPECT_EQ(pages.State().state, kPageClosed);
  Poll();  // held: not again, and the hold waits for the button
  EXPECT_FALSE(Poll());
  // The game's own back arriving now is swallowed as the closing action's repeat.
  EXPECT_TRUE(pages.OnMenuInput(kActBack, false, 0, pages.InputFacts(false, false, true)));
  facts.rightDown = false;
  EXPECT_TRUE(Poll());
}

}  // namespace

// The last game over the map: back or confirm only after 1 s, pad slot 3 only by a click in its
// button, and the game leaving screen mode 4 closes it.
TEST_F(PagesTest, TheLastGameOverTheMapClosesAfterOneSecond) {
  pages.ShowLastGame();
  EXPECT_TRUE(pages.LastGameShown());
  EXPECT_EQ(game.lines.back(), "players: the Last game over the map, until confirm or back");
  game.now += 900;
  EXPECT_EQ(pages.LastGameInput(kActBack, 0), 0);
  EXPECT_TRUE(pages.LastGameShown());
  game.now += 100;
  game.cx = 0.5f;
  game.cy = 0.5f;
  EXPECT_EQ(pages.LastGameInput(kActConfirm, 3), 0) << "a click outside the button";
  game.cy = 0.9f;
  game.cursorOk = false;
  EXPECT_EQ(pages.LastGameInput(kActConfirm, 3), 0) << "no pointer";
  game.cursorOk = true;
  EXPECT_EQ(pages.LastGameInput(kActBack, 3), 0) << "back of the mouse slot";
  EXPECT_EQ(pages.LastGameInput(kActDown, 0), 0);
  EXPECT_EQ(pages.LastGameInput(kActConfirm, 3), 2);
  EXPECT_FALSE(pages.LastGameShown());
  EXPECT_FALSE(pages.IsOpen());
  EXPECT_EQ(game.lines.back(), "players: the Last game closed, the map");
  EXPECT_EQ(pages.LastGameInput(kActBack, 0), 0) << "nothing once closed";

  pages.ShowLastGame();
  pages.State().lastGameDrawn = true;
  game.now += 1000;
  pages.CheckScreen(4);
  EXPECT_TRUE(pages.LastGameShown());
  pages.CheckScreen(0);
  EXPECT_FALSE(pages.LastGameShown());
  game.enabled = false;
  pages.ShowLastGame();
  EXPECT_FALSE(pages.LastGameShown());
}

// Typed names: 12 bytes of code page 1252 at most, no control characters, 128..191, the eight
// characters of the players file's syntax or a blank first.
TEST(PagesNameEntry, RefusesWhatANameMayNotHold) {
  std::string name;
  EXPECT_FALSE(PagesNameEntryAppend(name, ' '));
  EXPECT_TRUE(PagesNameEntryAppend(name, 'A'));
  EXPECT_TRUE(PagesNameEntryAppend(name, ' '));
  EXPECT_TRUE(PagesNameEntryAppend(name, static_cast<char>(0xE9)));
  for (int c : {0x00, 0x09, 0x1F, 0x7F, 0x80, 0xA9, 0xBF, int('['), int(']'), int('='), int(';'), int('|'), int('"'), int('@'), int('\\')})
    EXPECT_FALSE(PagesNameEntryAppend(name, static_cast<char>(c))) << c;
  EXPECT_TRUE(PagesNameEntryAppend(name, static_cast<char>(0xC0)));
  while (name.size() < 12) EXPECT_TRUE(PagesNameEntryAppend(name, 'x'));
  EXPECT_FALSE(PagesNameEntryAppend(name, 'y'));
  EXPECT_EQ(name, "A \xE9\xC0xxxxxxxx");
}

// Who is playing: a row steps through the names no other row holds, the guest and the new-name
// entry; the multiplayer settings read with their defaults out of range.
TEST(PagesLineup, RowsStepOverNamesHeldElsewhereAndSettingsKeepTheirRanges) {
  const std::vector<std::string> all = {"Anna", "Bo", "Cy"};
  std::string lineup[4] = {"Anna", "Bo", "", ""};
  std::vector<std::string> seen;
  for (int i = 0; i < 4; ++i) {
    lineup[1] = PagesLineupCycle(lineup, 1, +1, all);
    seen.push_back(lineup[1]);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"Cy", "", kNewNameEntry, "Bo"}));
  lineup[1] = PagesLineupCycle(lineup, 1, -1, all);
  EXPECT_EQ(lineup[1], kNewNameEntry);
  lineup[1] = "Nobody";
  EXPECT_EQ(PagesLineupCycle(lineup, 1, +1, all), "Bo") << "an unknown entry: +1 to the first name";
  EXPECT_EQ(PagesLineupCycle(lineup, 1, -1, all), kNewNameEntry);
  lineup[1] = "";
  EXPECT_TRUE(PagesLineupNameTaken(lineup, 1, "anna"));
  EXPECT_FALSE(PagesLineupNameTaken(lineup, 0, "anna"));
  EXPECT_FALSE(PagesLineupNameTaken(lineup, 1, ""));

  struct Case {
    int mode, coop, pvp, lives, enemies, rule, minutes, rounds, team1;
    int wantMode, wantCoop, wantPvp, wantLives, wantMinutes, wantRounds, wantSplit, players;
  } cases[] = {
      {0, 3, 2, 2, 1, 0, 3, 1, 12, 0, 3, 2, 2, 3, 1, 0, 3},
      {-1, 3, 2, 2, 1, 0, 4, 4, 13, 2, 3, 2, 2, 3, 1, 1, 4},
      {3, 5, 1, 6, 0, 1, 5, 5, 14, 0, 3, 2, 2, 5, 5, 2, 3},
      {1, 2, 4, 0, 1, 2, 2, 3, 15, 1, 2, 4, 2, 2, 3, 0, 4},
  };
  for (const Case& c : cases) {
    PagesMultiplayer m = PagesMultiplayerFromSettings(c.mode, c.coop, c.pvp, c.lives, c.enemies, c.rule, c.minutes,
                                                      c.rounds, c.team1);
    EXPECT_EQ(m.mode, c.wantMode);
    EXPECT_EQ(m.coopPlayers, c.wantCoop);
    EXPECT_EQ(m.versusPlayers, c.wantPvp);
    EXPECT_EQ(m.lives, c.wantLives);
    EXPECT_EQ(m.minutes, c.wantMinutes);
    EXPECT_EQ(m.rounds, c.wantRounds);
    EXPECT_EQ(m.teamSplit, c.wantSplit);
    EXPECT_EQ(m.enemies, c.enemies != 0);
    EXPECT_EQ(m.timed, c.rule == 1);
    MultiplayerChoice choice = PagesChoiceOf(m);
    EXPECT_EQ(choice.players, c.players) << c.mode;
    EXPECT_EQ(choice.versus, m.mode != 0);
    EXPECT_EQ(choice.teams, m.mode == 2);
    EXPECT_EQ(choice.team1, 12 + c.wantSplit);
  }
}

// The statistics records' order, the favourite hero and the value texts of statistics rows.
TEST(PagesRecords, OrderFavouriteHeroAndValueTexts) {
  const std::string players[4] = {"", "anna", "Zed", "ANNA"};
  EXPECT_EQ(StatsRecordOrder({"Anna", "Bo", "Cy"}, players), (std::vector<std::string>{"anna", "Bo", "Cy"}));
  EXPECT_EQ(StatsFavouriteHero({{"Hero3", 5}, {"Hero5Pvp", 5}}), 3);
  EXPECT_EQ(StatsFavouriteHero({{"Hero3", 5}, {"Hero5Pvp", 4}, {"Hero5", 2}}), 5);
  EXPECT_EQ(StatsFavouriteHero({}), -1);
  const std::vector<std::string> heroes = {"H0", "H1", "H2", "H3", "H4", "H5", "H6", "H7", "H8"};
  PlayerStats s = {{"PvpTeamWins", 2},  {"PvpTeamGames", 1234}, {"Seconds", 4445940}, {"Won_amb02", 3},
                   {"Foe24", 2},        {"Foe28", 5},           {"Pick4", 1},         {"Pick8", 2},
                   {"Hero7", 1},        {"Kills", -1234}};
  struct Case {
    int row;
    const char* text;
  } cases[] = {
      {static_cast<int>(PageRow::StatPvpTeam), "2 / 1,234"}, {static_cast<int>(PageRow::StatTime), "1234h 59m"},
      {3007, "3"},                                           {4005, "7"},
      {static_cast<int>(PageRow::StatPickArrows), "3"},      {static_cast<int>(PageRow::StatHero), "H7"},
      {static_cast<int>(PageRow::StatKills), "-1,234"},      {static_cast<int>(PageRow::StatWins), "0"},
      {static_cast<int>(PageRow::PlayersTitle), ""},         {4015, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(StatsValueText(s, c.row, ",", heroes), c.text) << c.row;
  EXPECT_EQ(StatsValueText({}, static_cast<int>(PageRow::StatHero), ",", heroes), "-");
  auto samples = StatsTestRecords();
  ASSERT_EQ(samples.size(), 3u);
  EXPECT_EQ(samples[0].first.size(), 12u);
  EXPECT_EQ(samples[1].first.size(), 11u);
  EXPECT_EQ(samples[2].first.size(), 5u);
  EXPECT_EQ(StatsGet(samples[2].second, "Seconds"), 4445940 + 2 * 4442400);
}
