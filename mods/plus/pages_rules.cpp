/*
 * Runs the players pages as a state machine: menu actions, mouse clicks and polled keys all end as
 * changes to the shared s_, which the drawing code reads. OnMenuInput filters the menu's actions,
 * Click turns a cursor hit into a selection and an action, and Action passes it to the code for
 * the current state. Tick works beside that path: it looks for new key, button and pad presses,
 * then closes pages that no longer fit the screen. Time stamps keep one press from counting twice.
 * Names, records, log and clock are reached through game_.
 */
#include "pages_rules.h"

#include <cstring>

#include <cstdio>
#include <initializer_list>

// Marks the "new name" choice in lists of names. PagesNameEntryAppend refuses bytes below 32, so a
// name typed on the keyboard page cannot equal it.
const char kNewNameEntry[2] = {1, 0};
// Four rows of exactly ten characters, since KeyboardAction indexes them by row and column. The
// fifth row, with its three commands, exists only in that method.
const char* const kPagesKeyRows[4] = {"ABCDEFGHIJ", "KLMNOPQRST", "UVWXYZ0123", "456789-.'!"};

namespace {

// In C++ the remainder of a negative number is negative, hence the second addition: Wrap(-1, 10)
// goes from -1 to 9. An empty list, n = 0, gives 0 instead of a division by zero.
int Wrap(int v, int n) { return n <= 0 ? 0 : ((v % n) + n) % n; }

// A stamp of 0 means that nothing has happened yet. The unsigned subtraction stays right when the
// clock wraps: from 0xFFFFFFF0 to 0x10 it gives 32 ms.
bool Young(uint32_t stamp, uint32_t now, uint32_t ms) { return stamp != 0 && now - stamp < ms; }

}  // namespace

void Pages::Close() {
  s_.state = kPageClosed;
  Stamp();
  game_.Log("players: page closed");
}

void Pages::SelectEntry(int n) {
  switch (s_.state) {
    case kPagePlayersList:
      // Moving to another entry drops the pending "new name" marks, while choosing the same entry
      // again keeps them for the confirm that follows.
      if (n != s_.listEntry)
        for (auto& f : s_.newName) f = 0;
      s_.listEntry = n;
      break;
    case kPageKeyboard:
      // Keys are numbered across the rows in tens: 23 is row 2, column 3, the letter X. The
      // commands in the last row are 40 to 42.
      s_.keyRow = n / 10;
      s_.keyColumn = n % 10;
      break;
    case kPageNames:
    case kPageMergePick: s_.namesSelection = n; break;
    case kPageNameActions: s_.actionChoice = n; break;
    case kPageQuestion: s_.answer = n; break;
    case kPageWhoIsPlaying: s_.whoRow = n; break;
    default: break;
  }
}

// True means the page has taken the input. False comes back when players are disabled, or when the
// page is closed and the input is not a confirm on the players entry.
bool Pages::OnMenuInput(int action, bool onPlayersEntry, int slot, const PagesInputFacts& in) {
  if (!game_.PlayersEnabled()) return false;
  uint32_t now = game_.Now();
  if (s_.state == kPageClosed) {
    // Shortly after a stamped action the closed page still takes input, so the press that closed
    // it does not open it again.
    if (Young(s_.actionStamp, now, 300)) return true;
    if (action != kActConfirm || !onPlayersEntry) return false;
    // Opening loads names, texts and records afresh and resets the selected entry and player. The
    // statistics tab is not reset here.
    game_.ReloadNames();
    game_.ForgetTexts();
    s_.state = kPagePlayersList;
    s_.listEntry = 0;
    s_.selectedPlayer = 0;
    for (auto& f : s_.newName) f = 0;
    s_.records = game_.LoadRecords();
    game_.ReadLastGame();
    Stamp();
    game_.Log("players: page opened");
    return true;
  }
  if (Young(s_.actionStamp, now, 300)) return true;
  if (action == kActConfirm) {
    // A confirm can arrive a little after the button press that caused it, so a press within the
    // last 500 ms also counts as a click.
    bool click = in.leftWentDown || Young(in.lastLeftPress, now, 500);
    uint32_t ago = in.lastLeftPress ? now - in.lastLeftPress : 0;
    if (game_.DetailLog() && confirmLines_ < 12) {
      ++confirmLines_;
      char line[200];
      snprintf(line, sizeof line,
               "players: confirm on the page (slot %d): left button %s, pressed %u ms ago, Enter or Space %s -> %s",
               slot, in.leftDown ? "down" : "up", static_cast<unsigned>(ago),
               in.enterOrSpaceHeld ? "held" : "not held", click ? "a click" : "the keys");
      game_.Log(line);
    }
    // A held key is tested before the mouse. Otherwise a keyboard confirm soon after a click would
    // act on whatever lies under the cursor.
    if (in.enterOrSpaceHeld) {
      Action(kActConfirm, slot);
    } else if (in.leftDown && !click) {
      if (heldLines_ < 5) {
        ++heldLines_;
        char line[160];
        snprintf(line, sizeof line,
                 "players: confirm while the left button looks held (pressed %u ms ago, slot %d, %s): not a click",
                 static_cast<unsigned>(ago), slot, in.enterOrSpaceHeld ? "Enter or Space held" : "no key held");
        game_.Log(line);
      }
      // The button is down but was pressed too long ago, say 700 ms, so the confirm goes to the
      // selected entry and the cursor is ignored.
      Action(kActConfirm, slot);
    } else if (click) {
      return Click(now);
    } else {
      Action(kActConfirm, slot);
    }
    return true;
  }
  if (action == kActBack) {
    // Tick already performs the back step for a new right press. Acting on the menu's back as well
    // would go back twice for one click.
    if ((in.rightDown && in.rightWentDown) || Young(in.lastRightPress, now, 500)) return true;
    Action(kActBack, slot);
    return true;
  }
  Action(action, slot);
  return true;
}

