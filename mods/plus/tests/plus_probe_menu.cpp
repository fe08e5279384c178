// The probe's main menu: a menu page of the game's layout built in the probe's memory, the
// game's finder and action function in the stand-in answered by the probe, and the mod's menu
// driven through them: the entries' places, counts and confirms as the game sees them.
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "coop.h"
#include "game_memory.h"
#include "menu.h"
#include "menu_sites.h"
#include "mod_guard.h"
#include "mod_ini.h"
#include "mod_log.h"
#include "mod_patch.h"
#include "versus.h"

namespace {

constexpr uint32_t kScreen = 0x562AC0, kSelected = 0x8E2F70, kSlotByte = 0x8E2111, kPage = 0x8E2F74;

// A menu element in two parts: raw bytes reached by the game's field offsets through F, and the
// probe's own storage behind them. list[0] holds the count of children and their addresses follow
// from list[1], so there is room for 16.
struct Element {
  uint8_t bytes[0x100];
  uint32_t list[17];
  char name[48];
  char text[48];
};
// ProbeMenu takes 15 of these: the page, seven entries and seven labels. Another labelled entry
// takes two more, so the array has to grow with it.
Element g_menu[16];
int g_used = 0;

template <typename T>
T& F(Element* e, uint32_t offset) {
  return *reinterpret_cast<T*>(e->bytes + offset);
}

Element* Make(const char* name, int type, float y, Element* parent) {
  Element* e = &g_menu[g_used++];
  std::memset(e, 0, sizeof *e);
  lstrcpynA(e->name, name, sizeof e->name);
  F<uint16_t>(e, 0x76) = static_cast<uint16_t>(type);
  F<uint16_t>(e, 0x74) = 1;
  F<float>(e, 0x44) = y;
  if (parent) {
    // The count is raised first and then used as the index, so the first child lands in list[1]
    // and slot 0 stays the count.
    parent->list[++parent->list[0]] = Address(e);
    // An element without children keeps the zero from the memset here.
    F<uint32_t>(parent, 0x04) = Address(parent->list);
  }
  return e;
}

Element* Named(const char* name) {
  for (int i = 0; i < g_used; ++i)
    if (std::strcmp(g_menu[i].name, name) == 0) return &g_menu[i];
  return nullptr;
}

// Matches by address alone, and gives "-" for zero or an element the probe didn't build, so the
// log always has a string to print.
const char* NameOf(uint32_t element) {
  for (int i = 0; i < g_used; ++i)
    if (Address(&g_menu[i]) == element) return g_menu[i].name;
  return "-";
}

extern "C" {
// The attribute realigns the stack on entry, as a caller in 32-bit code may keep it aligned to
// only 4 bytes. The action goes back unchanged.
__attribute__((force_align_arg_pointer)) uint32_t __cdecl MenuRecordAction(uint32_t action) {
  ModLog("probe: menu: the game got %u on %s, slot %u", action, NameOf(Game<uint32_t>(kSelected)),
         static_cast<unsigned>(Game<uint8_t>(kSlotByte)));
  return action;
}
__attribute__((force_align_arg_pointer)) uint32_t __cdecl MenuFindElement(uint32_t, const char* name) {
  Element* e = name ? Named(name) : nullptr;
  // Type 130 is what ProbeMenu gives the labels, so asking for "MainMenuScreen.Coop.Label" yields
  // 0 although the element exists; a label is reached through its entry's list.
  return e && F<uint16_t>(e, 0x76) != 130 ? Address(e) : 0;
}
__attribute__((force_align_arg_pointer)) const char* __cdecl MenuElementName(uint32_t element) {
  return NameOf(element);
}
__attribute__((force_align_arg_pointer)) void __cdecl MenuRefreshEntry(uint32_t) {}
}

void Fill(MenuSlot slot, const void* function) {
  uint32_t value = Address(function);
  ModPatchWrite(kMenuSlots + 4 * slot, &value, 4);
}

void LogLayout(const char* when) {
  Element* page = reinterpret_cast<Element*>(static_cast<uintptr_t>(Game<uint32_t>(kPage)));
  std::string line;
  for (uint32_t i = 1; i <= page->list[0]; ++i) {
    Element* e = reinterpret_cast<Element*>(static_cast<uintptr_t>(page->list[i]));
    char part[96];
    // An entry with no child stands in for its own label, and its text is then logged as empty.
    Element* label = e->list[0] ? reinterpret_cast<Element*>(static_cast<uintptr_t>(e->list[1])) : e;
    const char* text =
        label != e ? reinterpret_cast<const char*>(static_cast<uintptr_t>(F<uint32_t>(label, 0x8C))) : "";
    // The 15 skips "MainMenuScreen.", so every name on the page needs that prefix. The height
    // comes from the label, not the entry, and is cast because wsprintfA can't format floats.
    wsprintfA(part, "%s%s %d \"%s\" %u", line.empty() ? "" : ", ", e->name + 15,
              static_cast<int>(F<float>(label, 0x44)), text, static_cast<unsigned>(F<uint16_t>(e, 0x74)));
    line += part;
  }
  ModLog("probe: menu %s: %s", when, line.c_str());
}

void Press(const char* entry, int action, uint8_t slot) {
  // Selection and slot are set before the call because MenuRecordAction reads both from game
  // memory when it logs.
  Game<uint32_t>(kSelected) = entry ? Address(Named(entry)) : 0;
  Game<uint8_t>(kSlotByte) = slot;
  ModCallGame(0x4EA0F0, static_cast<uint32_t>(action), 0);
}

}  // namespace

