/*
 * Keeps three menu entries bound to the game's elements and turns input on them into a player
 * count and a mode. Frame finds the elements by name, aims their labels at text buffers held in
 * this object and reorders the page's list; while a page is open it hides the page's entries
 * instead. Action gets input ahead of the game and either uses it up or sets count and mode and
 * passes it on. A confirm that must wait for a page is parked in pending_ with its element and
 * slot until Replay sends it.
 */
#include "menu_rules.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kTreeDepth = 3, kTreeSlots = 15, kPageSlots = 63, kMaxMoved = 16;
constexpr float kRowSlack = 0.001f, kMaxRowDistance = 200.0f;

// An element of 0 is refused first, because empty slots and unbound entries are both 0 and would
// match each other.
int IndexOf(const uintptr_t* list, int n, uintptr_t element) {
  if (!element) return -1;
  for (int i = 0; i < n; ++i)
    if (list[i] == element) return i;
  return -1;
}

}  // namespace

int MenuClampPlayers(int players) { return players < 2 ? 2 : players > 4 ? 4 : players; }

int MenuStepPlayers(int players, int step) {
  int n = players + step;
  return n > 4 ? 2 : n < 2 ? 4 : n;
}

void MainMenu::Logf(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  game_.Log(line);
}

void MainMenu::Start(int coopPlayers) {
  coop_.name = "MainMenuScreen.Coop";
  versus_.name = "MainMenuScreen.Online";
  players_.name = "MainMenuScreen.PlayTrailer";
  coop_.players = MenuClampPlayers(coopPlayers);
  gameCount_ = coop_.players;
  game_.SetGameCount(gameCount_);
  versus_.players = game_.VersusModePlayers();
  Logf("main menu: Co-op with %d players, Versus with %d (left/right on the entry; teams and enemies in [PvP])",
       coop_.players, versus_.players);
}

// Rewrites entry.text in place. Bound labels hold the buffer's address, so a changed count or mode
// needs no new SetText.
void MainMenu::BuildText(MenuEntry& entry, MenuWhich which) {
  std::string text;
  if (which == MenuWhich::Players)
    text = game_.PlayersMenuText();
  else if (which == MenuWhich::Coop)
    text = game_.MultiplayerPageOn() ? game_.MultiTitleText() : game_.CoopText(entry.players);
  else
    text = game_.VersusModeLabel(game_.PvpText());
  if (text.empty() || text[0] != '@') text = "@" + text;
  std::snprintf(entry.text, sizeof entry.text, "%s", text.c_str());
}

// Gives the labels back the text pointers they had when bound, so none stays aimed at entry.text.
// A second call finds labelCount 0 and changes no label.
void MainMenu::Unbind(MenuEntry& entry) {
  for (int i = 0; i < entry.labelCount; ++i) game_.SetText(entry.labels[i], entry.ownTexts[i]);
  entry.labelCount = 0;
  entry.element = 0;
}

void MainMenu::LogTree(uintptr_t element, int depth) {
  if (!element || depth > kTreeDepth) return;
  std::string text;
  if (!game_.ReadText(game_.Text(element), &text)) text.clear();
  Logf("main menu: %*s element %08X type %u text \"%s\"", 2 * depth, "", static_cast<unsigned>(element),
       static_cast<unsigned>(game_.Type(element)), text.c_str());
  uintptr_t children[kTreeSlots];
  int n = game_.Children(element, children, kTreeSlots);
  for (int i = 0; i < n; ++i) LogTree(children[i], depth + 1);
}

// Returns true whenever the element is found, but does its work just when the address has changed.
// The labels' own texts are saved here, before PointLabels replaces them; saved later, they would
// be entry.text itself and Unbind couldn't restore them.
bool MainMenu::Bind(MenuEntry& entry, MenuWhich which) {
  uintptr_t element = game_.Find(entry.name);
  if (!element) {
    Unbind(entry);
    return false;
  }
  if (element == entry.element) return true;
  Unbind(entry);
  entry.element = element;
  LogTree(element, 0);
  uintptr_t children[kTreeSlots];
  int n = game_.Children(element, children, kTreeSlots);
  for (int i = 0; i < n && entry.labelCount < kMenuMaxLabels; ++i) {
    uintptr_t child = children[i];
    std::string text;
    if (!child || game_.Type(child) != kMenuTypeText || !game_.ReadText(game_.Text(child), &text)) continue;
    entry.labels[entry.labelCount] = child;
    entry.ownTexts[entry.labelCount] = game_.Text(child);
    ++entry.labelCount;
  }
  BuildText(entry, which);
  Logf("main menu: entry %s, %d labels -> \"%s\"", entry.name, entry.labelCount, entry.text);
  return true;
}