bool Pages::Click(uint32_t now) {
  if (Young(lastClick_, now, 250)) return true;
  lastClick_ = NonZero(now);
  float x = 0, y = 0;
  bool readable = game_.Cursor(&x, &y);
  // An unreadable cursor is treated like a click on empty ground: hit is null in both cases.
  const ClickArea* hit = readable ? areas_.At(x, y) : nullptr;
  if (clickLines_ < 3) {
    ++clickLines_;
    char line[100];
    snprintf(line, sizeof line, "players: click at %.3f %.3f (%s)", readable ? x : -1.0f, readable ? y : -1.0f,
             hit ? "on an entry" : "nothing there");
    game_.Log(line);
  }
  game_.ResetAttractTimer();
  // A click beside all areas is still taken, but it does not confirm the entry that happens to be
  // selected.
  if (!hit) {
    Stamp();
    return true;
  }
  int value = hit->value;
  switch (hit->kind) {
    case kClickEntry:
      // The selection must come first, because Action works on the selected entry and not on the
      // clicked one.
      SelectEntry(value);
      Action(kActConfirm, 0);
      break;
    case kClickLeftArrow:
    case kClickRightArrow:
      // On these two pages the arrow's value is the row it belongs to, so the left or right action
      // changes that row. Other pages ignore the value.
      if (s_.state == kPageWhoIsPlaying) s_.whoRow = value;
      else if (s_.state == kPagePlayersList) s_.listEntry = value;
      Action(hit->kind == kClickLeftArrow ? kActLeft : kActRight, 0);
      break;
    case kClickPlayerColumn:
      // The first click on a column selects it; a click on the column already selected confirms.
      if (value == s_.selectedPlayer) Action(kActConfirm, 0);
      else s_.selectedPlayer = value;
      break;
    case kClickTab:
      s_.tab = value;
      s_.scrollRow = 0;
      break;
    case kClickScrollUp:
      // The value is the number of rows to move. From row 3, a step of 5 ends at 0, and scrolling
      // down stops at s_.lastScrollRow in the same way.
      s_.scrollRow = s_.scrollRow - value < 0 ? 0 : s_.scrollRow - value;
      break;
    case kClickScrollDown:
      s_.scrollRow = s_.scrollRow + value > s_.lastScrollRow ? s_.lastScrollRow : s_.scrollRow + value;
      break;
    default: break;
  }
  Stamp();
  return true;
}

// Reloads the records and selects the one with this name. On success the state is kPageProfile and
// returnState is where back will lead.
void Pages::OpenProfile(const std::string& name, int returnState) {
  s_.records = game_.LoadRecords();
  for (size_t i = 0; i < s_.records.size(); ++i) {
    if (PlayersNamesEqual(s_.records[i].name, name)) {
      s_.selectedPlayer = static_cast<int>(i);
      s_.profileReturn = returnState;
      s_.state = kPageProfile;
      return;
    }
  }
  // With an empty name the state stays as it was, which ListAction checks to choose another way
  // in. A name without a record gets an empty one at the end of s_.records, so that its profile
  // can be shown.
  if (name.empty()) return;
  s_.records.push_back(PageRecord{name, {}});
  s_.selectedPlayer = static_cast<int>(s_.records.size()) - 1;
  s_.profileReturn = returnState;
  s_.state = kPageProfile;
}

void Pages::OpenKeyboard(int target, const std::string& text, bool fromWhoIsPlaying) {
  s_.typingTarget = target;
  s_.typingForWhoIsPlaying = false;
  // The same limit of 12 that PagesNameEntryAppend keeps.
  s_.typed = text.substr(0, 12);
  s_.keyRow = 0;
  s_.keyColumn = 0;
  s_.state = kPageKeyboard;
  // Keys already held when the keyboard opens do not type.
  uint8_t now[256] = {};
  game_.KeyStates(now);
  // Tick reacts only to keys that were up in keys_, so this copy makes the Enter that opened the
  // page count as already seen. The range is the one Tick walks.
  for (int vk = 8; vk <= 223; ++vk) keys_[vk] = now[vk];
  s_.typingForWhoIsPlaying = fromWhoIsPlaying;
}

void Pages::OpenNamesManager() {
  s_.records = game_.LoadRecords();
  s_.names = game_.AllNames();
  // An index equal to the number of names is valid, as it stands for adding a name. With 5 names,
  // 5 stays and 6 becomes 0.
  if (s_.namesSelection > static_cast<int>(s_.names.size())) s_.namesSelection = 0;
  s_.state = kPageNames;
}

