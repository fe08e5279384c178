#include "screens_rules.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>

namespace {

constexpr uint32_t kStepDelayMs = 3100, kScreenChangeMs = 149, kSecondConfirmMs = 249, kMouseMs = 299;
constexpr uint32_t kLastGameQuietMs = 499;
constexpr int kDropLines = 8;

bool ResultMode(int32_t mode) { return mode == 2 || mode == 3 || mode == 16; }

}  // namespace

std::string SelectionLabelText(int player, const std::string& base, const std::string& name,
                               const std::string& choose) {
  size_t w = 0;
  while (w < base.size() && !std::isdigit(static_cast<unsigned char>(base[w]))) ++w;
  if (w == base.size() || w < 1 || w > 24) return std::string();
  return "@" + base.substr(0, w) + std::to_string(player + 1) + " - " + name + ", " + choose;
}

std::string SelectionLiteralLabel(const std::string& text, char digit) {
  std::string out = text;
  size_t last = out.rfind('1');
  if (last != std::string::npos) out[last] = digit;
  return out;
}

bool MenuPadPasses(uint8_t filter, uint8_t slot) {
  if (filter == kAnyPad) return true;
  if (filter & 0x80) return slot == (filter & 0x0F);
  return slot <= 1;
}

bool MenuAttractHoldApplies(float at78, uint32_t at84) { return at78 > 1.0f && at78 < 1000.0f && at84 != 0; }

void MenuScreens::Logf(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  game_.Log(line);
}

void MenuScreens::ClickLine(const std::string& line) {
  if (!clickLog_ || clickLines_ >= kClickLogLines) return;
  ++clickLines_;
  game_.Log(line);
}

// The selection.

void MenuScreens::RestoreSaved() {
  game_.SetHero(0, saved_[0]);
  game_.SetHero(1, saved_[1]);
}

void MenuScreens::StartTurn(int player) {
  game_.RestoreLabels();
  turnPlayer_ = player;
  turnRunning_ = true;
  labelReplaced_ = false;
  saved_[0] = game_.Hero(0);
  saved_[1] = game_.Hero(1);
  Logf("selection: turn of player %d (players 1 and 2: heroes %d and %d, third player %d), pad %s", player + 1,
       saved_[0], saved_[1], choice_[0], game_.PadActive(player) ? "its own" : "any player's (pad not connected)");
}

void MenuScreens::EndTurn(const char* reason) {
  turnRunning_ = false;
  game_.EndTurnLabels();
  Logf("selection: end of player %d's turn (%s)", turnPlayer_ + 1, reason);
}

void MenuScreens::LeaveSelection() {
  RestoreSaved();
  delayedTick_ = 0;
  EndTurn("left the selection");
}

void MenuScreens::NextStep() {
  RestoreSaved();
  if (turnRunning_) EndTurn("choice made");
  int last = game_.CoopEnabled() ? game_.Players() - 1 : 1;
  int32_t next;
  if (turnPlayer_ < last) {
    StartTurn(turnPlayer_ + 1);
    next = 1;
  } else {
    game_.Log("selection: loading after the last extra player's choice");
    next = 14;
  }
  game_.SetModeDirect(next);
}

int32_t MenuScreens::HeroState(int32_t hero) {
  if (game_.Mode() != 1) return -1;
  recordKnown_ = true;
  if (!turnRunning_) return -1;
  if (hero == 0) {
    game_.ShowTurnNumber(turnPlayer_);
    if (!labelReplaced_) labelReplaced_ = game_.ReplaceTurnLabel(turnPlayer_);
  }
  if (hero == saved_[0] || hero == saved_[1] || (turnPlayer_ == 3 && hero == choice_[0])) return 4;
  return -1;
}

bool MenuScreens::HeroChosen(int who, int32_t hero) {
  if (!turnRunning_ || game_.Mode() != 1) return false;
  if (delayedTick_ != 0 || who != 1) return true;
  int p = turnPlayer_;
  if (hero >= 0 && hero <= 8 && hero != saved_[0] && hero != saved_[1] && (p != 3 || hero != choice_[0])) {
    choice_[p - 2] = hero;
    game_.NoteChoice(p, hero);
    if (p >= game_.Players() - 1) allChosen_ = true;
    Logf("selection: choices before restoring %d and %d, restored %d and %d", game_.Hero(0), game_.Hero(1), saved_[0],
         saved_[1]);
    RestoreSaved();
    uint32_t at = game_.Now() + kStepDelayMs;
    delayedTick_ = at ? at : 1;
    Logf("selection: player %d plays %d, next step in 3.1 seconds", p + 1, hero);
    return true;
  }
  Logf("selection: player %d chose hero %d, already taken: the turn is repeated", p + 1, hero);
  game_.SetModeDirect(1);
  return true;
}

// The result screens.

void MenuScreens::SetScreenHeroes(int32_t hero3, int32_t hero4) {
  screenHero_[0] = hero3;
  screenHero_[1] = hero4;
  for (auto& row : done_)
    for (bool& d : row) d = false;
}

