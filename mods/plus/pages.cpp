#include "pages.h"

#include <windows.h>

#include "hud.h"
#include "level_end.h"
#include "level_stats_glue.h"
#include "mod_guard.h"
#include "mod_log.h"
#include "page_text.h"
#include "pads.h"
#include "names.h"
#include "players.h"

namespace {

constexpr uintptr_t kScreen = 0x562AC0, kPadButtons = 0x99CBE0, kShoulderMasks = 0x99CB70, kMouseHold = 0x570474;
constexpr uint32_t kPadStride = 88;
constexpr uintptr_t kMouseActive = 0x8E38BC, kMousePointer = 0x8E38C4, kCursorRoutine = 0x501800;

template <typename T>
bool Read(uintptr_t address, T* out) {
  if (!ModReadable(address, sizeof(T))) return false;
  *out = *reinterpret_cast<const T*>(address);
  return true;
}

bool GameInFront() {
  DWORD pid = 0;
  HWND front = GetForegroundWindow();
  return front && GetWindowThreadProcessId(front, &pid) && pid == GetCurrentProcessId();
}

class GamePages : public PagesGame {
 public:
  uint32_t Now() override { return GetTickCount(); }
  bool PlayersEnabled() override { return ::PlayersEnabled(); }
  bool DetailLog() override { return false; }
  void Log(const std::string& line) override { ModLog("%s", line.c_str()); }
  void ReloadNames() override { PlayersLoadNames(); }
  void ForgetTexts() override { PagesForgetTexts(); }
  std::vector<PageRecord> LoadRecords() override {
    std::vector<PageRecord> records;
    for (const std::string& name : PlayersAllNames()) records.push_back(PageRecord{name, StatsLoad(name)});
    return records;
  }
  void ReadLastGame() override { StatsReadLastGame(); }
  std::string SlotName(int slot) override { return PlayersHasName(slot) ? PlayersName(slot) : std::string(); }
  void SetSlotName(int slot, const std::string& name) override { PlayersSetName(slot, name); }
  std::vector<std::string> KnownNames() override { return PlayersListNames(); }
  std::vector<std::string> AllNames() override { return PlayersAllNames(); }
  void KeyStates(uint8_t* table) override {
    for (int vk = 0; vk < 256; ++vk) table[vk] = (GetAsyncKeyState(vk) & 0x8000) ? 0x80 : 0;
  }
  void FinishNameEntry(bool confirmed) override;
  void ResetAttractTimer() override {}
  void DeleteName(const std::string& name) override { PlayersDeleteName(name); }
  void MergeName(const std::string& from, const std::string& into) override { PlayersMerge(from, into); }
  void CycleLineupName(int, int) override {}
  void SaveLineup() override {}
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
  void FillLineup(int, int) override {}
};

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
            if (n != name) {
              PlayersRename(n, name);
              for (std::string& entry : s.lineup)
                if (PlayersNamesEqual(entry, name)) entry = name;
            }
            break;
          }
        std::string old = s.lineup[row] == kNewNameEntry ? std::string() : s.lineup[row];
        for (int r = 0; r < s.whoCount && r < 4; ++r)
          if (r != row && PlayersNamesEqual(s.lineup[r], name)) s.lineup[r] = old;
        s.lineup[row] = name;
        if (PlayersFindName(g_playerNames.known, name).empty()) {
          g_playerNames.known.push_back(name);
          PlayersSaveNames();
        }
      } else {
        s.lineup[row].clear();
      }
    }
    s.state = kPageWhoIsPlaying;
    return;
  }
  if (s.typingTarget == kTypeAddName) {
    std::string result;
    if (confirmed && !name.empty()) {
      result = PlayersFindName(PlayersAllNames(), name);
      if (result.empty()) {
        g_playerNames.known.push_back(name);
        PlayersSaveNames();
        ModLog("players: name \"%s\" added", name.c_str());
        result = name;
      }
    }
    pages.OpenNamesManager();
    for (size_t i = 0; i < s.names.size(); ++i)
      if (!result.empty() && s.names[i] == result) s.namesSelection = static_cast<int>(i);
    return;
  }
  if (s.typingTarget >= 0 && s.typingTarget <= 3) {
    if (confirmed) PlayersSetName(s.typingTarget, name);
    s.state = kPagePlayersList;
    return;
  }
  // Renaming the name acted on; a name that differs only in letter case from another asks first.
  if (!confirmed || name.empty() || name == s.actedOn) {
    pages.OpenNamesManager();
    return;
  }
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

