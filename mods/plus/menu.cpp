/*
 * Lets MainMenu's rules work on the game's own menu. MenuInstall redirects the game's action
 * function to MenuActionHook, which passes each action to MainMenu. MainMenu acts through Game,
 * which reads and writes menu elements at fixed addresses and can run the game's original function
 * through the trampoline. g_actionResult carries that function's result back to the hook, so the
 * code counts on being used from one thread.
 */
#include "menu.h"

#include <windows.h>

#include <cstring>
#include <string>

#include "coop.h"
#include "lang.h"
#include "level_stats_glue.h"
#include "mod_guard.h"
#include "mod_ini.h"
#include "mod_log.h"
#include "mod_patch.h"
#include "page_text.h"
#include "pages.h"
#include "players.h"
#include "screens.h"
#include "versus.h"
#include "x86_code.h"

namespace {

constexpr uintptr_t kScreen = 0x562AC0, kSelected = 0x8E2F70, kSlotByte = 0x8E2111, kPage = 0x8E2F74,
                    kScreenElement = 0x8E2F68;
constexpr uintptr_t kActionFunction = 0x4EA0F0, kFindElement = 0x4ED940, kElementName = 0x4ED810,
                    kRefreshEntry = 0x4FC3A0;
constexpr uint8_t kActionExpected[] = {0xA0, 0x11, 0x21, 0x8E, 0x00};
constexpr uint32_t kChildren = 0x04, kField20 = 0x20, kY = 0x44, kVisible = 0x74, kType = 0x76, kText = 0x8C;
constexpr int kMaxList = 256;

uint8_t* g_actionTrampoline = nullptr;
uint32_t g_actionResult = 0;

// On failure *out is left as it was, so callers set their fallback value before the call.
template <typename T>
bool Read(uintptr_t address, T* out) {
  if (!address || !ModReadable(address, sizeof(T))) return false;
  std::memcpy(out, reinterpret_cast<const void*>(address), sizeof(T));
  return true;
}
// A write to a null or unreadable address is dropped, and the caller gets no sign of it.
template <typename T>
void Write(uintptr_t address, T value) {
  if (address && ModReadable(address, sizeof(T))) std::memcpy(reinterpret_cast<void*>(address), &value, sizeof(T));
}

struct GuardedCall {
  uintptr_t function;
  uint32_t a, b, result;
};

// Runs a game function under CallGuarded. A failed call returns 0, just like a function whose
// result is 0; pass `ok` where the two must be told apart. The arguments travel in a struct
// because the guarded callback takes a single pointer.
uint32_t CallGame(uintptr_t function, uint32_t a, uint32_t b, bool* ok = nullptr) {
  GuardedCall call = {function, a, b, 0};
  bool done = CallGuarded(
      [](void* data) {
        auto* c = static_cast<GuardedCall*>(data);
        c->result = ModCallGame(c->function, c->a, c->b);
      },
      &call);
  if (ok) *ok = done;
  return done ? call.result : 0;
}

struct Game : MenuGame {
  int Screen() override {
    int32_t mode = -1;
    Read(kScreen, &mode);
    return mode;
  }
  bool CoopEnabled() override { return CoopGetSettings().enabled; }
  uintptr_t Find(const char* name) override {
    // The name goes over as a 32-bit value, which holds the whole pointer only in a 32-bit
    // process.
    return CallGame(kFindElement, 0, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(name)));
  }
  std::string Name(uintptr_t element) override {
    uintptr_t text = CallGame(kElementName, static_cast<uint32_t>(element), 0);
    std::string name;
    return ReadText(text, &name) && !name.empty() ? name : "?";
  }
  int Children(uintptr_t element, uintptr_t* out, int max) override {
    uint32_t list = 0;
    int32_t n = 0;
    // The list starts with its count, followed by that many element pointers. The count is checked
    // against 1..256 before it is used in a size, so a garbage value cannot overflow the product
    // below.
    if (!Read(element + kChildren, &list) || !Read(list, &n) || n < 1 || n > kMaxList) return 0;
    // The extra dword is the count itself: 3 children need 16 readable bytes.
    if (!ModReadable(list, 4u * (n + 1))) return 0;
    int count = n < max ? n : max;
    for (int i = 0; i < count; ++i) out[i] = reinterpret_cast<const uint32_t*>(list)[i + 1];
    return count;
  }
  void SetChild(uintptr_t element, int index, uintptr_t child) override {
    uint32_t list = 0;
    int32_t n = 0;
    // Index + 1 steps over the count, so child 2 is written at list + 12. The list is never made
    // longer here.
    if (Read(element + kChildren, &list) && Read(list, &n) && index >= 0 && index < n)
      Write<uint32_t>(list + 4 * (index + 1), static_cast<uint32_t>(child));
  }
  int Type(uintptr_t element) override {
    uint16_t type = 0;
    Read(element + kType, &type);
    return type;
  }
  int Visible(uintptr_t element) override {
    uint16_t visible = 0;
    Read(element + kVisible, &visible);
    return visible;
  }
  void SetVisible(uintptr_t element, int visible) override {
    Write<uint16_t>(element + kVisible, static_cast<uint16_t>(visible));
  }
  float Y(uintptr_t element) override {
    float y = 0;
    Read(element + kY, &y);
    return y;
  }
  void SetY(uintptr_t element, float y) override { Write(element + kY, y); }
  uint32_t Field20(uintptr_t element) override {
    uint32_t v = 0;
    Read(element + kField20, &v);
    return v;
  }
  uintptr_t Text(uintptr_t element) override {
    uint32_t t = 0;
    Read(element + kText, &t);
    return t;
  }
  void SetText(uintptr_t element, uintptr_t text) override {
    Write<uint32_t>(element + kText, static_cast<uint32_t>(text));
  }
  // Copies at most 64 characters and cuts longer text; the 65th byte of the buffer is for the
  // terminator. Each byte is tested before it is read, since a text may end just before unreadable
  // memory. On failure *out keeps its old value.
  bool ReadText(uintptr_t text, std::string* out) override {
    if (!text) return false;
    char buffer[65];
    size_t n = 0;
    for (; n < 64; ++n) {
      if (!ModReadable(text + n, 1)) return false;
      buffer[n] = *reinterpret_cast<const char*>(text + n);
      if (!buffer[n]) break;
    }
    buffer[n] = 0;
    *out = buffer;
    return true;
  }
  uintptr_t Selected() override {
    uint32_t e = 0;
    Read(kSelected, &e);
    return e;
  }
  void SetSelected(uintptr_t element) override { Write<uint32_t>(kSelected, static_cast<uint32_t>(element)); }
  uint8_t Slot() override {
    uint8_t slot = 0;
    Read(kSlotByte, &slot);
    return slot;
  }
  void SetSlot(uint8_t slot) override { Write(kSlotByte, slot); }
  uintptr_t Page() override {
    uint32_t page = 0;
    // The screen element stands in when the page pointer is null or cannot be read.
    if (!Read(kPage, &page) || !page) Read(kScreenElement, &page);
    return page;
  }
  // Goes through the trampoline, because calling the game's function at its own address would land
  // in MenuActionHook again. Without a trampoline it does nothing.
  void GameAction(int action) override {
    if (g_actionTrampoline)
      g_actionResult = ModCallGame(reinterpret_cast<uintptr_t>(g_actionTrampoline), static_cast<uint32_t>(action), 0);
  }
  void Refresh(uintptr_t element) override { CallGame(kRefreshEntry, static_cast<uint32_t>(element), 0); }
  bool SetCoopPlayersSetting(int players) override { return ModIniSetInt("Coop", "Players", players); }
  void SetGameCount(int players) override { MenuSetPlayers(players); }

