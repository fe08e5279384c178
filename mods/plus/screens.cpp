#include "screens.h"

#include <windows.h>

#include <cstring>
#include <string>

#include "audio.h"
#include "coop.h"
#include "debug_aids.h"
#include "game_memory.h"
#include "lang.h"
#include "level_end.h"
#include "menu.h"
#include "menu_hover.h"
#include "mod_guard.h"
#include "mod_ini.h"
#include "mod_log.h"
#include "mod_patch.h"
#include "pads.h"
#include "page_text.h"
#include "pages.h"
#include "players.h"
#include "versus.h"
#include "versus_rules.h"

extern "C" {
// What the pad filter and the result screen's stub read.
uint8_t menu_pad_filter_value = 255;
uint32_t menu_pad_pass = 0x4EAAAC, menu_pad_refuse = 0x4EB25A;
uint32_t screens_result_trampoline = 0;
void menu_pad_filter();
void screens_result_step_stub();
uint32_t __cdecl ScreensResultStepEntry();
}

// The game holds the menu input's pad slot in BL. A slot that passes runs the two instructions
// the jump replaced (the compare's flags stay for the game's branch after them).
asm(R"(
  .text
  .globl _menu_pad_filter
_menu_pad_filter:
    pushl %eax
    movzbl _menu_pad_filter_value, %eax
    cmpl $255, %eax
    je 1f
    testl $0x80, %eax
    jz 2f
    andl $0x0F, %eax
    cmpb %al, %bl
    je 1f
    jmp 3f
2:  cmpb $1, %bl
    jbe 1f
3:  popl %eax
    jmp *_menu_pad_refuse
1:  popl %eax
    cmpb 0x56DC75, %bl
    movb %bl, 0x8E2111
    jmp *_menu_pad_pass

  # The result screen's step: the mod's turn, or the game's step through the trampoline.
  .globl _screens_result_step_stub
_screens_result_step_stub:
    pushal
    call _ScreensResultStepEntry
    testl %eax, %eax
    popal
    jnz 1f
    jmp *_screens_result_trampoline
1:  ret
)");