// An empty row and the "new name" mark may appear in several rows; only real names have to be
// unique. The row itself is left out of the comparison.
bool PagesLineupNameTaken(const std::string lineup[4], int row, const std::string& name) {
  if (name.empty() || name == kNewNameEntry) return false;
  for (int r = 0; r < 4; ++r)
    if (r != row && !lineup[r].empty() && lineup[r] != kNewNameEntry && PlayersNamesEqual(lineup[r], name)) return true;
  return false;
}

// Steps through the names free for this row, then the empty choice, then "new name", and round
// again. Returns the choice and leaves the lineup unchanged.
std::string PagesLineupCycle(const std::string lineup[4], int row, int step, const std::vector<std::string>& all) {
  std::vector<std::string> choices;
  for (const std::string& n : all)
    if (!PagesLineupNameTaken(lineup, row, n)) choices.push_back(n);
  choices.push_back("");
  choices.push_back(kNewNameEntry);
  int n = static_cast<int>(choices.size()), at = -1;
  for (int i = 0; i < n; ++i)
    if (choices[i] == lineup[row]) at = i;
  // A current name that is not among the choices starts just outside the list. With 4 choices, a
  // step of 1 goes from 3 to 0, the first name, and a step of -1 from 0 to 3, "new name".
  if (at < 0) at = step > 0 ? n - 1 : 0;
  return choices[((n + step + at) % n + n) % n];
}

// Brings stored numbers back into the ranges the page can show. Most bad values get a default, so
// 7 coop players become 3 and 4 minutes become 3, but a mode above 2 becomes 0 and one below 0
// becomes 2.
PagesMultiplayer PagesMultiplayerFromSettings(int mode, int coopPlayers, int versusPlayers, int lives, int enemies,
                                              int rule, int minutes, int rounds, int team1) {
  PagesMultiplayer m;
  m.mode = mode > 2 ? 0 : mode < 0 ? 2 : mode;
  m.coopPlayers = coopPlayers >= 2 && coopPlayers <= 4 ? coopPlayers : 3;
  m.versusPlayers = versusPlayers >= 2 && versusPlayers <= 4 ? versusPlayers : 2;
  m.lives = lives >= 1 && lives <= 5 ? lives : 2;
  m.enemies = enemies != 0;
  m.timed = rule == 1;
  m.minutes = minutes == 2 || minutes == 5 ? minutes : 3;
  m.rounds = rounds == 3 || rounds == 5 ? rounds : 1;
  m.teamSplit = team1 == 13 ? 1 : team1 == 14 ? 2 : 0;
  return m;
}

// The reverse of the teamSplit step above: splits 0, 1 and 2 become 12, 13 and 14, and anything
// else becomes 12.
int PagesTeam1Code(int split) { return 12 + (split >= 0 && split <= 2 ? split : 0); }

MultiplayerChoice PagesChoiceOf(const PagesMultiplayer& m) {
  MultiplayerChoice c = {};
  // Mode 0 is coop, 1 is versus and 2 is teams, which has four players whatever the two counts
  // say. ChangeSetting repeats this rule for the number of rows.
  c.players = m.mode == 2 ? 4 : m.mode == 1 ? m.versusPlayers : m.coopPlayers;
  c.versus = m.mode != 0;
  c.teams = m.mode == 2;
  c.enemies = m.enemies;
  c.timed = m.timed;
  c.lives = m.lives;
  c.minutes = m.minutes;
  c.rounds = m.rounds;
  c.team1 = PagesTeam1Code(m.teamSplit);
  return c;
}

// Adds one character, or returns false and leaves the buffer as it was. The on-screen keys and the
// real keyboard both come through here, so the rules for names stay the same for both.
bool PagesNameEntryAppend(std::string& buffer, char c) {
  // A plain char may be signed, so the range tests need the unsigned byte. Bytes 128 to 191 are
  // refused, while 192 to 255 pass.
  uint8_t b = static_cast<uint8_t>(c);
  if (buffer.size() >= 12 || b < 32 || b == 127 || (b >= 128 && b <= 191)) return false;
  if (std::strchr("[]=;|\"@\\", c)) return false;
  if (c == ' ' && buffer.empty()) return false;
  buffer.push_back(c);
  return true;
}

void Pages::Type(char c) {
  // The on-screen keys hold capitals only, so a letter becomes small unless it starts a word: A,
  // N, space, B gives "An B". Tick adds characters from the real keyboard without this step.
  if (c >= 'A' && c <= 'Z' && !s_.typed.empty() && s_.typed.back() != ' ') c = static_cast<char>(c - 'A' + 'a');
  PagesNameEntryAppend(s_.typed, c);
}

