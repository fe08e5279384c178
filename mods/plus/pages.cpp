/*
 * Joins the page logic in Pages to the running game, the stored player names and the ini files.
 * PagesFilterInput gathers keys, pads and screen state into facts for Tick, while Pages calls back
 * through GamePages for names, records and key states. The who-is-playing page is opened by
 * PlayersAskWhoIsPlaying, or with settings by PlayersOpenMultiplayerPage, and ended by
 * PlayersSaveLineup, after which PlayersTakeLineupConfirmed reports the confirmation once. All of
 * them work on the one PageState behind PagesGamePages and on g_playerNames, so the order of
 * writes to these two matters.
 */
#include "pages.h"

#include <windows.h>

#include <cstring>

#include "game_memory.h"
#include "hud.h"
#include "level_end.h"
#include "level_stats_glue.h"
#include "mod_guard.h"
#include "mod_log.h"
#include "page_text.h"
#include "pads.h"
#include "mod_ini.h"
#include "names.h"
#include "players.h"
#include "stats_hooks.h"
#include "portraits.h"
#include "stats_values_rules.h"

namespace {

// kPadButtons is the buttons field at offset 0x40 of the first pad record, the field PadsPollInto
// writes for players 3 and 4. kShoulderMasks is entry 8 of the game's button masks: 0x99CB60 + 8 *
// 2 = 0x99CB70.
constexpr uintptr_t kScreen = 0x562AC0, kPadButtons = 0x99CBE0, kShoulderMasks = 0x99CB70, kMouseHold = 0x570474;
constexpr uint32_t kPadStride = 88;
constexpr uintptr_t kMouseActive = 0x8E38BC, kMousePointer = 0x8E38C4, kCursorRoutine = 0x501800;

// True when the foreground window belongs to this process. It is needed because GetAsyncKeyState
// also reports keys pressed in other programs.
bool GameInFront() {
  DWORD pid = 0;
  HWND front = GetForegroundWindow();
  return front && GetWindowThreadProcessId(front, &pid) && pid == GetCurrentProcessId();
}

// The adapter through which Pages reaches the game and the player files. It holds no data of its
// own; page state is fetched from PagesGamePages.
class GamePages : public PagesGame {
 public:
  uint32_t Now() override { return GetTickCount(); }
  bool PlayersEnabled() override { return ::PlayersEnabled(); }
  bool DetailLog() override { return false; }
  void Log(const std::string& line) override { ModLog("%s", line.c_str()); }
  void ReloadNames() override { PlayersLoadNames(); }
  void ForgetTexts() override { PagesForgetTexts(); }
  std::vector<PageRecord> LoadRecords() override {
    std::string players[4];
    for (int i = 0; i < 4; ++i) players[i] = PlayersHasName(i) ? g_playerNames.slot[i] : "";
    std::vector<PageRecord> records;
    for (const std::string& name : StatsRecordOrder(PlayersListNames(), players))
      records.push_back(PageRecord{name, StatsLoad(name)});
    // Sample records for testing are put after the real ones, and only if the ini switch is on.
    if (ModIniGetInt("Debug", "StatsTest", 0) != 0)
      for (auto& sample : StatsTestRecords()) records.push_back(PageRecord{sample.first, sample.second});
    return records;
  }
  void ReadLastGame() override { StatsReadLastGame(); }
  std::string SlotName(int slot) override { return PlayersHasName(slot) ? PlayersName(slot) : std::string(); }
  void SetSlotName(int slot, const std::string& name) override { PlayersSetName(slot, name); }
  std::vector<std::string> KnownNames() override { return PlayersListNames(); }
  std::vector<std::string> AllNames() override { return PlayersAllNames(); }
  void KeyStates(uint8_t* table) override {
    // Only the "down now" bit counts; the "pressed since the last call" bit is dropped. Entries
    // are therefore exactly 0 or 0x80.
    for (int vk = 0; vk < 256; ++vk) table[vk] = (GetAsyncKeyState(vk) & 0x8000) ? 0x80 : 0;
  }
  void FinishNameEntry(bool confirmed) override;
  void ResetAttractTimer() override {}
  void DeleteName(const std::string& name) override { PlayersDeleteName(name); }
  void MergeName(const std::string& from, const std::string& into) override { PlayersMerge(from, into); }
  void CycleLineupName(int row, int step) override {
    PageState& s = PagesGamePages().State();
    if (row >= 0 && row < 4) s.lineup[row] = PagesLineupCycle(s.lineup, row, step, PlayersAllNames());
  }
  void SaveLineup() override { PlayersSaveLineup(); }
  bool Cursor(float* x, float* y) override { return PagesCursorPosition(x, y); }
  bool LevelCounted() override { return ::PlayersEnabled() && PlayersLevelStats().Run().running; }
  bool LevelPlayed() override { return PlayersLevelStats().Run().seenInPlay; }
  void NoteInPlay() override {
    PlayersLevelStats().NoteInPlay();
    StatsNoteHeroes();
  }
  void WriteLevelEnd(bool won) override { StatsWriteLevelEnd(won); }
  void DropPendingSummary() override { StatsDropSummary(); }
  char KeyChar(int vk) override { return PagesKeyToChar(vk); }
  void FillLineup(int from, int to) override { PlayersProposeLineup(from, to); }
};

// Ends a name entry according to what the keyboard was opened for: a row of the who-is-playing
// page, a new name, a player slot, or a rename. The first case must be tested first, since its
// typingTarget is a row 0..3 and would otherwise be taken for a player slot.
void GamePages::FinishNameEntry(bool confirmed) {
  Pages& pages = PagesGamePages();
  PageState& s = pages.State();
  const std::string name = PlayersTidyName(s.typed);
  if (s.typingForWhoIsPlaying) {
    s.typingForWhoIsPlaying = false;
    int row = s.typingTarget;
    if (row >= 0 && row < 4 && row < s.whoCount) {
      if (confirmed && !name.empty()) {
        for (const std::string& n : PlayersAllNames())
          if (PlayersNamesEqual(n, name)) {
            // Same name in another letter case: with "anna" known and "Anna" typed, the known name
            // is respelled and lineup rows holding it follow, so no second entry arises.
            if (n != name) {
              PlayersRename(n, name);
              for (std::string& entry : s.lineup)
                if (PlayersNamesEqual(entry, name)) entry = name;
            }
            break;
          }
        // Keeps a name from standing in two rows by swapping. With Ann in row 0 and Ben in row 1,
        // typing Ben in row 0 moves Ann to row 1. The "new name" marker is not passed on; the
        // other row is emptied instead.
        std::string old = s.lineup[row] == kNewNameEntry ? std::string() : s.lineup[row];
        for (int r = 0; r < s.whoCount && r < 4; ++r)
          if (r != row && PlayersNamesEqual(s.lineup[r], name)) s.lineup[r] = old;
        s.lineup[row] = name;
        if (PlayersFindName(g_playerNames.known, name).empty()) {
          g_playerNames.known.push_back(name);
          PlayersSaveNames();
        }
      } else {
        // A cancelled or empty entry also removes the "new name" marker, so PlayersSaveLineup does
        // not open the keyboard for this row again.
        s.lineup[row].clear();
      }
    }
    s.state = kPageWhoIsPlaying;
    return;
  }
  if (s.typingTarget == kTypeAddName) {
    std::string result;
    if (confirmed && !name.empty()) {
      // A name already known in any letter case is not added again; its stored spelling becomes
      // the one to select.
      result = PlayersFindName(PlayersAllNames(), name);
      if (result.empty()) {
        g_playerNames.known.push_back(name);
        PlayersSaveNames();
        ModLog("players: name \"%s\" added", name.c_str());
        result = name;
      }
    }
    // Opened before the search, so the index found fits s.names as it stands now. After a cancel
    // `result` is empty and the selection stays as the call left it.
    pages.OpenNamesManager();
    for (size_t i = 0; i < s.names.size(); ++i)
      if (!result.empty() && s.names[i] == result) s.namesSelection = static_cast<int>(i);
    return;
  }
  if (s.typingTarget >= 0 && s.typingTarget <= 3) {
    // An empty name is passed on too when confirmed; only a cancel leaves the slot as it was.
    if (confirmed) PlayersSetName(s.typingTarget, name);
    s.state = kPagePlayersList;
    return;
  }
  // Renaming the name acted on; a name that differs only in letter case from another asks first.
  if (!confirmed || name.empty() || name == s.actedOn) {
    pages.OpenNamesManager();
    return;
  }
  // The name being renamed is skipped, so changing "anna" to "Anna" goes straight to the rename
  // below. A match with a different name renames nothing yet and opens the question page with that
  // name as merge target.
  for (const std::string& n : PlayersAllNames())
    if (n != s.actedOn && PlayersNamesEqual(n, name)) {
      s.mergeTarget = n;
      s.questionKind = 2;
      s.answer = 1;
      s.state = kPageQuestion;
      return;
    }
  PlayersRename(s.actedOn, name);
  pages.OpenNamesManager();
}

GamePages& Game() {
  static GamePages game;
  return game;
}

}  // namespace