  bool VersusEnabled() override { return VersusGame().Enabled(); }
  int VersusModePlayers() override { return VersusGame().ModePlayers(); }
  void VersusCycleMode(int step) override { VersusGame().CycleMode(step); }
  std::string VersusModeLabel(const std::string& label) override { return VersusGame().ModeLabel(label.c_str()); }
  void VersusSetMode(bool on) override { VersusGame().SetMode(on); }
  void VersusApplyChoice(const MultiplayerChoice& choice) override { VersusGame().ApplyChoice(choice); }
  std::string CoopText(int players) override {
    std::string coop = LangText(TextKey::Coop, 0, nullptr, nullptr);
    return LangText(TextKey::Players, players, nullptr, coop.c_str());
  }
  std::string PvpText() override { return LangText(TextKey::Pvp, 0, nullptr, nullptr); }
  std::string PlayersMenuText() override { return TextPlayersMenu(); }
  std::string MultiTitleText() override { return TextMultiTitle(); }

  bool PlayersEnabled() override { return ::PlayersEnabled(); }
  bool MultiplayerPageOn() override { return PlayersMultiplayerPageOn(); }
  bool AskWhoPlaysOn() override { return PlayersAskWhoPlaysOn(); }
  bool PagesIsOpen() override { return ::PagesIsOpen(); }
  bool PagesOnMenuInput(int action, bool onPlayersEntry, uint8_t slot) override {
    return PagesMenuInput(action, onPlayersEntry, slot);
  }
  bool AskWhoIsPlaying(int count) override { return PlayersAskWhoIsPlaying(count); }
  bool OpenMultiplayerPage() override { return PlayersOpenMultiplayerPage(); }
  bool TakeLineupConfirmed() override { return PlayersTakeLineupConfirmed(); }
  bool GetMultiplayerChoice(MultiplayerChoice* out) override { return PlayersGetMultiplayerChoice(out); }
  void HoldAttractTimer() override {
    uintptr_t timer = Find("AttractTimer");
    float clock = 0;
    uint32_t running = 0;
    // The dword at +0x80 is cleared only when the clock lies strictly between 1 and 1000 and the
    // dword at +0x84 is not zero. A clock of 0.5, for instance, is left alone.
    if (Read(timer + 0x78, &clock) && clock > 1.0f && clock < 1000.0f && Read(timer + 0x84, &running) && running)
      Write<uint32_t>(timer + 0x80, 0);
  }
  void Log(const char* line) override { ModLog("%s", line); }
};