void MainMenu::PointLabels(MenuEntry& entry, bool show) {
  uintptr_t text = reinterpret_cast<uintptr_t>(entry.text);
  for (int i = 0; i < entry.labelCount; ++i) {
    if (show) game_.SetVisible(entry.labels[i], 1);
    game_.SetText(entry.labels[i], text);
  }
}

void MainMenu::MoveElement(uintptr_t element, float dy) {
  if (!element) return;
  game_.SetY(element, game_.Y(element) + dy);
  uintptr_t children[kTreeSlots];
  int n = game_.Children(element, children, kTreeSlots);
  for (int i = 0; i < n; ++i)
    if (children[i]) game_.SetY(children[i], game_.Y(children[i]) + dy);
}

// An entry's row is the y of its first child, or its own without one. MoveElement shifts both
// alike, so a difference between rows can serve as dy.
float MainMenu::Row(uintptr_t element) {
  uintptr_t children[kTreeSlots];
  int n = game_.Children(element, children, kTreeSlots);
  return n > 0 && children[0] ? game_.Y(children[0]) : game_.Y(element);
}

uintptr_t MainMenu::CoopLabel(int which) {
  if (game_.Screen() != kMenuMainScreen || !coop_.element || coop_.labelCount < 1) return 0;
  return which == 1 && coop_.labelCount >= 2 ? coop_.labels[1] : coop_.labels[0];
}

void MainMenu::HidePageEntries() {
  uintptr_t children[kPageSlots];
  uintptr_t page = game_.Page();
  int n = page ? game_.Children(page, children, kPageSlots) : 0;
  for (int i = 0; i < n && hiddenCount_ < kMenuMaxHidden; ++i) {
    uintptr_t child = children[i];
    if (!child) continue;
    int type = game_.Type(child);
    if (type != kMenuTypeEntry && type != kMenuTypeGroup) continue;
    int visible = game_.Visible(child);
    // Skipping these keeps an entry hidden on an earlier frame from being recorded again with 0 as
    // the value to restore.
    if (!visible) continue;
    if (type == kMenuTypeGroup && !groupLogged_) {
      groupLogged_ = true;
      Logf("main menu: group %s (type 20) hidden while a page is open", game_.Name(child).c_str());
    }
    hidden_[hiddenCount_++] = {child, visible};
    game_.SetVisible(child, 0);
  }
}

void MainMenu::RestoreHidden() {
  for (int i = 0; i < hiddenCount_; ++i) game_.SetVisible(hidden_[i].element, hidden_[i].visible);
  hiddenCount_ = 0;
}

void MainMenu::ShowBound(MenuEntry& entry, MenuWhich which) {
  // Bind overwrites entry.element, so the old address is kept to tell a new binding, which gets a
  // Refresh, from a standing one.
  uintptr_t before = entry.element;
  if (!Bind(entry, which)) return;
  game_.SetVisible(entry.element, 1);
  PointLabels(entry, true);
  if (entry.element != before) game_.Refresh(entry.element);
}