void MenuScreens::StartScreenTurn(int32_t mode, int player) {
  screenTurnMode_ = mode;
  screenTurnPlayer_ = player;
  if (mode >= 0 && mode < 32) done_[player][mode] = true;
  saved88_ = game_.Hero(1);
  saved9C_ = game_.ResultByte();
  game_.SetResultByte(0);
  int32_t hero = screenHero_[player - 2];
  game_.SetHero(1, hero);
  if (mode == 2) game_.Snapshot("end-of-level screens");
  Logf("screens: turn of player %d (hero %d) in mode %d, pad %s", player + 1, hero, mode,
       game_.PadActive(player) ? "its own" : "player 2's (pad not connected)");
}

void MenuScreens::EndScreenTurn() {
  if (!screenTurnMode_) return;
  game_.SetHero(1, saved88_);
  game_.SetResultByte(saved9C_);
  Logf("screens: end of player %d's turn in mode %d", screenTurnPlayer_ + 1, screenTurnMode_);
  screenTurnMode_ = 0;
}

void MenuScreens::VersusToMap(const char* line) {
  game_.WriteLevelEnd(true);
  EndScreenTurn();
  game_.Log(line);
}

uint32_t MenuScreens::SetMode(int32_t m) {
  int32_t cur = game_.Mode(), prev = game_.PreviousMode();
  if (m != cur) {
    screenTick_ = game_.Now() | 1;
    char line[160];
    std::snprintf(line, sizeof line, "click log: SetMode %d -> %d (selected %s)", cur, m, game_.SelectedName().c_str());
    ClickLine(line);
  }
  game_.LeaveLog(m);
  if (FromLevel(cur)) {
    if (m == 2 && game_.CoopMode() && game_.VersusOn() && game_.SkipScoreScreens()) {
      VersusToMap("pvp: versus game over, straight to the map (no score screens)");
      uint32_t result = game_.SetModeDirect(4);
      if (game_.ShowLastGame()) game_.ShowLastGameOverMap();
      return result;
    }
    if (cur == 0 && m == 2) game_.WriteLevelEnd(true);
    if (cur == 0 && (m == 1 || m == 4 || m == 17)) game_.WriteLevelEnd(false);
  }

  // The character selection.
  if (m == 1 && cur != 1) {
    allChosen_ = false;
    choice_[0] = choice_[1] = -1;
    recordKnown_ = false;
  } else if (cur == 1 && m == 14 && game_.CoopEnabled()) {
    if (game_.Players() >= 3 && game_.CoopMode() && !allChosen_ && !turnRunning_) {
      StartTurn(2);
      return 0;
    }
    if (turnRunning_ && choice_[turnPlayer_ - 2] >= 0 && turnPlayer_ < game_.Players() - 1) {
      delayedTick_ = 0;
      NextStep();
      return 0;
    }
    if (turnRunning_) LeaveSelection();
  } else if (cur == 1 && m != 1) {
    game_.RestoreLabels();
    if (turnRunning_) LeaveSelection();
  } else if (turnRunning_ && m != cur) {
    LeaveSelection();
  }

  // The extra turns of the result screens.
  if (game_.CoopMode() && screenHero_[0] >= 0 && m != cur) {
    if (screenTurnMode_ != 0 && screenTurnMode_ == cur) {
      if (!(cur == 16 && m != 3)) {
        int q = screenTurnPlayer_ + 1;
        if (cur != 3 && q <= 3 && screenHero_[q - 2] >= 0 && !Done(q, cur)) {
          EndScreenTurn();
          StartScreenTurn(cur, q);
          return game_.SetModeDirect(cur);
        }
        EndScreenTurn();
      }
    } else if ((cur == 2 || cur == 3) && prev == cur && !Done(2, cur)) {
      StartScreenTurn(cur, 2);
      return game_.SetModeDirect(cur);
    } else if (cur == 16 && m == 3) {
      if (Done(2, 16)) return game_.SetModeDirect(3);
      StartScreenTurn(16, 2);
      return game_.SetModeDirect(16);
    }
  }
  if (m == 4 || m == 6) EndScreenTurn();
  return game_.SetModeDirect(m);
}

bool MenuScreens::ResultScreenStep(int32_t step) {
  if (step != 4 || game_.PreviousMode() != 3 || game_.Mode() != 3 || screenHero_[0] < 0 || !game_.CoopMode())
    return false;
  if (screenTurnMode_ != 3 && !Done(2, 3)) {
    game_.ResultScreenCalls(true);
    StartScreenTurn(3, 2);
    game_.SetModeDirect(3);
    return true;
  }
  if (screenTurnMode_ == 3 && screenTurnPlayer_ == 2 && screenHero_[1] >= 0 && !Done(3, 3)) {
    game_.ResultScreenCalls(false);
    EndScreenTurn();
    StartScreenTurn(3, 3);
    game_.SetModeDirect(3);
    return true;
  }
  return false;
}

// The menus' filters.