// Both objects are built on first use, the adapter before the Pages that refers to it, so no
// start-up order across source files is involved.
Pages& PagesGamePages() {
  static Pages pages(Game());
  return pages;
}

bool PagesIsOpen() { return PagesGamePages().IsOpen(); }

// One pass of page input: collects the facts, lets Tick act on them and clears the menu's mouse
// hold if Tick asks for it. Does nothing while players are disabled.
void PagesFilterInput() {
  if (!PlayersEnabled()) return;
  StatsPollStates();
  PagesPollFacts facts;
  int32_t screen = -1;
  ReadIfReadable(kScreen, &screen);
  facts.screen = screen;
  facts.foreground = GameInFront();
  uint8_t keys[256];
  Game().KeyStates(keys);
  // Points at the local table, so the facts must not be used after this function returns.
  facts.keys = keys;
  facts.leftDown = keys[VK_LBUTTON] != 0;
  facts.rightDown = keys[VK_RBUTTON] != 0;
  bool listed = false;
  facts.shoulderStep = PadsShoulderStep(&listed);
  facts.extraPads = listed;
  for (int pad = 0; pad < 4; ++pad) ReadIfReadable(kPadButtons + kPadStride * pad, &facts.padButtons[pad]);
  uint16_t masks[4] = {};
  for (int i = 0; i < 4; ++i) ReadIfReadable(kShoulderMasks + 2 * i, &masks[i]);
  // Mask entries 8 and 9 step back, 10 and 11 step forward; either button of a pair will do. Masks
  // start at 0, which matches no button.
  facts.previousMask = masks[0] | masks[1];
  facts.nextMask = masks[2] | masks[3];
  // Portraits: the examined textures are forgotten when a level starts.
  static uint32_t levelStarted = 0;
  const LevelRunState& run = PlayersLevelStats().Run();
  // True in a single pass per level run: the start tick is remembered right away, so later passes
  // of the same run compare equal.
  bool levelStart = run.running && run.startTick != levelStarted;
  if (levelStart) levelStarted = run.startTick;
  PortraitsInstall(levelStart);
  if (PagesGamePages().Tick(facts)) {
    uint32_t element = 0;
    // A hold of 0 is left alone, so the log line appears only when there was something to let go.
    if (ReadIfReadable(kMouseHold, &element) && element && ModReadable(kMouseHold, 4)) {
      ModLog("players: the menu's mouse hold of element %08X let go", static_cast<unsigned>(element));
      *reinterpret_cast<uint32_t*>(kMouseHold) = 0;
    }
  }
}

