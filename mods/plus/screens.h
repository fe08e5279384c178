// The game's screens for the extra players and the menus' filters, in the game: the replaced
// set-mode function, the hero-state and result-screen detours, the pad and confirm filters in
// front of the game's menu code, and the menus' per-frame step. Game thread only.
#pragma once

#include <cstdint>

#include "screens_rules.h"

MenuScreens& ScreensGameScreens();
// The patches of the screen-mode, hero-state, slot byte, result-screen, pad filter and handler
// setter sites, in that order, then the click filter; true when the second to sixth were written.
bool ScreensInstall();
// The menus' frame step, from the pads' poll hook.
void MenuFrame();
// A hero chosen through the game's choice function of player 1 or 2; true when the mod took it.
bool SelectionHeroChosen(int who, int hero);
// The heroes of players three and four for the result screens (-1: no turn), at each level start.
void MenuSetScreenHeroes(int hero3, int hero4);
bool MenuMouseRecent();
int MenuOnlySlot();

extern "C" {
uint32_t __cdecl ScreenSetModeHook(int32_t mode);
uint32_t __cdecl MenuClickFilter(uint32_t action);
uint32_t __cdecl MenuSetHandler(uint32_t handler);
void __cdecl MenuSetSlotByte(uint32_t value);
}