// Puts Versus right after Co-op and lets the visible entries between them slide down one row. With
// A, B and Versus at rows 100, 120 and 140, A moves by 20 to 120, B by 20 to 140 and Versus by -40
// to 100. The list goes from Co-op, A, B, Versus to Co-op, Versus, A, B.
void MainMenu::PlaceVersus() {
  uintptr_t list[kMenuListSlots];
  uintptr_t page = game_.Page();
  int n = page ? game_.Children(page, list, kMenuListSlots) : 0;
  int c = IndexOf(list, n, coop_.element), v = IndexOf(list, n, versus_.element);
  // Once Versus follows Co-op, v is c + 1 and this returns, so the moves aren't repeated on the
  // next frame.
  if (c < 0 || v < 0 || v < c + 2) return;
  uintptr_t moved[kMaxMoved];
  int k = 0;
  for (int i = c + 1; i <= v && k < kMaxMoved; ++i) {
    uintptr_t e = list[i];
    if (!e || i == v) continue;
    if (game_.Type(e) == kMenuTypeEntry && game_.Visible(e)) moved[k++] = e;
  }
  if (k == kMaxMoved) --k;
  moved[k++] = versus_.element;
  float rows[kMaxMoved];
  // The rows are all read before the first move, since the moves change what Row returns.
  for (int i = 0; i < k; ++i) rows[i] = Row(moved[i]);
  if (k > 1) {
    for (int i = 0; i + 1 < k; ++i) MoveElement(moved[i], rows[i + 1] - rows[i]);
    MoveElement(moved[k - 1], rows[0] - rows[k - 1]);
  }
  for (int i = v; i > c + 1; --i) game_.SetChild(page, i, list[i - 1]);
  game_.SetChild(page, c + 1, versus_.element);
  float y[3] = {};
  if (k > 1)
    for (int i = 0; i < 3 && i < k; ++i) y[i] = Row(moved[i]);
  Logf("main menu: Versus moved under Co-op (%d entries moved down one place; positions %g %g %g)", k - 1, y[0], y[1],
       y[2]);
}

// Opens a gap of one row under the anchor and puts Players in it. With the anchor at 100, entries
// at 120 and 140 and Players at 300, d is 20: the entries go to 140 and 160, and Players moves by
// -180 to 120.
void MainMenu::PlacePlayers() {
  uintptr_t list[kMenuListSlots];
  uintptr_t page = game_.Page();
  int n = page ? game_.Children(page, list, kMenuListSlots) : 0;
  bool underVersus = game_.VersusEnabled() && versus_.element;
  uintptr_t anchor = underVersus ? versus_.element : coop_.element;
  int a = IndexOf(list, n, anchor), p = IndexOf(list, n, players_.element);
  // After the first placement Players follows the anchor; without this return the rows below would
  // move down again on later frames.
  if (a < 0 || p < 0 || p == a + 1) return;
  float y0 = Row(anchor);
  uintptr_t below[kMaxMoved];
  int k = 0;
  bool any = false, anyAbove = false;
  float d = 0.0f, dAbove = 0.0f;
  for (int i = 0; i < n; ++i) {
    uintptr_t e = list[i];
    if (!e || e == anchor || e == players_.element) continue;
    if (game_.Type(e) != kMenuTypeEntry || !game_.Visible(e)) continue;
    float y = Row(e);
    if (y > y0 + kRowSlack) {
      if (k < kMaxMoved) below[k++] = e;
      if (!any || y - y0 < d) d = y - y0;
      any = true;
    } else if (y < y0 - kRowSlack) {
      if (!anyAbove || y0 - y < dAbove) dAbove = y0 - y;
      anyAbove = true;
    }
  }
  // With nothing below the anchor, the gap to the nearest row above stands in: an anchor at 140
  // and a row at 120 give 20.
  if (!any) d = dAbove;
  if (d <= 0.0f || d > kMaxRowDistance) {
    if (distanceLoggedFor_ != players_.element) {
      distanceLoggedFor_ = players_.element;
      Logf("main menu: Players entry not moved (row distance %g)", d);
    }
    return;
  }
  for (int i = 0; i < n; ++i) {
    uintptr_t e = list[i];
    if (!e) continue;
    Logf("main menu: child %d type %u visible %u y %g%s", i, static_cast<unsigned>(game_.Type(e)),
         static_cast<unsigned>(game_.Visible(e)), Row(e),
         e == anchor ? " (anchor)" : e == players_.element ? " (Players)" : "");
  }
  for (int i = 0; i < k; ++i) MoveElement(below[i], d);
  MoveElement(players_.element, y0 + d - Row(players_.element));
  uintptr_t exitEntry = game_.Find("MainMenuScreen.Exit");
  // Exit can be missing from below, for instance when its type isn't that of an entry, and is then
  // moved here. One found in below has already moved.
  if (exitEntry && exitEntry != anchor && exitEntry != players_.element && IndexOf(below, k, exitEntry) < 0) {
    Logf("main menu: Exit at y %g (type %u) moved down by %g too", Row(exitEntry),
         static_cast<unsigned>(game_.Type(exitEntry)), d);
    MoveElement(exitEntry, d);
  }
  // The Players pointer goes right after the anchor, the ones between shifting by one slot.
  if (p > a) {
    for (int i = p; i > a + 1; --i) game_.SetChild(page, i, list[i - 1]);
    game_.SetChild(page, a + 1, players_.element);
  } else {
    // With p 1 and a 3, slots 1 and 2 take the old 2 and 3, so the anchor ends in slot 2 and
    // Players in slot 3.
    for (int i = p; i < a; ++i) game_.SetChild(page, i, list[i + 1]);
    game_.SetChild(page, a, players_.element);
  }
  Logf("main menu: Players entry placed under %s (%d entries moved down by %g)", underVersus ? "Versus" : "Co-op", k,
       d);
}