namespace {

constexpr uintptr_t kMode = 0x562AC0, kPreviousMode = 0x562AC4, kModeWord = 0x562ABC, kHeroes = 0x562A84,
                    kCoopFlag = 0x562A98, kResultByte = 0x562A9C, kResultStep = 0x8E57A0;
constexpr uintptr_t kSlotByte = 0x8E2111, kSlotStore = 0x56DC75, kHandler = 0x56DC70, kSelected = 0x8E2F70,
                    kScreenElement = 0x8E2F68;
constexpr uintptr_t kFind = 0x4ED940, kName = 0x4ED810, kMode18 = 0x4BCE50, kGameHandler = 0x4EA0F0;
constexpr uint32_t kTextPointer = 0x8C, kNumberElement = 0x2F4, kNumberValue = 0x88;

struct Copy {
  uintptr_t from, to;
  size_t size;
};
bool CopyGuarded(uintptr_t from, uintptr_t to, size_t size) {
  if (!from || !to || !ModReadable(from, size) || !ModReadable(to, size)) return false;
  Copy c = {from, to, size};
  return CallGuarded([](void* d) {
    auto* c = static_cast<Copy*>(d);
    std::memcpy(reinterpret_cast<void*>(c->to), reinterpret_cast<const void*>(c->from), c->size);
  }, &c);
}
template <typename T>
bool Read(uintptr_t address, T* out) {
  return CopyGuarded(address, reinterpret_cast<uintptr_t>(out), sizeof *out);
}
template <typename T>
bool Write(uintptr_t address, T value) {
  return CopyGuarded(reinterpret_cast<uintptr_t>(&value), address, sizeof value);
}

struct Call {
  uintptr_t function;
  uint32_t a, b, result;
};
uint32_t CallGame(uintptr_t function, uint32_t a, uint32_t b) {
  Call c = {function, a, b, 0};
  if (!CallGuarded([](void* d) {
        auto* c = static_cast<Call*>(d);
        c->result = ModCallGame(c->function, c->a, c->b);
      }, &c))
    return 0;
  return c.result;
}

uintptr_t FindElement(const char* name) { return CallGame(kFind, 0, Address(name)); }

bool ReadText(uintptr_t text, std::string* out, size_t max = 63) {
  out->clear();
  if (!text) return false;
  for (size_t i = 0; i < max; ++i) {
    char c = 0;
    if (!Read(text + i, &c)) return false;
    if (!c) return true;
    out->push_back(c);
  }
  return true;
}

std::string ElementName(uintptr_t element) {
  if (!element) return "-";
  std::string name;
  uintptr_t text = CallGame(kName, static_cast<uint32_t>(element), 0);
  return ReadText(text, &name) && !name.empty() ? name : "?";
}

int32_t GameInt(uintptr_t address) {
  int32_t v = -1;
  return Read(address, &v) ? v : -1;
}

// A label the mod points at a text of its own, and the text it had.
struct Label {
  uintptr_t element = 0, own = 0;
  char buffer[128] = {};
};
Label g_turnLabel, g_namedLabels[2];
uintptr_t g_numberElement = 0, g_record = 0;
int g_namedLabelLines = 0;

// The base of a label's text for a name: its literal after "@", or the game's text of its key;
// empty when there is none.
std::string LabelBase(const std::string& text) {
  if (!text.empty() && text[0] == '@') return text.substr(1);
  if (text.empty()) return std::string();
  std::string base = LangGameText(text.c_str());
  return base == text ? std::string() : base;
}

void PointLabel(Label& label, const std::string& text) {
  lstrcpynA(label.buffer, text.c_str(), sizeof label.buffer);
  Write<uint32_t>(label.element + kTextPointer, Address(label.buffer));
}

struct GameScreens : ScreensGame {
  uint32_t Now() override { return GetTickCount(); }
  int32_t Mode() override { return GameInt(kMode); }
  int32_t PreviousMode() override { return GameInt(kPreviousMode); }
  uint32_t SetModeDirect(int32_t mode) override {
    int32_t cur = Mode();
    Write<int32_t>(kModeWord, -1);
    Write<int32_t>(kPreviousMode, cur);
    Write<int32_t>(kMode, mode);
    return mode == 18 ? ModCallGame(kMode18, 18, 0) : 0;
  }
  int32_t Hero(int player) override { return GameInt(kHeroes + 4 * player); }
  void SetHero(int player, int32_t hero) override { Write<int32_t>(kHeroes + 4 * player, hero); }
  uint8_t ResultByte() override {
    uint8_t b = 0;
    Read(kResultByte, &b);
    return b;
  }
  void SetResultByte(uint8_t value) override { Write<uint8_t>(kResultByte, value); }
  bool CoopEnabled() override { return CoopGetSettings().enabled; }
  bool CoopMode() override { return GameInt(kCoopFlag) == 1; }
  int Players() override { return MenuPlayers(); }
  bool VersusOn() override { return VersusIsOn(); }
  bool SkipScoreScreens() override { return VersusGame().SkipScoreScreens(); }
  bool ShowLastGame() override { return VersusGame().ShowLastGame(); }
  void ShowLastGameOverMap() override { PagesShowLastGame(); }
  void WriteLevelEnd(bool won) override { StatsWriteLevelEnd(won); }
  bool PadActive(int player) override { return PadsPlayerActive(player); }
  void Snapshot(const char* label) override { StatsSnapshot(label); }
  void LeaveLog(int32_t mode) override { MenuLeaveLog(mode); }
  std::string SelectedName() override {
    uint32_t selected = 0;
    return Read(kSelected, &selected) ? ElementName(selected) : "?";
  }
  void ShowTurnNumber(int player) override {
    uint32_t number = 0;
    if (!g_record || !Read(g_record + kNumberElement, &number) || !number) return;
    if (Write<float>(number + kNumberValue, static_cast<float>(player + 1))) g_numberElement = number;
  }
  bool ReplaceTurnLabel(int player) override {
    static const char* const names[] = {"CharSelScreen.Player1Label", "CharSelScreen.player1label",
                                        "CharSelScreen.Player1", "CharSelScreen.P1Label"};
    uintptr_t element = 0;
    const char* found = nullptr;
    for (const char* name : names)
      if (!element && (element = FindElement(name))) found = name;
    if (!element) {
      ModLog("selection: element of player 1's label not found");
      return false;
    }
    uint32_t own = 0;
    Read(element + kTextPointer, &own);
    g_turnLabel.element = element;
    g_turnLabel.own = own;
    std::string old;
    bool readable = ReadText(own, &old);
    std::string text = g_turnLabel.buffer[0] ? g_turnLabel.buffer : "@Player 3";
    if (!readable) {
      // the buffer as it stands
    } else if (!old.empty() && old[0] == '@') {
      text = SelectionLiteralLabel(old, static_cast<char>('1' + player));
    } else {
      text = "@" + LangText(TextKey::Player, player + 1, nullptr, nullptr);
    }
    if (PlayersHasName(player)) {
      std::string base = readable ? LabelBase(old) : std::string();
      std::string named = base.empty() ? std::string() : SelectionLabelText(player, base, PlayersName(player),
                                                                            TextPlayersChoose());
      if (!named.empty()) text = named;
    }
    PointLabel(g_turnLabel, text);
    ModLog("selection: label %s (\"%s\") -> \"%s\"", found, old.c_str(), g_turnLabel.buffer);
    return true;
  }
  void EndTurnLabels() override {
    if (g_turnLabel.element) Write<uint32_t>(g_turnLabel.element + kTextPointer, g_turnLabel.own);
    g_turnLabel.element = 0;
    if (g_numberElement) Write<float>(g_numberElement + kNumberValue, 1.0f);
    g_numberElement = 0;
  }
  void RestoreLabels() override {
    static const char* const names[] = {"CharSelScreen.Player1Label", "CharSelScreen.Player2Label"};
    for (int p = 0; p < 2; ++p) {
      Label& l = g_namedLabels[p];
      uint32_t text = 0;
      if (l.element && FindElement(names[p]) == l.element && Read(l.element + kTextPointer, &text) &&
          text == Address(l.buffer))
        Write<uint32_t>(l.element + kTextPointer, static_cast<uint32_t>(l.own));
      l.element = 0;
    }
  }
  void NoteChoice(int player, int32_t hero) override { SelectionSetChoice(player + 1, hero); }
  void ResultScreenCalls(bool both) override {
    CallGame(0x4F7920, 0, 0);
    if (both) CallGame(0x47F9D0, 0, 0);
  }
  void Log(const std::string& line) override { ModLog("%s", line.c_str()); }
};

GameScreens& TheGame() {
  static GameScreens game;
  return game;
}

// The labels of named players one and two on the selection screen.
void NamedLabels() {
  static const char* const names[] = {"CharSelScreen.Player1Label", "CharSelScreen.Player2Label"};
  for (int p = 0; p < 2; ++p) {
    if (!PlayersHasName(p) || (p == 0 && ScreensGameScreens().TurnRunning())) continue;
    uintptr_t element = FindElement(names[p]);
    Label& l = g_namedLabels[p];
    uint32_t own = 0;
    if (!element || !Read(element + kTextPointer, &own) || own == Address(l.buffer)) continue;
    std::string old;
    if (!ReadText(own, &old)) continue;
    std::string base = LabelBase(old);
    if (base.empty()) continue;
    std::string text = SelectionLabelText(p, base, PlayersName(p), TextPlayersChoose());
    if (text.empty()) continue;
    l.element = element;
    l.own = own;
    PointLabel(l, text);
    if (g_namedLabelLines < 10) {
      ++g_namedLabelLines;
      ModLog("selection: label of player %d -> \"%s\"", p + 1, l.buffer);
    }
  }
}

uint32_t g_behindHandler = kGameHandler;
bool g_clickFilter = false;
uint32_t g_heroStateTrampoline = 0;

bool KeyDown(int key) { return (GetAsyncKeyState(key) & 0x8000) != 0; }

}  // namespace

