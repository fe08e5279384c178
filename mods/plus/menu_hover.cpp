/*
 * Selects the main menu entry under the mouse pointer and, when the diagnostics are on, logs how
 * the elements with "attract" in their names change. MenuNoteEntryPosition fills the table of rows
 * as elements are drawn, and MenuPointerHover later tests the pointer against that table and
 * writes the game's selected element. MenuDemoFrame and MenuLeaveLog stay idle until
 * MenuHoverInstall has read the setting, and their lines share one budget. Game memory is reached
 * through guarded reads and calls, so an element that has gone ends or skips a step. The state has
 * no lock.
 */
#include "menu_hover.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "menu_hover_rules.h"
#include "mod_guard.h"
#include "mod_ini.h"
#include "mod_log.h"
#include "mod_rules.h"
#include "pages.h"

namespace {

constexpr uintptr_t kMode = 0x562AC0, kScreenElement = 0x8E2F68, kSelected = 0x8E2F70, kPointerShown = 0x8E38BC,
                    kMouse = 0x8E38C4, kOffsetX = 0x8E2F40, kOffsetY = 0x8E2F44, kRootTable = 0x8DCF1C;
constexpr uintptr_t kElementX = 0x4F9FE0, kElementY = 0x4FA010, kPointerPosition = 0x501800, kName = 0x4ED810;
constexpr uint32_t kVisible = 0x74, kType = 0x76, kText = 0x8C;
constexpr int kTypeText = 130, kTypeList = 10, kMainMenu = 17;
constexpr int kHoverLines = 12, kDemoElements = 8, kDemoDwords = 48, kLeaveSlots = 256, kLeaveCallers = 12;

// A failed read gives -1, which never equals kMainMenu, so the callers then treat the main menu as
// not showing.
int32_t Mode() {
  int32_t m = -1;
  return ModRead(kMode, &m) ? m : -1;
}

// Gives "none" for 0 and "?" when the name can't be had or is empty. The text is read byte by
// byte, so a short name just before unreadable memory still works; a longer one is cut to 64
// characters.
std::string NameOf(uintptr_t element) {
  if (!element) return "none";
  struct C {
    uintptr_t e;
    const char* name;
  } c = {element, nullptr};
  if (!CallGuarded([](void* d) {
        auto* c = static_cast<C*>(d);
        c->name = reinterpret_cast<const char*(__cdecl*)(uint32_t)>(kName)(static_cast<uint32_t>(c->e));
      }, &c) || !c.name || !ModReadable(reinterpret_cast<uintptr_t>(c.name), 1))
    return "?";
  char shown[65] = {};
  for (int i = 0; i < 64; ++i) {
    if (!ModRead(reinterpret_cast<uintptr_t>(c.name) + i, &shown[i])) return "?";
    if (!shown[i]) break;
  }
  return shown[0] ? shown : "?";
}

MenuEntryTable g_entries;
MenuPointer g_pointer;
// The entry last found under the pointer, 0 for none. It only limits the log lines; the selection
// is written before it is compared.
uintptr_t g_underPointer = 0;
int g_hoverLines = 0;

bool g_demoLog = false;
MenuDemoBudget g_demoBudget;
uint32_t g_demoNext = 0;
uintptr_t g_demoTable = 0;
struct DemoElement {
  uintptr_t element;
  char name[41];
  uint32_t copy[kDemoDwords];
};
DemoElement g_demo[kDemoElements];
int g_demoCount = 0;

void DemoLog(const std::string& text) {
  std::string line = g_demoBudget.Line(text);
  if (!line.empty()) ModLog("%s", line.c_str());
}

// The cast to a pointer to the whole array makes ModRead take 48 * 4 = 192 bytes; a plain uint32_t
// pointer would read only 4.
bool CopyElement(uintptr_t element, uint32_t* out) {
  return ModRead(element, reinterpret_cast<uint32_t(*)[kDemoDwords]>(out));
}

// Rebuilds g_demo from a table whose size in bytes stands at +4 and whose 12-byte entries begin at
// +8, with the name pointer first and the element third. A size of 32 gives the entries at 8 and
// 20. An unreadable or zero table leaves the list empty.
void ScanRootTable(uintptr_t table) {
  g_demoCount = 0;
  uint32_t size = 0;
  if (table && ModRead(table + 4, &size)) {
    for (uint32_t at = 8; at + 12 <= size && g_demoCount < kDemoElements; at += 12) {
      uint32_t entry[3];
      if (!ModRead(table + at, &entry)) break;
      if (entry[0] == 0x58585858 || entry[1] == 0x58585858) break;
      char name[81] = {};
      for (int i = 0; i < 80; ++i)
        if (!ModRead(entry[0] + i, &name[i]) || !name[i]) break;
      name[80] = 0;
      if (!entry[2] || !MenuDemoNameMatches(name)) continue;
      DemoElement& d = g_demo[g_demoCount];
      d.element = entry[2];
      lstrcpynA(d.name, name, sizeof d.name);
      // The count rises only after a full copy, so the next match overwrites a slot whose copy
      // failed.
      if (!CopyElement(d.element, d.copy)) continue;
      ++g_demoCount;
    }
  }
  if (!g_demoCount) {
    DemoLog("no element with \"attract\" in its name");
    return;
  }
  for (int i = 0; i < g_demoCount; ++i) {
    const DemoElement& d = g_demo[i];
    uint16_t type = 0;
    ModRead(d.element + kType, &type);
    char head[128];
    std::snprintf(head, sizeof head, "\"%.40s\" at %08X, type %d:", d.name, static_cast<unsigned>(d.element), type);
    std::string text = head;
    for (int k = 0; k < 44; ++k) {
      char part[12];
      std::snprintf(part, sizeof part, " %08X", static_cast<unsigned>(d.copy[k]));
      text += part;
    }
    DemoLog(text);
    uint32_t pointer = 0;
    char own[81] = {};
    size_t length = 0;
    if (ModRead(d.element + kText, &pointer) && pointer)
      while (length < 80 && ModRead(pointer + length, &own[length]) && own[length]) ++length;
    DemoLog("  text at +0x8C: " + MenuDemoPrintable(own, length));
  }
}

}  // namespace