void Pages::CycleSlot(int slot, int step) {
  std::vector<std::string> list;
  // The empty name comes first and "new name" last, with the known names between. The code below
  // relies on these two places.
  list.push_back("");
  for (const auto& n : game_.KnownNames()) list.push_back(n);
  list.push_back(kNewNameEntry);
  int n = static_cast<int>(list.size());
  int at = 0;
  // A slot marked for a new name stands at the end of the list. Otherwise its name is looked up,
  // and an empty or unknown name starts at 0.
  if (s_.newName[slot]) {
    at = n - 1;
  } else {
    std::string cur = game_.SlotName(slot);
    for (int i = 1; i < n - 1; ++i)
      if (PlayersNamesEqual(list[i], cur)) { at = i; break; }
  }
  // Passes over names that other slots hold. The two ends are free for every slot, so the search
  // stops there at the latest, and the lap limit is only an upper bound.
  for (int lap = 0; lap < n; ++lap) {
    at = Wrap(at + step, n);
    if (at == 0 || at == n - 1) break;
    bool taken = false;
    for (int other = 0; other < 4; ++other)
      if (other != slot && PlayersNamesEqual(game_.SlotName(other), list[at])) taken = true;
    if (!taken) break;
  }
  if (at == n - 1) {
    // Only the mark is set; the slot keeps its stored name for now.
    s_.newName[slot] = 1;
  } else {
    s_.newName[slot] = 0;
    game_.SetSlotName(slot, list[at]);
  }
}

void Pages::ListAction(int action) {
  int e = s_.listEntry;
  switch (action) {
    case kActUp:
    case kActDown:
      // Ten entries: 0 to 3 are the slots, 4 to 8 the other pages and 9 closes. Leaving an entry
      // drops the "new name" marks, as in SelectEntry.
      s_.listEntry = Wrap(e + (action == kActUp ? -1 : 1), 10);
      for (auto& f : s_.newName) f = 0;
      break;
    case kActLeft:
    case kActRight:
      if (e < 4) CycleSlot(e, action == kActLeft ? -1 : 1);
      break;
    case kActConfirm:
      if (e < 4) {
        std::string name = game_.SlotName(e);
        // Confirm on an empty or marked slot opens the keyboard for that slot; a slot with a name
        // opens its profile.
        if (s_.newName[e] || name.empty()) {
          s_.newName[e] = 0;
          OpenKeyboard(e, "");
        } else {
          OpenProfile(name, kPagePlayersList);
        }
      } else if (e == 4) {
        s_.records = game_.LoadRecords();
        s_.state = kPageStatistics;
      } else if (e == 5) {
        OpenProfile(game_.SlotName(0), kPagePlayersList);
        // OpenProfile does nothing for an empty first slot. The profile then opens on the first
        // record, and if there are no records PagesDrawProfilePages moves on to the statistics
        // page.
        if (s_.state != kPageProfile) {
          s_.records = game_.LoadRecords();
          s_.profileReturn = kPagePlayersList;
          s_.selectedPlayer = 0;
          s_.state = kPageProfile;
        }
      } else if (e == 6) {
        s_.records = game_.LoadRecords();
        s_.state = kPageRecords;
      } else if (e == 7) {
        game_.ReadLastGame();
        s_.state = kPageLastGame;
      } else if (e == 8) {
        // OpenNamesManager keeps a selection that is still in range, so a fresh visit has to reset
        // it first.
        s_.namesSelection = 0;
        OpenNamesManager();
      } else {
        Close();
      }
      break;
    case kActBack: Close(); break;
    default: break;
  }
}

void Pages::KeyboardAction(int action) {
  switch (action) {
    // Adding 4 in a ring of 5 is one row up; from row 0 that leads to the command row. The left
    // steps below use 2 of 3 and 9 of 10 in the same way.
    case kActUp: s_.keyRow = Wrap(s_.keyRow + 4, 5); break;
    case kActDown: s_.keyRow = Wrap(s_.keyRow + 1, 5); break;
    case kActRight: s_.keyColumn = s_.keyRow == 4 ? Wrap(s_.keyColumn + 1, 3) : Wrap(s_.keyColumn + 1, 10); break;
    case kActLeft: s_.keyColumn = s_.keyRow == 4 ? Wrap(s_.keyColumn + 2, 3) : Wrap(s_.keyColumn + 9, 10); break;
    case kActConfirm:
      // Rows 0 to 3 type a character. In row 4, column 0 types a space, column 1 deletes the last
      // character and column 2 finishes the entry.
      if (s_.keyRow < 4) {
        Type(kPagesKeyRows[s_.keyRow][s_.keyColumn]);
      } else if (s_.keyColumn == 0) {
        Type(' ');
      } else if (s_.keyColumn == 1) {
        if (!s_.typed.empty()) s_.typed.pop_back();
      } else {
        game_.FinishNameEntry(true);
      }
      break;
    case kActBack: game_.FinishNameEntry(false); break;
    default: break;
  }
  // The last row has three columns, so arriving from column 7 lands on column 2. Left and right
  // wrap within the row and need no correction.
  if ((action == kActUp || action == kActDown) && s_.keyRow == 4 && s_.keyColumn > 2) s_.keyColumn = 2;
}

void Pages::ProfileAction(int action) {
  int count = static_cast<int>(s_.records.size());
  switch (action) {
    case kActRight:
    case kActDown:
      if (count) s_.selectedPlayer = Wrap(s_.selectedPlayer + 1, count);
      break;
    case kActUp:
    case kActLeft:
      if (count) s_.selectedPlayer = Wrap(s_.selectedPlayer - 1, count);
      break;
    // Confirm switches between the two views. Back goes from the heroes to the profile and from
    // there to s_.profileReturn, so code that opens a profile from another page must set that
    // field.
    case kActConfirm: s_.state = s_.state == kPageProfile ? kPageHeroes : kPageProfile; break;
    case kActBack: s_.state = s_.state == kPageHeroes ? kPageProfile : s_.profileReturn; break;
    default: break;
  }
}