MenuScreens& ScreensGameScreens() {
  static MenuScreens screens(TheGame());
  return screens;
}

extern "C" {

__attribute__((force_align_arg_pointer)) uint32_t __cdecl ScreenSetModeHook(int32_t mode) {
  return ScreensGameScreens().SetMode(mode);
}

__attribute__((force_align_arg_pointer)) uint32_t __cdecl SelectionHeroStateHook(uint32_t record, uint32_t hero) {
  using Fn = uint32_t(__cdecl*)(uint32_t, uint32_t);
  if (TheGame().Mode() == 1) g_record = record;
  int32_t answer = ScreensGameScreens().HeroState(static_cast<int32_t>(hero));
  if (answer >= 0) return static_cast<uint32_t>(answer);
  return reinterpret_cast<Fn>(g_heroStateTrampoline)(record, hero);
}

__attribute__((force_align_arg_pointer)) uint32_t __cdecl ScreensResultStepEntry() {
  int32_t step = -1;
  Read(kResultStep, &step);
  return ScreensGameScreens().ResultScreenStep(step) ? 1 : 0;
}

__attribute__((force_align_arg_pointer)) void __cdecl MenuSetSlotByte(uint32_t value) {
  Write<uint8_t>(kSlotStore, static_cast<uint8_t>(value));
}

__attribute__((force_align_arg_pointer)) uint32_t __cdecl MenuSetHandler(uint32_t handler) {
  uint32_t previous = g_behindHandler;
  // The filter itself never goes behind the filter.
  if (handler != Address(reinterpret_cast<const void*>(&MenuClickFilter)))
    g_behindHandler = handler ? handler : kGameHandler;
  return previous;
}

__attribute__((force_align_arg_pointer)) uint32_t __cdecl MenuClickFilter(uint32_t action) {
  using Fn = uint32_t(__cdecl*)(uint32_t);
  MenuScreens& screens = ScreensGameScreens();
  uint8_t slot = 0;
  Read(kSlotByte, &slot);
  bool pageOpen = PagesIsOpen();
  // The last game over the map takes the menu's input itself.
  if (PagesLastGameShown() && TheGame().Mode() == 4) {
    ClickVerdict verdict = screens.Click(static_cast<int>(action), slot, KeyDown(VK_LBUTTON),
                                         KeyDown(VK_RETURN) || KeyDown(VK_SPACE), pageOpen, true);
    if (verdict == ClickVerdict::LastGame && PagesLastGameInput(static_cast<int>(action), slot) == 2) {
      screens.NoteLastGameInput();
      MenuNoteLastGameInput();
    }
    return 0;
  }
  if (action == 7 || action == 8) {
    char line[256];
    wsprintfA(line, "click log: action %d slot %u (mode %d, selected %s, handler %08X, page %s)",
              static_cast<int>(action), static_cast<unsigned>(slot), static_cast<int>(TheGame().Mode()),
              TheGame().SelectedName().c_str(), static_cast<unsigned>(g_behindHandler), pageOpen ? "open" : "closed");
    screens.ClickLine(line);
  }
  ClickVerdict verdict = screens.Click(static_cast<int>(action), slot, KeyDown(VK_LBUTTON),
                                       KeyDown(VK_RETURN) || KeyDown(VK_SPACE), pageOpen, false);
  if (verdict != ClickVerdict::Pass) return 0;
  return reinterpret_cast<Fn>(g_behindHandler)(action);
}

}  // extern "C"