void MenuHoverInstall() {
  g_demoLog = ModIniGetInt("Diag", "MenuTimerLog", 0) != 0;
  if (g_demoLog) ModLog("main menu demo diagnostics: active ([Diag] MenuTimerLog=1)");
}

void MenuNoteEntryPosition(uintptr_t element) {
  if (!element || Mode() != kMainMenu || PagesIsOpen()) return;
  uint32_t screen = 0;
  ModRead(kScreenElement, &screen);
  // Done before the element is tested, so a screen change empties the table even when this element
  // is no entry.
  g_entries.Screen(screen);
  uint16_t visible = 0, type = 0, parentType = 0;
  uint32_t parent = 0;
  if (!ModRead(element + kVisible, &visible) || !ModRead(element + kType, &type) || visible != 1 || type != kTypeText)
    return;
  // The text gives the row's position, but its parent list is what gets noted, because that is the
  // element the hover selects.
  if (!ModRead(element, &parent) || !parent || !ModRead(parent + kType, &parentType) || parentType != kTypeList) return;
  struct P {
    uintptr_t e;
    float x, y;
  } p = {element, 0, 0};
  if (!CallGuarded([](void* d) {
        auto* p = static_cast<P*>(d);
        p->x = reinterpret_cast<float(__cdecl*)(uint32_t)>(kElementX)(static_cast<uint32_t>(p->e));
        p->y = reinterpret_cast<float(__cdecl*)(uint32_t)>(kElementY)(static_cast<uint32_t>(p->e));
      }, &p))
    return;
  float ox = 0, oy = 0;
  ModRead(kOffsetX, &ox);
  ModRead(kOffsetY, &oy);
  g_entries.Note(screen, parent, p.x + ox, p.y + oy);
}

