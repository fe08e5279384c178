// The main menu's pointer hover over its entries and the attract demo's diagnostics
// ([Diag] MenuTimerLog), in the game. Game thread only.
#pragma once

#include <cstdint>

// Reads [Diag] MenuTimerLog; logs its line when on. Run by the menu installer.
void MenuHoverInstall();
// Every element the HUD draw hook draws: the main menu's entries note where they stand.
void MenuNoteEntryPosition(uintptr_t element);
// The frame step's main-menu work: the pointer hover over the noted entries.
void MenuPointerHover();
// The frame step's attract-demo diagnostics, at most once a second in the main menu.
void MenuDemoFrame();
// The set-mode hook's leave of the main menu for `mode`.
void MenuLeaveLog(int32_t mode);