void Pages::WhoAction(int action, int slot) {
  if (s_.whoLogCount < 16) {
    ++s_.whoLogCount;
    char line[80];
    snprintf(line, sizeof line, "players: who is playing? action %d from slot %d", action, slot);
    game_.Log(line);
  }
  int count = s_.whoCount;
  // Slots 1 to 3 may change only their own row, and only while that row takes part. They return
  // here, which leaves moving, confirming and closing to the other slots.
  if (slot >= 1 && slot <= 3) {
    if ((action == kActLeft || action == kActRight) && slot < count)
      game_.CycleLineupName(slot, action == kActLeft ? -1 : 1);
    return;
  }
  if (s_.multiplayerShown) {
    MultiAction(action);
    return;
  }
  // Below the player rows come two more: row count saves the lineup and the row after it closes.
  // With 2 players there are 4 rows, and up from row 0 gives (0 + 3) % 4 = 3.
  int rows = count + 2;
  switch (action) {
    case kActUp: s_.whoRow = Wrap(s_.whoRow + count + 1, rows); break;
    case kActDown: s_.whoRow = Wrap(s_.whoRow + 1, rows); break;
    case kActLeft:
    case kActRight:
      if (s_.whoRow < count) game_.CycleLineupName(s_.whoRow, action == kActLeft ? -1 : 1);
      break;
    case kActConfirm:
      if (s_.whoRow < count) {
        // "New name" opens the keyboard for this row; with anything else, confirm moves on to the
        // next row.
        if (s_.lineup[s_.whoRow] == kNewNameEntry) OpenKeyboard(s_.whoRow, "", true);
        else s_.whoRow += 1;
      } else if (s_.whoRow == count) {
        game_.SaveLineup();
      } else {
        Close();
      }
      break;
    case kActBack: Close(); break;
    default: break;
  }
}

void Pages::Action(int action, int slot) {
  switch (s_.state) {
    case kPagePlayersList: ListAction(action); break;
    case kPageKeyboard: KeyboardAction(action); break;
    case kPageStatistics:
      if (action == kActUp) {
        if (s_.scrollRow > 0) --s_.scrollRow;
      } else if (action == kActDown) {
        if (s_.scrollRow < s_.lastScrollRow) ++s_.scrollRow;
      } else if (action == kActLeft || action == kActRight) {
        s_.tab = Wrap(s_.tab + (action == kActLeft ? -1 : 1), 6);
        // Scroll positions are not carried from one tab to another.
        s_.scrollRow = 0;
        game_.ResetAttractTimer();
      } else if (action == kActConfirm) {
        // The profile needs a record, so without one confirm returns to the players list.
        if (s_.records.empty()) {
          s_.state = kPagePlayersList;
        } else {
          s_.profileReturn = kPageStatistics;
          s_.state = kPageProfile;
        }
      } else if (action == kActBack) {
        s_.state = kPagePlayersList;
      }
      break;
    case kPageProfile:
    case kPageHeroes: ProfileAction(action); break;
    case kPageRecords:
    case kPageLastGame:
      if (action == kActConfirm || action == kActBack) s_.state = kPagePlayersList;
      break;
    case kPageNames:
    case kPageMergePick: {
      // The names manager has one entry more than there are names, for adding one; the merge pick
      // does not.
      int count = static_cast<int>(s_.names.size()) + (s_.state == kPageNames ? 1 : 0);
      int& sel = s_.namesSelection;
      // Up and down wrap round, while right and left jump by 8 and stop at the ends: of 11
      // entries, a jump from 5 ends at 10. An empty list keeps 0.
      if (action == kActUp) sel = Wrap(sel - 1, count);
      else if (action == kActDown) sel = Wrap(sel + 1, count);
      else if (action == kActRight) sel = sel + 8 > count - 1 ? (count > 0 ? count - 1 : 0) : sel + 8;
      else if (action == kActLeft) sel = sel - 8 < 0 ? 0 : sel - 8;
      else if (action == kActConfirm) {
        if (s_.state == kPageNames) {
          if (sel >= static_cast<int>(s_.names.size())) {
            OpenKeyboard(kTypeAddName, "");
          } else {
            s_.actedOn = s_.names[sel];
            s_.actionChoice = 0;
            s_.state = kPageNameActions;
          }
        } else if (sel < static_cast<int>(s_.names.size())) {
          s_.mergeTarget = s_.names[sel];
          s_.questionKind = 2;
          // The question opens on no, so a second quick confirm changes nothing.
          s_.answer = 1;
          s_.state = kPageQuestion;
        }
      } else if (action == kActBack) {
        s_.state = s_.state == kPageNames ? kPagePlayersList : kPageNameActions;
      }
      break;
    }
    case kPageNameActions:
      if (action == kActUp) s_.actionChoice = Wrap(s_.actionChoice + 3, 4);
      else if (action == kActDown) s_.actionChoice = Wrap(s_.actionChoice + 1, 4);
      else if (action == kActConfirm) {
        if (s_.actionChoice == 0) {
          OpenKeyboard(kTypeRename, s_.actedOn);
        } else if (s_.actionChoice == 1) {
          std::vector<std::string> others;
          // A name cannot be merged with itself. If no other name exists, the choice has no
          // effect. The shortened s_.names is replaced by the full list when OpenNamesManager
          // runs.
          for (const auto& n : game_.AllNames())
            if (!PlayersNamesEqual(n, s_.actedOn)) others.push_back(n);
          if (!others.empty()) {
            s_.names = others;
            s_.namesSelection = 0;
            s_.state = kPageMergePick;
          }
        } else if (s_.actionChoice == 2) {
          s_.questionKind = 1;
          s_.answer = 1;
          s_.state = kPageQuestion;
        } else {
          OpenNamesManager();
        }
      } else if (action == kActBack) {
        OpenNamesManager();
      }
      break;
    case kPageQuestion:
      if (action == kActUp || action == kActDown || action == kActLeft || action == kActRight) {
        s_.answer = 1 - s_.answer;
      } else if (action == kActConfirm) {
        // Only yes acts on the name. Either answer leads back to the list, with the selection at
        // the top because the old index may now mean another name.
        if (s_.answer == 0) {
          if (s_.questionKind == 1) {
            game_.DeleteName(s_.actedOn);
            game_.Log("players: \"" + s_.actedOn + "\" deleted with its statistics");
          } else if (s_.questionKind == 2) {
            game_.MergeName(s_.actedOn, s_.mergeTarget);
          }
        }
        s_.namesSelection = 0;
        OpenNamesManager();
      } else if (action == kActBack) {
        s_.state = kPageNameActions;
      }
      break;
    case kPageWhoIsPlaying: WhoAction(action, slot); break;
    default: break;
  }
}