void MainMenu::Frame() {
  if (!game_.CoopEnabled() || game_.Screen() != kMenuMainScreen) {
    RestoreHidden();
    Unbind(coop_);
    Unbind(versus_);
    Unbind(players_);
    return;
  }
  // Co-op is bound even under an open page, because CoopLabel and Replay use its element then.
  if (Bind(coop_, MenuWhich::Coop)) PointLabels(coop_, false);
  if (game_.PagesIsOpen()) {
    HidePageEntries();
    // Going on would let ShowBound make Versus and Players visible again under the open page.
    return;
  }
  RestoreHidden();
  // Versus is placed before Players, because PlacePlayers may take its slot and row as the anchor.
  if (game_.VersusEnabled() && !game_.MultiplayerPageOn()) {
    ShowBound(versus_, MenuWhich::Versus);
    if (versus_.element) PlaceVersus();
  }
  if (game_.PlayersEnabled()) {
    // Versus uses the Online element too, but isn't bound while the Multiplayer page is on, so
    // Players can take it then.
    const char* name = game_.MultiplayerPageOn() ? "MainMenuScreen.Online" : "MainMenuScreen.PlayTrailer";
    if (std::strcmp(players_.name, name) != 0) {
      Unbind(players_);
      players_.name = name;
    }
    ShowBound(players_, MenuWhich::Players);
    if (players_.element) PlacePlayers();
  }
}

void MainMenu::ConfirmCoop() {
  gameCount_ = coop_.players;
  game_.SetGameCount(gameCount_);
  game_.VersusSetMode(false);
  Logf("main menu: confirmed %s with %d players", "Co-op", gameCount_);
}

void MainMenu::ConfirmVersus() {
  gameCount_ = versus_.players;
  game_.SetGameCount(gameCount_);
  game_.VersusSetMode(true);
  Logf("main menu: confirmed %s with %d players", "Versus", gameCount_);
}

void MainMenu::Replay() {
  MenuPending kind = pending_;
  // Cleared before the confirm is sent, so a parked choice is replayed once.
  pending_ = MenuPending::None;
  RestoreHidden();
  uintptr_t target = pendingElement_;
  if (kind == MenuPending::Multiplayer) {
    MultiplayerChoice choice = {};
    if (game_.GetMultiplayerChoice(&choice)) {
      gameCount_ = choice.players;
      game_.SetGameCount(gameCount_);
      bool versus = choice.versus;
      if (versus)
        game_.VersusApplyChoice(choice);
      else
        coop_.players = choice.players;
      game_.VersusSetMode(versus);
      Logf("main menu: confirmed Multiplayer, %s with %d players", versus ? "a versus game" : "the campaign",
           choice.players);
      if (coop_.element) target = coop_.element;
    } else {
      kind = MenuPending::Coop;
    }
  }
  if (kind == MenuPending::Single) {
    Logf("main menu: confirmed Single");
  } else if (kind == MenuPending::Coop) {
    ConfirmCoop();
  } else if (kind == MenuPending::Versus) {
    ConfirmVersus();
    // A versus game is confirmed through the Co-op entry as well; the mode set by ConfirmVersus
    // makes the difference.
    if (coop_.element) target = coop_.element;
  }
  game_.SetSelected(target);
  uint8_t slot = game_.Slot();
  // The confirm carries the slot that chose the entry, which may differ from the one that finished
  // the page. The present slot is put back afterwards.
  game_.SetSlot(pendingSlot_);
  game_.GameAction(kMenuActionConfirm);
  game_.SetSlot(slot);
}

