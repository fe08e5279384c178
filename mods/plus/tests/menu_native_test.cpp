// The main menu's entries against a menu tree of the test's own: counts on left and right, the
// confirms that reach the game, the who-is-playing replay, the places of Versus and Players, the
// entries hidden while a page is open, and trees that loop or can't be read.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "menu_rules.h"

namespace {

// Runs MainMenu against FakeGame, whose menu tree is made of Elem objects with their addresses in
// place of the game's element pointers. A test sets the fake's switches, calls Start, lets Frame
// find and place the entries, and sends input through Action. The outcome is read from changed
// Elem fields, recorded GameAction calls and log lines. This constant is a text address that
// ReadText refuses.
constexpr uintptr_t kUnreadable = 0xDEAD0000;

// One node of the tree, with the fields MainMenu reads and writes through MenuGame. A badList node
// reports no children whatever it holds.
struct Elem {
  std::string name;
  int type = kMenuTypeEntry;
  int visible = 1;
  float y = 0;
  uint32_t field20 = 0;
  uintptr_t text = 0;
  std::vector<uintptr_t> children;
  bool badList = false;
};

// Fits just the addresses handed out by Add; 0 or kUnreadable must not be followed through it.
Elem* E(uintptr_t e) { return reinterpret_cast<Elem*>(e); }

// A picture of the moment GameAction is called. MainMenu may change the selection and the slot for
// the call and put the slot back after it, so looking later would miss that.
struct Call {
  int action;
  std::string selected;
  int slot;
};

struct FakeGame : MenuGame {
  // Held by pointer so that an element keeps its address when the vector grows; page, selected and
  // the child lists store raw addresses.
  std::vector<std::unique_ptr<Elem>> elems;
  // Same reason: a short string can keep its letters inside the object, so moving the object would
  // break the c_str address given out.
  std::vector<std::unique_ptr<std::string>> texts;
  std::vector<std::string> lines;
  std::vector<Call> calls;
  std::vector<uintptr_t> refreshed;
  int screen = kMenuMainScreen;
  uintptr_t page = 0, selected = 0;
  uint8_t slot = 0;
  // -1 means that MainMenu has not set the value yet.
  int setting = -1, gameCount = -1, versusPlayers = 2, versusCycles = 0;
  int versusMode = -1;
  bool coop = true, versus = true, players = true, multiPage = false, ask = false, pageOpen = false;
  bool pagesTake = false, lineupConfirmed = false, whoOpens = true;

  // Children keep the order in which they are added, apart from y, so a test can check list order
  // and screen position separately. Without a parent the element hangs on nothing.
  uintptr_t Add(const std::string& name, int type, float y, uintptr_t parent = 0) {
    elems.push_back(std::make_unique<Elem>());
    Elem* e = elems.back().get();
    e->name = name;
    e->type = type;
    e->y = y;
    if (parent) E(parent)->children.push_back(reinterpret_cast<uintptr_t>(e));
    return reinterpret_cast<uintptr_t>(e);
  }
  uintptr_t Str(const std::string& s) {
    texts.push_back(std::make_unique<std::string>(s));
    return reinterpret_cast<uintptr_t>(texts.back()->c_str());
  }
  // An entry with one text label at the same row.
  uintptr_t Entry(const std::string& name, float y) {
    // The page has to be set before this runs, or the entry would belong to no list.
    uintptr_t e = Add(name, kMenuTypeEntry, y, page);
    uintptr_t label = Add(name + ".Label", kMenuTypeText, y, e);
    E(label)->text = Str(name + ".key");
    return e;
  }
  uintptr_t Named(const std::string& name) {
    for (auto& e : elems)
      if (e->name == name) return reinterpret_cast<uintptr_t>(e.get());
    return 0;
  }
  // Follows the text pointer of the first child, so it shows whatever text MainMenu has put there.
  // The label must therefore stay child 0.
  std::string Label(uintptr_t entry) { return reinterpret_cast<const char*>(E(E(entry)->children[0])->text); }
  bool Has(const std::string& line) const {
    for (const auto& l : lines)
      if (l == line) return true;
    return false;
  }
  std::vector<std::string> Order() {
    std::vector<std::string> out;
    for (uintptr_t c : E(page)->children) out.push_back(E(c)->name);
    return out;
  }