void Pages::ShowLastGame() {
  if (!game_.PlayersEnabled()) return;
  game_.ReadLastGame();
  s_.lastGameShown = true;
  s_.state = kPageLastGame;
  s_.lastGameShownAt = NonZero(game_.Now());
  // Cleared so that CheckScreen can tell whether the page has been drawn since it was shown.
  s_.lastGameDrawn = false;
  game_.Log("players: the Last game over the map, until confirm or back");
}

void Pages::CloseLastGame() {
  if (!s_.lastGameShown) return;
  s_.lastGameShown = false;
  // The state is closed only if it still shows this page, so another page that has taken over
  // stays open.
  if (s_.state == kPageLastGame) s_.state = kPageClosed;
}

// Returns 0 when the input does not close the page, and 2 when it does.
int Pages::LastGameInput(int action, int slot) {
  if (!s_.lastGameShown) return 0;
  // Input within the first second is ignored, so a press from just before does not close the page
  // at once.
  bool old = game_.Now() - s_.lastGameShownAt >= 1000;
  bool counts = false;
  if (slot == 3) {
    float x = 0, y = 0;
    // For slot 3 only a confirm with the cursor inside this rectangle counts. The other slots may
    // use confirm or back and need no cursor.
    counts = action == kActConfirm && game_.Cursor(&x, &y) && x >= 0.37f && x < 0.63f && y >= 0.869f && y < 0.929f &&
             old;
  } else {
    counts = (action == kActConfirm || action == kActBack) && old;
  }
  if (!counts) return 0;
  CloseLastGame();
  game_.Log("players: the Last game closed, the map");
  return 2;
}

void Pages::CheckScreen(int screenMode) {
  uint32_t now = game_.Now();
  // If drawing has not been reported after 1.5 seconds, the page is closed, so it does not stay
  // open unseen.
  if (s_.lastGameShown && !s_.lastGameDrawn && now - s_.lastGameShownAt >= 1500) {
    game_.Log("players: the Last game was NOT drawn over the map within 1.5 s: closed, the map as it is");
    s_.lastGameShown = false;
    if (s_.state == kPageLastGame) s_.state = kPageClosed;
  }
  // Pages belong to screen mode 17. The one exception is the last game, which may also stand over
  // mode 4; in other modes an open page is closed.
  if (s_.state == kPageClosed || screenMode == 17) return;
  if (s_.state == kPageLastGame && s_.lastGameShown && screenMode == 4) return;
  s_.state = kPageClosed;
  s_.lastGameShown = false;
  Stamp();
  char line[80];
  snprintf(line, sizeof line, "players: page closed by the game (screen mode %d)", screenMode);
  game_.Log(line);
}

void Pages::StepPlayer(int step) {
  int count = static_cast<int>(s_.records.size());
  if (count) s_.selectedPlayer = Wrap(s_.selectedPlayer + step, count);
  game_.ResetAttractTimer();
}

// Moves between the player rows and the setting rows and keeps the position where it can. From the
// fourth player to a coop game's two settings, position 3 is cut to 1, which is row 11.
void Pages::SwitchBoxes() {
  std::vector<int> players, settings = SettingRows();
  for (int i = 0; i < s_.whoCount; ++i) players.push_back(i);
  const std::vector<int>& from = s_.whoPlayersBox ? players : settings;
  const std::vector<int>& to = s_.whoPlayersBox ? settings : players;
  size_t at = 0;
  for (size_t i = 0; i < from.size(); ++i)
    if (from[i] == s_.whoRow) at = i;
  if (!to.empty()) s_.whoRow = to[at < to.size() ? at : to.size() - 1];
  s_.whoPlayersBox = !s_.whoPlayersBox;
}