// The main menu of the game's layout: Single, Co-op, Load, Options, Online, PlayTrailer and Exit,
// 30 pixels apart, each with a text label.
void ProbeMenu() {
  Fill(kMenuSlotAction, reinterpret_cast<const void*>(&MenuRecordAction));
  Fill(kMenuSlotFind, reinterpret_cast<const void*>(&MenuFindElement));
  Fill(kMenuSlotName, reinterpret_cast<const void*>(&MenuElementName));
  Fill(kMenuSlotRefresh, reinterpret_cast<const void*>(&MenuRefreshEntry));
  Element* page = Make("MainMenuScreen", 0, 0, nullptr);
  const char* names[] = {"Single", "Coop", "Load", "Options", "Online", "PlayTrailer", "Exit"};
  float y = 100;
  for (const char* n : names) {
    char name[48];
    wsprintfA(name, "MainMenuScreen.%s", n);
    Element* e = Make(name, 10, y, page);
    char labelName[48];
    wsprintfA(labelName, "%s.Label", name);
    Element* label = Make(labelName, 130, y, e);
    lstrcpynA(label->text, n, sizeof label->text);
    // The text lives in the static element, so this pointer stays good after the loop.
    F<uint32_t>(label, 0x8C) = Address(label->text);
    y += 30;
  }
  Game<uint32_t>(kPage) = Address(page);
  Game<int32_t>(kScreen) = 17;
  VersusInstall();
  ModIniSetInt("Coop", "Players", 4);
  MenuGameMenu().Start(4);
  MenuEntriesFrame();
  LogLayout("shown");
  Press("MainMenuScreen.Coop", 4, 0);
  // The menu's count and the ini value are logged side by side to show whether they agree. The
  // next message's "left on 2" takes it that this step went from 4 round to 2.
  ModLog("probe: menu: right on 4 gives %d, [Coop] Players=%d", MenuGameMenu().Entry(MenuWhich::Coop).players,
         ModIniGetInt("Coop", "Players", 0));
  Press("MainMenuScreen.Coop", 5, 0);
  ModLog("probe: menu: left on 2 gives %d, [Coop] Players=%d", MenuGameMenu().Entry(MenuWhich::Coop).players,
         ModIniGetInt("Coop", "Players", 0));
  Press("MainMenuScreen.Online", 7, 1);
  Press("MainMenuScreen.Single", 7, 0);
  Press("MainMenuScreen.Load", 2, 0);
  Game<int32_t>(kScreen) = 4;
  MenuEntriesFrame();
  LogLayout("left");
  // The same press as the first one, now with screen 4 instead of 17, so the two results can be
  // compared in the log.
  Press("MainMenuScreen.Coop", 4, 0);
  Game<int32_t>(kScreen) = 0;
}
