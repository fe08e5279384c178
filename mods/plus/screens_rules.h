// The game's screens for players three and four: their turns on the character selection, the
// changes of screen mode (the level's end for the statistics, the extra turns of the result
// screens, versus straight to the map), and the menus' filters (which pad the menus hear, which
// confirms reach them) with the per-frame step. Plain C++ behind `ScreensGame`; tested on Linux
// with a clock of the test's own. Game thread only.
#pragma once

#include <cstdint>
#include <string>

struct ScreensGame {
  virtual ~ScreensGame() = default;
  virtual uint32_t Now() = 0;
  virtual int32_t Mode() = 0;
  virtual int32_t PreviousMode() = 0;
  // The mode set as the game's own function would: the previous mode, the mode, and for 18 the
  // game's call (its result).
  virtual uint32_t SetModeDirect(int32_t mode) = 0;
  // The heroes of players one and two (0x562A84, 0x562A88) and the result screens' byte.
  virtual int32_t Hero(int player) = 0;
  virtual void SetHero(int player, int32_t hero) = 0;
  virtual uint8_t ResultByte() = 0;
  virtual void SetResultByte(uint8_t value) = 0;
  virtual bool CoopEnabled() = 0;
  virtual bool CoopMode() = 0;  // the game's co-op flag
  virtual int Players() = 0;    // the players of the game being started
  virtual bool VersusOn() = 0;
  virtual bool SkipScoreScreens() = 0;
  virtual bool ShowLastGame() = 0;
  virtual void ShowLastGameOverMap() = 0;
  virtual void WriteLevelEnd(bool won) = 0;
  virtual bool PadActive(int player) = 0;
  virtual void Snapshot(const char* label) = 0;
  virtual void LeaveLog(int32_t mode) = 0;
  virtual std::string SelectedName() = 0;
  // The selection's labels: the turn player's number and label (true when the label was found),
  // the turn's label and number put back, players one and two's labels put back.
  virtual void ShowTurnNumber(int player) = 0;
  virtual bool ReplaceTurnLabel(int player) = 0;
  virtual void EndTurnLabels() = 0;
  virtual void RestoreLabels() = 0;
  virtual void NoteChoice(int player, int32_t hero) = 0;
  // The result screen's step: the game's two calls before an extra turn.
  virtual void ResultScreenCalls(bool both) = 0;
  virtual void Log(const std::string& line) = 0;
};

// "@" + base up to its first digit + the player's number + " - " + name + ", " + choose; empty
// when base has no digit at places 1..24.
std::string SelectionLabelText(int player, const std::string& base, const std::string& name,
                               const std::string& choose);
// A literal label ("@...") with its last "1" made the digit.
std::string SelectionLiteralLabel(const std::string& text, char digit);
// [Diag] ClickLog's room: 400 lines a run.
constexpr int kClickLogLines = 400;

// What the menu filters see of one frame.
struct MenuFrameFacts {
  bool leftDown = false;
  uint32_t screenElement = 0;
  std::string screenName;
  bool pageOpen = false;
  // The selection record's fields at +0x254 and +0x258 (a record known only after the hero-state
  // hook saw one).
  bool selectionRecord = false;
  int32_t record254 = -1, record258 = -1;
};

// The pad filter byte: 255 any pad, 32 all but slots 2 and 3, 0x80 + s only slot s.
constexpr uint8_t kAnyPad = 255, kFirstTwoPads = 32;
bool MenuPadPasses(uint8_t filter, uint8_t slot);
// The attract demo's hold: +0x80 zeroed only for 1 < +0x78 < 1000 and +0x84 not 0.
bool MenuAttractHoldApplies(float at78, uint32_t at84);

enum class ClickVerdict { Pass, Drop, LastGame };

class MenuScreens {
 public:
  explicit MenuScreens(ScreensGame& game) : game_(game) {}

  void SetClickLog(bool on) { clickLog_ = on; }
  // The set-mode function's replacement.
  uint32_t SetMode(int32_t mode);
  // The result screen's step: true when the mod took it (the game's step does not run).
  bool ResultScreenStep(int32_t step);
  void SetScreenHeroes(int32_t hero3, int32_t hero4);

  // The hero-state function in mode 1: 4 for a taken hero, -1 when the game's function answers.
  int32_t HeroState(int32_t hero);
  // A hero chosen through the game's choice of player `who` (1 or 2); true when the mod took it.
  bool HeroChosen(int who, int32_t hero);
  int32_t Choice(int index) const { return index == 2 || index == 3 ? choice_[index - 2] : -1; }
  bool TurnRunning() const { return turnRunning_; }
  // A selection record seen by the hero-state function since the selection was entered.
  bool SelectionRecordKnown() const { return recordKnown_; }
  int TurnPlayer() const { return turnPlayer_; }
  int ScreenTurnMode() const { return screenTurnMode_; }
  int ScreenTurnPlayer() const { return screenTurnPlayer_; }

  // The per-frame step's own parts: mouse, screen, pad filter, the versus check, the delayed
  // selection step (the rest is the game side's).
  void FrameStart(const MenuFrameFacts& facts);
  void FrameEnd();
  uint8_t PadFilter() const { return filter_; }
  int OnlySlot() const { return filter_ & 0x80 ? filter_ & 0x0F : -1; }
  bool MouseRecent(bool leftDownNow);
  // The filter in front of the game's menu action handler.
  ClickVerdict Click(int action, uint8_t slot, bool leftDownNow, bool enterOrSpace, bool pageOpen,
                     bool lastGameShownOverMap);
  void NoteLastGameInput() { lastGameInputTick_ = game_.Now() | 1; }
  bool LastGameQuiet(bool lastGameShown);
  // One click-log line when the log has room.
  void ClickLine(const std::string& line);

 private:
  void Logf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void StartTurn(int player);
  void EndTurn(const char* reason);
  void LeaveSelection();
  void NextStep();
  void RestoreSaved();
  void StartScreenTurn(int32_t mode, int player);
  void EndScreenTurn();
  bool Done(int player, int32_t mode) const { return mode >= 0 && mode < 32 && done_[player][mode]; }
  bool FromLevel(int32_t mode) const { return mode == 0 || mode == 998 || mode == 999; }
  void VersusToMap(const char* line);
  uint8_t FilterValue();

  ScreensGame& game_;
  // The selection.
  bool turnRunning_ = false, allChosen_ = false, labelReplaced_ = false, recordKnown_ = false;
  int turnPlayer_ = 2;
  uint32_t delayedTick_ = 0;
  int32_t choice_[2] = {-1, -1}, saved_[2] = {-1, -1};
  // The result screens.
  int32_t screenHero_[2] = {-1, -1};
  bool done_[4][32] = {};
  int32_t screenTurnMode_ = 0;
  int screenTurnPlayer_ = 2;
  int32_t saved88_ = 0;
  uint8_t saved9C_ = 0;
  int32_t previousFrameMode_ = -1;
  // The filters.
  bool clickLog_ = false;
  int clickLines_ = 0;
  bool mouseDown_ = false;
  uint32_t pressTick_ = 0;
  uint32_t screenElement_ = 0, screenTick_ = 0;
  uint8_t filter_ = kAnyPad;
  uint32_t confirmTick_ = 0;
  uint8_t confirmSlot_ = 0;
  int drops_[3] = {};
  uint32_t lastGameInputTick_ = 0;
  MenuFrameFacts facts_;
};