PagesInputFacts Pages::InputFacts(bool enterOrSpaceHeld, bool leftDown, bool rightDown) const {
  PagesInputFacts f;
  f.enterOrSpaceHeld = enterOrSpaceHeld;
  f.leftDown = leftDown;
  // A press is new if the button was up at the last Tick, which stores prevLeft_ and prevRight_ at
  // its end.
  f.leftWentDown = leftDown && !prevLeft_;
  f.lastLeftPress = lastLeft_;
  f.rightDown = rightDown;
  f.rightWentDown = rightDown && !prevRight_;
  f.lastRightPress = lastRight_;
  return f;
}

// One poll. New presses are found against the previous states before these are overwritten, and
// CheckScreen runs before the open state is compared, so a page closed there is noticed too. The
// result is true once after the pages open or close, as soon as both mouse buttons are up.
bool Pages::Tick(const PagesPollFacts& in) {
  uint32_t now = game_.Now();
  // Level-end watch.
  bool counted = game_.LevelCounted();
  // While a level is being counted, screen 0 is noted as play. Moving on to one of the listed
  // screens after that writes the level's end, with a flag for screen 2.
  if (counted) {
    if (in.screen == 0) {
      game_.NoteInPlay();
    } else if (game_.LevelPlayed() &&
               (in.screen == 1 || in.screen == 2 || in.screen == 4 || in.screen == 17)) {
      game_.WriteLevelEnd(in.screen == 2);
    }
  }
  wasCounted_ = counted;
  if (in.screen != 0 && in.screen != 2 && in.screen != 998 && in.screen != 999) game_.DropPendingSummary();

  // Keys that went down since the last poll.
  bool menuInFront = in.screen == 17 && in.foreground;
  if (in.keys) {
    for (int vk = 8; vk <= 223; ++vk) {
      bool down = (in.keys[vk] & 0x80) != 0, was = (keys_[vk] & 0x80) != 0;
      // Stored even when the menu is not in front, so a key pressed elsewhere and still held does
      // not look new on return.
      keys_[vk] = in.keys[vk];
      if (!down || was || !menuInFront) continue;
      const int kPageUp = 0x21, kPageDown = 0x22, kTab = 0x09;
      if (s_.state == kPageStatistics && (vk == kPageUp || vk == kPageDown)) {
        StepPlayer(vk == kPageUp ? -1 : 1);
      } else if (s_.state == kPageWhoIsPlaying && s_.multiplayerShown &&
                 (vk == kPageUp || vk == kPageDown || vk == kTab)) {
        SwitchBoxes();
      } else if (s_.state == kPageKeyboard) {
        game_.ResetAttractTimer();
        if (vk == 0x0D || vk == 0x1B) {
          // Stamped first, so that a confirm or back the menu reports for the same key is ignored.
          // After the break, the remaining keys wait for the next poll.
          Stamp();
          game_.FinishNameEntry(vk == 0x0D);
          break;
        }
        if (vk == 0x08) {
          if (!s_.typed.empty()) s_.typed.pop_back();
          Stamp();
        } else if (vk < 0x70 || vk > 0x87) {
          char c = game_.KeyChar(vk);
          if (c && PagesNameEntryAppend(s_.typed, c)) Stamp();
        }
      }
    }
  }

  // Mouse and pads, in the main menu only.
  if (in.screen == 17) {
    // Setting the lowest bit keeps the stamp from being 0, which Young reads as no press.
    if (in.leftDown && !prevLeft_) lastLeft_ = now | 1u;
    bool newRight = in.rightDown && !prevRight_;
    if (newRight) lastRight_ = now | 1u;
    float x = 0, y = 0;
    if (IsOpen() && game_.Cursor(&x, &y)) {
      // Hovering selects an entry only when the cursor has moved by more than 0.002. A resting
      // mouse would otherwise undo each step made with keys or a pad.
      if (lastX_ >= 0 && (x - lastX_ > 0.002f || lastX_ - x > 0.002f || y - lastY_ > 0.002f || lastY_ - y > 0.002f)) {
        const ClickArea* a = areas_.At(x, y);
        if (a && a->kind == kClickEntry) SelectEntry(a->value);
      }
      lastX_ = x;
      lastY_ = y;
      if (newRight) {
        Stamp();
        game_.ResetAttractTimer();
        Action(kActBack, 0);
      }
    }
    // With extra pads the shoulder buttons arrive as one ready step; without them new presses are
    // worked out for each pad.
    if (in.extraPads) {
      if (in.shoulderStep) {
        if (s_.state == kPageWhoIsPlaying && s_.multiplayerShown) SwitchBoxes();
        else if (s_.state == kPageStatistics) StepPlayer(in.shoulderStep);
      }
    } else {
      for (int pad = 0; pad < 4; ++pad) {
        // Keeps the buttons that were up at the last poll: 0x30 now and 0x10 before leaves 0x20.
        // Each pad can step through the statistics, but only pad 0 switches the boxes.
        uint16_t pressed = in.padButtons[pad] & static_cast<uint16_t>(~prevPads_[pad]);
        if (s_.state == kPageStatistics) {
          if (pressed & in.previousMask) StepPlayer(-1);
          else if (pressed & in.nextMask) StepPlayer(1);
        } else if (pad == 0 && s_.state == kPageWhoIsPlaying && s_.multiplayerShown &&
                   (pressed & (in.previousMask | in.nextMask))) {
          SwitchBoxes();
        }
      }
    }
  }
  for (int pad = 0; pad < 4; ++pad) prevPads_[pad] = in.padButtons[pad];
  prevLeft_ = in.leftDown;
  prevRight_ = in.rightDown;

  CheckScreen(in.screen);
  // After opening or closing, the true result waits until both mouse buttons are released, even if
  // that takes several polls.
  if (IsOpen() != wasOpen_) releasePending_ = true;
  wasOpen_ = IsOpen();
  if (releasePending_ && !in.leftDown && !in.rightDown) {
    releasePending_ = false;
    return true;
  }
  return false;
}

