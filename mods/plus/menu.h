// The main menu's Co-op, Versus and Players entries in the game: the installer, the hook on the
// game's menu action function and the entries' upkeep once a frame. Game thread only.
#pragma once

#include <cstdint>

#include "menu_rules.h"

MainMenu& MenuGameMenu();
bool MenuInstall();
// The upkeep of the entries, in the menus' frame step.
void MenuEntriesFrame();
// Keeps the main menu's demo from starting while the mod takes the menu's input.
void MenuHoldAttractTimer();
bool MenuHasFourthPlayer();
// False while the last game is shown over the map or when that display took an input less than
// 500 ms ago.
bool MenuLastGameQuiet();
// The last-game display took an input.
void MenuNoteLastGameInput();
uintptr_t MenuCoopEntryElement(int which);

// The game's result when its function ran, else 0.
extern "C" uint32_t __cdecl MenuActionHook(uint32_t action);