void MainMenu::Action(int action) {
  if (game_.Screen() != kMenuMainScreen) {
    game_.GameAction(action);
    return;
  }
  uintptr_t selected = game_.Selected();
  uint8_t slot = game_.Slot();
  // The test for a non-zero selection matters: an unbound entry has element 0 and would equal an
  // empty selection.
  bool onPlayers = selected && selected == players_.element;
  if (game_.PagesOnMenuInput(action, onPlayers, slot)) {
    if (action == 0 || action == 2 || action == 4 || action == 5 || action == 7 || action == 8)
      game_.HoldAttractTimer();
    if (game_.TakeLineupConfirmed() && pending_ != MenuPending::None && game_.Screen() == kMenuMainScreen) Replay();
    return;
  }
  bool isCoop = selected && selected == coop_.element, isVersus = selected && selected == versus_.element;
  if (selected && action == kMenuActionConfirm) {
    if (game_.MultiplayerPageOn() && isCoop && game_.Field20(selected) == 0) {
      // 4 stands while the page is open, until Replay sets the chosen count. If the page doesn't
      // open, the code below sets the count again.
      gameCount_ = 4;
      game_.SetGameCount(gameCount_);
      if (game_.OpenMultiplayerPage()) {
        pending_ = MenuPending::Multiplayer;
        pendingElement_ = selected;
        pendingSlot_ = slot;
        Logf("main menu: Multiplayer chosen (slot %u), its page first", static_cast<unsigned>(slot));
        return;
      }
    }
    if (game_.AskWhoPlaysOn()) {
      uintptr_t single = game_.Find("MainMenuScreen.Single");
      bool isSingle = single && selected == single;
      if ((isCoop || isVersus || isSingle) && game_.Field20(selected) == 0) {
        int count = isSingle ? 1 : isCoop ? coop_.players : versus_.players;
        gameCount_ = count;
        game_.SetGameCount(gameCount_);
        // On true the confirm stops here and Replay sends it later; on false it goes on to the
        // game at once.
        if (game_.AskWhoIsPlaying(count)) {
          pending_ = isSingle ? MenuPending::Single : isCoop ? MenuPending::Coop : MenuPending::Versus;
          pendingElement_ = selected;
          pendingSlot_ = slot;
          Logf("main menu: %s chosen (slot %u), who is playing? first",
               isSingle ? "Single" : isCoop ? "Co-op" : "Versus", static_cast<unsigned>(slot));
          return;
        }
      }
    }
    if (isCoop) {
      ConfirmCoop();
    } else if (isVersus) {
      ConfirmVersus();
      if (coop_.element) game_.SetSelected(coop_.element);
    }
    game_.GameAction(action);
    return;
  }
  if (selected && (action == kMenuActionRight || action == kMenuActionLeft)) {
    int step = action == kMenuActionRight ? 1 : -1;
    if (isVersus) {
      game_.VersusCycleMode(step);
      versus_.players = game_.VersusModePlayers();
      BuildText(versus_, MenuWhich::Versus);
      Logf("main menu: Versus, %s", versus_.text + 1);
      return;
    }
    // With the Multiplayer page on, this entry shows a title instead of a count, so left and right
    // go to the game.
    if (isCoop && !game_.MultiplayerPageOn()) {
      coop_.players = MenuStepPlayers(coop_.players, step);
      BuildText(coop_, MenuWhich::Coop);
      game_.SetCoopPlayersSetting(coop_.players);
      Logf("main menu: Co-op with %d players", coop_.players);
      return;
    }
  }
  game_.GameAction(action);
}