// Setting rows are numbered from 10, apart from the players at 0 to 3 and the two buttons at 20
// and 21. Coop gives 10 and 11; teams with a time limit give 10, 12, 13, 14, 16 and 17.
std::vector<int> Pages::SettingRows() const {
  const PagesMultiplayer& m = s_.multi;
  std::vector<int> rows{10, m.mode == 2 ? 12 : 11};
  if (m.mode != 0) {
    rows.push_back(13);
    rows.push_back(14);
    rows.push_back(m.timed ? 16 : 15);
    rows.push_back(17);
  }
  return rows;
}

void Pages::ChangeSetting(int row, int step) {
  PagesMultiplayer& m = s_.multi;
  auto cycle = [step](int value, std::initializer_list<int> values) {
    std::vector<int> v(values);
    // A value outside the list is treated as its first entry. In the list 2, 3, 5 a step forward
    // from 5 wraps to 2.
    int at = 0;
    for (size_t i = 0; i < v.size(); ++i)
      if (v[i] == value) at = static_cast<int>(i);
    return v[Wrap(at + step, static_cast<int>(v.size()))];
  };
  switch (row) {
    case 10: m.mode = Wrap(m.mode + step, 3); break;
    case 11: {
      int& players = m.mode == 1 ? m.versusPlayers : m.coopPlayers;
      // The range 2 to 4 is moved to 0 to 2 for the wrap: 4 plus a step gives 2 + Wrap(3, 3) = 2.
      // Lives do the same from 1 to 5.
      players = 2 + Wrap(players - 2 + step, 3);
      break;
    }
    case 12: m.teamSplit = Wrap(m.teamSplit + step, 3); break;
    case 13: m.enemies = !m.enemies; break;
    case 14: m.timed = !m.timed; break;
    case 15: m.lives = 1 + Wrap(m.lives - 1 + step, 5); break;
    case 16: m.minutes = cycle(m.minutes, {2, 3, 5}); break;
    case 17: m.rounds = cycle(m.rounds, {1, 3, 5}); break;
    default: return;
  }
  int count = m.mode == 2 ? 4 : m.mode == 1 ? m.versusPlayers : m.coopPlayers;
  // FillLineup needs the old count, so it runs before s_.whoCount changes. A smaller count removes
  // nothing from the lineup here.
  if (count > s_.whoCount) game_.FillLineup(s_.whoCount, count);
  s_.whoCount = count;
}

void Pages::MultiAction(int action) {
  int count = s_.whoCount;
  int row = s_.whoRow;
  bool playerRow = row >= 0 && row < count;
  std::vector<int> settings = SettingRows();
  bool settingRow = false;
  for (int r : settings) settingRow = settingRow || r == row;
  int step = action == kActLeft ? -1 : 1;
  switch (action) {
    case kActUp:
    case kActDown: {
      std::vector<int> rows;
      // Up and down stay within the current box and the two buttons below it. A row that belongs
      // to neither goes to the first row of the box.
      if (s_.whoPlayersBox)
        for (int i = 0; i < count; ++i) rows.push_back(i);
      else
        rows = settings;
      rows.push_back(20);
      rows.push_back(21);
      int at = -1;
      for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i] == row) at = static_cast<int>(i);
      int n = static_cast<int>(rows.size());
      s_.whoRow = at < 0 ? rows[0] : rows[Wrap(at + (action == kActUp ? -1 : 1), n)];
      break;
    }
    case kActLeft:
    case kActRight:
      // The two buttons stand side by side, so left and right both switch between them.
      if (row == 20 || row == 21) s_.whoRow = row == 20 ? 21 : 20;
      else if (playerRow) game_.CycleLineupName(row, step);
      else if (settingRow) ChangeSetting(row, step);
      break;
    case kActConfirm:
      // Row 21 closes, and a player row marked "new name" opens the keyboard. Confirm on the other
      // player rows, on the settings and on row 20 saves the lineup.
      if (playerRow && s_.lineup[row] == kNewNameEntry) OpenKeyboard(row, "", true);
      else if (row == 21) Close();
      else if (playerRow || settingRow || row == 20) game_.SaveLineup();
      break;
    case kActBack: Close(); break;
    default: break;
  }
  // The box follows the selected row. Rows 20 and 21 change nothing, so moving up from them leads
  // back into the box used last.
  if (s_.whoRow >= 0 && s_.whoRow < s_.whoCount) s_.whoPlayersBox = true;
  else if (s_.whoRow >= 10 && s_.whoRow < 20) s_.whoPlayersBox = false;
}
