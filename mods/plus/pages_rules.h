// The players pages: which page is open, what is selected on it, and how the game's menu actions,
// clicks and the per-frame screen checks move between pages. The game side lives behind PagesGame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pages_shapes_rules.h"
#include "players_rules.h"
#include "versus_rules.h"

// The game's menu action codes.
enum PagesMenuAction { kActUp = 0, kActDown = 2, kActRight = 4, kActLeft = 5, kActConfirm = 7, kActBack = 8 };

enum PagesStateId {
  kPageClosed = 0, kPagePlayersList = 1, kPageKeyboard = 2, kPageStatistics = 3, kPageHeroes = 4,
  kPageRecords = 5, kPageLastGame = 6, kPageNames = 7, kPageNameActions = 8, kPageMergePick = 9,
  kPageQuestion = 10, kPageWhoIsPlaying = 11, kPageProfile = 12,
};

// Click-area kinds registered by the page drawers.
enum PagesClickKind {
  kClickEntry = 0, kClickLeftArrow = 1, kClickRightArrow = 2, kClickPlayerColumn = 3, kClickTab = 4,
  kClickScrollUp = 5, kClickScrollDown = 6,
};

// Typing targets besides the player slots 0..3.
constexpr int kTypeRename = -1;
constexpr int kTypeAddName = -2;
// The new-name entry of a slot's name list: a one-character string holding the byte 1.
extern const char kNewNameEntry[2];

struct PageRecord {
  std::string name;
  PlayerStats stats;
};

// The multiplayer settings shown on the who-is-playing page: mode 0 co-op, 1 versus, 2 teams.
struct PagesMultiplayer {
  int mode = 0;
  int coopPlayers = 2, versusPlayers = 2;
  int teamSplit = 0;
  bool enemies = true, timed = false;
  int lives = 3, minutes = 3, rounds = 3;
};

struct PageState {
  int state = 0;
  int listEntry = 0;
  uint8_t newName[4] = {};
  int keyRow = 0, keyColumn = 0;
  std::string typed;
  int typingTarget = 0;
  bool typingForWhoIsPlaying = false;
  std::vector<std::string> names;
  int namesSelection = 0;
  std::string actedOn, mergeTarget;
  int actionChoice = 0;
  int questionKind = 0, answer = 0;
  std::vector<PageRecord> records;
  int selectedPlayer = 0;
  int tab = 0, scrollRow = 0, lastScrollRow = 0;
  int profileReturn = 1;
  int whoRow = 0, whoCount = 1;
  bool multiplayerShown = false;
  PagesMultiplayer multi;
  bool whoPlayersBox = true;  // the players box holds the selection, else the settings box
  int whoLogCount = 0;
  std::string lineup[4];
  bool lastGameShown = false, lastGameDrawn = false;
  uint32_t lastGameShownAt = 0;
  uint32_t actionStamp = 0;
};

// What the pages read from the menu's input at the moment of an action.
struct PagesInputFacts {
  bool enterOrSpaceHeld = false;
  bool leftDown = false, leftWentDown = false;  // since the last poll
  uint32_t lastLeftPress = 0;                   // 0 when none
  bool rightDown = false, rightWentDown = false;
  uint32_t lastRightPress = 0;
};

class PagesGame {
 public:
  virtual ~PagesGame() = default;
  virtual uint32_t Now() = 0;
  virtual bool PlayersEnabled() = 0;
  virtual bool DetailLog() = 0;
  virtual void Log(const std::string& line) = 0;
  virtual void ReloadNames() = 0;
  virtual void ForgetTexts() = 0;
  virtual std::vector<PageRecord> LoadRecords() = 0;
  virtual void ReadLastGame() = 0;
  // The name of player slot 0..3 ("" when none) and giving it one ("" leaves it without).
  virtual std::string SlotName(int slot) = 0;
  virtual void SetSlotName(int slot, const std::string& name) = 0;
  virtual std::vector<std::string> KnownNames() = 0;
  virtual std::vector<std::string> AllNames() = 0;
  // Copies the current state of every virtual key into table (256 bytes).
  virtual void KeyStates(uint8_t* table) = 0;
  virtual void FinishNameEntry(bool confirmed) = 0;
  virtual void ResetAttractTimer() = 0;
  virtual void DeleteName(const std::string& name) = 0;
  virtual void MergeName(const std::string& from, const std::string& into) = 0;
  virtual void CycleLineupName(int row, int step) = 0;
  virtual void SaveLineup() = 0;
  // The pointer in screen fractions; false while it can't be read.
  virtual bool Cursor(float* x, float* y) = 0;
  // The level counters: a level is being counted, has been seen in play; the level end's writer.
  virtual bool LevelCounted() = 0;
  virtual bool LevelPlayed() = 0;
  // One poll in play: marks the level played, notes who plays with which hero, polls the players.
  virtual void NoteInPlay() = 0;
  virtual void WriteLevelEnd(bool won) = 0;
  virtual void DropPendingSummary() = 0;
  // The character the current keyboard layout gives a virtual key, 0 when none.
  virtual char KeyChar(int vk) = 0;
  // A lineup grown from `from` to `to` players gets proposed names for the new rows.
  virtual void FillLineup(int from, int to) = 0;
};