// Reads Return, Space and the mouse buttons at the moment of the call instead of using the table
// from PagesFilterInput.
bool PagesMenuInput(int action, bool onPlayersEntry, int slot) {
  Pages& pages = PagesGamePages();
  bool keysHeld = (GetAsyncKeyState(VK_RETURN) & 0x8000) || (GetAsyncKeyState(VK_SPACE) & 0x8000);
  return pages.OnMenuInput(action, onPlayersEntry, slot,
                           pages.InputFacts(keysHeld, (GetAsyncKeyState(VK_LBUTTON) & 0x8000) != 0,
                                            (GetAsyncKeyState(VK_RBUTTON) & 0x8000) != 0));
}

void PagesShowLastGame() { PagesGamePages().ShowLastGame(); }
bool PagesLastGameShown() { return PagesGamePages().LastGameShown(); }
void PagesCloseLastGame() { PagesGamePages().CloseLastGame(); }
int PagesLastGameInput(int action, int slot) { return PagesGamePages().LastGameInput(action, slot); }

// Turns a virtual key into one Windows-1252 character under the keyboard layout of the foreground
// window's thread. Returns 0 when the key yields no single character of that code page.
char PagesKeyToChar(int vk) {
  bool ctrl = GetAsyncKeyState(VK_CONTROL) & 0x8000, alt = GetAsyncKeyState(VK_MENU) & 0x8000;
  // Ctrl alone is a shortcut, not text. Ctrl with Alt passes, because Windows reports AltGr that
  // way and many layouts need it for characters such as @.
  if (ctrl && !alt) return 0;
  // ToUnicodeEx wants a full key table. Only the modifiers and the Caps Lock toggle (low bit) are
  // filled in, as other held keys do not change the character.
  BYTE state[256] = {};
  for (int k : {VK_SHIFT, VK_CONTROL, VK_MENU, VK_LSHIFT, VK_RSHIFT, VK_LCONTROL, VK_RCONTROL, VK_LMENU, VK_RMENU})
    if (GetAsyncKeyState(k) & 0x8000) state[k] = 0x80;
  if (GetKeyState(VK_CAPITAL) & 1) state[VK_CAPITAL] = 1;
  HWND front = GetForegroundWindow();
  HKL layout = GetKeyboardLayout(front ? GetWindowThreadProcessId(front, nullptr) : 0);
  UINT scan = MapVirtualKeyExW(static_cast<UINT>(vk), MAPVK_VK_TO_VSC, layout);
  WCHAR unit[4] = {};
  // Flag 4 asks Windows not to change its keyboard state, so a waiting dead key is not used up.
  // Dead keys, keys without text and results of several units differ from 1 and are rejected.
  if (ToUnicodeEx(static_cast<UINT>(vk), scan, state, unit, 4, 4, layout) != 1) return 0;
  char out[4] = {};
  BOOL defaulted = FALSE;
  int n = WideCharToMultiByte(1252, 0, unit, 1, out, sizeof out, nullptr, &defaulted);
  // `defaulted` is set when the character has no place in the code page; without this test the
  // substitute character would be typed. An é passes as byte 0xE9.
  if (n != 1 || defaulted) return 0;
  return out[0];
}

