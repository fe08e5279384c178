// The game's main-menu functions in the stand-in for the menu tests: the action function keeps
// its first instruction and jumps through a slot to the probe's recorder; the element finder,
// the element name and the entry refresh are jumps through slots the probe fills.
#pragma once

#include <cstdint>

constexpr uint32_t kMenuSlots = 0x5B3100;  // one dword a slot

enum MenuSlot : uint32_t {
  kMenuSlotAction,   // (action): the action function after its first instruction, at 0x4EA0F5
  kMenuSlotFind,     // (0, name) -> element, at 0x4ED940
  kMenuSlotName,     // (element) -> name, at 0x4ED810
  kMenuSlotRefresh,  // (element), at 0x4FC3A0
  kMenuSlotCount
};

struct MenuThunk {
  uint32_t function;
  MenuSlot slot;
};
constexpr MenuThunk kMenuThunks[] = {
    {0x4EA0F5, kMenuSlotAction}, {0x4ED940, kMenuSlotFind}, {0x4ED810, kMenuSlotName}, {0x4FC3A0, kMenuSlotRefresh}};