// What the per-frame poll reads of the game and the system.
struct PagesPollFacts {
  int screen = 17;
  bool foreground = true;
  const uint8_t* keys = nullptr;  // 256 key states, high bit = down
  bool leftDown = false, rightDown = false;
  bool extraPads = false;  // the shoulder step below comes from the extra pads
  int shoulderStep = 0;
  uint16_t padButtons[4] = {};
  uint16_t previousMask = 0, nextMask = 0;  // the game's shoulder buttons
};

// The pages' record and its input bookkeeping, with the game it acts on.
class Pages {
 public:
  explicit Pages(PagesGame& game) : game_(game) {}
  PageState& State() { return s_; }
  ClickAreas& Areas() { return areas_; }
  bool IsOpen() const { return s_.state != kPageClosed; }
  // The previous state of each virtual key, as the poll last saw it.
  uint8_t* Keys() { return keys_; }

  // A menu action while the main menu is shown; true when the pages took it.
  bool OnMenuInput(int action, bool onPlayersEntry, int slot, const PagesInputFacts& in);
  void Action(int action, int slot);
  void SelectEntry(int n);
  void Close();
  // Types one character of the name keyboard's rules (at most 12).
  void Type(char c);
  // The screen checks of the per-frame poll: closes what the game's screen mode no longer allows.
  void CheckScreen(int screenMode);
  // The per-frame poll: level-end watch, keys, mouse and pads, screen checks. True when the menu's
  // mouse hold is to be let go now (the open state changed and both buttons are up).
  bool Tick(const PagesPollFacts& in);
  // The input facts of a menu action from what the poll has seen.
  PagesInputFacts InputFacts(bool enterOrSpaceHeld, bool leftDown, bool rightDown) const;
  void SwitchBoxes();
  // The settings box's rows for the current mode (10 mode, 11 players or 12 team split, 13..17).
  std::vector<int> SettingRows() const;

  // The last game over the map after a versus game that goes straight to the map: shown until a
  // confirm or back at least 1 s after it appeared (from pad slot 3 only a click in its button).
  void ShowLastGame();
  bool LastGameShown() const { return s_.lastGameShown && s_.state == kPageLastGame; }
  void CloseLastGame();
  // 2 when the last game over the map took the action, else 0.
  int LastGameInput(int action, int slot);

  void OpenProfile(const std::string& name, int returnState);
  void OpenKeyboard(int target, const std::string& text, bool fromWhoIsPlaying = false);
  void OpenNamesManager();

 private:
  void Stamp() { s_.actionStamp = NonZero(game_.Now()); }
  static uint32_t NonZero(uint32_t tick) { return tick ? tick : 1; }
  void ListAction(int action);
  void KeyboardAction(int action);
  void ProfileAction(int action);
  void WhoAction(int action, int slot);
  void MultiAction(int action);
  void ChangeSetting(int row, int step);
  void CycleSlot(int slot, int step);
  void StepPlayer(int step);
  bool Click(uint32_t now);

  PagesGame& game_;
  PageState s_;
  ClickAreas areas_;
  uint8_t keys_[256] = {};
  bool prevLeft_ = false, prevRight_ = false;
  uint32_t lastLeft_ = 0, lastRight_ = 0;
  float lastX_ = -1, lastY_ = -1;
  uint16_t prevPads_[4] = {};
  bool wasOpen_ = false, releasePending_ = false, wasCounted_ = false;
  uint32_t lastClick_ = 0;
  int clickLines_ = 0, heldLines_ = 0, confirmLines_ = 0;
};

// Who is playing: another row than `row` holds the name (without regard to case; guests and the
// new-name entry hold none).
bool PagesLineupNameTaken(const std::string lineup[4], int row, const std::string& name);
// The row's entry after a step: through the names no other row holds (in the order of `all`),
// then the guest, then the new-name entry, around.
std::string PagesLineupCycle(const std::string lineup[4], int row, int step, const std::vector<std::string>& all);
// The multiplayer settings as QuennetPlus.ini holds them, each out-of-range value read as its
// default: [Multiplayer] Mode, [Coop] Players, [PvP] Players, Lives, Enemies, Rule, Time, Rounds
// and Team1.
PagesMultiplayer PagesMultiplayerFromSettings(int mode, int coopPlayers, int versusPlayers, int lives, int enemies,
                                              int rule, int minutes, int rounds, int team1);
// What the main menu starts: four players in mode 2, else the mode's count.
MultiplayerChoice PagesChoiceOf(const PagesMultiplayer& m);
int PagesTeam1Code(int split);

// Appends c to a typed name when the name rules allow it: at most 12 bytes, no control
// character, 128..191 or one of [ ] = ; | " @ \, no blank first. False when refused.
bool PagesNameEntryAppend(std::string& buffer, char c);

// The keys of the name keyboard's rows 0..3 (row 4 holds Space, Delete, Done).
extern const char* const kPagesKeyRows[4];