  int Screen() override { return screen; }
  bool CoopEnabled() override { return coop; }
  // Text elements are not found by name here, while the test's own Named returns them too.
  uintptr_t Find(const char* name) override {
    uintptr_t e = Named(name);
    return e && E(e)->type != kMenuTypeText ? e : 0;
  }
  std::string Name(uintptr_t e) override { return e ? E(e)->name : "?"; }
  int Children(uintptr_t e, uintptr_t* out, int max) override {
    // A null element and an unreadable list look the same to the caller: no children.
    if (!e || E(e)->badList) return 0;
    int n = 0;
    for (uintptr_t c : E(e)->children)
      if (n < max) out[n++] = c;
    return n;
  }
  // at throws for an index outside the list, so a wrong place fails the test instead of
  // overwriting memory.
  void SetChild(uintptr_t e, int index, uintptr_t child) override { E(e)->children.at(index) = child; }
  int Type(uintptr_t e) override { return E(e)->type; }
  int Visible(uintptr_t e) override { return E(e)->visible; }
  void SetVisible(uintptr_t e, int v) override { E(e)->visible = v; }
  float Y(uintptr_t e) override { return E(e)->y; }
  void SetY(uintptr_t e, float y) override { E(e)->y = y; }
  uint32_t Field20(uintptr_t e) override { return E(e)->field20; }
  uintptr_t Text(uintptr_t e) override { return E(e)->text; }
  void SetText(uintptr_t e, uintptr_t t) override { E(e)->text = t; }
  // Refuses null and kUnreadable before the cast, and hands out at most 64 characters of other
  // texts.
  bool ReadText(uintptr_t t, std::string* out) override {
    if (!t || t == kUnreadable) return false;
    *out = std::string(reinterpret_cast<const char*>(t)).substr(0, 64);
    return true;
  }
  uintptr_t Selected() override { return selected; }
  void SetSelected(uintptr_t e) override { selected = e; }
  uint8_t Slot() override { return slot; }
  void SetSlot(uint8_t s) override { slot = s; }
  uintptr_t Page() override { return page; }
  void GameAction(int action) override { calls.push_back({action, selected ? E(selected)->name : "", slot}); }
  void Refresh(uintptr_t e) override { refreshed.push_back(e); }
  bool SetCoopPlayersSetting(int n) override {
    setting = n;
    return true;
  }
  void SetGameCount(int n) override { gameCount = n; }
  bool VersusEnabled() override { return versus; }
  int VersusModePlayers() override { return versusPlayers; }
  // The player count flips between 2 and 4 for either direction; the direction itself shows in the
  // sum of steps.
  void VersusCycleMode(int step) override {
    versusCycles += step;
    versusPlayers = versusPlayers == 2 ? 4 : 2;
  }
  std::string VersusModeLabel(const std::string& label) override {
    return label + " " + std::to_string(versusPlayers);
  }
  void VersusSetMode(bool on) override { versusMode = on; }
  void VersusApplyChoice(const MultiplayerChoice&) override {}
  std::string CoopText(int n) override { return "@Co-op " + std::to_string(n); }
  std::string PvpText() override { return "Versus"; }
  std::string PlayersMenuText() override { return "@Covenry"; }
  std::string MultiTitleText() override { return "@Multiplayer"; }
  bool PlayersEnabled() override { return players; }
  bool MultiplayerPageOn() override { return multiPage; }
  bool AskWhoPlaysOn() override { return ask; }
  bool PagesIsOpen() override { return pageOpen; }
  bool PagesOnMenuInput(int, bool, uint8_t) override { return pagesTake; }
  // whoOpens decides for this page and the multiplayer page alike; false plays a page that fails
  // to open.
  bool AskWhoIsPlaying(int) override { return whoOpens; }
  bool OpenMultiplayerPage() override { return whoOpens; }
  // Reading the flag clears it, so one confirmed lineup can release one replay and no second.
  bool TakeLineupConfirmed() override {
    bool was = lineupConfirmed;
    lineupConfirmed = false;
    return was;
  }
  bool GetMultiplayerChoice(MultiplayerChoice*) override { return false; }
  void HoldAttractTimer() override {}
  void Log(const char* line) override { lines.push_back(line); }
};

// The game's main menu: Single, Co-op, Load, Options, Online, PlayTrailer, Exit, 30 apart.
struct Menu : ::testing::Test {
  // game has to be declared before menu: members are built in this order, and menu is given a
  // reference to it.
  FakeGame game;
  MainMenu menu{game};
  void SetUp() override {
    // The page comes first because Entry hangs its elements on it. The rows then run from Single
    // at 100 to Exit at 280.
    game.page = game.Add("MainMenuScreen", 0, 0);
    const char* names[] = {"Single", "Coop", "Load", "Options", "Online", "PlayTrailer", "Exit"};
    float y = 100;
    for (const char* n : names) {
      game.Entry(std::string("MainMenuScreen.") + n, y);
      y += 30;
    }
  }
  uintptr_t At(const char* name) { return game.Named(std::string("MainMenuScreen.") + name); }
  // Selects the entry as the game would, then sends the action, since Action finds out through
  // Selected what it applies to.
  void Press(const char* entry, int action) {
    game.selected = At(entry);
    menu.Action(action);
  }
};

TEST_F(Menu, CountsFromTheSettingAndOnLeftAndRight) {
  struct {
    int setting, expected;
  } starts[] = {{3, 3}, {7, 4}, {1, 2}, {-5, 2}, {4, 4}};
  // The setting is brought into 2 to 4: 7 becomes 4, while 1 and -5 become 2. The game's own count
  // is set at once.
  for (const auto& s : starts) {
    FakeGame g;
    MainMenu m(g);
    m.Start(s.setting);
    EXPECT_EQ(m.Entry(MenuWhich::Coop).players, s.expected) << s.setting;
    EXPECT_EQ(g.gameCount, s.expected);
  }
  menu.Start(4);
  menu.Frame();
  // The count wraps at both ends: right from 4 gives 2, and left from 2 gives 4 again.
  Press("Coop", kMenuActionRight);
  EXPECT_EQ(menu.Entry(MenuWhich::Coop).players, 2);
  EXPECT_EQ(game.setting, 2);
  EXPECT_EQ(game.Label(At("Coop")), "@Co-op 2") << "the label points at the entry's text, rebuilt in place";
  Press("Coop", kMenuActionLeft);
  EXPECT_EQ(game.setting, 4);
  EXPECT_TRUE(game.calls.empty()) << "the game does not see the count change";
  EXPECT_TRUE(game.Has("main menu: Co-op with 4 players"));

  // Versus lives in the game's Online entry. Right passes a step of 1, and the fake answers with 4
  // players.
  Press("Online", kMenuActionRight);
  EXPECT_EQ(game.versusCycles, 1);
  EXPECT_EQ(menu.Entry(MenuWhich::Versus).players, 4);
  EXPECT_TRUE(game.Has("main menu: Versus, Versus 4"));
  EXPECT_TRUE(game.calls.empty());

  game.multiPage = true;
  Press("Coop", kMenuActionRight);
  ASSERT_EQ(game.calls.size(), 1u) << "with the multiplayer page the game handles left and right";
  EXPECT_EQ(game.calls[0].action, kMenuActionRight);
}

TEST_F(Menu, ConfirmsReachTheGame) {
  menu.Start(3);
  menu.Frame();
  // The selection is moved to Co-op for the call, and the game gets the 2 players of versus rather
  // than the 3 of co-op.
  Press("Online", kMenuActionConfirm);
  ASSERT_EQ(game.calls.size(), 1u);
  EXPECT_EQ(game.calls[0].action, kMenuActionConfirm);
  EXPECT_EQ(game.calls[0].selected, "MainMenuScreen.Coop") << "versus starts as the game's co-op";
  EXPECT_EQ(game.versusMode, 1);
  EXPECT_EQ(game.gameCount, 2);
  EXPECT_TRUE(game.Has("main menu: confirmed Versus with 2 players"));

  // Both modes start through the same entry, so a co-op confirm has to switch versus off again and
  // restore its count of 3.
  Press("Coop", kMenuActionConfirm);
  EXPECT_EQ(game.calls.back().selected, "MainMenuScreen.Coop");
  EXPECT_EQ(game.versusMode, 0);
  EXPECT_EQ(game.gameCount, 3);

  // Other screens: the game's function alone.
  game.screen = 4;
  game.calls.clear();
  Press("Coop", kMenuActionRight);
  ASSERT_EQ(game.calls.size(), 1u);
  EXPECT_EQ(game.calls[0].action, kMenuActionRight);
}

TEST_F(Menu, WhoIsPlayingFirstThenTheConfirmReplayedWithItsSlot) {
  game.ask = true;
  menu.Start(4);
  menu.Frame();
  // The slot at the time of choosing must be kept for the replay, so it differs from the 0 used
  // later.
  game.slot = 2;
  Press("Coop", kMenuActionConfirm);
  EXPECT_TRUE(game.calls.empty());
  EXPECT_EQ(menu.Pending(), MenuPending::Coop);
  EXPECT_TRUE(game.Has("main menu: Co-op chosen (slot 2), who is playing? first"));

  // The page takes the input until its lineup is confirmed, from another pad.
  game.pageOpen = game.pagesTake = true;
  menu.Frame();
  // Slot and selection are changed while the page is open, so the replay can't get by with the
  // current ones and has to bring back its own.
  game.slot = 0;
  game.selected = 0;
  menu.Action(kMenuActionConfirm);
  EXPECT_TRUE(game.calls.empty());
  // The confirmed lineup is picked up by the next Action, which then replays the held confirm.
  game.lineupConfirmed = true;
  game.pageOpen = false;
  menu.Action(kMenuActionConfirm);
  ASSERT_EQ(game.calls.size(), 1u);
  EXPECT_EQ(game.calls[0].action, kMenuActionConfirm);
  EXPECT_EQ(game.calls[0].selected, "MainMenuScreen.Coop");
  EXPECT_EQ(game.calls[0].slot, 2);
  EXPECT_EQ(game.slot, 0) << "the slot byte is put back";
  EXPECT_EQ(game.gameCount, 4);
  EXPECT_EQ(menu.Pending(), MenuPending::None);

  // An entry that can't be chosen now goes to the game directly.
  game.pagesTake = false;
  game.calls.clear();
  E(At("Online"))->field20 = 1;
  Press("Online", kMenuActionConfirm);
  ASSERT_EQ(game.calls.size(), 1u);
  EXPECT_EQ(menu.Pending(), MenuPending::None);

  // Single asks too; a page that does not open lets the confirm through.
  game.calls.clear();
  Press("Single", kMenuActionConfirm);
  EXPECT_EQ(menu.Pending(), MenuPending::Single);
  EXPECT_TRUE(game.calls.empty());
  // If the question can't be shown, the choice must not be lost, so the confirm goes straight to
  // the game.
  game.whoOpens = false;
  Press("Coop", kMenuActionConfirm);
  EXPECT_EQ(game.calls.size(), 1u);
}

TEST_F(Menu, VersusAndPlayersPlacedUnderCoop) {
  menu.Start(3);
  menu.Frame();
  std::vector<std::string> order = {"MainMenuScreen.Single", "MainMenuScreen.Coop",    "MainMenuScreen.Online",
                                    "MainMenuScreen.PlayTrailer", "MainMenuScreen.Load", "MainMenuScreen.Options",
                                    "MainMenuScreen.Exit"};
  EXPECT_EQ(game.Order(), order);
  // Versus goes from 220 to 160, pushing Load to 190 and Options to 220. Players then goes from
  // 250 to 190, and Load, Options and Exit move down by 30. Exit ends at 310, which leaves 280
  // empty.
  struct {
    const char* entry;
    float y;
  } rows[] = {{"Single", 100}, {"Coop", 130}, {"Online", 160}, {"PlayTrailer", 190},
              {"Load", 220},   {"Options", 250}, {"Exit", 310}};
  for (const auto& r : rows) {
    EXPECT_FLOAT_EQ(E(At(r.entry))->y, r.y) << r.entry;
    // A label has a y of its own, so it has to be moved along with its entry.
    EXPECT_FLOAT_EQ(E(E(At(r.entry))->children[0])->y, r.y) << r.entry << " label";
  }
  EXPECT_TRUE(game.Has("main menu: Versus moved under Co-op (2 entries moved down one place; positions 190 220 160)"));
  EXPECT_TRUE(game.Has("main menu: Players entry placed under Versus (3 entries moved down by 30)"));
  EXPECT_EQ(game.Label(At("PlayTrailer")), "@Covenry");
  EXPECT_EQ(game.Label(At("Online")), "@Versus 2");
  EXPECT_EQ(game.refreshed.size(), 2u);

  // Stable: a second frame moves nothing.
  size_t lines = game.lines.size();
  menu.Frame();
  EXPECT_EQ(game.lines.size(), lines);
  EXPECT_FLOAT_EQ(E(At("Exit"))->y, 310);

  // Leaving the menu gives the labels their own texts back.
  game.screen = 4;
  menu.Frame();
  EXPECT_EQ(game.Label(At("Coop")), "MainMenuScreen.Coop.key");
  EXPECT_EQ(game.Label(At("PlayTrailer")), "MainMenuScreen.PlayTrailer.key");
  EXPECT_EQ(menu.Entry(MenuWhich::Coop).element, 0u);
}

TEST(MenuLayout, PlayersNotMovedOverTooLongARowDistance) {
  FakeGame game;
  // Without versus, Players would go directly under Co-op. The next row is 350 - 100 = 250 away,
  // too far to be taken as the row distance, so the entry stays at 400.
  game.versus = false;
  game.page = game.Add("MainMenuScreen", 0, 0);
  game.Entry("MainMenuScreen.Coop", 100);
  game.Entry("MainMenuScreen.Exit", 350);
  uintptr_t players = game.Entry("MainMenuScreen.PlayTrailer", 400);
  MainMenu menu(game);
  menu.Start(3);
  menu.Frame();
  // The second frame checks that the refusal is logged once and not again with each frame.
  menu.Frame();
  int logged = 0;
  for (const auto& l : game.lines) logged += l == "main menu: Players entry not moved (row distance 250)";
  EXPECT_EQ(logged, 1);
  EXPECT_FLOAT_EQ(E(players)->y, 400);
}

TEST_F(Menu, NothingVisibleWhileAPageIsOpen) {
  uintptr_t group = game.Add("MainMenuScreen.Pictures", kMenuTypeGroup, 0, game.page);
  // A value other than 1 shows whether the old value is restored or the entry is merely switched
  // on.
  E(At("Options"))->visible = 2;
  menu.Start(3);
  menu.Frame();
  game.pageOpen = true;
  menu.Frame();
  // By the second frame the entries are already at 0; saving that as their former value would keep
  // them hidden after the page closes.
  menu.Frame();
  for (uintptr_t c : E(game.page)->children) EXPECT_EQ(E(c)->visible, 0) << E(c)->name;
  EXPECT_TRUE(game.Has("main menu: group MainMenuScreen.Pictures (type 20) hidden while a page is open"));
  game.pageOpen = false;
  menu.Frame();
  EXPECT_EQ(E(group)->visible, 1);
  EXPECT_EQ(E(At("Options"))->visible, 2) << "its former value";
  EXPECT_EQ(E(At("Single"))->visible, 1);
  EXPECT_EQ(menu.HiddenCount(), 0);
}

TEST_F(Menu, TreesThatLoopOrCantBeRead) {
  uintptr_t coop = At("Coop");
  // Following children without a limit would never come to an end here.
  E(coop)->children.push_back(coop);  // the entry among its own children
  uintptr_t bad = game.Add("MainMenuScreen.Coop.Bad", kMenuTypeText, 0, coop);
  E(bad)->text = kUnreadable;
  // A group whose child list can't be read must not stop the search for labels.
  uintptr_t sub = game.Add("Sub", kMenuTypeGroup, 0, coop);
  E(sub)->badList = true;
  menu.Start(3);
  menu.Frame();
  EXPECT_EQ(menu.Entry(MenuWhich::Coop).labelCount, 1) << "the unreadable text is no label";
  // Counts the lines that describe elements. More than 3 shows that the tree was logged, fewer
  // than 64 that the loop did not run away.
  int treeLines = 0;
  for (const auto& l : game.lines) treeLines += l.find("main menu: ") == 0 && l.find(" element ") != std::string::npos;
  EXPECT_GT(treeLines, 3);
  EXPECT_LT(treeLines, 64) << "the tree is logged to depth 3 only";
  EXPECT_EQ(menu.CoopLabel(0), E(coop)->children[0]);
  EXPECT_EQ(menu.CoopLabel(1), E(coop)->children[0]) << "one label serves both looks";
}

}  // namespace