Game& TheGame() {
  static Game game;
  return game;
}

}  // namespace

MainMenu& MenuGameMenu() {
  static MainMenu menu(TheGame());
  return menu;
}

extern "C" uint32_t __cdecl MenuActionHook(uint32_t action) {
  // Cleared first, so an action that MainMenu keeps to itself returns 0 and not the result of an
  // earlier one.
  g_actionResult = 0;
  MenuGameMenu().Action(static_cast<int>(action));
  return g_actionResult;
}

bool MenuInstall() {
  MainMenu& menu = MenuGameMenu();
  // The menu gets its player count before the hook goes in, so the first hooked action finds it
  // started.
  menu.Start(ModIniGetInt("Coop", "Players", 3));
  // The trampoline holds the function's first bytes and a jump to the rest of it, and must be
  // executable.
  g_actionTrampoline =
      static_cast<uint8_t*>(VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE));
  bool hooked = false;
  if (g_actionTrampoline) {
    // The same table is given to PatchJump below, so the bytes kept here are the ones the hook
    // replaces. Its length must cover whole instructions, or the jump back would land inside one.
    std::memcpy(g_actionTrampoline, kActionExpected, sizeof kActionExpected);
    // The address of the jump itself, which the encoder needs because x86 jumps are relative. The
    // jump sits at trampoline + 5 and goes to 0x4EA0F5, just behind the replaced bytes.
    uint32_t at = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(g_actionTrampoline)) + sizeof kActionExpected;
    X86EncodeBranch(g_actionTrampoline + sizeof kActionExpected, kX86Jump, at,
                    kActionFunction + sizeof kActionExpected);
    FlushInstructionCache(GetCurrentProcess(), g_actionTrampoline, 16);
    hooked = PatchJump(kActionFunction, kActionExpected, sizeof kActionExpected,
                       reinterpret_cast<const void*>(&MenuActionHook));
  }
  // Without the hook nothing may use the trampoline, so it is freed and its pointer cleared, which
  // turns GameAction into a no-op.
  if (!hooked) {
    ModLog("main menu: choice of the number of players NOT installed");
    if (g_actionTrampoline) VirtualFree(g_actionTrampoline, 0, MEM_RELEASE);
    g_actionTrampoline = nullptr;
  }
  // The return value speaks for the screens alone; a failed menu hook shows only in the log.
  return ScreensInstall();
}

void MenuEntriesFrame() { MenuGameMenu().Frame(); }

void MenuHoldAttractTimer() { TheGame().HoldAttractTimer(); }

bool MenuHasFourthPlayer() { return CoopGetSettings().enabled && MenuPlayers() > 3; }

uintptr_t MenuCoopEntryElement(int which) { return MenuGameMenu().CoopLabel(which); }

namespace {

uint32_t g_lastGameInput = 0;
bool g_lastGameInputTaken = false;

}  // namespace

bool MenuLastGameQuiet() {
  if (PagesGamePages().State().lastGameShown) return false;
  // The unsigned difference stays right when the tick count wraps: an input at 0xFFFFFF00 and a
  // check at 0x100 are 512 ms apart. The flag covers the time before any input, when tick 0 could
  // pass for a recent one.
  return !g_lastGameInputTaken || GetTickCount() - g_lastGameInput > 499;
}

void MenuNoteLastGameInput() {
  g_lastGameInput = GetTickCount();
  g_lastGameInputTaken = true;
}
