#include "pages.h"

#include <windows.h>

#include "hud.h"
#include "level_end.h"
#include "level_stats_glue.h"
#include "mod_guard.h"
#include "mod_log.h"
#include "page_text.h"
#include "pads.h"
#include "players.h"
#include "portraits.h"

namespace {

constexpr uintptr_t kScreen = 0x562AC0, kPadButtons = 0x99CBE0, kShoulderMasks = 0x99CB70, kMouseHold = 0x570474;
constexpr uint32_t kPadStride = 88;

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
  void SetSlotName(int, const std::string&) override {}
  std::vector<std::string> KnownNames() override { return PlayersListNames(); }
  std::vector<std::string> AllNames() override { return PlayersAllNames(); }
  void KeyStates(uint8_t* table) override {
    for (int vk = 0; vk < 256; ++vk) table[vk] = (GetAsyncKeyState(vk) & 0x8000) ? 0x80 : 0;
  }
  void FinishNameEntry(bool) override {}
  void ResetAttractTimer() override {}
  void DeleteName(const std::string&) override {}
  void MergeName(const std::string&, const std::string&) override {}
  void CycleLineupName(int, int) override {}
  void SaveLineup() override {}
  bool Cursor(float*, float*) override { return false; }
  bool LevelCounted() override { return ::PlayersEnabled() && PlayersLevelStats().Run().running; }
  bool LevelPlayed() override { return PlayersLevelStats().Run().seenInPlay; }
  void NoteInPlay() override {
    PlayersLevelStats().NoteInPlay();
    StatsNoteHeroes();
  }
  void WriteLevelEnd(bool won) override { StatsWriteLevelEnd(won); }
  void DropPendingSummary() override {}
  char KeyChar(int) override { return 0; }
  void FillLineup(int, int) override {}
};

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
  // Portraits: the examined textures are forgotten when a level starts.
  static uint32_t levelStarted = 0;
  const LevelRunState& run = PlayersLevelStats().Run();
  bool levelStart = run.running && run.startTick != levelStarted;
  if (levelStart) levelStarted = run.startTick;
  PortraitsInstall(levelStart);
  if (PagesGamePages().Tick(facts)) {
    uint32_t element = 0;
    if (Read(kMouseHold, &element) && element && ModReadable(kMouseHold, 4)) {
      ModLog("players: the menu's mouse hold of element %08X let go", static_cast<unsigned>(element));
      *reinterpret_cast<uint32_t*>(kMouseHold) = 0;
    }
  }
}