bool ScreensInstall() {
  MenuScreens& screens = ScreensGameScreens();
  screens.SetClickLog(ModIniGetInt("Diag", "ClickLog", 0) != 0);
  MenuHoverInstall();
  const uint8_t setMode[] = {0xA1, 0xC0, 0x2A, 0x56, 0x00};
  const uint8_t heroState[] = {0x56, 0x8B, 0x74, 0x24, 0x0C, 0x57};
  const uint8_t slotByte[] = {0x8A, 0x44, 0x24, 0x04, 0xA2, 0x75, 0xDC, 0x56, 0x00};
  const uint8_t resultStep[] = {0xA1, 0xA0, 0x57, 0x8E, 0x00, 0x83, 0xC0, 0xFE};
  const uint8_t padFilter[] = {0x3A, 0x1D, 0x75, 0xDC, 0x56, 0x00, 0x88, 0x1D, 0x11, 0x21, 0x8E, 0x00};
  const uint8_t setter[] = {0x8B, 0x4C, 0x24, 0x04, 0x85, 0xC9, 0xA1, 0x70, 0xDC, 0x56, 0x00};
  bool ok = PatchJump(0x47FA20, setMode, sizeof setMode, reinterpret_cast<const void*>(&ScreenSetModeHook));
  g_heroStateTrampoline = ModTrampoline(heroState, sizeof heroState, 0x456216);
  ok &= g_heroStateTrampoline &&
        PatchJump(0x456210, heroState, sizeof heroState, reinterpret_cast<const void*>(&SelectionHeroStateHook));
  ok &= PatchJump(0x4EA200, slotByte, sizeof slotByte, reinterpret_cast<const void*>(&MenuSetSlotByte));
  screens_result_trampoline = ModTrampoline(resultStep, sizeof resultStep, 0x4F4118);
  ok &= screens_result_trampoline &&
        PatchJump(0x4F4110, resultStep, sizeof resultStep, reinterpret_cast<const void*>(&screens_result_step_stub));
  ok &= PatchJump(0x4EAAA0, padFilter, sizeof padFilter, reinterpret_cast<const void*>(&menu_pad_filter));
  uint32_t before = 0;
  Read(kHandler, &before);
  if (PatchJump(0x4EA1D0, setter, sizeof setter, reinterpret_cast<const void*>(&MenuSetHandler))) {
    g_behindHandler = before ? before : kGameHandler;
    g_clickFilter = Write<uint32_t>(kHandler, Address(reinterpret_cast<const void*>(&MenuClickFilter)));
  }
  if (!g_clickFilter) ModLog("menu: filter of the second confirm of a click NOT installed");
  ModLog("extra players' turns in the end-of-level screens: %s", ok ? "active" : "NOT installed");
  return ok;
}