namespace {
// Packs both coordinates together because the guarded call hands over a single data pointer.
struct CursorCall {
  float x, y;
};
void RunCursor(void* data) {
  auto* c = static_cast<CursorCall*>(data);
  reinterpret_cast<void(__cdecl*)(float*, float*)>(kCursorRoutine)(&c->x, &c->y);
}
}  // namespace

// Writes x and y only on success. The game's routine is called only when the game is in front and
// both the active flag and the pointer read as non-zero.
bool PagesCursorPosition(float* x, float* y) {
  uint8_t active = 0;
  uint32_t pointer = 0;
  if (!GameInFront() || !ReadIfReadable(kMouseActive, &active) || !ReadIfReadable(kMousePointer, &pointer) || !active || !pointer)
    return false;
  CursorCall c = {0.0f, 0.0f};
  if (!CallGuarded(&RunCursor, &c)) return false;
  *x = c.x;
  *y = c.y;
  return true;
}

namespace {

// Set as the last result of PlayersSaveLineup, cleared when the page opens and when
// PlayersTakeLineupConfirmed reads it.
bool g_lineupConfirmed = false;

std::string Entry(const std::string& e) { return e == kNewNameEntry ? "(new name)" : e.empty() ? "-" : e; }

}  // namespace

bool PlayersMultiplayerPageOn() {
  return PlayersEnabled() && PlayersAskWhoPlaysOn() && ModIniGetInt("Players", "MultiplayerPage", 1) != 0;
}