uint8_t MenuScreens::FilterValue() {
  if (!game_.CoopEnabled() || !game_.CoopMode() || !(game_.PadActive(2) || game_.PadActive(3))) return kAnyPad;
  int32_t mode = game_.Mode();
  if (game_.Players() <= 2) return mode == 1 || ResultMode(mode) ? kFirstTwoPads : kAnyPad;
  auto only = [&](int p) { return game_.PadActive(p) ? static_cast<uint8_t>(0x80 + p) : kAnyPad; };
  if (mode == 1) {
    if (turnRunning_) return only(turnPlayer_);
    return facts_.selectionRecord && facts_.record254 != -1 && facts_.record258 != -1 ? kAnyPad : kFirstTwoPads;
  }
  if (screenHero_[0] < 0) return kAnyPad;
  if (ResultMode(mode)) return screenTurnMode_ == mode ? only(screenTurnPlayer_) : kFirstTwoPads;
  return kAnyPad;
}

void MenuScreens::FrameStart(const MenuFrameFacts& facts) {
  facts_ = facts;
  int32_t mode = game_.Mode();
  uint32_t now = game_.Now();
  char line[200];
  if (facts.leftDown && !mouseDown_) pressTick_ = now | 1;
  if (facts.leftDown != mouseDown_) {
    std::snprintf(line, sizeof line, "click log: mouse left %s (mode %d, selected %s, page %s)",
                  facts.leftDown ? "down" : "up", mode, game_.SelectedName().c_str(),
                  facts.pageOpen ? "open" : "closed");
    ClickLine(line);
  }
  mouseDown_ = facts.leftDown;
  if (facts.screenElement != screenElement_) {
    screenTick_ = now | 1;
    screenElement_ = facts.screenElement;
    std::snprintf(line, sizeof line, "click log: screen %s (mode %d)", facts.screenName.c_str(), mode);
    ClickLine(line);
  }
  uint8_t value = FilterValue();
  if (value != filter_) {
    filter_ = value;
    if (value == kAnyPad)
      Logf("menu: pad of any player (mode %d)", mode);
    else if (value == kFirstTwoPads)
      Logf("menu: all but slots 2 and 3 (mode %d)", mode);
    else
      Logf("menu: only slot %d (mode %d)", value & 0x0F, mode);
  }
  if (mode == 2 && FromLevel(previousFrameMode_) && game_.CoopMode() && game_.VersusOn() && game_.SkipScoreScreens()) {
    std::snprintf(line, sizeof line,
                  "pvp: versus game over, straight to the map (no score screens, the score screen came from mode %d)",
                  previousFrameMode_);
    VersusToMap(line);
    game_.SetModeDirect(4);
    if (game_.ShowLastGame()) game_.ShowLastGameOverMap();
  }
  previousFrameMode_ = game_.Mode();
}

void MenuScreens::FrameEnd() {
  if (delayedTick_ && static_cast<int32_t>(game_.Now() - delayedTick_) >= 0) {
    delayedTick_ = 0;
    if (turnRunning_ && game_.Mode() == 1) NextStep();
  }
}

bool MenuScreens::MouseRecent(bool leftDownNow) {
  if (leftDownNow && !mouseDown_) return true;
  return pressTick_ != 0 && game_.Now() - pressTick_ <= kMouseMs;
}

bool MenuScreens::LastGameQuiet(bool lastGameShown) {
  if (lastGameShown) return false;
  return lastGameInputTick_ == 0 || game_.Now() - lastGameInputTick_ > kLastGameQuietMs;
}

ClickVerdict MenuScreens::Click(int action, uint8_t slot, bool leftDownNow, bool enterOrSpace, bool pageOpen,
                                bool lastGameShownOverMap) {
  int32_t mode = game_.Mode();
  if (lastGameShownOverMap) {
    if (action == 7 && slot == 0 && MouseRecent(leftDownNow) && !enterOrSpace) return ClickVerdict::Drop;
    return ClickVerdict::LastGame;
  }
  if (action != 7) return ClickVerdict::Pass;
  uint32_t now = game_.Now();
  if (slot == 0 && !pageOpen && MouseRecent(leftDownNow) && !enterOrSpace) {
    if (drops_[0]++ < kDropLines) Logf("menu: confirm of the left mouse button as a key dropped (mode %d)", mode);
    return ClickVerdict::Drop;
  }
  if (screenTick_ && now - screenTick_ <= kScreenChangeMs) {
    if (drops_[1]++ < kDropLines) Logf("menu: confirm right after a change of screen dropped (mode %d)", mode);
    return ClickVerdict::Drop;
  }
  if (confirmTick_ && now - confirmTick_ <= kSecondConfirmMs && confirmSlot_ != slot && (confirmSlot_ == 3 || slot == 3)) {
    if (drops_[2]++ < kDropLines)
      Logf("menu: second confirm of one click dropped (slots %u and %u, mode %d)", confirmSlot_, slot, mode);
    confirmTick_ = 0;
    return ClickVerdict::Drop;
  }
  confirmTick_ = now | 1;
  confirmSlot_ = slot;
  return ClickVerdict::Pass;
}