void MenuFrame() {
  MenuScreens& screens = ScreensGameScreens();
  MenuFrameFacts facts;
  facts.leftDown = KeyDown(VK_LBUTTON);
  Read(kScreenElement, &facts.screenElement);
  facts.screenName = ElementName(facts.screenElement);
  facts.pageOpen = PagesIsOpen();
  if (screens.SelectionRecordKnown() && g_record) {
    facts.selectionRecord = Read(g_record + 0x254, &facts.record254) && Read(g_record + 0x258, &facts.record258);
  }
  screens.FrameStart(facts);
  menu_pad_filter_value = screens.PadFilter();
  if (PagesLastGameShown() && TheGame().Mode() != 4) PagesCloseLastGame();
  PagesFilterInput();
  AudioFrame();
  MenuDemoFrame();
  MenuEntriesFrame();
  if (CoopGetSettings().enabled && TheGame().Mode() == 17) MenuPointerHover();
  if (TheGame().Mode() == 1) {
    NamedLabels();
  } else {
    g_namedLabels[0].element = g_namedLabels[1].element = 0;
  }
  screens.FrameEnd();
}

bool SelectionHeroChosen(int who, int hero) { return ScreensGameScreens().HeroChosen(who, hero); }
void MenuSetScreenHeroes(int hero3, int hero4) { ScreensGameScreens().SetScreenHeroes(hero3, hero4); }
bool MenuMouseRecent() { return ScreensGameScreens().MouseRecent(KeyDown(VK_LBUTTON)); }
int MenuOnlySlot() { return ScreensGameScreens().OnlySlot(); }