void MenuPointerHover() {
  uint8_t shown = 0;
  uint32_t mouse = 0, screen = 0;
  if (!ModRead(kPointerShown, &shown) || !shown || !ModRead(kMouse, &mouse) || !mouse) return;
  // Rows noted on another screen must not be matched against the pointer.
  if (!ModRead(kScreenElement, &screen) || screen != g_entries.screen()) return;
  struct M {
    uint32_t mouse;
    float x, y;
  } m = {mouse, 0, 0};
  if (!CallGuarded([](void* d) {
        auto* m = static_cast<M*>(d);
        reinterpret_cast<void(__cdecl*)(uint32_t, float*, float*)>(kPointerPosition)(m->mouse, &m->x, &m->y);
      }, &m))
    return;
  // A resting pointer stops here, so it doesn't override a selection made by other means.
  if (!g_pointer.Moved(m.x, m.y)) return;
  // Visibility is read again because an entry may have been hidden since it was noted. A row at y
  // 0.40 takes pointer heights from 0.39 up to, but not including, 0.46.
  int row = g_entries.Under(m.x, m.y, [](int i) {
    uint16_t visible = 0;
    return ModRead(g_entries.at(i).element + kVisible, &visible) && visible == 1;
  });
  uintptr_t entry = row >= 0 ? g_entries.at(row).element : 0;
  if (entry) {
    uint32_t selected = 0;
    if (ModRead(kSelected, &selected) && selected != entry) {
      uint32_t value = static_cast<uint32_t>(entry);
      struct W {
        uint32_t v;
      } w = {value};
      CallGuarded([](void* d) { *reinterpret_cast<volatile uint32_t*>(kSelected) = static_cast<W*>(d)->v; }, &w);
    }
  }
  if (entry == g_underPointer) return;
  g_underPointer = entry;
  if (g_hoverLines >= kHoverLines) return;
  ++g_hoverLines;
  ModLog("main menu: pointer at %.3f %.3f over entry %s (row at %.3f, %d entries known)", static_cast<double>(m.x),
         static_cast<double>(m.y), NameOf(entry).c_str(), row >= 0 ? static_cast<double>(g_entries.at(row).y) : 0.0,
         g_entries.size());
}

void MenuDemoFrame() {
  if (!g_demoLog || Mode() != kMainMenu) return;
  uint32_t now = GetTickCount();
  // The signed difference stays right when the tick count wraps: with the next time at 0x101 and
  // now at 0xFFFFFF00 it is negative, so the step waits, where a plain comparison would run early.
  if (g_demoNext && static_cast<int32_t>(now - g_demoNext) < 0) return;
  // Setting the low bit keeps the value from being 0, which means that no time is set yet.
  g_demoNext = (now + 1000) | 1;
  uint32_t table = 0;
  ModRead(kRootTable, &table);
  if (table != g_demoTable) {
    g_demoTable = table;
    ScanRootTable(table);
  }
  bool open = PagesIsOpen();
  for (int i = 0; i < g_demoCount; ++i) {
    DemoElement& d = g_demo[i];
    uint32_t now[kDemoDwords];
    // On a failed read the old copy stays, and the next readable one is compared with it.
    if (!CopyElement(d.element, now)) continue;
    std::string changes = MenuDemoChanges(d.copy, now, kDemoDwords);
    if (!changes.empty()) {
      char head[96];
      std::snprintf(head, sizeof head, "\"%.40s\" (page %s):", d.name, open ? "open" : "closed");
      DemoLog(head + changes);
    }
    // The new copy becomes the base, so a change is reported once. Here now is the inner array,
    // not the tick count, and sizeof covers all 192 bytes.
    std::memcpy(d.copy, now, sizeof now);
  }
}

void MenuLeaveLog(int32_t mode) {
  if (!g_demoLog || Mode() != kMainMenu || mode == kMainMenu) return;
  char text[256];
  int used = std::snprintf(text, sizeof text, "the main menu is left for mode %d (page %s); callers:",
                           static_cast<int>(mode), PagesIsOpen() ? "open" : "closed");
  // Walks up to 256 four-byte stack slots upward from this frame and lists at most 12 values that
  // follow a call instruction in the game's code. A leftover value that passes the same test is
  // listed too.
  uintptr_t esp = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  int found = 0;
  for (int slot = 0; slot < kLeaveSlots && found < kLeaveCallers; ++slot) {
    uint32_t v = 0;
    if (!ModRead(esp + static_cast<uintptr_t>(slot) * 4, &v)) break;
    uint8_t before[6];
    if (!ModIsGameInRange(v) || !ModRead(v - 6, &before) || !ModIsReturnFromCall(before)) continue;
    int n = std::snprintf(text + used, sizeof text - used, " %08X", static_cast<unsigned>(v));
    if (n < 0 || used + n >= static_cast<int>(sizeof text)) break;
    used += n;
    ++found;
  }
  DemoLog(text);
}