// Proposes names for rows first..count-1: first the lineup saved for this number of players, then,
// for rows 2 and 3, the name remembered for the connected pad, which wins. Only known names not
// yet taken are used; other rows stay empty.
void PlayersProposeLineup(int first, int count) {
  PageState& s = PagesGamePages().State();
  char path[MAX_PATH];
  bool have = PlayersFilePath(path, sizeof path);
  std::vector<std::string> all = PlayersAllNames();
  char section[16];
  wsprintfA(section, "Lineup%d", count);
  // All rows are emptied before the first is filled, so an old entry further down cannot make a
  // name look taken.
  for (int i = first; i < count && i < 4; ++i) s.lineup[i].clear();
  for (int i = first; i < count && i < 4; ++i) {
    // The character 2 stands for "key not found" and so differs from a row saved empty. For i = 2
    // and three players, P3 is read from [Lineup3]; if missing, the name in slot 2 is tried.
    char key[4] = {'P', static_cast<char>('1' + i), 0}, value[64] = "\x02";
    if (have) GetPrivateProfileStringA(section, key, "\x02", value, sizeof value, path);
    std::string wanted = std::strcmp(value, "\x02") == 0 ? std::string(g_playerNames.slot[i]) : std::string(value);
    std::string found = PlayersFindName(all, wanted);
    if (!found.empty() && !PagesLineupNameTaken(s.lineup, i, found)) s.lineup[i] = found;
  }
  // Starts at row 2 at the earliest, since PadsIdentityKey gives a key only for player indexes 2
  // and 3.
  for (int i = first > 2 ? first : 2; i < count && i < 4; ++i) {
    std::string pad = PadsIdentityKey(i);
    if (pad.empty() || !have) continue;
    char value[64] = "";
    GetPrivateProfileStringA("PadNames", pad.c_str(), "", value, sizeof value, path);
    std::string found = PlayersFindName(all, value);
    if (!found.empty() && !PagesLineupNameTaken(s.lineup, i, found)) s.lineup[i] = found;
  }
}

// Opens the page for 1 to 4 players; otherwise, or when switched off, returns false and changes
// nothing. Names are loaded before the proposal because it accepts only known ones.
bool PlayersAskWhoIsPlaying(int count) {
  if (!PlayersEnabled() || !PlayersAskWhoPlaysOn() || count < 1 || count > 4) return false;
  Pages& pages = PagesGamePages();
  PageState& s = pages.State();
  PlayersLoadNames();
  s.records = Game().LoadRecords();
  PagesForgetTexts();
  // The low bit keeps the stamp from ever being 0: a tick of 0 becomes 1, 500 becomes 501.
  s.actionStamp = GetTickCount() | 1;
  for (std::string& e : s.lineup) e.clear();
  s.whoCount = count;
  PlayersProposeLineup(0, count);
  s.multiplayerShown = false;
  s.whoPlayersBox = true;
  s.whoRow = count;
  s.whoLogCount = 0;
  // A confirmation nobody has collected from an earlier page must not count for this one.
  g_lineupConfirmed = false;
  s.state = kPageWhoIsPlaying;
  ModLog("players: who is playing? (%d) proposed: %s / %s / %s / %s", count, Entry(s.lineup[0]).c_str(),
         Entry(s.lineup[1]).c_str(), Entry(s.lineup[2]).c_str(), Entry(s.lineup[3]).c_str());
  return true;
}

bool PlayersOpenMultiplayerPage() {
  if (!PlayersMultiplayerPageOn()) return false;
  PagesMultiplayer m = PagesMultiplayerFromSettings(
      ModIniGetInt("Multiplayer", "Mode", 0), ModIniGetInt("Coop", "Players", 3), ModIniGetInt("PvP", "Players", 2),
      ModIniGetInt("PvP", "Lives", 2), ModIniGetInt("PvP", "Enemies", 1), ModIniGetInt("PvP", "Rule", 0),
      ModIniGetInt("PvP", "Time", 3), ModIniGetInt("PvP", "Rounds", 1), ModIniGetInt("PvP", "Team1", 12));
  int count = PagesChoiceOf(m).players;
  // Must come before the settings below, because it resets multiplayerShown, whoRow and
  // whoPlayersBox.
  if (!PlayersAskWhoIsPlaying(count)) return false;
  PageState& s = PagesGamePages().State();
  s.multi = m;
  s.multiplayerShown = true;
  s.whoRow = 20;
  s.whoPlayersBox = false;
  ModLog("players: multiplayer page, mode %d, %d players, enemies %d, lives %d, team 1 = %d", m.mode, count,
         m.enemies ? 1 : 0, m.lives, PagesTeam1Code(m.teamSplit));
  return true;
}