Pages& PagesGamePages() {
  static Pages pages(Game());
  return pages;
}

bool PagesIsOpen() { return PagesGamePages().IsOpen(); }

void PagesFilterInput() {
  if (!PlayersEnabled()) return;
  PagesPollFacts facts;
  int32_t screen = -1;
  Read(kScreen, &screen);
  facts.screen = screen;
  facts.foreground = GameInFront();
  uint8_t keys[256];
  Game().KeyStates(keys);
  facts.keys = keys;
  facts.leftDown = keys[VK_LBUTTON] != 0;
  facts.rightDown = keys[VK_RBUTTON] != 0;
  bool listed = false;
  facts.shoulderStep = PadsShoulderStep(&listed);
  facts.extraPads = listed;
  for (int pad = 0; pad < 4; ++pad) Read(kPadButtons + kPadStride * pad, &facts.padButtons[pad]);
  uint16_t masks[4] = {};
  for (int i = 0; i < 4; ++i) Read(kShoulderMasks + 2 * i, &masks[i]);
  facts.previousMask = masks[0] | masks[1];
  facts.nextMask = masks[2] | masks[3];
  if (PagesGamePages().Tick(facts)) {
    uint32_t element = 0;
    if (Read(kMouseHold, &element) && element && ModReadable(kMouseHold, 4)) {
      ModLog("players: the menu's mouse hold of element %08X let go", static_cast<unsigned>(element));
      *reinterpret_cast<uint32_t*>(kMouseHold) = 0;
    }
  }
}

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

char PagesKeyToChar(int vk) {
  bool ctrl = GetAsyncKeyState(VK_CONTROL) & 0x8000, alt = GetAsyncKeyState(VK_MENU) & 0x8000;
  if (ctrl && !alt) return 0;
  BYTE state[256] = {};
  for (int k : {VK_SHIFT, VK_CONTROL, VK_MENU, VK_LSHIFT, VK_RSHIFT, VK_LCONTROL, VK_RCONTROL, VK_LMENU, VK_RMENU})
    if (GetAsyncKeyState(k) & 0x8000) state[k] = 0x80;
  if (GetKeyState(VK_CAPITAL) & 1) state[VK_CAPITAL] = 1;
  HWND front = GetForegroundWindow();
  HKL layout = GetKeyboardLayout(front ? GetWindowThreadProcessId(front, nullptr) : 0);
  UINT scan = MapVirtualKeyExW(static_cast<UINT>(vk), MAPVK_VK_TO_VSC, layout);
  WCHAR unit[4] = {};
  if (ToUnicodeEx(static_cast<UINT>(vk), scan, state, unit, 4, 4, layout) != 1) return 0;
  char out[4] = {};
  BOOL defaulted = FALSE;
  int n = WideCharToMultiByte(1252, 0, unit, 1, out, sizeof out, nullptr, &defaulted);
  if (n != 1 || defaulted) return 0;
  return out[0];
}

namespace {
struct CursorCall {
  float x, y;
};
void RunCursor(void* data) {
  auto* c = static_cast<CursorCall*>(data);
  reinterpret_cast<void(__cdecl*)(float*, float*)>(kCursorRoutine)(&c->x, &c->y);
}
}  // namespace

bool PagesCursorPosition(float* x, float* y) {
  uint8_t active = 0;
  uint32_t pointer = 0;
  if (!GameInFront() || !Read(kMouseActive, &active) || !Read(kMousePointer, &pointer) || !active || !pointer)
    return false;
  CursorCall c = {0.0f, 0.0f};
  if (!CallGuarded(&RunCursor, &c)) return false;
  *x = c.x;
  *y = c.y;
  return true;
}