// Confirms the page: stores the lineup in the player slots and the file, remembers the pads, saves
// the mode and closes.
void PlayersSaveLineup() {
  Pages& pages = PagesGamePages();
  PageState& s = pages.State();
  int count = s.whoCount < 1 ? 1 : s.whoCount > 4 ? 4 : s.whoCount;
  for (int i = 0; i < count; ++i)
    if (s.lineup[i] == kNewNameEntry) {
      s.whoRow = i;
      pages.OpenKeyboard(i, "", true);
      return;
    }
  char section[16];
  wsprintfA(section, "Lineup%d", count);
  char path[MAX_PATH];
  bool have = PlayersFilePath(path, sizeof path);
  for (int i = 0; i < count; ++i) {
    lstrcpynA(g_playerNames.slot[i], s.lineup[i].c_str(), kPlayerNameMax + 1);
    char key[4] = {'P', static_cast<char>('1' + i), 0};
    // A failed write is only logged; the lineup still applies, as the slots in memory are already
    // set.
    if (have && !WritePrivateProfileStringA(section, key, s.lineup[i].c_str(), path))
      ModLog("players: could not write %s in [%s] of QuennetPlus_players.ini (error %lu)", key, section, GetLastError());
  }
  // Slots beyond the lineup lose a name that now plays in it: with two players and Ann in row 0,
  // an Ann left in slot 3 is emptied. This precedes PlayersSaveNames so the file gets the result.
  for (int slot = count; slot < 4; ++slot)
    for (int i = 0; i < count; ++i)
      if (g_playerNames.slot[slot][0] && PlayersNamesEqual(g_playerNames.slot[slot], s.lineup[i]))
        g_playerNames.slot[slot][0] = 0;
  PlayersSaveNames();
  for (int i = 2; i < count; ++i) PlayersRememberPad(i, PadsIdentityKey(i).c_str());
  std::string shown[4];
  for (int i = 0; i < 4; ++i) shown[i] = i < count ? PlayersName(i) : "-";
  ModLog("players: who is playing (%d): %s / %s / %s / %s", count, shown[0].c_str(), shown[1].c_str(),
         shown[2].c_str(), shown[3].c_str());
  if (s.multiplayerShown) {
    const PagesMultiplayer& m = s.multi;
    ModIniSetInt("Multiplayer", "Mode", m.mode);
    ModIniSetInt("Coop", "Players", m.coopPlayers);
    MultiplayerChoice c = PagesChoiceOf(m);
    char rule[32];
    // One flag picks both the format and its number, so the two conditions must stay alike.
    wsprintfA(rule, m.timed ? "%d minutes" : "%d lives", m.timed ? m.minutes : m.lives);
    ModLog("players: multiplayer: mode %d, %d players, enemies %d, %s, %d round(s), team 1 = %d", m.mode, c.players,
           m.enemies ? 1 : 0, rule, m.rounds, c.team1);
  }
  g_lineupConfirmed = true;
  s.state = kPageClosed;
  s.actionStamp = GetTickCount() | 1;
  ModLog("players: page closed");
}

// Reading clears the flag, so each confirmation is reported to one caller only.
bool PlayersTakeLineupConfirmed() {
  bool confirmed = g_lineupConfirmed;
  g_lineupConfirmed = false;
  return confirmed;
}

// Still answers after the page has closed, because multiplayerShown stays set until the next
// who-is-playing page opens. On false, `out` is left untouched.
bool PlayersGetMultiplayerChoice(MultiplayerChoice* out) {
  const PageState& s = PagesGamePages().State();
  if (!s.multiplayerShown || !out) return false;
  *out = PagesChoiceOf(s.multi);
  return true;
}
